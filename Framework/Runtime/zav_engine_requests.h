#pragma once
// Requests of the command-line front end to the engine: its quiet setting (which also
// silences informational reports) and its shutdown-on-release setting; and those whose
// engine operations are still to be built, the port printing and the quenta server.
// Until each of those exists, asking for it warns on standard error that the request is
// ignored; the neutral values (switched off, nothing requested) are accepted silently.
#include <cstdint>
#include <string>

namespace zav {

void engine_set_quiet(bool quiet);
void engine_set_shutdown_on_release(bool enable);

void zav_print_port_number(bool enable);
void zav_enable_quenta_server(const std::string& connection);
void zav_enable_quenta_server(bool enable);
void zav_enable_quenta_log(unsigned level);
void zav_set_quenta_server_port_range(uint16_t first, uint16_t last);

}  // namespace zav
