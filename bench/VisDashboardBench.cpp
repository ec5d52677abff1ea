// What the display window costs the platform: simulated seconds per real second of the
// launcher's run with the window on a private Xvfb against the window switched off, and
// with the window's rate limiting on, which holds simulated time to real time (about 1).
// The enclave's core waits for interrupts, so the platform runs faster than real time.
// Each iteration is one launcher run; its own statistics give the times. And one GUI
// callback of the window component that refreshes the statistics, in this process's
// own window.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "Generated/VisDashboardFakeWindow.h"
#include "Support/vantorctmodel/Program.h"
#include "support/XvfbDisplay.h"
#include "tests/Visualisation/XvfbServer.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

struct RunTimes
{
    double simulated = 0;
    double wall = 0;
};

std::string shellOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(("(" + command + ") 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

// The enclave's program: wait for interrupts in its SRAM.
const std::string& idleProgram()
{
    static const std::string path = [] {
        const std::string file = "/tmp/vis_dashboard_bench_idle.hctp";
        vantorct::ProgramImage image;
        std::string error;
        if (!vantorct::assemble(".org 0x30000000\nidle: wfi\n b idle\n", image, error) ||
            !vantorct::writeProgramFile(file, image, error))
            return std::string();
        return file;
    }();
    return path;
}

// One launcher run of `simulatedSeconds`; zero times when it printed no statistics.
RunTimes runPlatform(const std::string& display, const std::string& settings, double simulatedSeconds)
{
    const std::string environment = display.empty() ? "env -u DISPLAY"
                                                    : "env DISPLAY=" + display +
                                                          " SDL_VIDEODRIVER=x11 SDL_FRAMEBUFFER_ACCELERATION=0";
    const std::string output = shellOutput(
        environment + " PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
        " ASAN_OPTIONS=detect_leaks=0 " + buildPath("LAUNCHER") +
        std::string(" --stat --simlimit ") + std::to_string(simulatedSeconds) + " -a se.cpu=" + idleProgram() +
        " -C host.host_terminal_0.start_telnet=0 -C host.host_terminal_1.start_telnet=0"
        " -C se.secenc_terminal.start_telnet=0 -C extsys0.extsys_terminal.start_telnet=0 " +
        settings);
    std::smatch simulated, wall;
    RunTimes times;
    if (std::regex_search(output, simulated, std::regex("Simulated time +: ([0-9.]+)s")) &&
        std::regex_search(output, wall, std::regex("Wall time +: ([0-9.]+)s"))) {
        times.simulated = std::stod(simulated[1]);
        times.wall = std::stod(wall[1]);
    }
    return times;
}

void simulatedPerRealSecond(benchmark::State& state, bool window, bool rateLimit, double simulatedSeconds)
{
    halvane_test::XvfbDisplay x;
    if (window && !x.running()) {
        state.SkipWithError(x.failure().c_str());
        return;
    }
    if (idleProgram().empty()) {
        state.SkipWithError("the enclave's program could not be written");
        return;
    }
    std::string settings = window ? "" : "-C disable_visualisation=1";
    if (rateLimit)
        settings += " -C vis_dashboard.rate_limit-enable=1";
    RunTimes total;
    for (auto _ : state) {
        const RunTimes run = runPlatform(window ? x.name() : "", settings, simulatedSeconds);
        if (run.wall <= 0) {
            state.SkipWithError("the launcher printed no statistics");
            return;
        }
        state.SetIterationTime(run.wall);
        total.simulated += run.simulated;
        total.wall += run.wall;
    }
    state.counters["sim_s_per_real_s"] = total.simulated / total.wall;
}

BENCHMARK_CAPTURE(simulatedPerRealSecond, windowOnXvfb, true, false, 1000.0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simulatedPerRealSecond, windowSwitchedOff, false, false, 1000.0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simulatedPerRealSecond, windowRateLimited, true, true, 3.0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The component with a real window, the clock its statistics read in the benchmark's hand.
void guiCallbackWithRefresh(benchmark::State& state)
{
    ::setenv("PLINTOR_SINGLETON_REGISTRY", buildPath("SINGLETON_REGISTRY").c_str(), 0);
    keepSDLLoaded();
    XvfbServer server;
    if (!server.running()) {
        state.SkipWithError(server.failure().c_str());
        return;
    }
    vis_test::WindowRig rig({"per_core_clock=1"});
    uint32_t clockMs = 1000000;
    auto services = IoT_Halvane_2400_NMS::Component__Visualisation_sdl2::hostDefaults();
    services.msTime = [&clockMs] { return clockMs; };
    rig.window->useHostServices(services);
    rig.start();
    uint64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int call = 0; call < 3; ++call)
            rig.guiCallback();
        clockMs += 600;
        count += 5000000;
        for (unsigned core = 0; core < 4; ++core)
            rig.setCount(0, core, count + core);
        state.ResumeTiming();
        rig.guiCallback();
    }
    rig.terminate();
}

BENCHMARK(guiCallbackWithRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
