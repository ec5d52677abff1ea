// A host that ends without releasing the broker, as a crash handler or a quick tool does:
// the process ends by its exit, whatever state the simulation thread is in then.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostRun.h"

namespace {

using HostExitClock = std::chrono::steady_clock;

// How long the exit may take once the host printed its last line: the exit itself does
// little, so only a hang outlasts it.
constexpr std::chrono::seconds HostExitBound{30};
// How long the host may take to reach its last line, under the sanitizers on a loaded machine.
constexpr std::chrono::minutes HostLastLineBound{5};

struct EndedHost
{
    std::string output;
    bool exitedInTime = false;
    int exitCode = -1;
};

// Runs the host on the test platform with `steps`, its standard error merged into the
// output. From the moment its output holds `lastLine` the host has HostExitBound to end;
// one that does not is killed.
EndedHost runHostToItsExit(const std::vector<std::string>& steps, const std::string& lastLine,
                      const std::string& asanOptions)
{
    const std::string program = halvane_test::buildPath("HOST_PROGRAM");
    const std::string library = halvane_test::buildPath("HOST_MODEL_DIR") + "/model/" HOST_MODEL_NAME;
    std::vector<std::string> words{program, library};
    words.insert(words.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string registry = halvane_test::buildPath("SINGLETON_REGISTRY");

    EndedHost result;
    int out[2];
    if (::pipe(out) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("PLINTOR_SINGLETON_REGISTRY", registry.c_str(), 1);
        ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return result;
    }
    HostExitClock::time_point deadline = HostExitClock::now() + HostLastLineBound;
    bool lastLineSeen = false;
    bool ended = false;
    while (!ended && HostExitClock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HostExitClock::now());
        pollfd readable{out[0], POLLIN, 0};
        if (::poll(&readable, 1, int(left.count()) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            result.output.append(buffer, std::size_t(got));
        if (!lastLineSeen && result.output.find(lastLine) != std::string::npos) {
            lastLineSeen = true;
            deadline = HostExitClock::now() + HostExitBound;
        }
    }
    ::close(out[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitedInTime = ended && lastLineSeen;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(HostExit, AHostThatNeverReleasesTheBrokerEndsByItsExit)
{
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string asanWithoutLeaks = asan.empty() ? "detect_leaks=0" : asan + ":detect_leaks=0";
    const struct
    {
        const char* title;
        std::vector<std::string> steps;
        const char* lastLine;
        // A simulation alive at the exit still holds what it uses: no leak to look for.
        std::string asanOptions;
    } cases[] = {
        {"the simulation thread waits for the host", {}, "broker ok\n", asan},
        {"the simulation runs", {"instantiate", "run", "0"}, "run status=0\n", asanWithoutLeaks},
    };
    for (const auto& c : cases) {
        const EndedHost run = runHostToItsExit(c.steps, c.lastLine, c.asanOptions);
        EXPECT_TRUE(run.exitedInTime) << c.title << ": not ended " << HostExitBound.count()
                                      << " s after its last line\n"
                                      << run.output;
        EXPECT_EQ(run.exitCode, 0) << c.title << "\n" << run.output;
    }
}

}  // namespace
