// A host that starts programs from threads of its own, for the fork benchmark:
//
//   halvane_fork_host <model library, or - for none> [<launcher words>...]
//
// With a library, it runs the platform on the launcher's words first, as a host of the
// model library does (docs/Hosting.md), and leaves it running. Then four threads each
// start /bin/true 50 times (fork, exec, wait), and standard output says
// "seconds <wall time of the 200 starts>".
//
// Exit status: 0, 1 for a bad command line or a platform that did not start, 2 where a
// start failed. The process ends by _exit, the platform still running.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// The platform made by the library on the launcher's words `argv` (the host's name first).
bool platformRunning(const char* library, int argc, char* argv[])
{
    std::string error;
    vadedi::VESKBroker* const broker = halvane::openModelBroker(library, error);
    if (!broker) {
        std::fprintf(stderr, "halvane_fork_host: %s\n", error.c_str());
        return false;
    }
    auto* const commandLine = static_cast<zav::CommandLineInterface*>(
        broker->ObtainInterface(zav::CommandLineInterface::IFNAME(), zav::CommandLineInterface::IFREVISION(), nullptr));
    if (!commandLine)
        return false;
    commandLine->configure(argc, argv, "");
    return halvane::instantiatePlatform(broker) != nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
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
