// What a host's fork and exec cost while the platform runs in its process: the fork host
// (ForkHost.cpp) has four threads each start /bin/true 50 times (fork, exec, wait), once
// without the model library and once with the platform running the enclave's software (a
// loop), side by side in one run. Each iteration is one host process; its time is the
// wall time of the 200 starts, as the host measured it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LauncherProcess.h"
#include "support/TestPaths.h"

namespace {

// The host's words on a shell's command line: the build's own paths, quoted.
std::string commandOf(const std::vector<std::string>& words)
{
    std::string command;
    for (const std::string& word : words)
        command += "'" + word + "' ";
    return command + "2>/dev/null";
}

// The seconds the host said its starts took; 0 where it said none.
double hostSeconds(const std::vector<std::string>& words)
{
    FILE* const host = ::popen(commandOf(words).c_str(), "r");
    if (!host)
        return 0;
    double seconds = 0;
    if (std::fscanf(host, "seconds %lf", &seconds) != 1)
        seconds = 0;
    return ::pclose(host) == 0 ? seconds : 0;
}

void hostStarts(benchmark::State& state, const std::vector<std::string>& words)
{
    for (auto _ : state) {
        const double seconds = hostSeconds(words);
        if (seconds == 0) {
            state.SkipWithError("the host did not tell its starts' time");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void withoutTheLibrary(benchmark::State& state)
{
    hostStarts(state, {halvane_test::buildPath("FORK_HOST"), "-"});
}

void withThePlatformRunning(benchmark::State& state)
{
    const std::string program = bench_launcher::writeProgram("host_fork_bench", ".org 0x30000000\nloop:\n b loop\n");
    if (program.empty()) {
        state.SkipWithError("the enclave's program could not be written");
        return;
    }
    std::vector<std::string> words = bench_launcher::launcherWords({"-q", "-a", "se.cpu=" + program});
    words[0] = halvane_test::buildPath("PLATFORM_MODEL");
    words.insert(words.begin(), halvane_test::buildPath("FORK_HOST"));
    hostStarts(state, words);
    std::remove(program.c_str());
}

BENCHMARK(withoutTheLibrary)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(withThePlatformRunning)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
