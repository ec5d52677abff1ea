#pragma once

// The platform's launcher run as a process of its own for the benchmarks that time it:
// without a window or terminals, its output read through a pipe.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/vantorctmodel/Program.h"
#include "support/TestPaths.h"

namespace bench_launcher {

struct LauncherRun
{
    bool ended = false;       // the launcher ran and exited
    double markSeconds = 0;   // process start until `mark` was read; 0 when it never was
    long peakResidentKb = 0;  // of the whole process
    std::string output;       // standard output and error
};

// Assembles `source` into a program file in /tmp named after `name` and the process; ""
// when it could not.
inline std::string writeProgram(const std::string& name, const char* source)
{
    const std::string file = "/tmp/" + name + "_" + std::to_string(::getpid()) + ".hctp";
    vantorct::ProgramImage image;
    std::string error;
    if (!vantorct::assemble(source, image, error) || !vantorct::writeProgramFile(file, image, error))
        return "";
    return file;
}

// The launcher's command line: `arguments` after the options that keep it quiet.
inline std::vector<std::string> launcherWords(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {halvane_test::buildPath("LAUNCHER"),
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
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// Runs the launcher with `arguments` after the options that keep it quiet.
inline LauncherRun runLauncher(const std::vector<std::string>& arguments, const std::string& mark)
{
    std::vector<std::string> words = launcherWords(arguments);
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
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    LauncherRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, size_t(got));
        if (run.markSeconds == 0 && run.output.find(mark) != std::string::npos)
            run.markSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    ::close(output[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return {};
    run.ended = WIFEXITED(status);
    run.peakResidentKb = usage.ru_maxrss;
    return run;
}

}  // namespace bench_launcher
