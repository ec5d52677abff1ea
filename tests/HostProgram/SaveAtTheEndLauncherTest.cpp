// What a run's end saves, in the real launcher with real signals: a run asked to end while
// its start-up waits for a standard output that takes nothing saves nothing over the
// folder, fresh or resumed from it, unless its platform simulated past where it began, and
// then it saves what the restore gave it on; a save at the end that goes on for more than a
// second says once what it saves and what a second signal does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundLauncher.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Components/Checkpoint/CheckpointSave.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"

namespace save_at_the_end_launcher {

using save_launcher::EnclaveCore;
using save_launcher::expectNoSaveOfAPlatformThatDidNotRun;
using save_launcher::Fixture;
using save_launcher::joined;
using save_launcher::launcherCommand;
using save_launcher::listed;
using save_launcher::Quiet;
using save_launcher::SavedProgress;
using save_launcher::savedProgress;
using save_launcher::snapshot;
using save_launcher::TickingAndExiting;

using Clock = std::chrono::steady_clock;

// How long a run may take to reach its start on a loaded machine under the sanitizers.
constexpr std::chrono::seconds StartBound{240};
// How long a run whose signal thread is there is given to begin its engine before the
// signal comes all the same: a line that waits for the full pipe can hold the platform's
// build for good (a report of the build waits behind it), and the run must then end by the
// signal as it does once begun.
constexpr std::chrono::seconds BeginBound{20};

// The launcher on `arguments` in `folder` (through the shell), its standard output a pipe
// that the test filled before the run and never reads, its standard error a file.
class FullPipeRun
{
public:
    FullPipeRun(const Scratch& folder, const std::vector<std::string>& arguments)
        : errors_(folder.path() + "/errors.txt")
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reader_ = ends[0];
        fill(ends[1]);
        const std::string command =
            launcherCommand(folder, arguments, LauncherBuild::Instrumented, launcher_.wrapper()) + " 2> " + errors_;
        shell_ = spawnShell(command, ends[1]);
        ::close(ends[1]);
    }
    ~FullPipeRun()
    {
        if (shell_ > 0 && status_ < 0) {
            if (const int pid = launcher_.written())
                ::kill(pid, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
        ::close(reader_);
    }
    FullPipeRun(const FullPipeRun&) = delete;
    FullPipeRun& operator=(const FullPipeRun&) = delete;

    // The launcher's process once its engine has begun the run, its restore done (the
    // thread that watches its limits is there), or BeginBound after its signal thread came
    // without that; 0 when it ended first or did not get that far within StartBound.
    int begun()
    {
        std::optional<Clock::time_point> signalsServed;
        for (const auto until = Clock::now() + StartBound; Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            const int pid = launcher_.written();
            if (pid > 0 && hasThread(pid, "KV CPUTimeLimit"))
                return pid;
            if (pid > 0 && !signalsServed && hasThread(pid, "KV Signal"))
                signalsServed = Clock::now();
            if (signalsServed && Clock::now() - *signalsServed >= BeginBound)
                return pid;
            if (::waitpid(shell_, &status_, WNOHANG) == shell_)
                return 0;
        }
        return 0;
    }
    // As a shell gives it: the exit status, or 128 and the signal that ended the run.
    int exitCode()
    {
        if (status_ < 0)
            ::waitpid(shell_, &status_, 0);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    std::string errors() const { return contentsOf(errors_); }

private:
    // Full, as a reader that takes nothing leaves it; blocking again for the run.
    static void fill(int writer)
    {
        const int flags = ::fcntl(writer, F_GETFL);
        ::fcntl(writer, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        ::fcntl(writer, F_SETFL, flags);
    }
    static bool hasThread(int pid, const std::string& name)
    {
        std::error_code error;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error))
            if (contentsOf(task->path() / "comm") == name + "\n")
                return true;
        return false;
    }

    PidFile launcher_;
    std::string errors_;
    int reader_ = -1;
    pid_t shell_ = -1;
    int status_ = -1;
};

// SIGTERM while the start-up waits for a standard output that takes nothing (a full pipe
// nobody reads; the terminals' "Listening for serial connection" lines and the start's
// line wait for it), fresh and resumed from the folder it saves into. A platform that did
// not simulate saves nothing: the folder's earlier save stays as it was, and the run says
// that nothing was simulated or saved. One that got to simulate a little before the ask
// (the wait holds the platform's threads as they come to standard output) saves where it
// got to, past where it began, and resumed, what the restore gave it: its core's time is
// never taken back to 0.
TEST(SaveAtTheEndLauncher, ASignalWhileTheStartWaitsForStandardOutputSavesNoPlatformThatDidNotRun)
{
    const TickingAndExiting made("halvane-save-start-wait");
    ASSERT_TRUE(made.assembled());
    const Scratch& folder = made.folder;
    const std::string& tick = made.tick;
    const std::string& ck = made.ck;
    const HostRun first = runLauncher(
        folder, joined({"-a", EnclaveCore + "=" + tick, "-C", "se.uart0.out_file=u.txt", "--simlimit", "0.01", "-s", ck},
                       Quiet),
        Fixture);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_GT(savedProgress(ck).time, 0u);

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        bool resumed;
    } cases[] = {
        {"fresh", {"-a", EnclaveCore + "=" + tick, "-C", "se.uart0.out_file=u7.txt", "-s", ck}, false},
        {"resumed from the folder", {"-r", ck, "-C", "se.uart0.out_file=u.txt", "-s", ck}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(ck);
        const SavedProgress start = c.resumed ? savedProgress(ck) : SavedProgress{};
        FullPipeRun run(folder, joined(c.arguments, Quiet));
        const int pid = run.begun();
        ASSERT_GT(pid, 0) << run.errors();
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(run.exitCode(), 128 + SIGTERM) << run.errors();
        expectNoSaveOfAPlatformThatDidNotRun(ck, before, start, run.errors());
    }
}

// A save at the end that goes on for more than a second (held here at the open of its
// folder of new files, as a slow disk would hold it) says once, as its records go out,
// where it saves, how far it got and what a second signal does; then it completes.
TEST(SaveAtTheEndLauncher, ASaveAtTheEndThatTakesLongSaysOnceWhatItSaves)
{
    const TickingAndExiting made("halvane-save-long");
    ASSERT_TRUE(made.assembled());
    const Scratch& folder = made.folder;
    const std::string& tick = made.tick;
    const std::string& ck = made.ck;
    const std::vector<std::string> words =
        joined({"-a", EnclaveCore + "=" + tick, "--simlimit", "0.0001", "-s", ck}, Quiet);
    const HostRun first = runLauncher(folder, words, Fixture);
    ASSERT_EQ(first.exitCode, 0) << first.output;

    HeldOpen held(
        ck, [](const std::string& name) { return name == zav::SaveStagingName; },
        [](int) { std::this_thread::sleep_for(zav::CheckpointSave::LongSave + std::chrono::milliseconds(500)); });
    if (!held.available())
        GTEST_SKIP() << HeldOpen::Unavailable;
    const HostRun run = runLauncher(folder, words);
    EXPECT_GT(held.opener(), 0) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::regex notice("Info: Checkpoint save under way: " + ck +
                            " takes this run's checkpoint, ([0-9]+) bytes written so far, now ([^;]+); a second "
                            "signal gives the save up: " +
                            ck + " keeps the checkpoint it held before\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(run.output, said, notice)) << run.output;
    EXPECT_GT(std::stoull(said[1]), 0u);
    EXPECT_EQ(listed(ck).count(said[2]), 1u) << said[2];
    EXPECT_EQ(occurrences(run.output, "Checkpoint save under way"), 1u) << run.output;
    EXPECT_NE(run.output.find("Info: Checkpoint saved: " + ck + " holds this run's checkpoint, whole\n"),
              std::string::npos)
        << run.output;
}

}  // namespace save_at_the_end_launcher
