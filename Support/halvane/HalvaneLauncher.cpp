// halvane: the SystemC program that runs the platform from the command line. It builds the
// platform's top module, hands the command line to the runtime and runs the simulation.
#include <systemc>
#include <tlm>

#include <cstdio>
#include <exception>
#include <memory>

#include "Framework/Runtime/zav_cmdline.h"
#include "Framework/Runtime/zav_evs_top_module.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Runtime/zav_simcontroller.h"

namespace {

const char* const PlatformName = "IoT_Halvane_2400";

// Ends the usage text: what the program runs and where to start.
const char* const UsageTrailer =
    "\n"
    "Runs the IoT_Halvane_2400 virtual platform, a software model of the IoT system-on-chip\n"
    "and its prototyping board, until a limit is reached, the software on it stops the\n"
    "simulation or it is interrupted. Parameters have dotted names below the top component;\n"
    "--list-params shows every parameter with its value and description.\n"
    "\n"
    "Examples:\n"
    "  halvane --list-params\n"
    "  halvane -C board.xnvm_size=8 --stat --simlimit 0.01";

int runSimulation()
{
    try {
        sc_core::sc_start();
        return zav::zav_get_exit_status();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ERROR: uncaught exception occurred. Exception message follows:\n%s\n", failure.what());
    } catch (...) {
        std::fputs("ERROR: uncaught exception occurred. Terminating program!\n", stderr);
    }
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    zav::zav_initialize(PlatformName, zav::zav_get_default_simcontrol());
    zav::zav_set_single_evs();
    std::unique_ptr<IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400> top;
    try {
        top.reset(new IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400(PlatformName));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: the platform cannot be built: %s\n", PlatformName, failure.what());
        return 1;
    }
    // The enclave boots the chip: the host's cores wait until its firmware releases them.
    zav::zav_set_default_application_core("se.cpu");
    zav::zav_parse_and_configure(argc, argv, UsageTrailer, true);
    return runSimulation();
}
