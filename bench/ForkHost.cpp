// A host that starts programs from threads of its own, for the fork benchmark:
//
//   halvane_fork_host <model library, or - for none> [<launcher words>...]
//   halvane_fork_host --slowest-fork <seconds> <model library, or - for none> [<launcher words>...]
//
// With a library, it runs the platform on the launcher's words first, as a host of the
// model library does (docs/Hosting.md). Then four threads each start /bin/true 50 times
// (fork, exec, wait), and standard output says "seconds <wall time of the 200 starts>";
// the process ends by _exit, the platform still running.
//
// With --slowest-fork, one thread forks every 2 ms (the child ends at once) while the
// platform runs for <seconds>, and on while the host releases it (the run's end, and its
// save where the words ask for one); standard output says "slowest <seconds of the
// slowest fork()> forks <count>". Without a library the forks go on for <seconds>.
//
// Exit status: 0, 1 for a bad command line or a platform that did not start, 2 where a
// start or fork failed.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Runtime/zav_command_line_if.h"
#include "Support/halvane/ModelLibrary.h"

namespace {

constexpr int HostThreads = 4;
constexpr int StartsPerThread = 50;

bool startTrue()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/true", "true", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool startsFromHostThreads()
{
    std::vector<std::thread> threads;
    std::vector<char> succeeded(HostThreads, 1);
    for (int i = 0; i < HostThreads; ++i)
        threads.emplace_back([&succeeded, i] {
            for (int start = 0; start < StartsPerThread; ++start)
                succeeded[i] = succeeded[i] && startTrue();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const char ok : succeeded)
        if (!ok)
            return false;
    return true;
}

// The broker of the platform made by the library on the launcher's words `argv` (the host's
// name first); null where it did not start.
vadedi::VESKBroker* platformRunning(const char* library, int argc, char* argv[])
{
    std::string error;
    vadedi::VESKBroker* const broker = halvane::openModelBroker(library, error);
    if (!broker) {
        std::fprintf(stderr, "halvane_fork_host: %s\n", error.c_str());
        return nullptr;
    }
    auto* const commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    if (!commandLine)
        return nullptr;
    commandLine->configure(argc, argv, "");
    return halvane::instantiatePlatform(broker) ? broker : nullptr;
}

constexpr std::chrono::milliseconds ForkPeriod{2};

// Forks every ForkPeriod until `stop`, each child ending at once: the longest fork() took,
// in seconds, and the forks made; forks < 0 where one failed.
void forkEveryPeriod(const std::atomic<bool>& stop, double& slowest, long& forks)
{
    using Clock = std::chrono::steady_clock;
    for (auto next = Clock::now(); !stop; next += ForkPeriod) {
        std::this_thread::sleep_until(next);
        const auto before = Clock::now();
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - before).count());
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) {
            forks = -1;
            return;
        }
        ++forks;
    }
}

// The --slowest-fork form, on the arguments after it.
int slowestFork(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: halvane_fork_host --slowest-fork <seconds> <model library>|- [<launcher words>...]\n", stderr);
        return 1;
    }
    const double seconds = std::atof(argv[0]);
    vadedi::VESKBroker* broker = nullptr;
    if (std::strcmp(argv[1], "-") != 0) {
        const char* const library = argv[1];
        argv[1] = const_cast<char*>("halvane_fork_host");
        broker = platformRunning(library, argc - 1, argv + 1);
        if (!broker)
            return 1;
    }
    std::atomic<bool> stop{false};
    double slowest = 0;
    long forks = 0;
    std::thread forking([&] { forkEveryPeriod(stop, slowest, forks); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (broker)
        broker->Release();
    stop = true;
    forking.join();
    std::printf("slowest %.6f forks %ld\n", slowest, forks);
    std::fflush(stdout);
    return forks < 0 ? 2 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--slowest-fork") == 0)
        return slowestFork(argc - 2, argv + 2);
    if (argc < 2) {
        std::fputs("usage: halvane_fork_host <model library>|- [<launcher words>...]\n", stderr);
        return 1;
    }
    if (std::strcmp(argv[1], "-") != 0) {
        const char* const library = argv[1];
        argv[1] = argv[0];
        if (!platformRunning(library, argc - 1, argv + 1))
            return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool started = startsFromHostThreads();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds %.6f\n", seconds);
    std::fflush(stdout);
    ::_exit(started ? 0 : 2);
}
