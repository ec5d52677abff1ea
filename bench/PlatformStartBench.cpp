// What starting the platform costs before its software runs: the launcher as a process of
// its own, on an enclave program whose first instructions end the run. Each iteration is
// one run; its time is from the start of the process until the run tells that the software
// ended, and the counter is the process's peak resident memory. Nothing has touched the
// platform's memories by then but those two instructions.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Support/vantorctmodel/Program.h"
#include "support/TestPaths.h"

extern char** environ;

namespace {

using halvane_test::buildPath;

constexpr const char* EndedText = "software exited with code 0";

// Writes the enclave's program, which ends the run with exit code 0; "" when it could not.
std::string writeExitProgram()
{
    const std::string file = "/tmp/platform_start_bench_" + std::to_string(::getpid()) + ".hctp";
    vantorct::ProgramImage image;
    std::string error;
    if (!vantorct::assemble(".org 0x30000000\n mov r0, #0\n svc #0\n", image, error) ||
        !vantorct::writeProgramFile(file, image, error))
        return "";
    return file;
}

struct StartRun
{
    double seconds = 0;       // process start to the software's end; 0 when it never ended
    long peakResidentKb = 0;  // of the whole process
};

// The launcher without a window or terminals, its output read through a pipe.
StartRun startPlatform(const std::string& program)
{
    std::vector<std::string> words = {buildPath("LAUNCHER"),
                                      "-a",
                                      "se.cpu=" + program,
                                      "-C",
                                      "disable_visualisation=1",
                                      "-C",
                                      "host.host_terminal_0.start_telnet=0",
                                      "-C",
                                      "host.host_terminal_1.start_telnet=0",
                                      "-C",
                                      "se.secenc_terminal.start_telnet=0",
                                      "-C",
                                      "extsys0.extsys_terminal.start_telnet=0"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int output[2];
    if (::pipe(output) != 0)
        return {};
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(output[1]);
    StartRun run;
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, size_t(got));
        if (run.seconds == 0 && seen.find(EndedText) != std::string::npos)
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    ::close(output[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return {};
    run.peakResidentKb = usage.ru_maxrss;
    return run;
}

void startToFirstInstruction(benchmark::State& state)
{
    const std::string program = writeExitProgram();
    if (program.empty()) {
        state.SkipWithError("the enclave's program could not be written");
        return;
    }
    long peakKb = 0;
    for (auto _ : state) {
        const StartRun run = startPlatform(program);
        if (run.seconds == 0) {
            state.SkipWithError("the launcher's run did not end through the software");
            break;
        }
        state.SetIterationTime(run.seconds);
        peakKb = std::max(peakKb, run.peakResidentKb);
    }
    state.counters["resident_MB"] = double(peakKb) / 1024;
    std::remove(program.c_str());
}

BENCHMARK(startToFirstInstruction)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
