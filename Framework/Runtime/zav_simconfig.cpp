#include "Framework/Runtime/zav_simconfig.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <systemc>

#include "Framework/Base/Host/BrokenPipes.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "Framework/zav/ToolName.h"
#include "Plugins/BuiltInPlugins.h"

namespace zav {

ZAV_API_VERSION_CLASS::ZAV_API_VERSION_CLASS() {}

bool quiet = false;

namespace {

constexpr const char* InitializeId = "zav_initialize()";

// Shown by zav_initialize at verbosity 500, in this order; each is read where it is used.
const char* const ReportedEnvironment[] = {
    "PLINTOR_DISABLE_TA", "PLINTOR_AUTO_SYNC", "PLINTOR_DISABLE_NON_DMI_AUTO_SYNC",
    "PLINTOR_DISABLE_GENERIC_TIMERS_AUTO_SYNC", "PLINTOR_DISABLE_BARRIER_AUTO_SYNC", "PLINTOR_DISABLE_SIGNAL_AUTO_SYNC",
    "PLINTOR_ICACHE_PREFETCH_ENABLED", "PLINTOR_ICACHE_PREFETCH_LEVEL", "PLINTOR_ICACHE_NPREFETCH",
    "PLINTOR_ENABLE_DCACHE_PREFETCH", "PLINTOR_ENABLE_TIMER_LOCAL_TIME", "PLINTOR_YIELD_IS_NOP", "FAB_ENABLE_VESK_LOG",
    "KV_ALLOW_DEBUG_PLUGIN", "KV_PLUGINS", "KV_PLUGINS_VERBOSE", "KV_TRACE_PLUGINS_VERBOSE",
    "KV_ZAV_DEPRECATION_WARNINGS", "KV_ZAV_VERBOSITY_LEVEL", "KV_ZAV_ENABLE_ASYNC_REPORT",
    "KV_ZAV_ASYNC_REPORT_MAX_SIZE", "ZAV_EVS_VERBOSE", "KV_ZAV_DISABLE_IDLE", "KV_ZAV_STOP_PERIOD",
    "KV_ZAV_DISABLE_VESK_PROXYING", "KV_ZAV_DISABLE_NON_DEFAULT_SYSC_ACTIONS"};

[[noreturn]] void fatalInitialize(const char* text, const char* function, const std::string& id)
{
    fab::printMessage(STDERR_FILENO, "\nFatal: %s%s(%s)\n", text, function, id.c_str());
    std::exit(1);
}

bool atVerbosity500()
{
    return zav_get_curr_report_handler()->get_verbosity_level() >= 500;
}

void removeEngineCallback()
{
    zav_get_default_simcontrol()->remove_callback(getSimulationEngine());
}

}  // namespace

void zav_initialize(const std::string& id, zav_simcontrol_if* simcontrol)
{
    // Every host comes here before any output opens: the launcher, a debugger that loads
    // the model, a SystemC program of its own. Sockets are written with MSG_NOSIGNAL
    // already: ignoring SIGPIPE changes nothing for them.
    fab::ignoreBrokenPipes();
    if (!simcontrol)
        fatalInitialize(ZAV_ID_INVALID_SIMCONTROL, "initialize", id);
    report_handler_ptr = simcontrol->get_report_handler();
    if (!report_handler_ptr)
        fatalInitialize(ZAV_ID_GET_REPORT_HANDLER, "zav_initialize", id);
    if (atVerbosity500())
        report_handler_ptr->report_info_verb(500, InitializeId, __FILE__, __LINE__, "id=%s", id.c_str());
    std::string proxying;
    if (!fab::get_env_as_string("KV_ZAV_DISABLE_VESK_PROXYING", proxying, true) || proxying.empty())
        fab::set_env_non_empty_value("KV_ZAV_DISABLE_VESK_PROXYING", "0");
    std::string disableTa;
    if (!fab::get_env_as_string("PLINTOR_DISABLE_TA", disableTa, true) || disableTa.empty())
        disableTa = "0";
    if (atVerbosity500())
        report_handler_ptr->report_info_verb(
            500, InitializeId, __FILE__, __LINE__, "\n\n%s",
            GetToolNameAndCopyright(id, GetReleaseVersion(), true, "default").c_str());
    for (const char* name : ReportedEnvironment)
        reportenv(id, name);
    SimulationEngine::create(id, simcontrol);
    // An exit that leaves the simulation thread alive (an exit on that thread, or a SystemC
    // program of the host's own) leaves the controller calling the engine back. Registered
    // after the engine is made, this runs before the exit destroys the engine.
    if (simcontrol == zav_get_default_simcontrol())
        fab::atExitOfThisProcess<removeEngineCallback>();
    if (!string2bool(disableTa) && fab::isBuiltInPlugin("InstPrefetch"))
        zav_load_plugin("InstPrefetch=<<internal><InstPrefetch>>");
}

void reportenv(const std::string& id, const std::string& name)
{
    std::string value;
    if (!fab::get_env_as_string(name.c_str(), value, true))
        value = "<not set>";
    if (atVerbosity500())
        zav_get_curr_report_handler()->report_info_verb(500, id.c_str(), __FILE__, __LINE__, "%s",
                                                        (name + "=" + value).c_str());
}

void zav_set_new_translator_parameters(const std::string& level, const std::string& program)
{
    fab::GlobalData* data = getGlobalData();
    if (level == "default") {
        data->translatorParametersGiven = true;
        return;
    }
    if (level == "x" || level == "fast") {
        data->translatorOptLevel = 7;
    } else if (level == "d" || level == "g") {
        data->translatorOptLevel = 0;
    } else {
        char* end = nullptr;
        const unsigned long number = std::strtoul(level.c_str(), &end, 10);
        if (*end != '\0') {
            fab::printMessage(STDERR_FILENO, "%s: -O: invalid value\n", program.c_str());
            std::exit(1);
        }
        data->translatorOptLevel = static_cast<int>(number);
    }
    data->useNewTranslator = true;
    data->translatorParametersGiven = true;
}

// Forwarders.

void zav_set_single_evs()
{
    getSimulationEngine()->setSingleSubsystem(true);
}

void zav_register_synchronous_thread(std::thread::id id)
{
    getSimulationEngine()->registerSynchronousThread(id);
}

uint64_t zav_get_error_count()
{
    return getSimulationEngine()->getErrorCount();
}

void zav_start_vesk_server(bool veskServer, bool runSimulation, bool debugOnly)
{
    getSimulationEngine()->enableDebug(veskServer, runSimulation, debugOnly);
}

void zav_enable_vesk_log(bool enable)
{
    getSimulationEngine()->enableLogging(enable);
}

void zav_register_vesk_target(vadedi::VESKTargetInfo_t* info, vadedi::CAInterface* target)
{
    if (info)
        getSimulationEngine()->registerTarget(info, target, true);
}

void zav_unregister_vesk_target(const std::string& instanceName)
{
    getSimulationEngine()->unregisterTarget(instanceName);
}

bool zav_set_parameter(const std::string& name, const std::string& value)
{
    return getSimulationEngine()->setParameter(name, value);
}

bool zav_get_parameter(const std::string& name, std::string& value)
{
    return getSimulationEngine()->getParameter(name, value);
}

bool zav_get_parameter(const std::string& name, bool& value)
{
    std::string text;
    if (!zav_get_parameter(name, text))
        return false;
    bool error = false;
    value = string2bool(text, &error);
    return !error;
}

namespace {

// The text as a two's-complement 64-bit number; false when characters remain or the
// conversion overflowed. An empty text is 0.
bool readNumber(const std::string& text, int64_t& number)
{
    errno = 0;
    char* end = nullptr;
    number = static_cast<int64_t>(std::strtoull(text.c_str(), &end, 0));
    return errno == 0 && *end == '\0';
}

template <typename T>
bool getNumber(const std::string& name, T& value)
{
    std::string text;
    int64_t number = 0;
    if (!zav_get_parameter(name, text) || !readNumber(text, number))
        return false;
    if (sizeof(T) < sizeof(int64_t) &&
        (number < int64_t(std::numeric_limits<T>::min()) || number > int64_t(std::numeric_limits<T>::max())))
        return false;
    value = static_cast<T>(number);
    return true;
}

}  // namespace

bool zav_get_parameter(const std::string& name, short& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, unsigned short& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, int& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, unsigned int& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, long& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, unsigned long& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, long long& value)
{
    return getNumber(name, value);
}

bool zav_get_parameter(const std::string& name, unsigned long long& value)
{
    return getNumber(name, value);
}

std::map<std::string, std::string> zav_get_parameter_list()
{
    return getSimulationEngine()->getParameterList();
}

std::vector<vadedi::VESKParameterInfo_t> zav_get_vesk_parameter_infos()
{
    return getSimulationEngine()->getParameterInfos();
}

std::vector<vadedi::VESKParameterInfo_t> zav_query_vesk_parameter_infos(std::ostream& errors,
                                                                        const std::map<std::string, std::string>& values)
{
    return getSimulationEngine()->queryParameterInfos(errors, values);
}

std::map<std::string, std::string> zav_get_parameter_infos()
{
    std::map<std::string, std::string> descriptions;
    for (const vadedi::VESKParameterInfo_t& info : getSimulationEngine()->getParameterInfos())
        descriptions.emplace(info.name, info.description);
    return descriptions;
}

void zav_load_plugin(const std::string& entry)
{
    getSimulationEngine()->loadPlugin(entry);
}

void zav_load_trace_plugin(const std::string& entry)
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        zav_get_curr_report_handler()->report_warning(ZAV_ID_KV_DEPRECATION, __FILE__, __LINE__,
                                                      "zav_load_trace_plugin() is deprecated. Use zav_load_plugin() "
                                                      "instead.");
    zav_load_plugin(entry);
}

void zav_set_cpi_file(const std::string& file)
{
    zav_load_plugin("|cpi_file=" + file + "|CPIPerClass=<<internal><CPIPerClass>>");
}

void zav_load_application(const std::string& instance, const std::string& file)
{
    getSimulationEngine()->loadApplication(instance, file);
}

void zav_load_application_all(const std::string& file)
{
    getSimulationEngine()->loadApplicationAll(file);
}

void zav_load_data(const std::string& instance, const std::string& file, const std::string& address)
{
    getSimulationEngine()->loadData(instance, file, address);
}

void zav_load_data_all(const std::string& file, const std::string& address)
{
    getSimulationEngine()->loadDataAll(file, address);
}

void zav_add_breakpoint(std::string instance, uint64_t address, bool threadIdGiven, unsigned threadId)
{
    getSimulationEngine()->addBreakPoint(instance, address, threadIdGiven, threadId, std::string());
}

void zav_set_start_pc(std::string instance, uint64_t address)
{
    getSimulationEngine()->addStartPC(instance, address);
}

void zav_load_params_file(const std::string& file)
{
    getSimulationEngine()->loadParametersFromFile(file);
}

void zav_cpulimit(double seconds)
{
    getSimulationEngine()->setCpuTimeLimit(seconds);
}

void zav_timelimit(double seconds)
{
    getSimulationEngine()->setRunTimeLimit(seconds);
}

void zav_dump(std::string instance, std::string file, std::string memorySpace, uint64_t address, uint64_t size)
{
    getSimulationEngine()->addMemoryDump(instance, file, memorySpace, address, size);
}

bool zav_list_instances(const std::string& file)
{
    return getSimulationEngine()->listAllInstances(file);
}

bool zav_list_registers(const std::string& file)
{
    return getSimulationEngine()->listAllRegisters(file);
}

bool zav_check_registers(const std::string& file)
{
    return getSimulationEngine()->checkAllRegisters(file);
}

bool zav_list_memory(const std::string& file)
{
    return getSimulationEngine()->listAllMemory(file);
}

void zav_print_statistics(bool enable)
{
    SimulationEngine* engine = getSimulationEngine();
    engine->setStatisticsEnabled(!engine->isInitialised() && enable);
}

void zav_restore_checkpoint(const std::string& directory)
{
    getSimulationEngine()->addRestoreCheckpoint(directory);
}

void zav_save_checkpoint(const std::string& directory)
{
    getSimulationEngine()->addSaveCheckpoint(directory);
}

std::vector<zav_exitcode_entry> zav_get_exitcode_list()
{
    return getSimulationEngine()->getExitcodeList();
}

int zav_get_exit_status()
{
    // A failure, or an error reported, ends the run with 1 whatever code the software gave.
    const bool errorsReported = sc_core::sc_report_handler::get_count(sc_core::SC_ERROR) > 0 ||
                                sc_core::sc_report_handler::get_count(sc_core::SC_FATAL) > 0;
    if (errorsReported || getSimulationEngine()->hasRunFailed())
        return 1;
    const std::vector<zav_exitcode_entry> exits = zav_get_exitcode_list();
    const int32_t code = exits.empty() ? 0 : exits.front().exitCode;
    // A process status keeps only the low 8 bits: 256 would end the run as a success.
    if (code < 0 || code > 255) {
        zav_get_curr_report_handler()->report_warning(
            "exit status", __FILE__, __LINE__,
            "the software exited with code %d, which no process exit status can hold (0 to 255): the run ends "
            "with 255", static_cast<int>(code));
        return 255;
    }
    return code;
}

vadedi::CAInterface* zav_get_global_interface()
{
    return getSimulationEngine()->getSimulationContext().getGlobalInterface();
}

}  // namespace zav
