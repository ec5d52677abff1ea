// The window's presentation at each poll (a small and the whole dirty rectangle) and
// text drawing, on a private Xvfb; skipped without one.

#include "Components/Visualisation/SDLVisualisation.h"
#include "tests/Visualisation/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kWidth = 1256;
constexpr uint32_t kHeight = 603;

// One window for every benchmark of the run.
struct WindowFixture {
    // Either early return leaves region null, which skipReason() reports, so benchmarks must ask
    // it before they use window or region.
    WindowFixture()
    {
        keepSDLLoaded();
        if (!server.running())
            return;
        window = std::make_unique<SDLVisualisation>("halvane vis_window bench");
        if (!window->isRunning())
            return;
        window->configureWindow(kWidth, kHeight, 24);
        region = window->createRenderRegion();
        region->setLocation(0, 0, kWidth, kHeight);
    }
    // The region is deleted while its window still exists; the members then go in reverse order,
    // the window before the X server it is shown on.
    ~WindowFixture() { delete region; }
    const char* skipReason() const
    {
        if (!server.running())
            return "no X server (Xvfb) for the window";
        return region ? nullptr : "SDL could not open a window";
    }
    XvfbServer server;
    std::unique_ptr<SDLVisualisation> window;
    VisRenderRegion* region = nullptr;
};

WindowFixture& fixture()
{
    // Built on first use and kept until the process exits, so a failed start skips every benchmark
    // here for the same reason.
    static WindowFixture instance;
    return instance;
}

void presentDirty(benchmark::State& state, unsigned w, unsigned h)
{
    WindowFixture& f = fixture();
    if (const char* reason = f.skipReason()) {
        state.SkipWithError(reason);
        return;
    }
    VisEvent event;
    // Empties the event queue first, so that events left from opening the window or from an
    // earlier benchmark are not timed.
    while (f.window->poll(&event)) {
    }
    for (auto _ : state) {
        // Each poll needs a fresh dirty rectangle, or it would have nothing to present.
        f.region->update(0, 0, w, h);
        benchmark::DoNotOptimize(f.window->poll(&event));
    }
}

void BM_PollPresenting10x10(benchmark::State& state)
{
    presentDirty(state, 10, 10);
}
BENCHMARK(BM_PollPresenting10x10);

void BM_PollPresentingWholeWindow(benchmark::State& state)
{
    presentDirty(state, kWidth, kHeight);
}
BENCHMARK(BM_PollPresentingWholeWindow);

void BM_WriteText15Characters(benchmark::State& state)
{
    WindowFixture& f = fixture();
    if (const char* reason = f.skipReason()) {
        state.SkipWithError(reason);
        return;
    }
    const uint32_t white = f.region->mapRGB(255, 255, 255);
    const uint32_t black = f.region->mapRGB(0, 0, 0);
    // Nothing polls in this loop, so only the drawing is timed, not the presentation.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.region->writeText(white, black, "1,234,567,890 A", 10, 10));
}
BENCHMARK(BM_WriteText15Characters);

} // namespace
