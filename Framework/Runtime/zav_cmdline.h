#pragma once
// The command-line front end for SystemC programs that host the platform: the usual
// simulator options turned into calls of the configuration interface and the engine.
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Framework/Debug/VESKRecords.h"
#include "Framework/zav/OptionParser.h"

namespace zav {

// Every option the front end offers, in the order of the usage text. Each call of
// zav_parse_and_configure appends to it; it is meant to be called once per process.
extern std::vector<DnGetOpt_option> long_options;
extern const DnGetOpt_option long_options_common[5];
extern const DnGetOpt_option long_options_evs[1];

// Parses the command line and configures the runtime. Returns when the simulation is to
// go on; exits with 0 after the help or the parameter listing and with 1 after an error.
// `trailer` (may be null) ends the usage text; `handleSignals` installs SIGINT and SIGTERM
// handling. Call after zav_initialize and, for every option to be offered, after the top
// module has been built.
void zav_parse_and_configure(int argc, char* const* argv, const char* trailer, bool handleSignals);

// The core that an application named without an instance loads into, which the usage
// text then names; by default such an application loads into every core.
void zav_set_default_application_core(const std::string& instance);

// Every parameter of the platform with its current value and description: an aligned
// text table, or the JSON document {"parameter_list": [...]}. With `instances` (names
// below the top), only the parameters of those instances.
void print_all_parameters(std::ostream& out, bool json, const std::vector<std::string>& instances = {});
// The JSON listing as `file` in the working folder, written to a new file renamed into
// place, and one line on standard output naming where it went. False, with the reason on
// standard error, when it could not be written; a FIFO whose reader has not come when the
// run is asked to end is given up, said on standard error, and counts as no failure.
bool dump_parameter_list(const std::string& file);
// The listing of the given descriptions and current values, as print_all_parameters writes
// it; the parameters named in `secrets` show "[ hidden ]" for their value and default.
void write_parameter_listing(std::ostream& out, bool json, const std::vector<vadedi::VESKParameterInfo_t>& infos,
                             std::map<std::string, std::string> currentValues,
                             const std::set<std::string>& secrets = {});

}  // namespace zav
