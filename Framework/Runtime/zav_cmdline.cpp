// The command-line front end: options read into one parse result, then carried out in a
// fixed order.
#include "Framework/Runtime/zav_cmdline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Files/ListingFile.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Components/Core/ParamsLogger.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_engine_requests.h"
#include "Framework/Runtime/zav_report_handler.h"
#include "Framework/Runtime/zav_signals.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Scheduling/SimulationLimits.h"
#include "Framework/zav/CommonOptions.h"

namespace zav {

std::vector<DnGetOpt_option> long_options;

const DnGetOpt_option long_options_common[5] = {
    {"hhelp", 0, nullptr, 129, "@Print this help message and exit"},
    {"shutdown-on-release", 0, nullptr, 130, "@Shutdown simulation when all debuggers are disconnected"},
    {"simlimit", 1, nullptr, 131,
     "Number of seconds to simulate, 0 for none, ignored when debug server started (default: unlimited)" "\x01" "N"},
    {"quenta-port-range", 1, nullptr, 133,
     "Set the range of ports to scan when starting a Quenta server.\nThe first available port found will be "
     "used." "\x01" "MIN:MAX"},
    {"quenta-port", 1, nullptr, 134, "Set a specific port to use for the Quenta server." "\x01" "PORT"},
};

const DnGetOpt_option long_options_evs[1] = {
    {"cpi-file", 1, nullptr, 132, "Use FILE to set Cycle Per Instruction class" "\x01" "FILE"},
};

namespace {

const char* const ParameterListFile = "parameter_list.json";

struct NamedFile
{
    std::string instance;
    std::string file;
};

struct DataFile
{
    std::string instance;
    std::string file;
    std::string address;
};

// What the options ask for, collected before any of it is carried out.
struct ParseResult
{
    std::string program;
    std::vector<std::string> plugins;
    std::vector<std::string> configFiles;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::vector<NamedFile> namedApplications;
    std::vector<std::string> applications;
    // With list-params, the names after the options, and the instances they name whose
    // parameters are listed (none: all of them).
    std::vector<std::string> listedNames;
    std::vector<std::string> listedInstances;
    std::vector<DataFile> namedData;
    std::vector<DataFile> data;
    // The files of --dump, each with the option that names it.
    std::vector<std::pair<std::string, std::string>> dumpFiles;
    std::string instance;
    std::string outputFile;
    std::string restoreDirectory;
    std::string saveDirectory;
    std::string fastRamFile;
    std::string quentaConnection;
    // The port options given ("--quenta-port", "--quenta-port-range"); only a server
    // that --quenta-server starts listens on them.
    std::set<std::string> quentaPortOptions;
    bool listInstances = false;
    bool listRegs = false;
    bool checkRegs = false;
    bool listMemory = false;
    bool listParams = false;
    bool dumpParams = false;
    bool stat = false;
    bool veskServer = false;
    bool veskLog = false;
    bool run = false;
    bool printPortNumber = false;
    bool quentaServer = false;
    bool shutdownOnRelease = false;
    bool allowDebugPlugin = false;
    bool fastRam = false;
    unsigned quentaLog = 0;
    uint64_t cycleLimit = 0;
    double cpuLimit = -1;
    double wallLimit = -1;
    double simLimit = 0;
};

std::string programName(int argc, char* const* argv)
{
    if (argc < 1 || argv[0] == nullptr)
        return "";
    const char* slash = std::strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

// Writes the program name and the message to standard error.
void say(const ParseResult& result, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const ParseResult& result, const char* format, ...)
{
    pl::PlPrintfHelper text;
    text.printf("%s", result.program.c_str());
    va_list arguments;
    va_start(arguments, format);
    text.vprintf(format, arguments);
    va_end(arguments);
    fab::writeMessage(STDERR_FILENO, text.c_str());
}

[[noreturn]] void fail()
{
    std::exit(1);
}

[[noreturn]] void failTry(const ParseResult& result)
{
    fab::printMessage(STDERR_FILENO, "Try '%s --help' for more information.\n", result.program.c_str());
    fail();
}

[[noreturn]] void failInvalidValue(const ParseResult& result, const char* option)
{
    say(result, ": --%s: invalid value.\n", option);
    fail();
}

// Reads a whole number; false when characters are left over or it does not fit 64 bits.
bool readUnsigned(const std::string& text, int base, uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, base);
    return *end == '\0' && errno != ERANGE;
}

bool hasMinusSign(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return *text == '-';
}

// The limits: a number of seconds or cycles, 0 or more; 0 means none, except for the time
// limits (`minusOneIsNone`), where -1 means none and 0 ends the run at the first check.
// Anything else fails: the C library alone reads "-3" as 2^64 - 3 cycles, and "nan" or
// "1e400" as seconds, and the run would never end.
double readSecondsLimit(const ParseResult& result, const char* text, const char* option, bool minusOneIsNone)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    const bool none = minusOneIsNone && value == -1;
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || (value < 0 && !none))
        failInvalidValue(result, option);
    return value;
}

uint64_t readCycleLimit(const ParseResult& result, const char* text)
{
    uint64_t cycles = 0;
    if (hasMinusSign(text) || !readUnsigned(text, 10, cycles))
        failInvalidValue(result, "cyclelimit");
    return cycles;
}

// A TCP port a server may listen on, 1 to 65535, in decimal; false for anything else.
bool readPort(const std::string& text, uint16_t& port)
{
    uint64_t number = 0;
    if (hasMinusSign(text.c_str()) || !readUnsigned(text, 10, number) || number == 0 || number > 0xFFFF)
        return false;
    port = static_cast<uint16_t>(number);
    return true;
}

bool fileReadable(const std::string& file)
{
    return std::ifstream(file).is_open();
}

// What keeps a file named on the command line from being read; errno tells why for
// Unreadable. A folder opens as a stream and reads as empty, so it is named apart.
enum class FileFault { None, Missing, Folder, Unreadable };

FileFault fileFault(const std::string& file)
{
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileFault::Missing : FileFault::Unreadable;
    if (S_ISDIR(status.st_mode))
        return FileFault::Folder;
    return ::access(file.c_str(), R_OK) == 0 ? FileFault::None : FileFault::Unreadable;
}

// A file that an option reads (--config-file, --fast-ram) must be a file this process can read.
void requireOptionFile(const ParseResult& result, const char* option, const char* file)
{
    switch (fileFault(file)) {
    case FileFault::None: return;
    case FileFault::Missing: say(result, ": --%s: file %s does not exist\n", option, file); break;
    case FileFault::Folder: say(result, ": --%s: %s is a directory, not a file\n", option, file); break;
    case FileFault::Unreadable:
        say(result, ": --%s: file %s cannot be read: %s\n", option, file, std::strerror(errno));
        break;
    }
    fail();
}

// The core that an application, data, a dump, a start address or a breakpoint named
// without an instance goes to, when the host program names one.
std::string& defaultApplicationCore()
{
    static std::string core;
    return core;
}

// Takes "INST=" off the front of an argument into the current instance, else the host's
// default core (empty when it names none).
bool takeInstance(ParseResult& result, std::string& argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        result.instance = defaultApplicationCore();
        return false;
    }
    result.instance = argument.substr(0, equals);
    argument.erase(0, equals + 1);
    return true;
}

bool isAllInstances(const std::string& instance)
{
    return instance.empty() || instance == "*" || instance == "*.*";
}

void readData(ParseResult& result, std::string argument)
{
    if (!takeInstance(result, argument) && result.instance.empty())
        result.instance = "*";
    const size_t at = argument.find('@');
    const std::string file = argument.substr(0, at);
    const std::string address = at == std::string::npos ? "" : argument.substr(at + 1);
    const size_t colon = address.find(':');
    if (address.empty() || (colon != std::string::npos && colon + 1 == address.size())) {
        say(result, ": --data: no address value is given.\n");
        fail();
    }
    if (isAllInstances(result.instance))
        result.data.push_back({"", file, address});
    else
        result.namedData.push_back({result.instance, file, address});
}

void readDump(ParseResult& result, std::string argument)
{
    const std::string option = "--dump " + argument;
    takeInstance(result, argument);
    const size_t at = argument.find('@');
    const std::string file = argument.substr(0, at);
    std::string rest = at == std::string::npos ? "" : argument.substr(at + 1);
    if (rest.empty()) {
        say(result, ": --dump: no address and size is given\n");
        fail();
    }
    std::string memorySpace;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        memorySpace = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    if (rest.empty()) {
        say(result, ": --dump: no address value is given\n");
        fail();
    }
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
        say(result, ": --dump: no size value is given\n");
        fail();
    }
    const std::string addressText = rest.substr(0, comma);
    const std::string sizeText = rest.substr(comma + 1);
    uint64_t address = 0;
    uint64_t size = 0;
    if (!readUnsigned(addressText, 0, address)) {
        say(result, ": --dump: invalid address value %s\n", addressText.c_str());
        fail();
    }
    if (!readUnsigned(sizeText, 0, size)) {
        say(result, ": --dump: invalid size value %s\n", sizeText.c_str());
        fail();
    }
    zav_dump(result.instance, file, memorySpace, address, size);
    result.dumpFiles.emplace_back(file, option);
}

void readStart(ParseResult& result, std::string argument)
{
    takeInstance(result, argument);
    uint64_t address = 0;
    if (!readUnsigned(argument, 0, address)) {
        say(result, ": --start: invalid address value %s\n", argument.c_str());
        fail();
    }
    zav_set_start_pc(result.instance, address);
}

void readBreak(ParseResult& result, std::string argument)
{
    takeInstance(result, argument);
    bool hasThreadId = false;
    uint64_t threadId = 0;
    const size_t colon = argument.find(':');
    if (colon != std::string::npos) {
        const std::string threadText = argument.substr(0, colon);
        if (!readUnsigned(threadText, 0, threadId)) {
            say(result, ": --break: invalid thread ID %s\n", threadText.c_str());
            fail();
        }
        hasThreadId = true;
        argument.erase(0, colon + 1);
    }
    std::string memorySpace;
    const size_t at = argument.find('@');
    if (at != std::string::npos) {
        memorySpace = argument.substr(0, at);
        if (memorySpace.empty()) {
            say(result, ": --break: no memspace specified \n");
            fail();
        }
        argument.erase(0, at + 1);
    }
    uint64_t address = 0;
    if (!readUnsigned(argument, 0, address)) {
        say(result, ": --break: invalid address value %s\n", argument.c_str());
        fail();
    }
    getSimulationEngine()->addBreakPoint(result.instance, address, hasThreadId, static_cast<uint32_t>(threadId),
                                         memorySpace);
}

// A value in matching double or single quotes loses them.
std::string unquoted(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

void readParameter(ParseResult& result, const std::string& argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        say(result, ": --parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n");
        fail();
    }
    result.parameters.emplace_back(argument.substr(0, equals), unquoted(argument.substr(equals + 1)));
}

void readApplication(ParseResult& result, std::string argument)
{
    if (takeInstance(result, argument) && result.instance != "*" && result.instance != "*.*")
        result.namedApplications.push_back({result.instance, argument});
    else
        result.applications.push_back(argument);
}

void readQuentaPortRange(ParseResult& result, const std::string& argument)
{
    const size_t colon = argument.find(':');
    if (colon == std::string::npos) {
        say(result, ": --quenta-port-range: invalid format. Range should be MIN:MAX\n");
        fail();
    }
    uint16_t first = 0;
    uint16_t last = 0;
    if (!readPort(argument.substr(0, colon), first)) {
        say(result, ": --quenta-port-range: invalid MIN value.\n");
        fail();
    }
    if (!readPort(argument.substr(colon + 1), last) || last < first) {
        say(result, ": --quenta-port-range: invalid MAX value.\n");
        fail();
    }
    zav_set_quenta_server_port_range(first, last);
    result.quentaPortOptions.insert("--quenta-port-range");
}

void readDirectory(const ParseResult& result, const char* option, const char* argument, std::string& directory)
{
    if (!fab::isDirectory(argument)) {
        say(result, ": --%s: '%s' is not a directory%s\n", option, argument,
            std::strcmp(option, "save") == 0 ? "; create it first" : "");
        fail();
    }
    directory = argument;
}

// `listing`, what `option` asked for (`what`: "the help"), whole onto standard output, and
// the run's end: 0, or 1 saying why where standard output did not take it all.
[[noreturn]] void endWithListing(const ParseResult& result, const char* option, const char* what,
                                 const std::string& listing)
{
    const std::string failure = fab::writeListingToStandardOutput(listing);
    if (failure.empty())
        std::exit(0);
    say(result, ": %s: cannot write %s to standard output: %s\n", option, what, failure.c_str());
    fail();
}

[[noreturn]] void printUsage(const ParseResult& result, const std::string& header, const std::string& footer,
                             bool showAll)
{
    fab::endListingWhenItsReaderGoes();
    endWithListing(result, showAll ? "--hhelp" : "--help", "the help",
                   DnGetOpt_usageText(header.c_str(), long_options.data(), footer.c_str(), showAll, nullptr));
}

// Acts on one option; false for a code the front end does not know.
bool readOption(ParseResult& result, int code, const char* argument, const std::string& header,
                const std::string& footer)
{
    static bool tracePluginWarned = false;
    uint16_t port = 0;
    switch (code) {
    case 0: result.cpuLimit = readSecondsLimit(result, argument, "cpulimit", true); break;
    case 1: result.cycleLimit = readCycleLimit(result, argument); break;
    case 2: result.listInstances = true; break;
    case 3: result.listMemory = true; break;
    case 8: result.listRegs = true; break;
    case 6: result.stat = true; break;
    case 14: result.dumpParams = true; break;
    case 'l': result.listParams = true; break;
    case 'p': result.printPortNumber = true; break;
    case 'R': result.run = true; break;
    case 'S': result.veskServer = true; break;
    case 'L': result.veskLog = true; break;
    case 130: result.shutdownOnRelease = true; break;
    case 'D': result.allowDebugPlugin = true; break;
    case 10: result.listRegs = result.checkRegs = true; break;
    case 'I': result.quentaServer = true; break;
    case 'A':
        fab::set_env_non_empty_value("QUENTA_ALLOW_REMOTE_CONNECTION", "1");
        result.quentaServer = true;
        break;
    case 'i': ++result.quentaLog; break;
    case 'q': quiet = true; break;
    case 4: readData(result, argument); break;
    case 5: readDump(result, argument); break;
    case 7: readStart(result, argument); break;
    case 'b': readBreak(result, argument); break;
    case 9: result.plugins.push_back(argument); break;
    case 11:
        if (!tracePluginWarned) {
            tracePluginWarned = true;
            say(result, ": --trace-plugin is deprecated. Use --plugin instead.\n");
        }
        result.plugins.push_back(argument);
        break;
    case 12: fab::VESKParameterInfo_disableValchecks(); break;
    case 15:
        requireOptionFile(result, "fast-ram", argument);
        result.fastRamFile = argument;
        result.fastRam = true;
        break;
    case 18: result.quentaConnection = argument; break;
    case 19:
        fab::set_env_non_empty_value("PLINTOR_LOGPARAMS", "1");
        if (std::strcmp(argument, "-") != 0)
            fab::set_env_non_empty_value("PLINTOR_LOGPARAMS_FILE", argument);
        break;
    case 'C': readParameter(result, argument); break;
    case 'O':
        if (getGlobalData()->translatorParametersGiven) {
            say(result, ": -O: only one translator optimization level can be specified.\n");
            fail();
        }
        zav_set_new_translator_parameters(argument, result.program);
        break;
    case 'T': result.wallLimit = readSecondsLimit(result, argument, "timelimit", true); break;
    case 'a': readApplication(result, argument); break;
    case 'f':
        requireOptionFile(result, "config-file", argument);
        result.configFiles.push_back(argument);
        break;
    case 'h': printUsage(result, header, footer, false);
    case 129: printUsage(result, header, footer, true);
    case 'o': result.outputFile = argument; break;
    case 'r': readDirectory(result, "restore", argument, result.restoreDirectory); break;
    case 's': readDirectory(result, "save", argument, result.saveDirectory); break;
    case 131: result.simLimit = readSecondsLimit(result, argument, "simlimit", false); break;
    case 132:
        requireOptionFile(result, "cpi-file", argument);
        zav_set_cpi_file(argument);
        break;
    case 133: readQuentaPortRange(result, argument); break;
    case 134:
        if (!readPort(argument, port))
            failInvalidValue(result, "quenta-port");
        zav_set_quenta_server_port_range(port, port);
        result.quentaPortOptions.insert("--quenta-port");
        break;
    default: return false;
    }
    return true;
}

void buildOptionList(bool topBuilt)
{
    const char* const leading[] = {"vesk-log", "vesk-server"};
    const char* const quenta[] = {"quenta-server", "quenta-log", "quenta-allow-remote", "quenta-connect"};
    const char* const plain[] = {"cpulimit", "cyclelimit", "help", "keep-console", "list-instances",
                                 "list-params", "list-set-params", "dump-params", "list-regs", "check-regs",
                                 "list-memory", "output", "parameter", "print-port-number", "run", "stat",
                                 "timelimit", "break", "start", "dump", "quiet", "config-file", "plugin",
                                 "trace-plugin", "application", "fast-ram", "skip-value-check"};
    const char* const checkpoints[] = {"save", "restore"};
    const char* const withTop[] = {"data", "allow-debug-plugin"};
    auto add = [](const auto& names) {
        for (const char* name : names)
            fab::AddCommonOptionPerLong(long_options, name, true);
    };
    add(leading);
    if (topBuilt)
        add(quenta);
    add(plain);
    if (topBuilt)
        add(checkpoints);
    fab::AddCommonOptionPerLong(long_options, "opt-level", true);
    long_options.insert(long_options.end(), std::begin(long_options_common), std::end(long_options_common));
    if (topBuilt) {
        add(withTop);
        long_options.push_back(long_options_evs[0]);
    }
    fab::AddNullTerminator(long_options);
}

// Plug-ins named on the command line: each file must be there, the loader is handed the
// very file checked, and one that does not load ends the run before it starts.
void loadPlugins(const ParseResult& result)
{
    std::vector<std::string> handed;
    for (const std::string& entry : result.plugins) {
        const size_t equals = entry.rfind('=');
        const size_t bar = entry.rfind('|');
        size_t fileStart = 0;
        if (equals != std::string::npos && (bar == std::string::npos || equals > bar))
            fileStart = equals + 1;
        else if (bar != std::string::npos && equals != std::string::npos)
            fileStart = bar + 1;
        const std::string file = entry.substr(fileStart);
        std::string request = entry;
        if (file.find("<<internal><") == std::string::npos) {
            if (fileFault(file) == FileFault::Folder) {
                say(result, ": '%s': plug-in path is a directory, not a file: %s\n", entry.c_str(), file.c_str());
                fail();
            }
            if (!fileReadable(file)) {
                say(result, ": '%s': plug-in not found with path: %s\n", entry.c_str(), file.c_str());
                fail();
            }
            // A bare file name would send the loader searching the library path instead.
            if (file.find('/') == std::string::npos)
                request.insert(fileStart, "./");
        }
        zav_load_plugin(request);
        handed.push_back(request);
    }
    for (size_t index = 0; index < handed.size(); ++index)
        if (!getSimulationEngine()->pluginLoaded(handed[index])) {
            say(result, ": '%s': plug-in did not load\n", result.plugins[index].c_str());
            fail();
        }
}

bool givenOnTheCommandLine(const ParseResult& result, const std::string& name)
{
    for (const auto& parameter : result.parameters)
        if (parameter.first == name)
            return true;
    return false;
}

// Quiet reaches the components too: every switch of theirs called "quiet" is set,
// unless the command line sets it itself.
void quietComponents(const ParseResult& result)
{
    const std::string suffix = ".quiet";
    for (const vadedi::VESKParameterInfo_t& info : zav_get_vesk_parameter_infos()) {
        const std::string name = info.name;
        const bool isQuietSwitch = info.dataType == vadedi::VESK_PARAM_BOOL && name.size() > suffix.size() &&
                                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (isQuietSwitch && !givenOnTheCommandLine(result, name))
            zav_set_parameter(name, "1");
    }
}

void applyParameters(const ParseResult& result)
{
    for (const std::string& file : result.configFiles)
        getSimulationEngine()->loadParametersFromFile(file);
    for (const auto& parameter : result.parameters) {
        if (!zav_set_parameter(parameter.first, parameter.second)) {
            fab::printMessage(STDERR_FILENO, "--parameter: parameter %s not set\n", parameter.first.c_str());
            fail();
        }
    }
    if (quiet)
        quietComponents(result);
    getSimulationEngine()->setParameterComplete();
}

void printParameterListing(const ParseResult& result, const std::string& file)
{
    std::ostringstream listing;
    print_all_parameters(listing, false, result.listedInstances);
    if (file.empty())
        endWithListing(result, "--list-params", "the listing", listing.str());
    std::string shortfall;
    switch (fab::writeListingFile(file, listing.str(), shortfall)) {
    case fab::ListingWrite::Written: break;
    case fab::ListingWrite::NotOpened:
        say(result, ": --output: cannot open file for writing '%s': %s\n", file.c_str(),
            fab::errorText(errno).c_str());
        fail();
    case fab::ListingWrite::NotWritten:
        say(result, ": --list-params: cannot write the listing to '%s': %s\n", file.c_str(),
            fab::errorText(errno).c_str());
        fail();
    case fab::ListingWrite::NotTaken:
        say(result, ": --list-params: cannot write the listing to '%s': %s\n", file.c_str(), shortfall.c_str());
        fail();
    case fab::ListingWrite::GivenUp:
        say(result, ": --list-params: the listing was not written to %s: the run was asked to end; %s is as it was\n",
            file.c_str(), file.c_str());
        break;
    }
    std::exit(0);
}

// An image to load must be a file that this process can read.
void requireFile(const ParseResult& result, const std::string& file, const char* kind)
{
    switch (fileFault(file)) {
    case FileFault::None: return;
    case FileFault::Missing: say(result, ": '%s': %s file not found\n", file.c_str(), kind); break;
    case FileFault::Folder: say(result, ": '%s': %s file is a directory, not a file\n", file.c_str(), kind); break;
    case FileFault::Unreadable:
        say(result, ": '%s': %s file cannot be read: %s\n", file.c_str(), kind, std::strerror(errno));
        break;
    }
    fail();
}

void loadApplicationsAndData(const ParseResult& result)
{
    for (const NamedFile& application : result.namedApplications) {
        requireFile(result, application.file, "application");
        getSimulationEngine()->loadApplication(application.instance, application.file);
    }
    for (const std::string& application : result.applications) {
        requireFile(result, application, "application");
        if (defaultApplicationCore().empty())
            getSimulationEngine()->loadApplicationAll(application);
        else
            getSimulationEngine()->loadApplication(defaultApplicationCore(), application);
    }
    for (const DataFile& data : result.namedData) {
        requireFile(result, data.file, "data");
        getSimulationEngine()->loadData(data.instance, data.file, data.address);
    }
    for (const DataFile& data : result.data) {
        requireFile(result, data.file, "data");
        getSimulationEngine()->loadDataAll(data.file, data.address);
    }
}

void enableFastRam(const ParseResult& result)
{
    FastRAM::FastRAMConfig* config = FastRAM::BusMaster::getFastRAMConfig();
    std::strncpy(config->path, result.fastRamFile.c_str(), FastRAM::FastRAMConfig::PATH_CAPACITY);
    config->path[FastRAM::FastRAMConfig::PATH_CAPACITY] = '\0';
    config->enabled = 1;
}

void startServers(ParseResult& result)
{
    if (result.veskServer && result.allowDebugPlugin) {
        say(result, ": command line option --allow-debug-plugin ignored because --vesk-server option specified\n");
        result.allowDebugPlugin = false;
    }
    zav_start_vesk_server(result.veskServer, result.run, result.allowDebugPlugin);
    zav_enable_vesk_log(result.veskLog);
    zav_print_port_number(result.printPortNumber);
    bool quentaStarted = true;
    if (!result.quentaConnection.empty()) {
        if (result.quentaServer || !result.quentaPortOptions.empty())
            say(result, ": command line options --quenta-server, --quenta-allow-remote, --quenta-port and "
                        "--quenta-port-range are ignored when using --quenta-connect. Please use "
                        "\"--quenta-connect tcpserver,allowRemote,port=X,endport=Y\" to set these connection "
                        "parameters.\n");
        quentaStarted = zav_enable_quenta_server(result.quentaConnection);
    } else if (result.quentaServer) {
        // Without the option a server that the environment started stays.
        quentaStarted = zav_enable_quenta_server(true);
    }
    // A user who asked for a server has none: the run ends before it simulates, after
    // the engine's report of why.
    if (!quentaStarted)
        fail();
    zav_enable_quenta_log(result.quentaLog);
    if (result.printPortNumber && !result.veskServer && !result.quentaServer && result.quentaConnection.empty())
        say(result, ": command line option --print-port-number ignored because no --vesk-server or "
                    "--quenta-server option specified\n");
    if (!result.quentaServer && result.quentaConnection.empty())
        for (const std::string& option : result.quentaPortOptions)
            say(result, ": command line option %s ignored because no --quenta-server option specified\n",
                option.c_str());
}

void applyLimits(ParseResult& result)
{
    if (result.wallLimit > 0 && result.wallLimit < result.cpuLimit) {
        say(result, ": command line option --cpulimit is ignored because it is greater than --timelimit\n");
        result.cpuLimit = -1;
    }
    zav_cpulimit(result.cpuLimit);
    zav_timelimit(result.wallLimit);
    if (result.veskServer || result.quentaServer) {
        const char* server = result.veskServer ? "--vesk-server" : "--quenta-server";
        if (result.cycleLimit != 0)
            say(result, ": command line option --cyclelimit ignored because %s option specified\n", server);
        if (result.simLimit != 0)
            say(result, ": command line option --simlimit ignored because %s option specified\n", server);
        return;
    }
    if (result.cycleLimit != 0) {
        zav_cyclelimit(result.cycleLimit);
        // The cycles are those of the core that boots the platform, the one an application
        // without an instance loads into: the other cores may wait in reset for its software.
        getSimulationEngine()->setCycleLimitCore(defaultApplicationCore());
    }
    if (result.allowDebugPlugin && result.simLimit != 0)
        say(result, ": command line option --simlimit ignored because --allow-debug-plugin option specified\n");
    else if (result.simLimit > 0)
        zav_simlimit(result.simLimit);
}

// The names after --list-params, given in full or below the top: each must name an
// instance that has parameters. Describing the parameters loads the plug-ins, so this runs
// after those of the command line are named, and not before a name asks for it.
void readListedInstances(ParseResult& result)
{
    if (result.listedNames.empty())
        return;
    const std::vector<vadedi::VESKParameterInfo_t> infos = zav_get_vesk_parameter_infos();
    for (const std::string& name : result.listedNames) {
        std::string instance = name;
        if (getSimulationEngine()->findSubsystem(instance) && instance.empty())
            continue;  // the whole platform
        const std::string prefix = instance + ".";
        const bool known = std::any_of(infos.begin(), infos.end(), [&](const vadedi::VESKParameterInfo_t& info) {
            return std::string(info.name).compare(0, prefix.size(), prefix) == 0;
        });
        if (!known) {
            say(result, ": --list-params: '%s' names no instance with parameters; --list-params alone lists them "
                        "all.\n", name.c_str());
            fail();
        }
        result.listedInstances.push_back(instance);
    }
}

// A run that only lists: it ends once its listings are written.
bool onlyLists(const ParseResult& result)
{
    return result.listParams || result.listInstances || result.listRegs || result.listMemory;
}

// Whether a parameter that offers the value `help` (its description names it) was set to
// it: its help is then all the run prints, a listing from the start, before the platform's
// first lines.
bool asksForAParametersHelp()
{
    for (const vadedi::VESKParameterInfo_t& info : zav_get_vesk_parameter_infos()) {
        std::string value;
        if (info.dataType == vadedi::VESK_PARAM_STRING && std::strstr(info.description, "'help'") &&
            zav_get_parameter(info.name, value) && value == "help")
            return true;
    }
    return false;
}

// The files that the options name, written at the end, claimed before anything runs: one
// that another output writes is refused naming both, and nothing is simulated.
void claimOutputFiles(const ParseResult& result)
{
    std::vector<std::pair<std::string, std::string>> files = result.dumpFiles;
    if (onlyLists(result) && !result.outputFile.empty())
        files.emplace_back(result.outputFile, "-o " + result.outputFile);
    const std::string parameterLog = fab::ParamsLogger::fileName();
    if (!parameterLog.empty())
        files.emplace_back(parameterLog, "--list-set-params " + parameterLog);
    // Held until the process ends, which writes the files.
    static std::vector<std::unique_ptr<fab::OutputClaim>> claims;
    bool refused = false;
    for (const auto& file : files) {
        claims.push_back(std::make_unique<fab::OutputClaim>());
        const std::string held = claims.back()->claim(file.first, file.second);
        if (!held.empty())
            say(result, ": %s: cannot write '%s': %s.\n", file.second.c_str(), file.first.c_str(), held.c_str());
        refused = refused || !held.empty();
    }
    if (refused)
        fail();
}

// The folders of the save to resume and the save to make take no output onto their saves'
// files: the list, a record, the journal or the lock is refused to every output before any
// is claimed or opened, and the saves stay whole. Other files beside a save are the user's.
void keepOutputsOffSaveFolders(const ParseResult& result)
{
    const std::vector<std::string> within = {SaveStagingName, SaveJournalName};
    if (!result.saveDirectory.empty())
        fab::holdOutputFolder(result.saveDirectory, "-s " + result.saveDirectory, within, is_save_folder_file);
    if (!result.restoreDirectory.empty())
        fab::holdOutputFolder(result.restoreDirectory, "-r " + result.restoreDirectory, within, is_save_folder_file);
}

void carryOut(ParseResult& result)
{
    if (onlyLists(result))
        fab::endListingWhenItsReaderGoes();
    keepOutputsOffSaveFolders(result);
    loadPlugins(result);
    if (result.listParams)
        readListedInstances(result);
    applyParameters(result);
    if (asksForAParametersHelp())
        fab::endListingWhenItsReaderGoes();
    claimOutputFiles(result);
    if (result.listParams)
        printParameterListing(result, result.outputFile);
    if (result.dumpParams) {
        if (!dump_parameter_list(ParameterListFile))
            fail();
        std::exit(0);
    }
    if (result.fastRam)
        enableFastRam(result);
    engine_set_quiet(quiet);
    // Each folder is opened once, here, and reached through that descriptor from then on.
    if (!result.restoreDirectory.empty()) {
        openRestoreFolder(result.restoreDirectory);
        zav_restore_checkpoint(result.restoreDirectory);
    }
    if (!result.saveDirectory.empty()) {
        // One run at a time saves into a folder, which must take its save: a second run, or
        // a folder that cannot take it, is refused before the run simulates.
        const std::string held =
            holdSaveFolder(result.saveDirectory, getSimulationEngine()->checkpointRecordOwners());
        if (!held.empty()) {
            say(result, ": -s: %s.\n", held.c_str());
            fail();
        }
        zav_save_checkpoint(result.saveDirectory);
    }
    if (result.listInstances)
        getSimulationEngine()->listAllInstances(result.outputFile);
    if (result.checkRegs)
        getSimulationEngine()->checkAllRegisters(result.outputFile);
    else if (result.listRegs)
        getSimulationEngine()->listAllRegisters(result.outputFile);
    if (result.listMemory)
        getSimulationEngine()->listAllMemory(result.outputFile);
    loadApplicationsAndData(result);
    startServers(result);
    engine_set_shutdown_on_release(result.shutdownOnRelease);
    applyLimits(result);
    zav_print_statistics(result.stat);
}

}  // namespace

void zav_set_default_application_core(const std::string& instance)
{
    defaultApplicationCore() = instance;
}

void zav_parse_and_configure(int argc, char* const* argv, const char* trailer, bool handleSignals)
{
    // A bad parameter file or value ends the process with its report and status 1.
    zav_keep_errors_from_throwing();
    std::vector<char*> copy(argv, argv + argc);
    copy.push_back(nullptr);
    ParseResult result;
    result.program = programName(argc, argv);
    const std::string header = "Usage: " + result.program + " [OPTION]... [APPLICATION]...\n";
    std::string footer = trailer ? std::string(trailer) + "\n" : std::string();
    if (!defaultApplicationCore().empty())
        footer += "\nAn application named without an instance (-a FILE, or FILE alone) loads into " +
                  defaultApplicationCore() + "; so do --data, and --dump, --start and --break name it.\n";
    if (handleSignals) {
        footer += "\nTo stop running simulation press Ctrl+C";
        install_signal_handlers();
    } else {
        fab::atExitOfThisProcess<proper_signal_handling>();
    }
    buildOptionList(getSimulationEngine()->hasSubsystems());

    for (;;) {
        const int code = DnGetOpt_getopt_long(argc, copy.data(), nullptr, long_options.data(), nullptr);
        if (code == -1)
            break;
        if (code == '?')
            failTry(result);
        if (!readOption(result, code, DnGetOpt_optarg, header, footer)) {
            say(result, ": invalid option -- %d.\n", code);
            failTry(result);
        }
    }
    if (result.listParams) {
        result.listedNames.assign(copy.data() + DnGetOpt_optind, copy.data() + argc);
        carryOut(result);
        return;
    }
    const bool applicationByOption = !result.applications.empty() || !result.namedApplications.empty();
    for (int index = DnGetOpt_optind; index < argc; ++index) {
        if (applicationByOption)
            say(result, ": command line parameter '%s' is appended to parameters specified by option "
                        "--application\n", copy[index]);
        result.applications.push_back(copy[index]);
    }
    carryOut(result);
}

}  // namespace zav
