// The engine's settings of the command line, and the requests whose engine operations
// are still to be built: each of those warns that it is ignored.
#include "Framework/Runtime/zav_engine_requests.h"

#include <cstdio>
#include <cstdlib>

#include <systemc>

#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {
namespace {

void ignoredRequest(const char* request)
{
    std::fprintf(stderr, "Warning: %s is not available in this build; the request is ignored.\n", request);
}

void ignoredRequestIf(bool requested, const char* request)
{
    if (requested)
        ignoredRequest(request);
}

}  // namespace

void engine_set_quiet(bool quiet)
{
    getSimulationEngine()->setQuiet(quiet);
    // Warnings and errors still show; what only informs does not.
    if (quiet) {
        sc_core::sc_report_handler::set_actions(sc_core::SC_INFO, sc_core::SC_DO_NOTHING);
        // sc_main forces every report onto the display; quiet takes that back.
        sc_core::sc_report_handler::force(sc_core::SC_UNSPECIFIED);
    }
}

void engine_set_shutdown_on_release(bool enable)
{
    getSimulationEngine()->setShutdownOnRelease(enable);
}

// The servers read these when they start listening; asking twice changes nothing.
void zav_print_port_number(bool enable)
{
    ZAV_ENGINE_TRACE("SimulationEngine", "printPortNumber(%s)", enable ? "true" : "false");
    if (!enable)
        return;
    ::setenv("SERVER_VESK_PRINT_PORT", "1", 1);
    ::setenv("QUENTA_PRINT_PORT_NUMBER", "1", 1);
}

void zav_enable_quenta_server(const std::string&)
{
    ignoredRequest("--quenta-connect");
}

void zav_enable_quenta_server(bool enable)
{
    ignoredRequestIf(enable, "--quenta-server");
}

void zav_enable_quenta_log(unsigned level)
{
    ignoredRequestIf(level > 0, "--quenta-log");
}

void zav_set_quenta_server_port_range(uint16_t, uint16_t)
{
    ignoredRequest("--quenta-port and --quenta-port-range");
}

}  // namespace zav
