#include "Framework/zav/CommonOptions.h"

#include <cstring>

// The time limits hold under a debug server too, and count while the simulation waits
// stopped for its debugger.
#define TIME_LIMIT_UNDER_DEBUG_SERVER \
    "Applies also when a debug server is started, counting while the simulation waits stopped (default: unlimited)"

namespace {

constexpr char OptLevelHelp[] =
    "@Set the translator optimization level (use -Ofast and -Og aliases for best performance and best debug "
    "respectively)" "\x01" "N";

const DnGetOpt_option* findCommonOption(const DnGetOpt_option* table, const char* name)
{
    for (const DnGetOpt_option* option = table; option->name; ++option)
        if (std::strcmp(option->name, name) == 0)
            return option;
    return nullptr;
}

}  // namespace

namespace fab {

// Help texts: "@" for an expert option, the description, then 0x01 and the argument's name.
// clang-format off
const DnGetOpt_option FirstCommonOptions[] = {
    {"application", 1, nullptr, 'a',
     "application to load, format: -a [INST=]FILE (use -a INST=FILE for a specific instance, use -a "
     "INST*=FILE to match multiple instances using wildcards e.g. for SMP cores)" "\x01" "FILE"},
    {"data", 1, nullptr, 4,
     "raw data to load at specified address, format: --data [INST=]FILE@[MEMSPACE:]ADDRESS (may be "
     "specified multiple times)" "\x01" "FILE@ADDRESS"},
    {"dump", 1, nullptr, 5,
     "dump section of memory into FILE, format: --dump [INST=]FILE@[MEMSPACE:]ADDRESS,SIZE (may be "
     "specified multiple times)" "\x01" "FILE@ADDRESS,SIZE"},
    {"break", 1, nullptr, 'b',
     "set breakpoint, format: -b [INST=][THREADID:][MEMSPACE@]ADDRESS (may be specified multiple "
     "times)" "\x01" "ADDRESS"},
    {"start", 1, nullptr, 7,
     "set initial PC to application start address, format: --start [INST=]ADDRESS" "\x01" "ADDRESS"},
    {"parameter", 1, nullptr, 'C', "set parameter, format: -C INST.PARAM=VALUE" "\x01" "SPEC"},
    {"list-instances", 0, nullptr, 2, "print list of target instances to standard output"},
    {"list-params", 0, nullptr, 'l', "print list of model parameters to standard output"},
    {"list-set-params", 1, nullptr, 19,
     "saves list of model parameters set and used by each component to FILE. If set to '-' print to "
     "standard output" "\x01" "FILE"},
    {"dump-params", 0, nullptr, 14, "dump list of model parameters to JSON file"},
    {"list-memory", 0, nullptr, 3, "print model memory information to standard output"},
    {"list-regs", 0, nullptr, 8, "print model register information to standard output"},
    {"check-regs", 0, nullptr, 10, "same as --list-regs but do more consistency checks on the VESK register API"},
    {"config-file", 1, nullptr, 'f', "load model parameters from configuration file FILE" "\x01" "FILE"},
    {"output", 1, nullptr, 'o', "redirect parameters, memory and instance lists to output file FILE" "\x01" "FILE"},
    {"stat", 0, nullptr, 6, "print some run statistics on simulation exit"},
    {"trace-plugin", 1, nullptr, 11, "load trace plugin FILE (deprecated: use --plugin)" "\x01" "FILE"},
    {"plugin", 1, nullptr, 9, "load plugin FILE" "\x01" "FILE"},
    {"help", 0, nullptr, 'h', "print this help message and exit"},
    {"verbose", 0, nullptr, 'V', "be more verbose about what is going on"},
    {"version", 0, nullptr, 'v', "print version and exit"},
    {"quiet", 0, nullptr, 'q', "run quiet, suppress informational output"},
    {"timelimit", 1, nullptr, 'T',
     "number of wall clock seconds for the simulator to run, excluding startup and shutdown; -1 for none.\n"
     TIME_LIMIT_UNDER_DEBUG_SERVER "\x01" "N"},
    {"cyclelimit", 1, nullptr, 1,
     "number of cycles to run, 0 for none, ignored when debug server started (default: unlimited)" "\x01" "N"},
    {"keep-console", 0, nullptr, 'K', "keep console window open after completion (Windows only)"},
    {"vesk-log", 0, nullptr, 'L', "log all VESK calls into an XML logfile"},
    {"fast-ram", 1, nullptr, 15, "enable FastRAM and load the configurations of FastRAM from FILE" "\x01" "FILE"},
    {"opt-level", 1, nullptr, 'O', OptLevelHelp},
    {nullptr, 0, nullptr, 0, nullptr}};

const DnGetOpt_option SecondCommonOptions[] = {
    {"allow-debug-plugin", 0, nullptr, 'D', "allow a plugin to debug the simulation"},
    {"cpulimit", 1, nullptr, 0,
     "number of host active CPU seconds for the simulation to run, excluding simulation startup and "
     "shutdown; -1 for none.\n" TIME_LIMIT_UNDER_DEBUG_SERVER "\x01" "N"},
    {"quenta-server", 0, nullptr, 'I',
     "Start Quenta server allowing debuggers to connect to targets in the simulation. Web pages whose Origin "
     "or Host is not loopback are refused unless QUENTA_ALLOW_ANY_ORIGIN=1\nIt serves at most "
     "QUENTA_MAX_CONNECTIONS clients at once (default 256)"},
    {"quenta-log", 0, nullptr, 'i', "Quenta log level (may be specified multiple times), example: -ii for level 2"},
    {"quenta-allow-remote", 0, nullptr, 'A',
     "Allow remote connections from other machine to Quenta server (default: disabled)"},
    {"quenta-print-port-number", 0, nullptr, 'n', "print port number Quenta server is listening to"},
    {"quenta-connect", 1, nullptr, 18,
     "Start Quenta server according to connection specification CONSPEC. Use \"--quenta-connect help\" to get a "
     "list of supported connection types. --quenta-server, --quenta-allow-remote, --quenta-port and "
     "--quenta-port-range are ignored when using --quenta-connect. Please use \"--quenta-connect "
     "tcpserver,allowRemote,port=X,endport=Y\" to set these connection parameters." "\x01" "CONSPEC"},
    {"prefix", 0, nullptr, 'P', "prefix semihosting output with target instance name"},
    {"print-port-number", 0, nullptr, 'p',
     "print port number debug server is listening to. Use in combination with --vesk-server or "
     "--quenta-server"},
    {"vesk-trace", 0, nullptr, 't', "enable diagnostic output of VESK calls and callbacks"},
    {"vesk-server", 0, nullptr, 'S', "start VESK server allowing debuggers to connect to targets in the simulation"},
    {"save", 1, nullptr, 's', "Save checkpoint to DIR on simulation exit" "\x01" "DIR"},
    {"restore", 1, nullptr, 'r', "Restore checkpoint from DIR on simulation startup" "\x01" "DIR"},
    {"run", 0, nullptr, 'R',
     "run the simulation immediately at start of simulation when a debug server is started. Use in "
     "combination with --vesk-server or --quenta-server"},
    {"skip-value-check", 0, nullptr, 12, "@Allow setting parameter values that are out of range reported by the model"},
    {"opt-level", 1, nullptr, 'O', OptLevelHelp},
    {nullptr, 0, nullptr, 0, nullptr}};
// clang-format on
#undef TIME_LIMIT_UNDER_DEBUG_SERVER

bool AddCommonOptionPerLong(std::vector<DnGetOpt_option>& options, const char* name, bool alsoSecondList)
{
    const DnGetOpt_option* option = findCommonOption(FirstCommonOptions, name);
    if (!option && alsoSecondList)
        option = findCommonOption(SecondCommonOptions, name);
    if (!option)
        return false;
    options.push_back(*option);
    return true;
}

void AddNullTerminator(std::vector<DnGetOpt_option>& options)
{
    options.push_back(DnGetOpt_option{nullptr, 0, nullptr, 0, nullptr});
}

}  // namespace fab
