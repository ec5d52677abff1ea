// The recording file the visualisation's event recorder plays back, keyboard and mouse
// events stamped with simulated time. The input is the file; the recorder reads it at
// reset and plays it on the scheduler for a simulated while. Whatever the file holds, it
// is reported line by line, never read past; the events come out in the file's order of
// time, and no more of them than the file has lines.

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "Components/Visualisation/Visualisation.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "FuzzChecks.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/VisEventRecorderProtocol_63.h"
#include "Platform/Generated/Visualisation/VisEventRecorder.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

// The window's and the core's side of the recorder.
class Session
{
public:
    explicit Session(fab::ComponentBase& recorder)
    {
        window.processEvents.addBinding(fab::memberBinding(this, &Session::processEvents));
        window >> recorder.findPort("control");
        core.getValue.addBinding(fab::memberBinding(this, &Session::instructionCount));
        core >> recorder.findPort("ticks");
        parent.message.addBinding(fab::memberBinding(this, &Session::quiet));
        parent >> recorder.findPort("$control");
    }

    uint64_t events = 0;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;

private:
    unsigned long instructionCount() { return 0; }
    void processEvents()
    {
        for (VisEvent taken; window.getEvent(&taken);)
            ++events;
    }
    void quiet(const std::string&, int) {}

    IoT_Halvane_2400_NMS::VisEventRecorderProtocol_63 window;
    IoT_Halvane_2400_NMS::InstructionCount_63 core;
};

}  // namespace

void checkRecordingFile(const uint8_t* data, size_t size)
{
    halvane_test::TestScheduler& scheduler = checkScheduler();
    std::string path = "/tmp/recording-fuzz-XXXXXX";
    const int fd = mkstemp(&path[0]);
    require(fd >= 0 && write(fd, data, size) == ssize_t(size), "cannot write the recording file");
    close(fd);

    fab::Params params;
    params.set("playbackFileName", path);
    fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::VisEventRecorder_GetFactory();
    std::unique_ptr<fab::ComponentBase> recorder(factory->instantiate("recorder", scheduler.context(), params));
    factory->dereference();
    {
        Session session(*recorder);
        session.parent.configure(fab::Params());
        session.parent.init();
        session.parent.interconnect();
        session.parent.reset(0);
        scheduler.runFor(10000000000000);
        const uint64_t lines = uint64_t(std::count(data, data + size, '\n')) + 1;
        require(session.events <= lines, "more events played than the file has lines");
        session.parent.terminate();
    }
    recorder.reset();
    std::remove(path.c_str());
}

}  // namespace halvane_fuzz
