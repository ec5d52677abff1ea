#pragma once
// Requests of the command-line front end to the engine: its quiet setting (which also
// silences informational reports), its shutdown-on-release setting, the port printing of
// the servers, and the debug server's TCP server (a connection text such as "tcpserver,port=7100" or a switch
// that starts or stops it, its port range) and log level.
#include <cstdint>
#include <string>

namespace zav {

void engine_set_quiet(bool quiet);
void engine_set_shutdown_on_release(bool enable);

void zav_print_port_number(bool enable);
// False when a server asked for did not start (the engine has reported why).
bool zav_enable_quenta_server(const std::string& connection);
bool zav_enable_quenta_server(bool enable);
void zav_enable_quenta_log(unsigned level);
void zav_set_quenta_server_port_range(uint16_t first, uint16_t last);

}  // namespace zav
