// The launcher's standard output on a terminal, as a shell's job control and a sandbox
// leave it: a run in the background of its controlling terminal under `stty tostop`, which
// a write stops, ended by a shell's `kill %1` with its save, or with none when the write
// stopped it before its platform simulated; and a run whose /proc shows
// none of its descriptors, on a terminal nobody reads, ended by one SIGTERM by the end's
// deadline. The release build's launcher: the sanitizers add nothing here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "Framework/Base/Streams/ReaderWrites.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"
#include "support/Descriptor.h"
#include "support/LauncherWords.h"
#include "support/ReadUntil.h"
#include "support/Terminal.h"
#include "TickProgram.h"

namespace terminal_launcher {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// How long a release run may take to reach its first sign, and to end once asked (the end's
// deadline is two seconds, the save and the exit come on top), on two cores busy with other
// suites: a guard against a hang, not a measure of the run; BoundedWaitsLauncher holds the
// run to its deadline.
constexpr seconds StartBound{240};
constexpr seconds EndBound{60};

using halvane_test::Descriptor;
using halvane_test::readUntilShown;
using halvane_test::shownNow;
using save_launcher::snapshot;

using halvane_test::Terminal;

// The release launcher's words and environment (its registry, no display), made before a
// fork, after which the child calls only what is safe there.
struct LauncherCall
{
    LauncherCall(const Scratch& folder, const std::vector<std::string>& arguments)
        : folder(folder.path()), errors(folder.path() + "/launcher.err"),
          words(halvane_test::buildPath("RELEASE_LAUNCHER_OF_PLATFORM"),
                halvane_test::buildPath("RELEASE_SINGLETON_REGISTRY"), arguments)
    {
        null = std::make_unique<Descriptor>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        error = std::make_unique<Descriptor>(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }

    // In the child: standard output `out`, standard error the file launcher.err, standard
    // input /dev/null, then the launcher; only on failure does it return.
    void exec(int out) const
    {
        if (::chdir(folder.c_str()) == 0 && ::dup2(null->get(), 0) == 0 && ::dup2(out, 1) == 1 &&
            ::dup2(error->get(), 2) == 2)
            ::execve(words.argv()[0], words.argv(), words.envp());
    }
    std::string said() const { return contentsOf(errors); }

    std::string folder;
    std::string errors;
    halvane_test::LauncherWords words;
    std::unique_ptr<Descriptor> null;
    std::unique_ptr<Descriptor> error;
};

std::string savedLine(const std::string& folder)
{
    return "Checkpoint saved: " + folder + " holds this run's checkpoint, whole; the run ends by signal 15\n";
}

// The tick program's run in `folder`, its UART on standard output; `saving` into ck.
std::vector<std::string> tickArguments(const Scratch& folder, bool saving)
{
    const std::string program = assembledProgram(folder, "tick", TickProgram);
    EXPECT_FALSE(program.empty());
    std::vector<std::string> words = {"-a", "se.cpu=" + program, "-C", "se.uart0.out_file=-", "-C",
                                      "host.host_terminal_0.start_telnet=0", "-C", "se.secenc_terminal.start_telnet=0",
                                      "-C", "disable_visualisation=1"};
    if (saving) {
        std::filesystem::create_directory(folder.path() + "/ck");
        words.insert(words.end(), {"-s", "ck"});
    }
    return words;
}

// A shell's job control, as small as it comes: a session of its own whose controlling
// terminal is the pty's slave, with tostop set; the launcher in a process group of its own
// in the foreground, its standard output the terminal, until background() puts the shell's
// group in the foreground instead (as Ctrl-Z and `bg` leave it), or in the background from
// its start (`&`); from then on each change of the launcher's state (stopped, ended) is
// reported to the test as the shell's waitpid sees it. `wrapped`: the job is a wrapper in the launcher's group, its parent, as `sh -c
// '...; echo done'`, `make run` or `time` start one; it passes on the launcher's end as its
// own and takes no signal of the group's itself but the stops.
class Job
{
public:
    enum Start
    {
        Foreground,
        Background
    };

    Job(const LauncherCall& call, int terminal, bool wrapped, Start start = Foreground)
    {
        int report[2];
        int command[2];
        EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(command, O_CLOEXEC), 0);
        reports_ = std::make_unique<Descriptor>(report[0]);
        commands_ = std::make_unique<Descriptor>(command[1]);
        shell_ = ::fork();
        if (shell_ == 0)
            runShell(call, terminal, command[0], report[1], wrapped, start);
        ::close(report[1]);
        ::close(command[0]);
        EXPECT_TRUE(readChange() && job_ > 0) << "no job started";
    }
    ~Job()
    {
        commands_.reset();
        if (job_ > 0 && !ended_)
            ::kill(-job_, SIGKILL);
        if (shell_ > 0)
            ::waitpid(shell_, nullptr, 0);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The launcher's process and group.
    pid_t pid() const { return job_; }
    // The launcher put in the background of its terminal; whether the shell did.
    bool background()
    {
        const char go = 'b';
        return ::write(commands_->get(), &go, 1) == 1 && readChange() && status_ == -1;
    }
    // The launcher's next change of state as waitpid gives it, waiting up to `bound`; false
    // when none came.
    bool next(int& status, Clock::duration bound)
    {
        pollfd readable{reports_->get(), POLLIN, 0};
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
        if (::poll(&readable, 1, wait) != 1 || !readChange())
            return false;
        status = status_;
        ended_ = !WIFSTOPPED(status);
        return true;
    }

private:
    bool readChange()
    {
        int change[2];
        if (::read(reports_->get(), change, sizeof change) != sizeof change)
            return false;
        job_ = change[0];
        status_ = change[1];
        return true;
    }

    // The shell's side, after the fork: only calls safe there. It reports the job's process
    // as it starts it and, for a job started in the foreground, again once it is in the
    // background (status -1 both times).
    [[noreturn]] static void runShell(const LauncherCall& call, int terminal, int command, int report, bool wrapped,
                                      Start start)
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        struct sigaction standard{};
        standard.sa_handler = SIG_DFL;
        termios modes{};
        if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::sigaction(SIGTTOU, &ignore, nullptr) != 0 ||
            ::tcgetattr(terminal, &modes) != 0)
            ::_exit(126);
        modes.c_lflag |= TOSTOP;
        if (::tcsetattr(terminal, TCSANOW, &modes) != 0)
            ::_exit(126);
        const bool foreground = start == Foreground;
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            if (foreground)
                ::tcsetpgrp(terminal, ::getpgrp());
            ::sigaction(SIGTTOU, &standard, nullptr);
            if (wrapped)
                wrap(call, terminal);
            call.exec(terminal);
            ::_exit(127);
        }
        ::setpgid(job, job);
        if (foreground)
            ::tcsetpgrp(terminal, job);
        int change[2] = {job, -1};
        char go = 0;
        if (::write(report, change, sizeof change) != sizeof change ||
            (foreground && (::read(command, &go, 1) != 1 || ::tcsetpgrp(terminal, ::getpgrp()) != 0 ||
                            ::write(report, change, sizeof change) != sizeof change)))
            ::_exit(126);
        for (int status = 0; ::waitpid(job, &status, WUNTRACED) == job;) {
            change[1] = status;
            if (::write(report, change, sizeof change) != sizeof change || !WIFSTOPPED(status))
                break;
        }
        ::_exit(0);
    }

    // The wrapper's side: the launcher its child in its group, its end passed on.
    [[noreturn]] static void wrap(const LauncherCall& call, int terminal)
    {
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            call.exec(terminal);
            ::_exit(127);
        }
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTERM, &ignore, nullptr);
        int status = 0;
        while (::waitpid(launcher, &status, 0) != launcher) {
        }
        if (WIFSIGNALED(status)) {
            ::signal(WTERMSIG(status), SIG_DFL);
            ::kill(::getpid(), WTERMSIG(status));
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }

    pid_t shell_ = -1;
    pid_t job_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::unique_ptr<Descriptor> reports_;
    std::unique_ptr<Descriptor> commands_;
};

// A shell's `kill %1` of the stopped job: SIGTERM to its group, then SIGCONT; true once the
// job ended, `status` its end. As the run continues the kernel takes up at once, on the
// writing thread, the write it stopped, which may come before the signal's handler on
// another thread has ignored SIGTTOU: the run is then stopped again, and continued as `bg`
// does, as often as it takes, within as long as a start may take on a loaded machine.
// Which outcome came, ended at once or stopped again, is said.
bool killUntilEnded(Job& job, int& status)
{
    if (::kill(-job.pid(), SIGTERM) != 0)
        return false;
    const auto bound = Clock::now() + StartBound;
    for (int continued = 0; Clock::now() < bound; ++continued) {
        if (::kill(-job.pid(), SIGCONT) != 0 || !job.next(status, bound - Clock::now()))
            return false;
        if (!WIFSTOPPED(status)) {
            std::printf("kill %%1: the run ended %s (continued %d times)\n",
                        continued == 0 ? "at once" : "once continued again", continued + 1);
            return true;
        }
    }
    return false;
}

// A simulating run put in the background under tostop is stopped by the kernel at its next
// write to the terminal, as any program is, whether its parent is the shell or a wrapper
// in its group; a shell's `kill %1` (SIGTERM to its group, then SIGCONT) continues it, and
// from the ask on its writes go through: the run saves, says so and ends by the signal by
// the deadline (once continued again where the write the kernel took up came before the ask).
TEST(TerminalLauncher, ABackgroundRunUnderTostopEndsByKillWithItsSave)
{
    for (const bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "through a wrapper" : "started by the shell");
        const Scratch folder("halvane-tostop");
        const LauncherCall call(folder, tickArguments(folder, true));
        Terminal terminal;
        Job job(call, terminal.slave.get(), wrapped);
        std::string shown;
        ASSERT_TRUE(readUntilShown(terminal.master.get(), shown, "Simulation is started", StartBound)) << call.said();
        ASSERT_TRUE(job.background());
        // The terminal read on until the run stops: a run that finds it full waits in a poll
        // for room and writes nothing, so nothing would stop it; once there is room, its
        // next write does.
        int status = 0;
        bool changed = false;
        for (const auto until = Clock::now() + StartBound; !changed && Clock::now() < until;) {
            shown += shownNow(terminal.master.get());
            changed = job.next(status, std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(changed) << call.said();
        ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTOU) << "status " << status << "\n" << call.said();
        ASSERT_TRUE(killUntilEnded(job, status)) << "still running or stopped after kill %1\n" << call.said();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                         << call.said();
        // Said on the terminal, which takes the run's last writes (its line end made "\r\n"
        // there), or on standard error where the terminal was full by the deadline.
        const std::string saved = savedLine("ck");
        const bool saidOnTheTerminal =
            readUntilShown(terminal.master.get(), shown, saved.substr(0, saved.size() - 1), EndBound);
        EXPECT_TRUE(saidOnTheTerminal || call.said().find(saved) != std::string::npos) << call.said();
    }
}

// A run started in the background under tostop is stopped by its first write to the
// terminal, as its start-up shows the terminals' lines, mostly before its platform
// simulates; a shell's `kill %1` then ends it by the signal, fresh and resumed from the
// folder it saves into. A platform that did not simulate saves nothing: the folder keeps
// the earlier save byte for byte, and the run says that nothing was simulated or saved. One
// stopped once it simulated saves where it got to, past where it began.
TEST(TerminalLauncher, ABackgroundRunStoppedAtItsStartUnderTostopSavesNothingWhenKilled)
{
    const Scratch folder("halvane-tostop-start");
    std::vector<std::string> words = tickArguments(folder, true);
    std::replace(words.begin(), words.end(), std::string("se.uart0.out_file=-"), std::string("se.uart0.out_file=u.txt"));
    std::vector<std::string> saving = words;
    saving.insert(saving.end(), {"--simlimit", "0.001"});
    const HostRun first = runLauncher(folder, saving, LauncherBuild::Release);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string ck = folder.path() + "/ck";
    ASSERT_GT(save_launcher::savedProgress(ck).time, 0u);
    std::vector<std::string> resumed = words;
    resumed.insert(resumed.end(), {"-r", "ck"});
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        bool resumed;
    } cases[] = {{"fresh", words, false}, {"resumed from the folder", resumed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(ck);
        const save_launcher::SavedProgress start =
            c.resumed ? save_launcher::savedProgress(ck) : save_launcher::SavedProgress{};
        const LauncherCall call(folder, c.arguments);
        Terminal terminal;
        Job job(call, terminal.slave.get(), false, Job::Background);
        int status = 0;
        ASSERT_TRUE(job.next(status, StartBound)) << call.said();
        ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTOU) << "status " << status << "\n" << call.said();
        ASSERT_TRUE(killUntilEnded(job, status)) << "still running or stopped after kill %1\n" << call.said();
        // The reports go to standard output, or to standard error where it takes nothing.
        const std::string said = shownNow(terminal.master.get()) + call.said();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << said;
        save_launcher::expectNoSaveOfAPlatformThatDidNotRun(ck, before, start, said);
    }
}

// A child process of the test, killed if the case leaves it running.
class Child
{
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0 && !waited_ && ::kill(pid_, SIGKILL) == 0)
            ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it ended within `bound`; its wait status then in `status`.
    bool endedWithin(Clock::duration bound, int& status)
    {
        for (const auto until = Clock::now() + bound; !waited_; ::poll(nullptr, 0, 20)) {
            waited_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (Clock::now() >= until)
                break;
        }
        return waited_;
    }

private:
    pid_t pid_;
    bool waited_ = false;
};

// Whether a thread of process `pid` waits for room on an output for text it holds: asleep
// in a poll of one descriptor for the writer's period.
bool waitsForRoom(pid_t pid)
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream call(task.path() / "syscall");
        long number = -1;
        std::string descriptors;
        unsigned long count = 0;
        unsigned long timeout = 0;
        if (!(call >> number >> descriptors >> std::hex >> count >> timeout) || count != 1)
            continue;
#ifdef SYS_poll
        if (number == SYS_poll && timeout == unsigned(fab::ReaderPollPeriod.count()))
            return true;
#else
        // poll is ppoll there, its time a pointer.
        if (number == SYS_ppoll)
            return true;
#endif
    }
    return false;
}

// A run whose /proc shows none of its descriptors and whose terminal has no name it can
// be opened by (its /proc/PID/fd and /dev/pts empty file systems, in a mount namespace of
// its own: as in a sandbox or a container whose /proc is another PID namespace's) writes
// on the shell's own blocking description of the terminal. Nobody reads the terminal once
// the run simulates; one SIGTERM once it is full ends the run by the end's deadline, and
// the run tells what the terminal did not take.
TEST(TerminalLauncher, ARunWhoseProcShowsNoDescriptorsEndsByOneSignalOnATerminalNobodyReads)
{
    const Scratch folder("halvane-noproc");
    const LauncherCall call(folder, tickArguments(folder, false));
    Terminal terminal;
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        const char hidden = 's';
        // /proc/self is this process's folder as the mount resolves it, the launcher's too.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("none", "/proc/self/fd", "tmpfs", 0, nullptr) == 0 &&
            ::mount("none", "/dev/pts", "tmpfs", 0, nullptr) == 0)
            call.exec(terminal.slave.get());
        (void)!::write(report[1], &hidden, 1);
        ::_exit(127);
    }
    Child run(pid);
    ::close(report[1]);
    char failed = 0;
    const bool started = ::read(report[0], &failed, 1) == 0;
    ::close(report[0]);
    int status = 0;
    if (!started && run.endedWithin(StartBound, status))
        GTEST_SKIP() << "no mount namespace can be made here to hide /proc/PID/fd and /dev/pts";
    // Read until the run simulates, and no more.
    std::string shown;
    ASSERT_TRUE(readUntilShown(terminal.master.get(), shown, "Simulation is started", StartBound)) << call.said();
    // Full: the master's input holds all it can (4 KiB less a byte), so that the kernel
    // moves no more of the run's bytes there, and a poll finds no room, ten times in a row:
    // a poll also finds none while a write of the run's is under way.
    pollfd room{terminal.slave.get(), POLLOUT, 0};
    int roomless = 0;
    const auto full = [&] {
        int held = 0;
        const bool none = ::ioctl(terminal.master.get(), FIONREAD, &held) == 0 && held >= 4095 &&
                          ::poll(&room, 1, 0) == 0;
        roomless = none ? roomless + 1 : 0;
        return roomless >= 10;
    };
    // And the run holds text the terminal did not take, which the end then tells of.
    bool filled = false;
    bool endedEarly = false;
    for (const auto until = Clock::now() + StartBound;
         !(filled = full() && waitsForRoom(pid)) && Clock::now() < until && !endedEarly;)
        endedEarly = run.endedWithin(std::chrono::milliseconds(20), status);
    ASSERT_FALSE(endedEarly) << "status " << status << "\n" << call.said();
    ASSERT_TRUE(filled) << "the terminal never filled, or the run held nothing it did not take\n" << call.said();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(run.endedWithin(EndBound, status)) << "still running " << EndBound.count() << " s after SIGTERM\n"
                                                   << call.said();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << call.said();
    EXPECT_NE(call.said().find("not taken by the reader of standard output"), std::string::npos) << call.said();
}

}  // namespace terminal_launcher
