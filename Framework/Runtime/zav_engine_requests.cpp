// Requests whose engine operations are still to be built: each warns that it is ignored.
#include "Framework/Runtime/zav_engine_requests.h"

#include <cstdio>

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

bool engine_set_deferred_parameters()
{
    return true;
}

bool engine_load_parameters_from_file(const std::string&)
{
    ignoredRequest("the parameter file (--config-file)");
    return true;
}

void engine_set_parameter_complete() {}

void engine_set_quiet(bool quiet)
{
    ignoredRequestIf(quiet, "--quiet");
}

void engine_set_shutdown_on_release(bool enable)
{
    ignoredRequestIf(enable, "--shutdown-on-release");
}

void engine_list_all_instances(const std::string&)
{
    ignoredRequest("--list-instances");
}

void engine_list_all_registers(const std::string&)
{
    ignoredRequest("--list-regs");
}

void engine_check_all_registers(const std::string&)
{
    ignoredRequest("--check-regs");
}

void engine_list_all_memory(const std::string&)
{
    ignoredRequest("--list-memory");
}

void engine_load_application(const std::string&, const std::string&)
{
    ignoredRequest("loading an application");
}

void engine_load_application_all(const std::string&)
{
    ignoredRequest("loading an application");
}

void engine_load_data(const std::string&, const std::string&, const std::string&)
{
    ignoredRequest("--data");
}

void engine_load_data_all(const std::string&, const std::string&)
{
    ignoredRequest("--data");
}

void engine_add_breakpoint(const std::string&, uint64_t, bool, uint32_t, const std::string&)
{
    ignoredRequest("--break");
}

void zav_set_start_pc(std::string, uint64_t)
{
    ignoredRequest("--start");
}

void zav_dump(std::string, std::string, std::string, uint64_t, uint64_t)
{
    ignoredRequest("--dump");
}

void zav_restore_checkpoint(const std::string&)
{
    ignoredRequest("--restore");
}

void zav_save_checkpoint(const std::string&)
{
    ignoredRequest("--save");
}

void zav_cpulimit(double seconds)
{
    ignoredRequestIf(seconds >= 0, "--cpulimit");
}

void zav_timelimit(double seconds)
{
    ignoredRequestIf(seconds >= 0, "--timelimit");
}

void zav_print_statistics(bool enable)
{
    ignoredRequestIf(enable, "--stat");
}

void zav_print_port_number(bool enable)
{
    ignoredRequestIf(enable, "--print-port-number");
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
