#pragma once
// What a launcher asks of the model library beyond the debug broker: its command line
// handed to the runtime's front end, and the end of the run it started. A launcher
// obtains it through the broker's ObtainInterface; it needs no SystemC and no symbol of
// the library other than the broker's entry.

#include <cstdint>

#include "Framework/Debug/CAInterface.h"

namespace zav {

class CommandLineInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "zav.CommandLine"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Hands the command line to the front end before the simulation is instantiated:
    // returns when the simulation is to go on, ends the process as the front end does
    // after the help, a listing or an error. `trailer` (may be null) follows the usage
    // text's options, before the library's closing lines; SIGINT and SIGTERM stop the run.
    virtual void configure(int argc, char* const* argv, const char* trailer) = 0;
    // Waits until the instantiated simulation has ended.
    virtual void waitForEnd() = 0;
    // Once the broker is released: the exit code of the software that ended the run (0
    // when none announced one), or 1 when the simulation failed or never started.
    virtual int exitStatus() = 0;
};

}  // namespace zav
