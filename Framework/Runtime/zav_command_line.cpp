// The launcher's interface of the model library: its command line goes to the runtime's
// front end on the launcher's thread while the simulation thread waits for the host, as
// the configuration interface may be used then; the end of the run and its status come
// from the simulation thread's control record.
#include "Framework/Runtime/zav_command_line.h"

#include <thread>

#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_cmdline.h"
#include "Framework/Runtime/zav_signals.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Runtime/zav_simconfig.h"

namespace zav {

namespace {

class LauncherCommandLine : public CommandLineInterface
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override
    {
        return getSimulationEngine()->ObtainInterface(name, minRev, actualRev);
    }

    void configure(int argc, char* const* argv, const char* trailer) override
    {
        // The enclave boots the chip: the host's cores wait until its firmware releases them.
        zav_set_default_application_core("se.cpu");
        // Until the host resumes it the simulation thread only waits, so debug-server
        // calls made while configuring, such as starting the TCP server, are served here.
        zav_register_synchronous_thread(std::this_thread::get_id());
        zav_parse_and_configure(argc, argv, trailer, true);
    }

    void waitForEnd() override
    {
        zav_thread_control.waitFor(ZAV_SIM_ENDED, ZAV_SIM_ENDED);
        // Another thread's exit ended the run, or begins as it ends: that exit ends the process.
        zav_thread_control.awaitAnExitUnderWay();
    }

    int exitStatus() override
    {
        // A run that a signal stopped ends by it here, before the process's exit takes
        // apart what saying its save's fate needs.
        proper_signal_handling();
        if (zav_thread_control.simResult != 0 || getSimulationEngine()->hasStartFailed())
            return 1;
        return zav_get_exit_status();
    }
};

LauncherCommandLine theCommandLine;

}  // namespace

CommandLineInterface* launcherCommandLine()
{
    return &theCommandLine;
}

}  // namespace zav
