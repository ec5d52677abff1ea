#pragma once

// The platform's launcher run in the background on the demo's arguments, its output
// watched while it runs, and what its process listens on.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "DemoRun.h"
#include "PidFile.h"
#include "support/FreePort.h"
#include "support/TestPaths.h"

// The demo's arguments as words for the shell, but those that `skip` accepts.
template <class Skip>
inline std::string demoWords(Skip skip)
{
    std::string words;
    for (const std::string& argument : demoArguments())
        if (!skip(argument))
            words += " " + quoted(argument);
    return words;
}

inline std::string demoWords()
{
    return demoWords([](const std::string&) { return false; });
}

// The demo's arguments as words for the shell, its enclave's firmware replaced by the demo's
// program that branches to itself: the host is never released, so the run goes on until
// its limit or a signal, there for a case to look at it.
inline std::string spinningDemoWords()
{
    const std::string firmware = "--application=se.cpu=";
    const std::filesystem::path demo = std::filesystem::path(halvane_test::buildPath("DEMO_ARGUMENTS")).parent_path();
    return demoWords([&](const std::string& argument) { return argument.rfind(firmware, 0) == 0; }) + " " +
           quoted(firmware + (demo / "spin.hctp").string());
}

// The switches that start the debug server and print its port, with ports to scan that the
// kernel picked: a server on the default range's first free port is one that another run's
// client, whose own server just left that port, may still reach for.
inline std::string quentaServerWords()
{
    const halvane_test::PortRange ports = halvane_test::freshPortRange();
    return " --quenta-server --print-port-number --quenta-port-range " + std::to_string(ports.first) + ":" +
           std::to_string(ports.last);
}

// The launcher on `words`, in the background, its output in a file of the folder; its
// process known by its pid, which a shell put right before the launcher, after any wrapper
// (which may fork, as `timeout` does, or take another user's rights, as `setpriv` does),
// writes on the run's descriptor 3, a pipe of the object's, before it execs the launcher
// without it. A run still going as the object goes (a case that ended early) is killed,
// with every process of it, and reaped: no case waits for a run it no longer looks at.
class BackgroundLauncher
{
public:
    BackgroundLauncher(const Scratch& folder, const std::string& words, const std::string& environment = "",
                       LauncherBuild build = LauncherBuild::Instrumented, const std::string& wrapper = "")
        : output_(folder.path() + "/launcher.out")
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        pidReader_ = ends[0];
        ::fcntl(pidReader_, F_SETFL, O_NONBLOCK);
        // The shell becomes `env`, then `timeout`, which leads the process group it was
        // started in: that of the run.
        const std::string pidWriter = " sh -c 'echo $$ >&3; exec \"$@\" 3>&-' sh";
        const std::string command = "cd " + folder.path() + " && exec " +
                                    platformLauncherCommand(build, environment, wrapper + pidWriter) + " " + words +
                                    " > " + output_ + " 2>&1";
        shell_ = spawnShell(command, STDERR_FILENO, {{ends[1], 3}}, true);
        ::close(ends[1]);
    }
    ~BackgroundLauncher()
    {
        if (!ended())
            kill();
        if (pidReader_ >= 0)
            ::close(pidReader_);
    }
    BackgroundLauncher(const BackgroundLauncher&) = delete;
    BackgroundLauncher& operator=(const BackgroundLauncher&) = delete;

    // The first match of `pattern`, which matches within a line, in the output, waiting for
    // it; empty when the run ended first. Each look goes over the lines the last one had not
    // seen whole: a verbose run's output, searched whole ten times a second, cost the
    // sanitizer build seconds.
    std::smatch waitFor(const std::regex& pattern)
    {
        for (std::size_t from = 0;;) {
            std::smatch match;
            const bool over = ended();
            text_ = output();
            const auto flags = from == 0 ? std::regex_constants::match_default : std::regex_constants::match_prev_avail;
            if (std::regex_search(text_.cbegin() + long(from), text_.cend(), match, pattern, flags))
                return match;
            if (over)
                return {};
            const std::size_t lineEnd = text_.rfind('\n');
            from = lineEnd == std::string::npos ? 0 : lineEnd + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Whether the output comes to hold `text`, waiting for it; false when the run ended first.
    bool waitForText(const std::string& text)
    {
        for (;;) {
            const bool over = ended();
            if (output().find(text) != std::string::npos)
                return true;
            if (over)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The port of "<server> server started listening to port N"; 0 when the run ended first.
    int port(const std::string& server = "VESK")
    {
        const std::smatch match = waitFor(std::regex(server + " server started listening to port ([0-9]+)\n"));
        return match.empty() ? 0 : std::stoi(match[1].str());
    }
    // The run's exit status, once it ended, as a shell gives it: 128 and the signal for one a
    // signal ended.
    int exitCode()
    {
        if (shell_ > 0 && !reaped_)
            reap(0);
        return exitCode_;
    }
    bool running() { return !ended(); }
    // The launcher's process, once it runs the launcher; 0 when the run ended first.
    int pid()
    {
        return processRunning([this] { return written(); }, "halvane", [this] { return ended(); });
    }
    std::string output() const { return contentsOf(output_); }

private:
    // Whether the shell ended, reaping it if it did.
    bool ended() { return shell_ <= 0 || reaped_ || reap(WNOHANG); }
    bool reap(int options)
    {
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(shell_, &status, options)) < 0 && errno == EINTR) {
        }
        if (done != shell_)
            return false;
        reaped_ = true;
        // `timeout` ends by the signal that ended the launcher.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    // The run's process group (timeout, a wrapper, the launcher and what it started there)
    // and the launcher, wherever it is, killed; the shell reaped.
    void kill()
    {
        if (shell_ <= 0)
            return;
        ::kill(-shell_, SIGKILL);
        if (const int launcher = written())
            ::kill(launcher, SIGKILL);
        reap(0);
    }

    // The pid the launcher's shell wrote; 0 while it wrote none.
    int written()
    {
        char text[32];
        for (ssize_t got; pid_ == 0 && pidReader_ >= 0 && (got = ::read(pidReader_, text, sizeof text - 1)) > 0;) {
            pidText_.append(text, size_t(got));
            if (pidText_.back() == '\n')
                pid_ = std::atoi(pidText_.c_str());
        }
        return pid_;
    }

    int pidReader_ = -1;
    std::string pidText_;
    int pid_ = 0;
    std::string output_;
    std::string text_;  // what the last match points into
    pid_t shell_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
};

// The local addresses ("127.0.0.1:7100") process `pid` listens on with TCP.
inline std::set<std::string> addressesListenedOnBy(int pid)
{
    std::set<std::string> addresses;
    std::istringstream lines(runHostCommand("ss -ltnpH").output);
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    for (std::string line; std::getline(lines, line);) {
        if (line.find(owner) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string state, received, sent, local;
        fields >> state >> received >> sent >> local;
        addresses.insert(local);
    }
    return addresses;
}

// The TCP ports process `pid` listens on.
inline std::set<std::string> portsListenedOnBy(int pid)
{
    std::set<std::string> ports;
    for (const std::string& local : addressesListenedOnBy(pid))
        ports.insert(local.substr(local.rfind(':') + 1));
    return ports;
}
