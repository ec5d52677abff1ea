#pragma once
// Engine requests of the command-line front end whose engine operations are still to be
// built: limits, statistics, the parameter file, listings, loading, breakpoints, start
// addresses, dumps, checkpoints and the quenta server. Until each exists, asking for it
// warns on standard error that the request is ignored; the neutral values (no limit,
// switched off, nothing requested) are accepted silently.
#include <cstdint>
#include <string>

namespace zav {

bool engine_set_deferred_parameters();
bool engine_load_parameters_from_file(const std::string& file);
void engine_set_parameter_complete();
void engine_set_quiet(bool quiet);
void engine_set_shutdown_on_release(bool enable);

void engine_list_all_instances(const std::string& file);
void engine_list_all_registers(const std::string& file);
void engine_check_all_registers(const std::string& file);
void engine_list_all_memory(const std::string& file);

void engine_load_application(const std::string& instance, const std::string& file);
void engine_load_application_all(const std::string& file);
void engine_load_data(const std::string& instance, const std::string& file, const std::string& address);
void engine_load_data_all(const std::string& file, const std::string& address);
void engine_add_breakpoint(const std::string& instance, uint64_t address, bool hasThreadId, uint32_t threadId,
                           const std::string& memorySpace);

void zav_set_start_pc(std::string instance, uint64_t address);
void zav_dump(std::string instance, std::string file, std::string memorySpace, uint64_t address, uint64_t size);
void zav_restore_checkpoint(const std::string& directory);
void zav_save_checkpoint(const std::string& directory);

// Seconds; negative for none.
void zav_cpulimit(double seconds);
void zav_timelimit(double seconds);
void zav_print_statistics(bool enable);

void zav_print_port_number(bool enable);
void zav_enable_quenta_server(const std::string& specification);
void zav_enable_quenta_server(bool enable);
void zav_enable_quenta_log(unsigned level);
void zav_set_quenta_server_port_range(uint16_t first, uint16_t last);

}  // namespace zav
