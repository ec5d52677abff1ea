// sc_main: prepares the environment and the runtime, builds the top module and waits for
// the host before it starts SystemC; the simulation thread runs it (zav_sim_thread.cpp).
// A sc_main that fails before the top module is built ends in the failed state with its
// reason, and an sc_start that returns before the simulation started ends there too.

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <systemc>
#include <tlm>

#include "Framework/Base/Export.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/ZavModuleBase.h"
#include "Framework/Runtime/zav_evs_top_module.h"
#include "Framework/Runtime/zav_report_handler.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "Framework/Scheduling/SimulationLimits.h"

namespace IoT_Halvane_2400_NMS {

// The module sc_main builds: it reports the start and the end through the control record.
class zav_evs_IoT_Halvane_2400_scorra : public zav_evs_IoT_Halvane_2400
{
public:
    explicit zav_evs_IoT_Halvane_2400_scorra(sc_core::sc_module_name name) : zav_evs_IoT_Halvane_2400(name) {}
    ~zav_evs_IoT_Halvane_2400_scorra() override = default;
    const char* kind() const override { return "zav_evs_IoT_Halvane_2400_scorra"; }

protected:
    void start_of_simulation() override
    {
        zav_evs_IoT_Halvane_2400::start_of_simulation();
        // A platform that could not be built has shut the engine down: it never starts.
        zav::zav_thread_control.setState(zav::getSimulationEngine()->hasStartFailed() ? zav::ZAV_SIM_ENDED
                                                                                       : zav::ZAV_SIM_STARTED);
    }
    void end_of_simulation() override
    {
        zav_evs_IoT_Halvane_2400::end_of_simulation();
        zav::zav_thread_control.setState(zav::ZAV_SIM_ENDED);
    }
};

}  // namespace IoT_Halvane_2400_NMS

namespace {

using zav::zav_thread_control;

void setEnvironmentDefaults()
{
    fab::set_env_non_empty_value("KV_ZAV_DISABLE_BANNER", "1");
    std::string validation;
    if (!fab::get_env_as_string("PLINTOR_VALIDATION", validation, true) || validation.empty())
        fab::set_env_non_empty_value("PLINTOR_VALIDATION", "1");
    fab::set_env_non_empty_value("PLINTOR_AUTO_SYNC", "0");
    fab::set_env_non_empty_value("PLINTOR_DISABLE_NON_DMI_AUTO_SYNC", "1");
    fab::set_env_non_empty_value("PLINTOR_DISABLE_GENERIC_TIMERS_AUTO_SYNC", "1");
    fab::set_env_non_empty_value("PLINTOR_DISABLE_BARRIER_AUTO_SYNC", "1");
}

using TopModule = IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400_scorra;

struct DeleteWhileTearingDown
{
    void operator()(TopModule* top) const
    {
        const std::lock_guard<TxRecursiveMutex> teardown(zav::SimulationEngine::teardownMutex());
        delete top;
    }
};
using TopPointer = std::unique_ptr<TopModule, DeleteWhileTearingDown>;

// Steps up to the built top module; throws what building it throws.
TopPointer prepareAndBuildTop()
{
    setEnvironmentDefaults();
    sc_core::sc_report_handler::force(sc_core::SC_DISPLAY);
    zav::zav_initialize("IoT_Halvane_2400", zav::zav_get_default_simcontrol());
    zav::zav_set_single_evs();
    zav::zav_keep_errors_from_throwing();
    TopPointer top(new TopModule("IoT_Halvane_2400"));
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time(10, sc_core::SC_NS));
    zav::zav_set_min_sync_latency(1e-6);
    zav::zav_start_vesk_server(false, false, true);
    return top;
}

int runSystemC()
{
    try {
        sc_core::sc_start();
        return 0;
    } catch (const std::exception& failure) {
        fab::writeMessage(
            STDERR_FILENO,
            std::string("ERROR: uncaught exception occurred. Exception message follows:\n") + failure.what() + "\n");
    } catch (...) {
        fab::writeMessage(STDERR_FILENO, "ERROR: uncaught exception occurred. Terminating program!\n");
    }
    return 1;
}

}  // namespace

extern "C" HALVANE_EXPORT int sc_main(int, char*[])
{
    TopPointer top;
    try {
        top = prepareAndBuildTop();
    } catch (const std::exception& failure) {
        zav_thread_control.startFailure = failure.what();
    } catch (...) {
        zav_thread_control.startFailure = "Caught unknown exception\n";
    }
    if (!top) {
        zav_thread_control.setState(zav::ZAV_SIM_ENDED);
        return 1;
    }
    zav_thread_control.setState(zav::ZAV_SIM_TOP_BUILT);
    // A host's thread that is not the configuring one hands its debug-server calls to this
    // thread, as a plug-in of the debug server loads when the host asks for the parameters:
    // they are answered here while the host has not resumed the simulation.
    if (zav_thread_control.waitServing(zav::ZAV_SIM_RUN_REQUESTED, zav::ZAV_SIM_ENDED,
                                       [] { zav::getSimulationEngine()->processDebug(false); }) !=
        zav::ZAV_SIM_RUN_REQUESTED)
        return 0;
    const int result = runSystemC();
    // sc_start can return without the simulation having started or ended in order; a run
    // the engine ended at the end of elaboration (the listings) did not fail to start.
    if (zav_thread_control.state() != zav::ZAV_SIM_ENDED) {
        zav_thread_control.endedBeforeStart = result == 0 && !zav::getSimulationEngine()->hasStartFailed();
        zav_thread_control.setState(zav::ZAV_SIM_ENDED);
    }
    return result;
}

