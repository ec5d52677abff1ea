// The event recorder's two costs: reading a recording at the reset that starts its
// playback (once per reset, the whole file kept in memory), and recording one event
// (the file opened, appended to and closed, so that nothing is lost if the process ends).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Components/Core/FABParams.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/VisEventRecorderProtocol_63.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"

#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

constexpr int RecordedEvents = 10000;

struct Recorder
{
    // Wires both ports before the control calls, which go configure, init, reset. This first reset
    // already reads a playback file, so the file has to exist before a Recorder is built.
    explicit Recorder(const std::string& assignment)
    {
        fab::Params params;
        params.set(assignment);
        fab::ComponentFactory* factory = VisEventRecorder_GetFactory();
        component.reset(
            static_cast<Component__VisEventRecorder*>(factory->instantiate("top:vis:recorder", scheduler.context(), params)));
        factory->dereference();
        parent >> component->findPort("$control");
        window >> component->findPort("control");
        parent.configure(fab::Params());
        parent.init();
        parent.reset(0);
    }
    // Runs before any member is destroyed, so the component is still there to be terminated
    // through its control port.
    ~Recorder() { parent.terminate(); }

    halvane_test::TestScheduler scheduler;
    // Declared after the scheduler whose context it was created with, and therefore destroyed
    // before it.
    std::unique_ptr<Component__VisEventRecorder> component;
    Builtin__ControlProtocol_63 parent;
    VisEventRecorderProtocol_63 window;
};

// The process id keeps benchmarks running at the same time off each other's files.
std::string temporaryPath(const char* name)
{
    return std::string("/tmp/") + name + "-" + std::to_string(getpid()) + ".rec";
}

void BM_PlaybackFileReadAtReset(benchmark::State& state)
{
    const std::string path = temporaryPath("vis-playback-bench");
    {
        // The block closes the stream, so the whole file is on disk before the recorder reads it.
        std::ofstream file(path);
        file << "T 100000000 # timebase\n";
        // Times rise by 1000 and the second number by 37: the first line starts "E 1000 0", the
        // last "E 10000000 369963".
        for (int event = 0; event < RecordedEvents; ++event)
            file << "E " << 1000 * (event + 1) << " " << 37 * event << " KEYDOWN 0x1c 0 0 0 0 0 NULL\n";
    }
    Recorder recorder("playbackFileName=" + path);
    for (auto _ : state)
        recorder.parent.reset(0);
    state.SetItemsProcessed(state.iterations() * RecordedEvents);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlaybackFileReadAtReset)->Unit(benchmark::kMillisecond);

void BM_RecordedEvent(benchmark::State& state)
{
    const std::string path = temporaryPath("vis-recording-bench");
    {
        // The recorder ends with this block, before the file is removed, so its termination cannot
        // touch a path already deleted.
        Recorder recorder("recordingFileName=" + path);
        const VisEvent key{VisEvent::KEYDOWN, 0x1c, 0, 0, 0, 0, 0, nullptr};
        for (auto _ : state)
            recorder.window.putEvent(&key);
        state.SetItemsProcessed(state.iterations());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_RecordedEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
