// Files the user names that a reader holds do not hold the real launcher past a signal:
// the parameters' dump onto a FIFO that nobody opens gives its wait up at SIGTERM, and
// onto one whose reader takes nothing gives the rest up at the end's deadline, as the
// flash's write-back at the end of a run does; each says what it gave up, and the run
// ends by the signal. The end's last steps onto a standard output that takes nothing say
// nothing, so the run's end within a margin of that deadline is their sign. The release
// launcher runs them: the sanitizers add nothing to a wait's bound.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "BackgroundLauncher.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "FolderWatch.h"
#include "HostRun.h"
#include "TickProgram.h"
#include "support/ReadUntil.h"

namespace bounded_waits_launcher {

// The end's deadline, two seconds after the ask, with a margin for a loaded machine: a wait
// after the ask that counted a grace of its own would end past it.
constexpr std::chrono::milliseconds EndBound = fab::EndOfRunGrace + std::chrono::milliseconds(1500);
// How long a run whose wait says what it gave up may take to end once asked, on two cores
// busy with other suites: only a wait that never gives up outlasts it.
constexpr std::chrono::milliseconds GiveUpBound{60000};
// How long the launcher may take to start and show its sign on two busy cores.
constexpr std::chrono::seconds StartBound{240};

// Whether process `pid` ends within `bound`; one that does not is killed, so that the test
// ends too.
bool endsWithin(int pid, std::chrono::milliseconds bound)
{
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd ended{handle, POLLIN, 0};
    const bool done = ::poll(&ended, 1, int(bound.count())) == 1;
    if (!done)
        ::kill(pid, SIGKILL);
    ::close(handle);
    return done;
}

// The FIFO `name` in `folder`, and, where `held`, a reader of it that takes nothing: its
// pipe made as small as it can be, so that a writer soon waits for room. (Writes to a FIFO
// make no inotify events: the reader's pipe shows them.)
class Fifo
{
public:
    Fifo(const Scratch& folder, const std::string& name, bool held) : path_(folder.path() + "/" + name)
    {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
        if (!held)
            return;
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        capacity_ = reader_ < 0 ? -1 : ::fcntl(reader_, F_SETPIPE_SZ, 4096);
        EXPECT_GT(capacity_, 0) << path_;
    }
    ~Fifo()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // Waits for the first bytes a writer puts in the reader's pipe; false when none came.
    bool receives() const
    {
        pollfd readable{reader_, POLLIN, 0};
        return reader_ >= 0 && ::poll(&readable, 1, int(std::chrono::milliseconds(StartBound).count())) == 1 &&
               (readable.revents & POLLIN) != 0;
    }
    // Reads what comes until it has read `text`, then takes nothing more; false when the
    // writer went away or was silent for StartBound first.
    bool readUntil(const std::string& text) const
    {
        std::string read;
        return reader_ >= 0 && halvane_test::readUntilShown(reader_, read, text, StartBound);
    }
    // Whether the reader's pipe is full: its writer waits for room.
    bool full() const
    {
        int held = 0;
        return reader_ >= 0 && ::ioctl(reader_, FIONREAD, &held) == 0 && held >= capacity_;
    }

private:
    std::string path_;
    int reader_ = -1;
    int capacity_ = -1;
};

// The launcher of `launcher`'s run at `sign`, sent SIGTERM: true when it then ended within
// `bound`.
bool endedBySignalAt(BackgroundLauncher& launcher, const std::function<bool()>& sign,
                     std::chrono::milliseconds bound = GiveUpBound)
{
    const int pid = launcher.pid();
    return pid > 0 && sign() && ::kill(pid, SIGTERM) == 0 && endsWithin(pid, bound);
}

// --dump-params writes parameter_list.json, a FIFO: nobody opens it, or its reader takes
// nothing of the listing (many times its pipe).
TEST(BoundedWaitsLauncher, TheParametersDumpOntoAFifoGivesWayToTheSignal)
{
    const struct
    {
        const char* name;
        bool held;
        std::string said;
    } cases[] = {
        {"nobody opens it", false, "--dump-params: the listing was not written to "},
        {"its reader takes nothing", true, "not taken by the reader of parameter_list.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-dump-params-fifo");
        const Fifo fifo(folder, "parameter_list.json", c.held);
        BackgroundLauncher launcher(folder, "--dump-params -C disable_visualisation=1", "", LauncherBuild::Release);
        // The listing is many times the pipe: once its first bytes are there, it waits.
        const auto sign = [&] {
            return c.held ? fifo.receives()
                          : !launcher.waitFor(std::regex("waiting for a reader on FIFO 'parameter_list.json'")).empty();
        };
        ASSERT_TRUE(endedBySignalAt(launcher, sign)) << launcher.output();
        EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
        EXPECT_EQ(occurrences(launcher.output(), c.said), 1u) << launcher.output();
    }
}

// The flash's image is written back at the end into flash.fifo: a run ended by SIGTERM
// while it simulates, the FIFO opened by nobody or by a reader that takes nothing.
TEST(BoundedWaitsLauncher, TheFlashWriteBackOntoAFifoEndsWithTheRun)
{
    const struct
    {
        const char* name;
        bool held;
        std::string said;
    } cases[] = {
        {"nobody opens it", false, "FlashLoader: Error while writing file 'flash.fifo': Broken pipe"},
        {"its reader takes nothing", true, "not taken by the reader of flash.fifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch folder("halvane-flash-fifo");
        const Fifo fifo(folder, "flash.fifo", c.held);
        FolderWatch written(folder.path(), IN_MODIFY);
        BackgroundLauncher launcher(
            folder, tickProgramWords(folder, "-C se.uart0.out_file=uart.txt -C board.flashloader0.fnameWrite=flash.fifo"),
            "", LauncherBuild::Release);
        const auto simulates = [&] {
            return written.waitFor([](const std::string& changed) { return changed == "uart.txt"; });
        };
        ASSERT_TRUE(endedBySignalAt(launcher, simulates)) << launcher.output();
        EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
        EXPECT_EQ(occurrences(launcher.output(), c.said), 1u) << launcher.output();
        if (c.held) {
            EXPECT_TRUE(fifo.full()) << "the image was written until the pipe was full";
        }
    }
}

// Standard output and error are one FIFO whose reader takes the start-up's lines and then
// nothing: the UART's text onto standard output fills it, and the end's own last steps (its
// lines, what the streams and stdio hold) find no room either. They give up by the one
// moment they must be done by, a moment past the end's deadline, never by a grace of their
// own counted from later.
TEST(BoundedWaitsLauncher, TheEndsLastStepsOntoAStandardOutputThatTakesNothingEndByTheOneDeadline)
{
    const Scratch folder("halvane-stalled-standard-output");
    const Fifo fifo(folder, "std.fifo", true);
    // The launcher's standard streams are the FIFO; the shell's are the launcher's output file.
    BackgroundLauncher launcher(folder, tickProgramWords(folder, "-C se.uart0.out_file=-"), "",
                                LauncherBuild::Release, "sh -c 'exec \"$0\" \"$@\" > std.fifo 2>&1'");
    const auto stalled = [&] { return fifo.readUntil("Simulation is started\n") && fifo.receives(); };
    ASSERT_TRUE(endedBySignalAt(launcher, stalled, EndBound)) << launcher.output();
    EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
}

}  // namespace bounded_waits_launcher
