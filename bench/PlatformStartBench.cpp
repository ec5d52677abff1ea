// What starting the platform costs before its software runs: the launcher as a process of
// its own, on an enclave program whose first instructions end the run. Each iteration is
// one run; its time is from the start of the process until the run tells that the software
// ended, and the counter is the process's peak resident memory. Nothing has touched the
// platform's memories by then but those two instructions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "LauncherProcess.h"

namespace {

constexpr const char* EndedText = "software exited with code 0";

void startToFirstInstruction(benchmark::State& state)
{
    // The enclave's program ends the run with exit code 0.
    const std::string program =
        bench_launcher::writeProgram("platform_start_bench", ".org 0x30000000\n mov r0, #0\n svc #0\n");
    if (program.empty()) {
        state.SkipWithError("the enclave's program could not be written");
        return;
    }
    long peakKb = 0;
    for (auto _ : state) {
        const bench_launcher::LauncherRun run = bench_launcher::runLauncher({"-a", "se.cpu=" + program}, EndedText);
        if (run.markSeconds == 0) {
            state.SkipWithError("the launcher's run did not end through the software");
            break;
        }
        state.SetIterationTime(run.markSeconds);
        peakKb = std::max(peakKb, run.peakResidentKb);
    }
    state.counters["resident_MB"] = double(peakKb) / 1024;
    std::remove(program.c_str());
}

BENCHMARK(startToFirstInstruction)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
