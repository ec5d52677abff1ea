// What a host's fork and exec cost while the platform runs in its process: the fork host
// (ForkHost.cpp) has four threads each start /bin/true 50 times (fork, exec, wait), once
// without the model library and once with the platform running the enclave's software (a
// loop), side by side in one run. Each iteration is one host process; its time is the
// wall time of the 200 starts, as the host measured it.
//
// And the slowest fork() of a host thread that forks every 2 ms: without the library, and
// while the platform traces every instruction into a file for three seconds and then, as
// the host releases it, saves (-s), which writes the trace out and reads it back. The time
// of an iteration is that slowest fork; "forks" counts them. Another build's library (an
// older one) is measured by running the host by hand with the same words:
//   halvane_fork_host --slowest-fork 3 <model library> -q -a se.cpu=<program>
//     --plugin <trace plug-in> -C TRACE.libKorrinTrace.trace-file=<file> -s <folder>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

// The slowest fork the host said it made, and how many forks; 0 where it said none. The
// line comes after the platform's own on standard output (the plug-in's warnings).
double slowestFork(const std::vector<std::string>& words, long& forks)
{
    FILE* const host = ::popen(commandOf(words).c_str(), "r");
    if (!host)
        return 0;
    double seconds = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, host))
        if (std::sscanf(line, "slowest %lf forks %ld", &seconds, &forks) != 2)
            seconds = 0;
    return ::pclose(host) == 0 ? seconds : 0;
}

void slowestForks(benchmark::State& state, const std::vector<std::string>& words)
{
    long forks = 0;
    for (auto _ : state) {
        const double seconds = slowestFork(words, forks);
        if (seconds == 0) {
            state.SkipWithError("the host did not tell its slowest fork");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["forks"] = double(forks);
}

constexpr const char* TracedSeconds = "3";

void slowestForkWithoutTheLibrary(benchmark::State& state)
{
    slowestForks(state, {halvane_test::buildPath("FORK_HOST"), "--slowest-fork", TracedSeconds, "-"});
}

// In memory where the system has it, so that the disk's write-back (on a shared machine,
// others' too) does not stand in for the save's own work.
std::string scratchIn(const std::string& stem)
{
    return std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + stem + "_" +
           std::to_string(::getpid());
}

void slowestForkThroughATracedSave(benchmark::State& state)
{
    const std::string program = bench_launcher::writeProgram("host_fork_bench", ".org 0x30000000\nloop:\n b loop\n");
    if (program.empty()) {
        state.SkipWithError("the enclave's program could not be written");
        return;
    }
    const std::string trace = scratchIn("host_fork_bench_trace");
    const std::string saved = scratchIn("host_fork_bench_save");
    std::error_code ignored;
    if (!std::filesystem::create_directory(saved, ignored)) {
        state.SkipWithError("the save's folder could not be made");
        std::remove(program.c_str());
        return;
    }
    std::vector<std::string> words = bench_launcher::launcherWords(
        {"-q", "-a", "se.cpu=" + program, "--plugin", halvane_test::buildPath("KORRIN_TRACE_LIBRARY"), "-C",
         "TRACE.libKorrinTrace.trace-file=" + trace, "-s", saved});
    words[0] = halvane_test::buildPath("PLATFORM_MODEL");
    words.insert(words.begin(), {halvane_test::buildPath("FORK_HOST"), "--slowest-fork", TracedSeconds});
    slowestForks(state, words);
    std::filesystem::remove_all(saved, ignored);
    std::remove(trace.c_str());
    std::remove(program.c_str());
}

BENCHMARK(withoutTheLibrary)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(withThePlatformRunning)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(slowestForkWithoutTheLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(slowestForkThroughATracedSave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
