// A run of the launcher in an interactive shell on a real terminal, as a user's is, ended
// by what ends such runs: its terminal closed (the kernel's hang-up and the shell's), a
// hang-up after a first signal (a service manager's after its SIGTERM, a window closed
// after Ctrl+C), a second Ctrl+C, and a shell's `kill %1` of a run that `stty tostop`
// stopped in the background. A hang-up is never the second ask: the run saves and says so.
// And a host with a SIGTTOU handler of its own, which the kernel would call at each
// background write rather than stop the process, waits without spending the processor, and
// gets its handler back as it releases the run. The release build's launcher: the
// sanitizers add nothing to a terminal's job control, and a loop of runs stays cheap; the
// host loads this build's library.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "PendingSignals.h"
#include "PidFile.h"
#include "support/Descriptor.h"
#include "support/ReadUntil.h"
#include "support/Terminal.h"
#include "TickProgram.h"

namespace hang_up_launcher {

using Clock = std::chrono::steady_clock;
using halvane_test::Descriptor;
using halvane_test::InteractiveShell;
using halvane_test::readUntilShown;
using halvane_test::shownNow;

// Bounds that only catch a run that never gets there, on a loaded machine: to simulate,
// and to end once asked (the end's deadline is two seconds; the save and exit come on top).
constexpr std::chrono::seconds StartBound{240};
constexpr std::chrono::seconds EndBound{60};

// What the tick program shows on a terminal once its core has run a round.
const char* const Simulating = "7\r\n8\r\n9\r\n";

// The release launcher as the shell runs it, in the group the shell makes for the job (no
// `timeout`, which makes one of its own), on the tick program in `folder`, its UART
// on standard output; `arguments` follow.
std::string launcherLine(const Scratch& folder, const std::string& arguments)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PLINTOR_SINGLETON_REGISTRY=" +
           halvane_test::buildPath("RELEASE_SINGLETON_REGISTRY") + " " +
           halvane_test::buildPath("RELEASE_LAUNCHER_OF_PLATFORM") + " " +
           tickProgramWords(folder, "-C host.host_terminal_0.start_telnet=0 -C se.uart0.out_file=- " + arguments);
}

// The process `pid`'s end, seen through a pidfd: it need not be this process's child.
class ProcessEnd
{
public:
    explicit ProcessEnd(int pid) : fd_(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    bool available() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    bool within(Clock::duration bound) const
    {
        pollfd ended{fd_.get(), POLLIN, 0};
        return ::poll(&ended, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count())) == 1;
    }

private:
    Descriptor fd_;
};

// Reads what the shell's terminal shows into `shown` (so that the run's writes there never
// wait for a reader) until `end` comes or `bound` passes, calling `look` after each read and
// each tenth of a second without one; whether the end came.
bool readUntilEnded(const InteractiveShell& shell, const ProcessEnd& end, std::string& shown, Clock::duration bound,
                    const std::function<void()>& look = [] {})
{
    char part[65536];
    for (const auto until = Clock::now() + bound; Clock::now() < until;) {
        pollfd wanted[] = {{end.fd(), POLLIN, 0}, {shell.master(), POLLIN, 0}};
        if (::poll(wanted, 2, 100) < 0)
            return false;
        if (wanted[0].revents & POLLIN)
            return true;
        if (wanted[1].revents & POLLIN) {
            const ssize_t size = ::read(shell.master(), part, sizeof part);
            if (size > 0)
                shown.append(part, size_t(size));
        }
        look();
    }
    return false;
}

// The exit status of the shell's last command, as it tells it into status.txt of `folder`;
// -1 when it did not within EndBound.
int lastStatus(const InteractiveShell& shell, const Scratch& folder)
{
    const std::string file = folder.path() + "/status.txt";
    if (!shell.type("echo \"status $?\" > status.txt.new && mv status.txt.new status.txt"))
        return -1;
    for (const auto until = Clock::now() + EndBound; Clock::now() < until; ::poll(nullptr, 0, 20)) {
        int status = -1;
        if (std::sscanf(contentsOf(file).c_str(), "status %d", &status) == 1)
            return status;
    }
    return -1;
}

// The line of a save made as the run ends by `signal`.
std::string savedLine(int signal)
{
    return "Checkpoint saved: ck holds this run's checkpoint, whole; the run ends by signal " + std::to_string(signal);
}

// The first of `signals` whose saved line `said` holds; 0 where none.
int savedBy(const std::string& said, const std::vector<int>& signals)
{
    for (const int signal : signals)
        if (said.find(savedLine(signal)) != std::string::npos)
            return signal;
    return 0;
}

// The resumed run of the save in `folder`'s ck, to a short limit: its status and output.
HostRun resumed(const Scratch& folder)
{
    return runPlatformLauncher(folder,
                               tickProgramWords(folder, "-C host.host_terminal_0.start_telnet=0 "
                                                        "-C se.uart0.out_file=u.txt -r ck --timelimit 1"),
                               LauncherBuild::Release);
}

constexpr const char* NoPidfd = "pidfd_open is not available here to see the run's end";

// A run of the launcher saving into ck, in an interactive shell in a scratch folder of its
// own, its standard error in launcher.err.
struct SavingRun
{
    explicit SavingRun(const char* prefix) : folder(prefix), shell(folder.path())
    {
        std::filesystem::create_directory(ck());
    }
    std::string ck() const { return folder.path() + "/ck"; }
    // The shell's line that starts it.
    std::string line() const { return pidFile.wrapper() + " " + launcherLine(folder, "-s ck") + " 2> launcher.err"; }
    std::string errors() const { return contentsOf(folder.path() + "/launcher.err"); }
    // `typed` on the shell, then the terminal read until the run simulates: its process in
    // `pid`, its end watched from then on.
    ::testing::AssertionResult started(const std::string& typed)
    {
        if (!shell.type(typed) || !readUntilShown(shell.master(), shown, Simulating, StartBound))
            return ::testing::AssertionFailure() << "the run never simulated\n" << shown << errors();
        pid = pidFile.of("halvane", [] { return false; }, StartBound);
        if (pid <= 0)
            return ::testing::AssertionFailure() << "no launcher process\n" << errors();
        end = std::make_unique<ProcessEnd>(pid);
        return ::testing::AssertionSuccess();
    }

    Scratch folder;
    PidFile pidFile;
    InteractiveShell shell;
    std::string shown;
    int pid = 0;
    std::unique_ptr<ProcessEnd> end;
};

// A foreground run saving into ck whose terminal closes: the kernel hangs it up (SIGHUP and
// SIGCONT to the foreground group) and the shell, hung up too, sends its jobs a SIGHUP of
// its own, which comes while the run's end is under way. Every try saves, says so on
// standard error (standard output went with the terminal), and resumes.
TEST(HangUpLauncher, AForegroundRunWhoseTerminalClosesSavesEveryTime)
{
    constexpr int Tries = 6;
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        SavingRun run("halvane-hangup");
        ASSERT_TRUE(run.started(run.line()));
        if (!run.end->available())
            GTEST_SKIP() << NoPidfd;
        run.shell.hangUp();
        ASSERT_TRUE(run.end->within(EndBound)) << "still running after its terminal closed\n" << run.errors();
        const std::string said = run.errors();
        EXPECT_NE(said.find(savedLine(SIGHUP)), std::string::npos) << said;
        EXPECT_EQ(said.find("did not complete"), std::string::npos) << said;
        EXPECT_EQ(said.find("Terminating simulation"), std::string::npos) << said;
        const HostRun again = resumed(run.folder);
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(again.output.find("Error"), std::string::npos) << again.output;
    }
}

// A foreground run saving into ck, ended by a first signal and then another: a hang-up
// after it, at once or once the save is under way (held at its first open), is no second
// ask, and the run saves; a second Ctrl+C during the save gives it up, and the run ends
// by it at once. Where two signals come at once the kernel may hand out the hang-up first
// (the lowest number goes first): the run then ends by it, saving all the same.
TEST(HangUpLauncher, AHangUpAfterAFirstSignalIsNoSecondAsk)
{
    enum When
    {
        AtOnce,
        DuringTheSave
    };
    const int CtrlC = 0;
    const struct
    {
        const char* name;
        int first;  // CtrlC: typed on the terminal
        int second;
        When when;
        std::vector<int> endings;  // the signals the run may end by, saving; none: given up by the second
    } cases[] = {
        {"SIGHUP twice, the second during the save", SIGHUP, SIGHUP, DuringTheSave, {SIGHUP}},
        {"SIGTERM then SIGHUP at once", SIGTERM, SIGHUP, AtOnce, {SIGTERM, SIGHUP}},
        {"Ctrl+C then SIGHUP at once", CtrlC, SIGHUP, AtOnce, {SIGINT, SIGHUP}},
        {"Ctrl+C, then SIGINT during the save", CtrlC, SIGINT, DuringTheSave, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavingRun run("halvane-hangup-second");
        ASSERT_TRUE(run.started(run.line()));
        if (!run.end->available())
            GTEST_SKIP() << NoPidfd;
        const int pid = run.pid;
        bool taken = true;
        std::unique_ptr<HeldOpen> held;
        if (c.when == DuringTheSave) {
            held = std::make_unique<HeldOpen>(
                run.ck(), [](const std::string& name) { return name == zav::SaveStagingName; },
                [&](int) {
                    // The save began after the first ask was taken; a second of its kind
                    // counts once past the run's window.
                    if (c.second == SIGINT)
                        pastTheFirstAsk(Clock::now());
                    taken = ::kill(pid, c.second) == 0 && signalTaken(pid, c.second, EndBound);
                });
            if (!held->available())
                GTEST_SKIP() << HeldOpen::Unavailable;
        }
        ASSERT_TRUE(c.first == CtrlC ? run.shell.keys("\x03") : ::kill(pid, c.first) == 0);
        if (c.when == AtOnce) {
            ASSERT_EQ(::kill(pid, c.second), 0);
        }
        ASSERT_TRUE(readUntilEnded(run.shell, *run.end, run.shown, EndBound)) << "still running\n" << run.shown << run.errors();
        if (held) {
            EXPECT_GT(held->opener(), 0) << "no save began\n" << run.errors();
        }
        EXPECT_TRUE(taken) << "the second signal was never taken";
        const int status = lastStatus(run.shell, run.folder);
        run.shown += shownNow(run.shell.master());
        const std::string said = run.shown + run.errors();
        if (c.endings.empty()) {
            EXPECT_EQ(status, 128 + SIGINT) << said;
            EXPECT_NE(said.find("Error: Checkpoint save did not complete: interrupted by signal 2; ck holds no "
                                "checkpoint, as before"),
                      std::string::npos)
                << said;
            continue;
        }
        const int by = savedBy(said, c.endings);
        EXPECT_NE(by, 0) << said;
        EXPECT_EQ(status, 128 + by) << said;
        EXPECT_EQ(said.find("did not complete"), std::string::npos) << said;
        if (c.endings.size() > 1)
            std::printf("%s: the run ended by signal %d\n", c.name, by);
    }
}

// The fields of process `pid`'s stat after its name, from its state on; empty once it is
// gone.
std::istringstream statOf(int pid)
{
    const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return std::istringstream(close == std::string::npos ? std::string() : stat.substr(close + 2));
}

// The state letter of process `pid` (R, S, T…); 0 once it is gone.
char stateOf(int pid)
{
    char state = 0;
    statOf(pid) >> state;
    return state;
}

// The parent of process `pid`; 0 once it is gone.
int parentOf(int pid)
{
    char state = 0;
    int parent = 0;
    statOf(pid) >> state >> parent;
    return parent;
}

// Whether process `pid` is stopped within `bound`: every thread of it, as the kernel shows
// the group's leader once the stop is whole.
bool stoppedWithin(int pid, Clock::duration bound)
{
    for (const auto until = Clock::now() + bound; stateOf(pid) != 'T'; ::poll(nullptr, 0, 10))
        if (Clock::now() >= until)
            return false;
    return true;
}

// A simulating run, started in the foreground, put in the background (Ctrl+Z, `bg`) under
// `stty tostop`, where the kernel stops it at its next write to the terminal; a `kill %1`
// (SIGTERM to its group, then SIGCONT) then ends it with its save, whether the shell
// started it or a wrapper did (`sh run.sh`, which the SIGTERM ends: the run's group is
// then orphaned, and the kernel sends it SIGHUP and SIGCONT where it is stopped). The
// kernel may stop it once more, taking up at once the write it stopped at, before the
// signal's handler on another thread lets background writes through: `fg` or the
// terminal closing then ends it, with its save, each seen in turn; and where its group was
// orphaned (its wrapper or the shell gone) before that stop was whole, as the kernel looked
// for stopped members to continue, a SIGCONT by hand, as from another terminal. Which came
// is said.
TEST(HangUpLauncher, ABackgroundRunUnderTostopEndsByKillWithItsSaveEveryTime)
{
    constexpr int Tries = 3;
    for (const bool wrapped : {true, false}) {
        for (int attempt = 1; attempt <= Tries; ++attempt) {
            SCOPED_TRACE(std::string(wrapped ? "through a wrapper" : "started by the shell") + ", try " +
                         std::to_string(attempt));
            SavingRun run("halvane-hangup-tostop");
            std::ofstream(run.folder.path() + "/run.sh") << run.line() << "\necho done\n";
            InteractiveShell& shell = run.shell;
            std::string& shown = run.shown;
            ASSERT_TRUE(shell.type("stty tostop; set -b"));
            ASSERT_TRUE(run.started(wrapped ? "sh ./run.sh" : run.line()));
            if (!run.end->available())
                GTEST_SKIP() << NoPidfd;
            const int pid = run.pid;
            const ProcessEnd& end = *run.end;
            ASSERT_TRUE(shell.keys("\x1a"));
            ASSERT_TRUE(readUntilShown(shell.master(), shown, "Stopped", StartBound)) << shown;
            ASSERT_TRUE(shell.type("bg"));
            std::string afterBg;
            ASSERT_TRUE(readUntilShown(shell.master(), afterBg, "Stopped", StartBound))
                << shown << afterBg << run.errors() << contentsOf("/proc/" + std::to_string(pid) + "/status");
            shown += afterBg;
            ASSERT_TRUE(stoppedWithin(pid, StartBound)) << shown;
            const int parent = parentOf(pid);
            const std::size_t beforeKill = shown.size();
            ASSERT_TRUE(shell.type("kill %1"));
            // Stopped again: the shell tells it once more, after the kill's line; where its
            // parent is gone (the wrapper, or the shell as the terminal closed), nobody is
            // left to continue it.
            std::string how = "ended by the kill";
            bool continuedByHand = false;
            const auto look = [&] {
                if (continuedByHand || stateOf(pid) != 'T')
                    return;
                if (parentOf(pid) != parent) {
                    how += ", stopped in an orphaned group, then SIGCONT";
                    continuedByHand = ::kill(pid, SIGCONT) == 0;
                } else if (how == "ended by the kill" && shown.find("Stopped", beforeKill) != std::string::npos) {
                    how = attempt % 2 == 1 ? "stopped again, then fg" : "stopped again, then hung up";
                    if (attempt % 2 == 1)
                        shell.type("fg");
                    else
                        shell.hangUp();
                }
            };
            ASSERT_TRUE(readUntilEnded(shell, end, shown, EndBound, look))
                << "still running or stopped after kill %1 (state " << stateOf(pid) << ")\n"
                << contentsOf("/proc/" + std::to_string(pid) + "/status") << "\n"
                << shown << run.errors();
            // What the terminal still holds of the run's last lines.
            if (shell.master() >= 0)
                shown += shownNow(shell.master());
            const std::string said = shown + run.errors();
            const int by = savedBy(said, {SIGTERM, SIGHUP});
            EXPECT_NE(by, 0) << said;
            EXPECT_EQ(said.find("did not complete"), std::string::npos) << said;
            std::printf("%s, try %d: %s, saved as it ended by signal %d\n",
                        wrapped ? "through a wrapper" : "started by the shell", attempt, how.c_str(), by);
        }
    }
}

// User and system time process `pid` has spent, in clock ticks; -1 once it is gone.
long long cpuTicksOf(int pid)
{
    std::istringstream fields = statOf(pid);
    std::string field;
    long long user = 0;
    long long system = 0;
    // Fields 3 to 13 (state to cmajflt), then utime and stime.
    for (int skipped = 0; skipped < 11; ++skipped)
        fields >> field;
    fields >> user >> system;
    return fields ? user + system : -1;
}

// The stop handler host on the tick program, its UART on standard output, in `mode`
// (restart or interrupt); `arguments` follow.
std::string stopHandlerHostLine(const Scratch& folder, const std::string& mode, const std::string& arguments)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PLINTOR_SINGLETON_REGISTRY=" +
           halvane_test::buildPath("SINGLETON_REGISTRY") + " " + halvane_test::buildPath("STOP_HANDLER_HOST") + " " +
           mode + " " + halvane_test::buildPath("PLATFORM_MODEL") + " " +
           tickProgramWords(folder, "-C host.host_terminal_0.start_telnet=0 " + arguments);
}

// A host with a SIGTTOU handler of its own, in the background of its terminal under `stty
// tostop` from its start, where the kernel would have each write onto the terminal call
// the handler rather than stop the process: over and over inside the write for a handler
// that restarts it, as signal(3) sets one, or failing with EINTR for one that does not. The
// run waits for the terminal without spending the processor (a quiet two seconds comes,
// read from /proc) and shows nothing there; SIGTERM ends it by the signal, its last lines
// let through.
TEST(HangUpLauncher, AHostWithItsOwnStopHandlerWaitsInTheBackgroundWithoutSpinning)
{
    for (const char* mode : {"restart", "interrupt"}) {
        SCOPED_TRACE(std::string("a handler that does ") + (std::string(mode) == "restart" ? "" : "not ") +
                     "restart what it interrupts");
        const Scratch folder("halvane-stop-handler");
        const std::string errors = folder.path() + "/host.err";
        InteractiveShell shell(folder.path());
        ASSERT_TRUE(shell.type("stty tostop"));
        const PidFile host;
        ASSERT_TRUE(shell.type(host.wrapper() + " " + stopHandlerHostLine(folder, mode, "-C se.uart0.out_file=-") +
                               " 2> host.err &"));
        std::string shown;
        int pid = 0;
        const std::string program = std::filesystem::path(halvane_test::buildPath("STOP_HANDLER_HOST")).filename();
        for (const auto until = Clock::now() + StartBound; pid == 0 && Clock::now() < until;) {
            halvane_test::readInto(shell.master(), shown, Clock::now() + std::chrono::milliseconds(20),
                                   [] { return false; });
            pid = host.of(program, [] { return true; });
        }
        ASSERT_GT(pid, 0) << shown;
        const ProcessEnd end(pid);
        if (!end.available())
            GTEST_SKIP() << "pidfd_open is not available here to see the host's end";
        // A quiet window, once the platform is built: at most a tenth of its time on the
        // processor.
        const long tick = ::sysconf(_SC_CLK_TCK);
        constexpr int WindowSeconds = 2;
        bool quiet = false;
        long long spent = 0;
        for (const auto until = Clock::now() + StartBound; !quiet && Clock::now() < until;) {
            const long long before = cpuTicksOf(pid);
            ASSERT_FALSE(readUntilEnded(shell, end, shown, std::chrono::seconds(WindowSeconds)))
                << shown << contentsOf(errors);
            spent = cpuTicksOf(pid) - before;
            quiet = before >= 0 && spent * 10 <= tick * WindowSeconds;
        }
        EXPECT_TRUE(quiet) << "the host spent " << double(spent) / double(tick) << " s of processor time in "
                           << WindowSeconds << " s, each of them";
        EXPECT_EQ(shown.find(Simulating), std::string::npos) << shown;
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_TRUE(readUntilEnded(shell, end, shown, EndBound)) << "still running after SIGTERM\n"
                                                                 << contentsOf(errors);
        ASSERT_TRUE(shell.type("wait " + std::to_string(pid)));
        EXPECT_EQ(lastStatus(shell, folder), 128 + SIGTERM) << contentsOf(errors);
        shown += shownNow(shell.master());
        EXPECT_NE(shown.find("Stopping simulation..."), std::string::npos) << shown << contentsOf(errors);
    }
}

// A host's own SIGTTOU handler, which the end's ask (here a time limit's) replaces so that
// the end's writes to a terminal get through, is the host's again once it has released
// the run: what it starts after gets the job control it set.
TEST(HangUpLauncher, AHostGetsItsStopHandlerBackAsItReleasesTheRun)
{
    const Scratch folder("halvane-stop-handler-back");
    const HostRun run = runHostCommand("cd " + folder.path() + " && timeout 300 " +
                                       stopHandlerHostLine(folder, "restart", "-C se.uart0.out_file=u.txt --timelimit 1"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("SIGTTOU after the release: own handler\n"), std::string::npos) << run.output;
}

}  // namespace hang_up_launcher
