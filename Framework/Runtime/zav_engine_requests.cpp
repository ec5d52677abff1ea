// The engine's settings of the command line: its quiet mode, its shutdown on release,
// the port printing of the servers and the debug server's TCP server and log.
#include "Framework/Runtime/zav_engine_requests.h"

#include <systemc>

#include "Framework/Engine/SimulationEngine.h"

namespace zav {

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

void zav_print_port_number(bool enable)
{
    getSimulationEngine()->printPortNumber(enable);
}

bool zav_enable_quenta_server(const std::string& connection)
{
    if (!connection.empty())
        return getSimulationEngine()->startQuentaServer(connection);
    getSimulationEngine()->stopQuentaServer();
    return true;
}

bool zav_enable_quenta_server(bool enable)
{
    if (enable)
        return getSimulationEngine()->startQuentaServer(std::string());
    getSimulationEngine()->stopQuentaServer();
    return true;
}

void zav_enable_quenta_log(unsigned level)
{
    getSimulationEngine()->enableQuentaLog(level);
}

void zav_set_quenta_server_port_range(uint16_t first, uint16_t last)
{
    getSimulationEngine()->setQuentaServerPortRange(first, last);
}

}  // namespace zav
