// Signals that come together are one ask, however they are sent: a SIGTERM to a saving
// run's process and at once to its group (a CI runner's `kill $pid; kill -- -$pgid`), or
// `timeout`'s own pair, on two CPUs that busy processes keep loaded, so that the run's
// handler may run between the two: the run saves whole and ends by the signal. A second
// SIGTERM that comes after the run said it is stopping still gives the save up. The release
// build's launcher: the sanitizers add nothing to how signals arrive, and a loop of runs
// stays cheap.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundLauncher.h"
#include "FolderWatch.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "PendingSignals.h"
#include "SaveLauncherRuns.h"
#include "TickProgram.h"

namespace one_ask_launcher {

using save_launcher::joined;
using save_launcher::Quiet;
using save_launcher::shellWords;

// Two CPUs of this process's, each kept busy by two spinning processes while the object
// lives: what a loaded CI machine gives a run.
class BusyCpus
{
public:
    BusyCpus()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        CPU_ZERO(&cpus_);
        for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &cpus_);
                list_ += (picked++ ? "," : "") + std::to_string(cpu);
            }
        if (CPU_COUNT(&cpus_) < 2)
            return;
        for (int spinner = 0; spinner < 4; ++spinner) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::sched_setaffinity(0, sizeof cpus_, &cpus_);
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (child > 0)
                spinners_.push_back(child);
        }
    }
    ~BusyCpus()
    {
        for (const pid_t spinner : spinners_) {
            ::kill(spinner, SIGKILL);
            ::waitpid(spinner, nullptr, 0);
        }
    }
    BusyCpus(const BusyCpus&) = delete;
    BusyCpus& operator=(const BusyCpus&) = delete;

    bool available() const { return spinners_.size() == 4; }
    // The two CPUs for `taskset -c`.
    const std::string& list() const { return list_; }

private:
    cpu_set_t cpus_;
    std::string list_;
    std::vector<pid_t> spinners_;
};

// The parent of process `pid`; 0 once it is gone.
int parentOf(int pid)
{
    const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    int parent = 0;
    if (close != std::string::npos)
        std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent);
    return parent;
}

const std::string SavedWhole = "Checkpoint saved: ck holds this run's checkpoint, whole; the run ends by signal 15\n";

// A run of the tick program saving into the empty folder ck, by the release launcher that
// `wrapper` starts, in a scratch folder of its own; started as the object is made.
struct SavingRun
{
    explicit SavingRun(const std::string& wrapper)
        : folder("halvane-one-ask"), ck(folder.path() + "/ck"), made(std::filesystem::create_directory(ck)),
          written(folder.path(), IN_MODIFY),
          launcher(folder,
                   shellWords(joined({"-a", "se.cpu=" + assembledProgram(folder, "tick", TickProgram), "-C",
                                      "se.uart0.out_file=uart.txt", "-s", "ck"},
                                     Quiet)),
                   "", LauncherBuild::Release, wrapper)
    {
    }
    // The launcher's process once its core runs (its UART file grows); 0 when it ended first.
    int simulating()
    {
        const std::string uart = folder.path() + "/uart.txt";
        const bool grows = written.waitFor([&](const std::string& name) {
            std::error_code error;
            return name == "uart.txt" && std::filesystem::file_size(uart, error) > 0;
        });
        return grows ? launcher.pid() : 0;
    }

    const Scratch folder;
    const std::string ck;
    const bool made;
    FolderWatch written;
    BackgroundLauncher launcher;
};

// The run ended by the signal with its save whole, said once, and nothing said of a second ask.
void expectSavedWhole(SavingRun& run)
{
    const int status = run.launcher.exitCode();
    const std::string said = run.launcher.output();
    EXPECT_EQ(status, 128 + SIGTERM) << said;
    EXPECT_EQ(occurrences(said, SavedWhole), 1u) << said;
    EXPECT_EQ(said.find("did not complete"), std::string::npos) << said;
    EXPECT_EQ(said.find("Terminating simulation"), std::string::npos) << said;
    EXPECT_FALSE(save_launcher::listed(run.ck).empty()) << said;
    EXPECT_EQ(save_launcher::unlisted(run.ck), std::vector<std::string>{}) << said;
}

TEST(OneAskLauncher, ASigtermToTheProcessAndThenItsGroupIsOneAsk)
{
    const BusyCpus busy;
    if (!busy.available())
        GTEST_SKIP() << "the run needs two CPUs of this process's to share with busy processes";
    const std::string pinned = "taskset -c " + busy.list();
    const struct
    {
        const char* name;
        std::string wrapper;  // what starts the launcher, on the busy CPUs
        // Sends the pair to the launcher's process `pid`.
        std::function<bool(int pid)> signal;
    } cases[] = {
        {"kill $pid; kill -- -$pgid", pinned,
         [](int pid) {
             const std::string group = std::to_string(::getpgid(pid));
             return runHostCommand("kill -TERM " + std::to_string(pid) + "; kill -TERM -" + group).exitCode == 0;
         }},
        // timeout, as if its time were up (SIGALRM), sends SIGTERM to the launcher and then
        // to the group it made for it.
        {"timeout --preserve-status", pinned + " timeout --preserve-status 300",
         [](int pid) { return ::kill(parentOf(pid), SIGALRM) == 0; }},
    };
    for (const auto& c : cases)
        for (int run = 1; run <= 10; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            SavingRun saving(c.wrapper);
            ASSERT_TRUE(saving.made);
            const int pid = saving.simulating();
            ASSERT_GT(pid, 0) << saving.launcher.output();
            ASSERT_TRUE(c.signal(pid));
            expectSavedWhole(saving);
        }
}

// The first SIGTERM asks the end; the save, once it begins (held at its first open), is
// given up by a second SIGTERM a second after the first, which the run took apart from it.
TEST(OneAskLauncher, ASecondSigtermASecondLaterGivesTheSaveUp)
{
    SavingRun saving("");
    ASSERT_TRUE(saving.made);
    // Written before the first signal, read as the save begins, on the object's thread.
    std::atomic<std::chrono::steady_clock::rep> first{0};
    std::atomic<int> pid{0};
    std::atomic<bool> taken{false};
    HeldOpen held(
        saving.ck, [](const std::string& name) { return name == zav::SaveStagingName; },
        [&](int) {
            // The save began after the first ask was taken.
            pastTheFirstAsk(std::chrono::steady_clock::now());
            const std::chrono::steady_clock::time_point sent{std::chrono::steady_clock::duration(first.load())};
            std::this_thread::sleep_until(sent + std::chrono::seconds(1));
            taken = ::kill(pid, SIGTERM) == 0 && signalTaken(pid, SIGTERM, std::chrono::seconds(120));
        });
    if (!held.available())
        GTEST_SKIP() << HeldOpen::Unavailable;
    pid = saving.simulating();
    ASSERT_GT(pid, 0) << saving.launcher.output();
    first = std::chrono::steady_clock::now().time_since_epoch().count();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(saving.launcher.waitForText("Stopping simulation...")) << saving.launcher.output();
    EXPECT_GT(held.opener(), 0) << "no save began\n" << saving.launcher.output();
    const int status = saving.launcher.exitCode();
    const std::string said = saving.launcher.output();
    EXPECT_TRUE(taken) << "the second signal was never taken";
    EXPECT_EQ(status, 128 + SIGTERM) << said;
    EXPECT_EQ(occurrences(said, "Error: Checkpoint save did not complete: interrupted by signal 15; ck holds no "
                                "checkpoint, as before\n"),
              1u)
        << said;
    EXPECT_EQ(said.find(SavedWhole), std::string::npos) << said;
}

}  // namespace one_ask_launcher
