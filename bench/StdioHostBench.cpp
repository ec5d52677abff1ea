// What stdio costs a host of the model library once the library's entry routed the
// standard streams through their writers: a small host (tests/HostProgram/StdioHost.cpp)
// writes a million lines by printf or by puts into a file or into a pipe, with the library
// loaded and without it, side by side. Each iteration is one host process; its time is
// what the host's lines took, as the host measured it, up to its fflush.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/TestPaths.h"

namespace {

constexpr long Lines = 1000000;

// Reads `fd` to its end, keeping what it read where `kept` is given.
void readToEnd(int fd, std::string* kept)
{
    char buffer[65536];
    for (ssize_t size; (size = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0)
            return;
        if (kept)
            kept->append(buffer, size_t(size));
    }
}

// The seconds the host's `mode` lines took, its standard output a file or a pipe read to
// its end; 0 where the host did not tell.
double hostSeconds(bool loaded, const char* mode, bool pipe)
{
    const std::string host = halvane_test::buildPath("STDIO_HOST");
    const std::string library = loaded ? halvane_test::buildPath("PLATFORM_MODEL") : "-";
    const std::string registry = halvane_test::buildPath("SINGLETON_REGISTRY");
    const std::string file = "/tmp/stdio_host_bench_" + std::to_string(::getpid());
    const std::string count = std::to_string(Lines);
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(error, O_CLOEXEC) != 0)
        return 0;
    if (pipe ? ::pipe2(output, O_CLOEXEC) != 0
             : (output[1] = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("PLINTOR_SINGLETON_REGISTRY", registry.c_str(), 1);
        if (::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(error[1], STDERR_FILENO) < 0)
            ::_exit(126);
        ::execl(host.c_str(), host.c_str(), library.c_str(), mode, count.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(error[1]);
    std::thread drain;
    if (pipe)
        drain = std::thread([&] { readToEnd(output[0], nullptr); });
    std::string said;
    readToEnd(error[0], &said);
    if (drain.joinable())
        drain.join();
    if (pipe)
        ::close(output[0]);
    ::close(error[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::remove(file.c_str());
    const size_t at = said.rfind("seconds ");
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return 0;
    return std::atof(said.c_str() + at + 8);
}

// Arguments: the library loaded (1) or not, puts (1) or printf, into a pipe (1) or a file;
// the first varies first, so that each case stands beside its baseline.
void hostLines(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    const char* mode = state.range(1) ? "puts" : "printf";
    const bool pipe = state.range(2) != 0;
    for (auto _ : state) {
        const double seconds = hostSeconds(loaded, mode, pipe);
        if (seconds == 0) {
            state.SkipWithError("the host did not run to its end");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}

BENCHMARK(hostLines)
    ->ArgNames({"loaded", "puts", "pipe"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
