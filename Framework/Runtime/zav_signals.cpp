// The run's signals. The handler runs on whatever thread the kernel picks: it records the
// signal and wakes the thread "KV Signal". That thread does what a handler must not:
// writing, shutting down, destroying the engine.

#include "Framework/Runtime/zav_signals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/HeldLines.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Components/Checkpoint/CheckpointSave.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace zav {

namespace {

// The handler touches only lock-free atomics and the semaphore it posts. The end-of-run
// flag is among them: install_signal_handlers makes it before the handler can run.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free counts");
sem_t signalArrived;
std::atomic<int> pendingSignal{0};
// What the signals so far asked, in one word. Two handlers on two threads at once thus
// agree on which came first. Bit 0: a signal asked the run to end. The bits above count
// the user's asks (SIGINT and SIGTERM); the second one ends the process.
std::atomic<unsigned> asked{0};
constexpr unsigned EndAsked = 1;
constexpr unsigned UserAsk = 2;
// The user's first ask: its signal, and when it came (steady clock, in nanoseconds). The
// time is 0 while its handler is still recording it. The same signal again within
// fab::OneAskWindow is that ask again, sent twice by one sender.
static_assert(std::atomic<long long>::is_always_lock_free, "the signal handler needs a lock-free time");
std::atomic<int> firstUserSignal{0};
std::atomic<long long> firstUserAskAt{0};
// Whether the process had a controlling terminal when the handlers were installed.
std::atomic<bool> startedOnTerminal{false};
// One bit for each signal, by number, whose handler is sighandler_function.
std::atomic<unsigned> handledSignals{0};
// Set by the thread that ends the process: by the signal thread at a second ask, or by
// the exit after the first ask. That thread says the save's fate and ends the process by
// the signal (or returns for a failed run's status 1). From then on a signal changes
// neither. A second ask then only cuts short the writes that wait for a reader.
std::atomic<bool> endSettled{false};
// The process that installed the handlers; only its signal thread ends its run. A child
// a fork made has no signal thread: a signal ends it as it would without the library.
fab::OwningProcess handlersOwner;

// The signals that end a run in order, its save made: an interrupt, a request to end, and
// a hang-up (the terminal closed, an ssh session lost).
constexpr int OrderlySignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether the process has a controlling terminal now. Safe in a handler: open(2) and
// close(2) only.
bool onTerminal()
{
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0)
        return false;
    ::close(terminal);
    return true;
}

// The steady clock in nanoseconds. Safe in a handler: clock_gettime(2) only.
long long steadyNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether this ask by `signal` repeats the user's first one: the same signal within
// fab::OneAskWindow. The first ask records itself here.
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
    // A handler on another thread is still recording the first: the two came together.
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

// Runs `work` on a thread of its own, so that it never holds up the signal thread. Runs
// it here when no thread can be made.
void runAside(const std::function<void()>& work)
{
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// Writes `lastLines` on standard error, then what every stream of the process holds: the
// model's files, the plug-ins' and the host's, and the lines the trace holds outside its
// streams. A write to a reader that takes nothing (a pipe nobody reads) gives up at the
// end's deadline. The writes that wait for no reader get a moment past it.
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
// nothing is left beside the files they were to replace. Gives a line for each.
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
    // One handler runs at a time: a second signal waits until the first is recorded.
    for (int other : OrderlySignals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Says what became of the run's save as a signal ends the process: given up here (the
// folder keeps what it held), or made before the signal ended the run. With `lastWords`
// (a second ask) the simulation may still run and report, and a queued report would never
// be shown: the line goes straight to standard error. A run that ended in order says it
// through the reports, where a host's report handler sees it.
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

// The first signal's ask, which shuts the engine down on a thread of its own. `asking` is
// set while it runs, under `mutex`, which is held only over that flag. Kept at the exit
// (MadeAtFirstUse.h): the ask may outlast the exit's destructors.
struct FirstAsk
{
    fab::ForkSafeMutex mutex;
    std::condition_variable_any over;
    bool asking = false;
};
fab::MadeAtFirstUse<FirstAsk> madeFirstAsk;
FirstAsk& firstAsk()
{
    return madeFirstAsk.get();
}

bool firstAskOver()
{
    const std::lock_guard<fab::ForkSafeMutex> lock(firstAsk().mutex);
    return !firstAsk().asking;
}

// Waits until the first signal's ask is over, or until the end's deadline, when its
// writes give up.
void awaitFirstAsk()
{
    FirstAsk& ask = firstAsk();
    std::unique_lock<fab::ForkSafeMutex> lock(ask.mutex);
    ask.over.wait_until(lock, fab::endOfRunDeadline(), [&] { return !ask.asking; });
}

// Claims the end of the process for the calling thread: the signal thread at a second
// ask, or the exit after the first. A thread that comes second waits here until the first
// ends the process, so that each line of the end is said once. A second ask reset its
// signal to the default; the signal goes back to the handler here, which from now on
// changes nothing.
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
    // The engine is destroyed here only while no other thread uses the platform: a
    // running simulation, a thread that holds the teardown lock (ending the engine or
    // deleting the platform), or the first ask's shutdown would go on using what the
    // destruction frees. A second ask ends the process now, so none of them is waited for.
    // Never let go: the process ends here.
    if (SimulationEngine::teardownMutex().try_lock() == 0 && !simulationRunning() && firstAskOver())
        SimulationEngine::destroy();
    flushAllStreams(unwritten);
    setDisposition(signal, SIG_DFL);
    kill(getpid(), signal);
    std::_Exit(128 + signal);
}

// The first signal's ask. The shutdown runs on a thread of its own, so that the signal
// thread stays free for a second signal, which ends the process at once. The line is said
// first, here on the signal thread, so that it comes before a second signal's: a write
// that waits for its reader gives up when that second signal comes.
void askEndAside()
{
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(firstAsk().mutex);
        firstAsk().asking = true;
    }
    writeText("\nStopping simulation...\n\n");
    runAside([] {
        getSimulationEngine()->shutdown();
        const std::lock_guard<fab::ForkSafeMutex> lock(firstAsk().mutex);
        firstAsk().asking = false;
        firstAsk().over.notify_all();
    });
}

// The body of the thread "KV Signal".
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
        // The default takes the signal as the handler returns.
        setDisposition(signal, SIG_DFL);
        ::raise(signal);
        errno = interruptedErrno;
        return;
    }
    // Every such signal asks for the end, and the end's writes must get through first. Under
    // tostop the kernel may have stopped the run at a background write; this signal
    // continues it, and the writing thread may retry at once and stop the run again.
    fab::letBackgroundWritesThrough();
    // Three cases are never the user's second ask. A hang-up comes from the terminal: the
    // kernel and the shell both send one (the kernel again, with SIGCONT, to a stopped
    // group whose parent left). A signal after the run's terminal is gone: a shell that
    // exits as its terminal closes sends its stopped jobs a SIGTERM after the SIGHUP. And
    // the first ask again, sent twice together (to the process, then its group).
    const bool userAsk = signal != SIGHUP && !(startedOnTerminal && !onTerminal()) && !sameAskAsTheFirst(signal);
    unsigned before = asked.load();
    while (!asked.compare_exchange_weak(before, (before | EndAsked) + (userAsk ? UserAsk : 0))) {
    }
    const unsigned asks = userAsk ? before / UserAsk + 1 : 0;
    if (!(before & EndAsked)) {
        pendingSignal.store(signal);
        sigonexit.store(signal);
        // Asked here, before the interrupted thread goes on, so that a listing about to be
        // put in place is given up. The signal thread ends the simulation.
        fab::askEndOfRun();
        sem_post(&signalArrived);
    } else if (asks >= 2) {
        // The writes that still wait for a reader (the outputs before the save, a line)
        // give up now.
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
    // No signal ended the run: say where its save was made. From here on a signal ends
    // the process at once, by default, rather than on the signal thread amid what the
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
    // The end's last lines come after the host released the run, and get through as the
    // others did. The handlers stay: a signal that is no second ask changes nothing now (a
    // hang-up after the first ask, say). A second ask ends the process at once by its
    // signal, saying so, until the end is settled.
    fab::letBackgroundWritesThrough();
    // The run ended in order, but the first ask may still use the engine that dieBy
    // destroys.
    awaitFirstAsk();
    // A run whose save, dump or image failed ends with status 1, as at any other end:
    // ending by the signal would tell that all it was asked to write was written. An error
    // alone does not count, as the signal may have caused it (an output it gave up). A
    // whole save is then said as at any other end, without the signal.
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
        // Made here, before the handler can set it with a lock-free store. The flag lasts
        // as long as the process: the handler may run to its very end.
        fab::endOfRunAsked();
        handlersOwner = fab::OwningProcess();
        startedOnTerminal = onTerminal();
        sem_init(&signalArrived, 0, 0);
        std::thread thread(serveSignals);
        fab::set_thread_name(&thread, "KV Signal");
        thread.detach();
        for (int signal : OrderlySignals) {
            // A signal the process was started to ignore stays ignored: a hang-up under
            // nohup, an interrupt for a script's background job (`trap '' INT`).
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

}  // namespace zav
