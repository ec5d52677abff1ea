#pragma once

// The configuration interface of the runtime, for the platform's sc_main, a SystemC
// program of the host's own and the command-line front end: zav_initialize first, then
// flat functions that each forward to one operation of the simulation engine. Meant for
// the simulation thread, before or after simulation. Failures come back as results or
// reports, never as exceptions.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Debug/CAInterface.h"
#include "Framework/Debug/VESKRecords.h"
#include "Framework/Runtime/zav_exitcode_entry.h"
#include "Framework/Runtime/zav_ids.h"
#include "Framework/Scheduling/RuntimeServices.h"

#define ZAV_API_VERSION_NAME_(major, minor, patch) zav_api_version_##major##_##minor##_##patch
#define ZAV_API_VERSION_NAME(major, minor, patch) ZAV_API_VERSION_NAME_(major, minor, patch)
#define ZAV_API_VERSION_CLASS ZAV_API_VERSION_NAME(HALVANE_RELEASE_MAJOR, HALVANE_RELEASE_MINOR, HALVANE_RELEASE_PATCH)

namespace zav {

// A program compiled against the header of another release does not link: the class's
// name carries the release, and its constructor is defined once, in the runtime.
class __attribute__((visibility("default"))) ZAV_API_VERSION_CLASS
{
public:
    ZAV_API_VERSION_CLASS();
};
static ZAV_API_VERSION_CLASS zav_api_version_check;

// The command line's -q. With it the signal thread says nothing.
extern bool quiet;

// At verbosity 500 or more reports `name`=its value ("<not set>" when absent) under `id`.
void reportenv(const std::string& id, const std::string& name);

// The argument of the option "opt-level": "default", "x"/"fast", "d"/"g" or a number; any
// other text ends the process with "<program>: -O: invalid value".
void zav_set_new_translator_parameters(const std::string& level, const std::string& program);

void zav_set_single_evs();
void zav_register_synchronous_thread(std::thread::id id);
uint64_t zav_get_error_count();
// Debugging: start the remote debug server, run at once, debug only.
void zav_start_vesk_server(bool veskServer, bool runSimulation, bool debugOnly);
void zav_enable_vesk_log(bool enable);
// An external target; nothing when `info` is null.
void zav_register_vesk_target(vadedi::VESKTargetInfo_t* info, vadedi::CAInterface* target);
void zav_unregister_vesk_target(const std::string& instanceName);

bool zav_set_parameter(const std::string& name, const std::string& value);
bool zav_get_parameter(const std::string& name, std::string& value);
// Typed reads: false, with the output untouched, when the parameter is unknown or its
// text is no number of the type's range (bool: the output gets the converted value and
// the result says whether the text was a bool word).
bool zav_get_parameter(const std::string& name, bool& value);
bool zav_get_parameter(const std::string& name, short& value);
bool zav_get_parameter(const std::string& name, unsigned short& value);
bool zav_get_parameter(const std::string& name, int& value);
bool zav_get_parameter(const std::string& name, unsigned int& value);
bool zav_get_parameter(const std::string& name, long& value);
bool zav_get_parameter(const std::string& name, unsigned long& value);
bool zav_get_parameter(const std::string& name, long long& value);
bool zav_get_parameter(const std::string& name, unsigned long long& value);
std::map<std::string, std::string> zav_get_parameter_list();
std::vector<vadedi::VESKParameterInfo_t> zav_get_vesk_parameter_infos();
std::vector<vadedi::VESKParameterInfo_t> zav_query_vesk_parameter_infos(std::ostream& errors,
                                                                        const std::map<std::string, std::string>& values);
// Name → description; of two descriptions of one name the first wins.
std::map<std::string, std::string> zav_get_parameter_infos();

void zav_load_plugin(const std::string& entry);
// Deprecated: warns once per process, then as zav_load_plugin.
void zav_load_trace_plugin(const std::string& entry);
// The built-in CPI-per-class plug-in with its CPI file.
void zav_set_cpi_file(const std::string& file);

// Images, start addresses and breakpoints, applied at the start of simulation.
void zav_load_application(const std::string& instance, const std::string& file);
void zav_load_application_all(const std::string& file);
void zav_load_data(const std::string& instance, const std::string& file, const std::string& address);
void zav_load_data_all(const std::string& file, const std::string& address);
void zav_add_breakpoint(std::string instance, uint64_t address, bool threadIdGiven, unsigned threadId);
void zav_set_start_pc(std::string instance, uint64_t address);

// A parameter file of "name=value" lines; a bad line ends the process once all were read.
void zav_load_params_file(const std::string& file);

// Host processor time and wall-clock time limits in seconds.
void zav_cpulimit(double seconds);
void zav_timelimit(double seconds);

// Memory written to `file` at the end of simulation.
void zav_dump(std::string instance, std::string file, std::string memorySpace, uint64_t address, uint64_t size);

// Listings written at the end of elaboration, which then end the simulation; an empty
// file name means standard output.
bool zav_list_instances(const std::string& file);
bool zav_list_registers(const std::string& file);
bool zav_check_registers(const std::string& file);
bool zav_list_memory(const std::string& file);
// The statistics block at the end of the run; refused (stored false) once the engine
// has been initialised.
void zav_print_statistics(bool enable);

void zav_restore_checkpoint(const std::string& directory);
void zav_save_checkpoint(const std::string& directory);

// The exit codes the platform's software announced, in arrival order.
std::vector<zav_exitcode_entry> zav_get_exitcode_list();
// What a program that ran the simulation ends with: 1 when an error or fatal error was
// reported or the run failed (an image or a checkpoint that did not load, a breakpoint that
// stopped it with no debugger to take over); otherwise the first exit code the software
// announced (0 when none), and 255 with a warning naming it when that lies outside 0 to 255.
int zav_get_exit_status();

// The process's global interface registry.
vadedi::CAInterface* zav_get_global_interface();

}  // namespace zav
