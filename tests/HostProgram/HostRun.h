#pragma once

// Runs the host program as a process against a model library and collects what it
// prints.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/vantorctmodel/Program.h"
#include "support/TestPaths.h"

struct HostRun
{
    int exitCode = -1;
    std::string output;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the command and what it started
};

// User and system time of the children of this process that have ended and been waited for.
inline double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A shell on `command`, with the test program's standard input, `output` as its standard
// output and error, and of this process's other descriptors only those `given` names (this
// process's descriptor, each inherited, and the number it has in the shell): a careful
// runner starts a program so, whatever the tools that started the tests left open (CTest's
// log, a wrapper's file), and a case that sets a descriptor limit counts on it. In a
// process group of its own when `ownGroup`. Its pid; -1 when it could not be started.
inline pid_t spawnShell(const std::string& command, int output, const std::vector<std::pair<int, int>>& given = {},
                        bool ownGroup = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    std::set<int> kept;
    for (const auto& [from, to] : given) {
        // Onto itself, a descriptor loses its close-on-exec flag.
        posix_spawn_file_actions_adddup2(&actions, from, to);
        kept.insert(to);
    }
    // A close of a descriptor that is not open is no error here.
    int from = STDERR_FILENO + 1;
    for (const int number : kept) {
        for (; from < number; ++from)
            posix_spawn_file_actions_addclose(&actions, from);
        from = std::max(from, number + 1);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, from);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    char shell[] = "sh", option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", &actions, &attributes, arguments, environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a shell command, its standard error merged into the output; of this process's
// descriptors above the standard ones it inherits only those of `passed`.
inline HostRun runHostCommand(const std::string& shell, const std::vector<int>& passed = {})
{
    HostRun run;
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = childrenCpuSeconds();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return run;
    std::vector<std::pair<int, int>> given;
    for (const int descriptor : passed)
        given.emplace_back(descriptor, descriptor);
    const pid_t pid = spawnShell(shell, ends[1], given);
    ::close(ends[1]);
    std::array<char, 4096> buffer;
    while (pid > 0) {
        const ssize_t got = ::read(ends[0], buffer.data(), buffer.size());
        if (got > 0)
            run.output.append(buffer.data(), size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(ends[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    run.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs the host on `library` with `steps`, its standard error merged into the output; a
// host that hangs is killed after five minutes (exit code 124): under the sanitizers, on
// a loaded machine, the platform has taken over a minute to start.
inline std::string hostCommandOn(const std::string& library, const std::string& steps,
                                 const std::string& environment = "")
{
    return "env PLINTOR_SINGLETON_REGISTRY=" + halvane_test::buildPath("SINGLETON_REGISTRY") + " " + environment +
           " timeout 300 " + halvane_test::buildPath("HOST_PROGRAM") + " " + library + " " + steps;
}

inline HostRun runHostOn(const std::string& library, const std::string& steps, const std::string& environment = "")
{
    return runHostCommand(hostCommandOn(library, steps, environment));
}

// The test platform's model library in `folder` (model, mismatch or missing).
inline HostRun runHost(const std::string& folder, const std::string& steps, const std::string& environment = "")
{
    return runHostOn(halvane_test::buildPath("HOST_MODEL_DIR") + "/" + folder + "/" HOST_MODEL_NAME, steps,
                     environment);
}

// The platform's own model library.
inline HostRun runPlatformHost(const std::string& steps, const std::string& environment = "")
{
    return runHostOn(halvane_test::buildPath("PLATFORM_MODEL"), steps, environment);
}

// A scratch folder of its own under /tmp for each run, so that runs in parallel never
// share files; removed with the object.
class Scratch
{
public:
    explicit Scratch(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Scratch()
    {
        if (!path_.empty())
            std::system(("rm -rf " + path_).c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Read in one piece by the library: a copy character by character through iterators
// costs the sanitizer build seconds for a trace.
inline std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The instance names of an instance listing (`--list-instances`), in its order.
inline std::vector<std::string> listedInstances(const std::string& listing)
{
    const std::regex line("# Instance +[0-9]+: (.*?) +\\(SW: ");
    std::vector<std::string> names;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

// How often `part` stands in `text`, not overlapping.
inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The id the host listed for the parameter `name`, as text.
inline std::string parameterId(const std::string& output, const std::string& name)
{
    std::smatch match;
    return std::regex_search(output, match, std::regex("param ([0-9]+) " + name + " ")) ? match[1].str() : "?";
}

// The build whose launcher a run starts. This build's sanitizers fail a run on a memory
// error; a run that repeats what such a run covers, and looks for no memory error, may
// start the release build's (an uninstrumented build of the same sources, or this one
// where the build names none) at a tenth of the cost.
enum class LauncherBuild
{
    Instrumented,
    Release,
};

inline void PrintTo(LauncherBuild build, std::ostream* out)
{
    *out << (build == LauncherBuild::Release ? "release build" : "instrumented build");
}

// The platform's launcher of `build` with that build's singleton registry and the
// variables of `environment`, without a display, so the window is off; a launcher that
// hangs is killed after five minutes. `wrapper`: a command that runs the launcher, its
// path and words following (the signal dispositions it was started with are set there,
// after `timeout`, which handles the usual ones itself).
inline std::string platformLauncherCommand(LauncherBuild build, const std::string& environment = "",
                                           const std::string& wrapper = "")
{
    const bool release = build == LauncherBuild::Release;
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PLINTOR_SINGLETON_REGISTRY=" +
           halvane_test::buildPath(release ? "RELEASE_SINGLETON_REGISTRY" : "SINGLETON_REGISTRY") + " " +
           environment + " timeout 300 " + wrapper + " " +
           halvane_test::buildPath(release ? "RELEASE_LAUNCHER_OF_PLATFORM" : "LAUNCHER_OF_PLATFORM");
}

// The instruction trace plug-in of `build`: a launcher loads only its own build's.
inline std::string traceLibrary(LauncherBuild build)
{
    return halvane_test::buildPath(build == LauncherBuild::Release ? "RELEASE_KORRIN_TRACE_LIBRARY"
                                                                   : "KORRIN_TRACE_LIBRARY");
}

// The platform's launcher run in `folder` on `arguments` (words for the shell).
inline HostRun runPlatformLauncher(const Scratch& folder, const std::string& arguments,
                                   LauncherBuild build = LauncherBuild::Instrumented)
{
    return runHostCommand("cd " + folder.path() + " && " + platformLauncherCommand(build) + " " + arguments);
}

// Assembles `source` into `name`.hctp in `folder`; the program's path, or empty.
inline std::string assembledProgram(const Scratch& folder, const std::string& name, const std::string& source)
{
    const std::string stem = folder.path() + "/" + name;
    std::ofstream(stem + ".s") << source;
    const std::string command = halvane_test::buildPath("CTASM") + " " + stem + ".s " + stem + ".hctp";
    return std::system(command.c_str()) == 0 ? stem + ".hctp" : "";
}

// An enclave program in `folder` that waits for interrupts in the enclave's SRAM, so that
// a short run ends at its limit rather than with the core stopping in the empty boot ROM.
inline std::string idleEnclaveProgram(const Scratch& folder)
{
    return assembledProgram(folder, "idle", "        .org 0x30000000\nidle:   wfi\n        b idle\n");
}

// Host steps that put `source`, assembled at 0x30000000, into the enclave's SRAM and
// its core's PC there.
inline std::string enclaveSteps(const char* source)
{
    vantorct::ProgramImage image;
    std::string error;
    EXPECT_TRUE(vantorct::assemble(source, image, error)) << error;
    std::string hex;
    char digits[3];
    for (uint8_t byte : image.segments.at(0).bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return " memw se.trustedSRAM 0 " + hex + " regw se.cpu PC 0x30000000";
}

// Host steps that let the enclave's core wait for interrupts in its SRAM, so the
// platform runs without a fault.
inline std::string idleEnclaveSteps()
{
    return enclaveSteps(".org 0x30000000\nidle: wfi\n b idle\n");
}
