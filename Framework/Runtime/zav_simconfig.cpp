#include "Framework/Runtime/zav_simconfig.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <systemc>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/BrokenPipes.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Streams/HeldLines.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_sim_thread.h"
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
    // Here every host passes (the launcher, a debugger that loads the model, a SystemC
    // program of its own) before any output opens. Sockets are written with MSG_NOSIGNAL
    // already, so they see no change.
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
    // A host that exits without releasing the simulation leaves its thread notifying the
    // engine that the exit destroys: registered after the engine, this runs before that.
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

// Signals. The handler only records what arrived and wakes the signal thread, which
// does what is not safe inside a handler: writing, shutting down, destroying the engine.

namespace {

// What a handler may touch: lock-free atomics (the end-of-run flag among them, made before
// the handler is installed) and the semaphore it posts.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free counts");
sem_t signalArrived;
std::atomic<int> pendingSignal{0};
// What the signals taken so far ask, in one word so that two handlers at once on two
// threads agree on which came first: bit 0 set once a signal asked the run to end, the bits
// above counting the interrupts and requests to end the user sent (the second of those is
// the user's second ask).
std::atomic<unsigned> asked{0};
constexpr unsigned EndAsked = 1;
constexpr unsigned UserAsk = 2;
// The first interrupt or request to end the user sent, and when (the steady clock's
// nanoseconds; 0 while its handler is still recording it): the same signal again within
// fab::OneAskWindow is that ask again, as one sender delivers it twice.
static_assert(std::atomic<long long>::is_always_lock_free, "the signal handler needs a lock-free time");
std::atomic<int> firstUserSignal{0};
std::atomic<long long> firstUserAskAt{0};
// Whether the process had a controlling terminal as the handlers were installed.
std::atomic<bool> startedOnTerminal{false};
// The orderly signals whose handler is sighandler_function, a bit each by number.
std::atomic<unsigned> handledSignals{0};
// Set by the one that settles how a process a signal ends ends (its fate said by dieBy, or
// a failed run's status 1): from then on a signal changes neither, and a second ask only
// cuts short what still waits for a reader.
std::atomic<bool> endSettled{false};
// The process that installed the handlers: its signal thread ends its run. A child a fork
// made of it has no such thread, and a signal ends it as it would without the library.
fab::OwningProcess handlersOwner;

// The signals that end a run in order, its save made: an interrupt, a request to end and a
// hang-up (the terminal closed, an ssh session lost).
constexpr int OrderlySignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether the process has a controlling terminal now; safe in a handler (open(2), close(2)).
bool onTerminal()
{
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0)
        return false;
    ::close(terminal);
    return true;
}

// The steady clock in nanoseconds; clock_gettime(2) is safe in a handler.
long long steadyNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether the user's ask by `signal` is the first one again: the same signal within
// fab::OneAskWindow of it. The first one records itself here.
bool sameAskAsTheFirst(int signal)
{
    const long long now = steadyNanoseconds();
    int first = 0;
    if (firstUserSignal.compare_exchange_strong(first, signal)) {
        firstUserAskAt.store(now);
        return false;
    }
    if (first != signal)
        return false;
    // A handler on another thread still recording the first: they came together.
    const long long at = firstUserAskAt.load();
    return at == 0 || now - at < std::chrono::nanoseconds(fab::OneAskWindow).count();
}

void writeText(const std::string& text)
{
    if (!quiet)
        fab::writeMessage(STDOUT_FILENO, text);
}

bool simulationRunning()
{
    const int state = zav_thread_control.state();
    return state == ZAV_SIM_RUN_REQUESTED || state == ZAV_SIM_STARTED;
}

// Work that must not hold up the signal thread, on a thread of its own; here, where no
// thread can be made.
void runAside(const std::function<void()>& work)
{
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// What every stream of the process holds (the model's files, the plug-ins' and the host's,
// and the lines the trace holds outside its streams) is written before the end, after
// `lastLines` on standard error; a write that cannot go on (a pipe nobody reads) holds the
// end until its deadline only, a write that waits for nobody a moment past it.
void flushAllStreams(const std::string& lastLines)
{
    fab::doneByEndOfRun([lastLines] {
        if (!lastLines.empty())
            fab::writeMessage(STDERR_FILENO, lastLines);
        fab::writeHeldLines();
        fab::flushStandardStreams();
        std::fflush(nullptr);
    });
}

// Removes the new files not yet put in place (a dump or a listing cut short), so that
// nothing is left beside the files they were to replace: a line for each.
std::string abandonedFilesText(int signal)
{
    std::string text;
    for (const fab::AbandonedFile& file : fab::abandonReplacements())
        text += "Error: " + file.target + " was not written: interrupted by signal " + std::to_string(signal) +
                (file.replaces ? "; it keeps what it held before\n" : "; no such file was made\n");
    return text;
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // One handler runs at a time: a second signal waits for the first one's record.
    for (int other : OrderlySignals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Says what became of the run's save as the process ends by a signal: given up here (the
// folder keeping what it held), or complete before the signal ended the run. `lastWords`:
// the second signal ends the process while the simulation may still run and report, and a
// queued report would never be shown, so the line goes straight to standard error; a run
// that ended in order says it through the reports, where a host's handler sees it.
void sayFate(const CheckpointSave::Fate& fate, bool lastWords)
{
    if (fate.text.empty())
        return;
    if (lastWords) {
        fab::printMessage(STDERR_FILENO, "%s%s: %s\n", fate.saved ? "" : "Error: ", fate.id, fate.text.c_str());
        return;
    }
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    if (fate.saved)
        reports->report_info(fate.id, __FILE__, __LINE__, "%s", fate.text.c_str());
    else
        reports->report_error(fate.id, __FILE__, __LINE__, "%s", fate.text.c_str());
}

// The first signal's ask, under way on a thread of its own while `asking`: it uses the
// engine. Never destroyed: the ask may outlast the exit's destructors.
struct FirstAsk
{
    std::mutex mutex;
    std::condition_variable over;
    bool asking = false;
};
FirstAsk& firstAsk()
{
    static FirstAsk* ask = new FirstAsk;
    return *ask;
}

bool firstAskOver()
{
    const std::lock_guard<std::mutex> lock(firstAsk().mutex);
    return !firstAsk().asking;
}

// Until the first signal's ask is over, or the end's deadline, by which its line gives up.
void awaitFirstAsk()
{
    FirstAsk& ask = firstAsk();
    std::unique_lock<std::mutex> lock(ask.mutex);
    ask.over.wait_until(lock, fab::endOfRunDeadline(), [&] { return !ask.asking; });
}

// Settles the end, once, by whichever thread comes first (the signal thread at a second
// ask, the exit after the first): the other waits here for it to end the process, so that
// each line of the end is said once. A signal's disposition reset by a second ask before
// this is the handler's again, which from now on changes nothing.
void settleEnd()
{
    if (endSettled.exchange(true))
        for (;;)
            ::pause();
    for (int orderly : OrderlySignals)
        if (handledSignals.load() & (1u << orderly))
            setDisposition(orderly, sighandler_function);
}

[[noreturn]] void dieBy(int signal, bool lastWords)
{
    settleEnd();
    const std::string unwritten = abandonedFilesText(signal);
    sayFate(CheckpointSave::fateAtSignal(signal, lastWords), lastWords);
    // The engine is ended here only when no other thread uses the platform: a simulation
    // still running, a thread ending the engine or deleting the platform, or the first
    // signal's ask would go on using what ending it frees. A second signal asks for an end
    // now, so they are not waited for.
    std::unique_lock<std::recursive_mutex> teardown(SimulationEngine::teardownMutex(), std::try_to_lock);
    if (teardown.owns_lock() && !simulationRunning() && firstAskOver())
        SimulationEngine::destroy();
    flushAllStreams(unwritten);
    setDisposition(signal, SIG_DFL);
    kill(getpid(), signal);
    std::_Exit(128 + signal);
}

// The first signal's ask, off the signal thread, so that it stays free for a second signal,
// which ends the process at once. Its line is said first, on the signal thread, so that it
// comes before a second signal's: a wait for its reader gives up as that signal comes.
void askEndAside()
{
    {
        const std::lock_guard<std::mutex> lock(firstAsk().mutex);
        firstAsk().asking = true;
    }
    writeText("\nStopping simulation...\n\n");
    runAside([] {
        getSimulationEngine()->shutdown();
        const std::lock_guard<std::mutex> lock(firstAsk().mutex);
        firstAsk().asking = false;
        firstAsk().over.notify_all();
    });
}

void serveSignals()
{
    for (int served = 0;;) {
        if (sem_wait(&signalArrived) != 0)
            continue;
        const int signal = pendingSignal.load();
        if (++served == 1) {
            askEndAside();
            continue;
        }
        writeText("\nSimulation received signal " + std::to_string(signal) + "\nTerminating simulation...\n\n");
        dieBy(signal, true);
    }
}

}  // namespace

std::atomic<int> sigonexit{0};

void sighandler_function(int signal)
{
    // The interrupted code may be about to read errno.
    const int interruptedErrno = errno;
    if (!handlersOwner.isThisOne()) {
        // Taken as the handler returns.
        setDisposition(signal, SIG_DFL);
        ::raise(signal);
        errno = interruptedErrno;
        return;
    }
    // Every such signal asks for the end, whose writes get through first of all: a run the
    // kernel stopped at a background write under tostop is continued with this signal,
    // and its writing thread may take the write up again at once, stopping the run anew.
    fab::letBackgroundWritesThrough();
    // A hang-up is the terminal's, which the kernel and the shell both send (and the kernel
    // again, with SIGCONT, to a stopped group its parent left): it is never the user's second
    // ask. Nor is what comes once the terminal the run started on is gone: a shell that
    // exits as its terminal closes sends its stopped jobs a SIGTERM after the SIGHUP.
    // Nor is the first one again, sent twice together (to the process, then its group).
    const bool userAsk = signal != SIGHUP && !(startedOnTerminal && !onTerminal()) && !sameAskAsTheFirst(signal);
    unsigned before = asked.load();
    while (!asked.compare_exchange_weak(before, (before | EndAsked) + (userAsk ? UserAsk : 0))) {
    }
    const unsigned asks = userAsk ? before / UserAsk + 1 : 0;
    if (!(before & EndAsked)) {
        pendingSignal.store(signal);
        sigonexit.store(signal);
        // At once, before the interrupted thread goes on: a listing about to be put in
        // place is given up. The signal thread ends the simulation.
        fab::askEndOfRun();
        sem_post(&signalArrived);
    } else if (asks >= 2) {
        // What still waits for a reader (the outputs before the save, a line) gives up now.
        fab::endRunNow();
        if (!endSettled.load()) {
            pendingSignal.store(signal);
            setDisposition(signal, SIG_DFL);
            sem_post(&signalArrived);
        }
    }
    errno = interruptedErrno;
}

void proper_signal_handling()
{
    static std::atomic<bool> handled{false};
    const int signal = sigonexit.load();
    if (handled.exchange(true))
        return;
    // A run that no signal ends says where its save was made as it ends. From here on a
    // signal ends it at once, by default, rather than on the signal thread amid what the
    // exit takes apart.
    if (signal == 0) {
        for (int orderly : OrderlySignals)
            if (handledSignals.load() & (1u << orderly))
                setDisposition(orderly, SIG_DFL);
        if (fab::endOfRunAsked())
            fab::letBackgroundWritesThrough();
        sayFate(CheckpointSave::fateAtEnd(), false);
        return;
    }
    // The end's last lines, after the host released the run, go through as its others did.
    // The handlers stay: a signal that is no second ask changes nothing of the end (a
    // hang-up after a signal's ask among them), and a second ask ends the run at once by
    // its signal, saying so, until the end is settled.
    fab::letBackgroundWritesThrough();
    // The run ended in order: what its end takes apart, the engine, the ask may still use.
    awaitFirstAsk();
    // A run whose save or dump failed (or an image to load) ends with status 1, as it would
    // have at any other end: ending by the signal would tell that all it was asked to
    // write was written. An error alone does not: the signal may have caused it (an output
    // it gave up). A whole save is then said as at any other end, without the signal.
    if (getSimulationEngine()->hasRunFailed()) {
        settleEnd();
        const CheckpointSave::Fate whole = CheckpointSave::fateAtEnd();
        sayFate(whole.saved ? whole : CheckpointSave::fateAtSignal(signal, false), false);
        return;
    }
    dieBy(signal, false);
}

void install_signal_handlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Made before the handler can set it (a lock-free store then), the flag lasts as
        // long as the process, whose handler may run to its very end.
        fab::endOfRunAsked();
        handlersOwner = fab::OwningProcess();
        startedOnTerminal = onTerminal();
        sem_init(&signalArrived, 0, 0);
        std::thread thread(serveSignals);
        fab::set_thread_name(&thread, "KV Signal");
        thread.detach();
        for (int signal : OrderlySignals) {
            // A signal that the process was started to ignore stays ignored: a hang-up
            // under nohup, an interrupt for a script's background job (`trap '' INT`).
            struct sigaction current{};
            if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                current.sa_handler == SIG_IGN)
                continue;
            setDisposition(signal, sighandler_function);
            handledSignals |= 1u << signal;
        }
        fab::atExitOfThisProcess<proper_signal_handling>();
    });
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
