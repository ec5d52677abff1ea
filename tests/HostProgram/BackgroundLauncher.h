#pragma once

// The platform's launcher run in the background on the demo's arguments, its output
// watched while it runs, and what its process listens on.

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "DemoRun.h"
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

// The switches that start the debug server and print its port, with ports to scan that the
// kernel picked: a server on the default range's first free port is one that another run's
// client, whose own server just left that port, may still reach for.
inline std::string quentaServerWords()
{
    const halvane_test::PortRange ports = halvane_test::freshPortRange();
    return " --quenta-server --print-port-number --quenta-port-range " + std::to_string(ports.first) + ":" +
           std::to_string(ports.last);
}

// The launcher on `words`, in the background, its output in a file of the folder.
class BackgroundLauncher
{
public:
    BackgroundLauncher(const Scratch& folder, const std::string& words, const std::string& environment = "",
                       LauncherBuild build = LauncherBuild::Instrumented, const std::string& wrapper = "")
        : output_(folder.path() + "/launcher.out")
    {
        const std::string command = "cd " + folder.path() + " && " +
                                    platformLauncherCommand(build, environment, wrapper) + " " + words + " > " +
                                    output_ + " 2>&1";
        run_ = std::async(std::launch::async, [command] { return runHostCommand(command); });
    }

    // The first match of `pattern`, which matches within a line, in the output, waiting for
    // it; empty when the run ended first. Each look goes over the lines the last one had not
    // seen whole: a verbose run's output, searched whole ten times a second, cost the
    // sanitizer build seconds.
    std::smatch waitFor(const std::regex& pattern)
    {
        for (std::size_t from = 0;;) {
            std::smatch match;
            text_ = output();
            const auto flags = from == 0 ? std::regex_constants::match_default : std::regex_constants::match_prev_avail;
            if (std::regex_search(text_.cbegin() + long(from), text_.cend(), match, pattern, flags))
                return match;
            const std::size_t lineEnd = text_.rfind('\n');
            from = lineEnd == std::string::npos ? 0 : lineEnd + 1;
            if (run_.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                return {};
        }
    }
    // Whether the output comes to hold `text`, waiting for it; false when the run ended first.
    bool waitForText(const std::string& text)
    {
        for (;;) {
            if (output().find(text) != std::string::npos)
                return true;
            if (run_.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                return output().find(text) != std::string::npos;
        }
    }
    // The port of "<server> server started listening to port N"; 0 when the run ended first.
    int port(const std::string& server = "VESK")
    {
        const std::smatch match = waitFor(std::regex(server + " server started listening to port ([0-9]+)\n"));
        return match.empty() ? 0 : std::stoi(match[1].str());
    }
    int exitCode() { return run_.get().exitCode; }
    bool running() const { return run_.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }
    std::string output() const { return contentsOf(output_); }

private:
    std::string output_;
    std::string text_;  // what the last match points into
    std::future<HostRun> run_;
};

// The process working in `folder` that `accepts` takes, given its folder in /proc; 0 when
// there is none.
template <class Accepts>
inline int processWorkingIn(const Scratch& folder, Accepts accepts)
{
    std::error_code error;
    const std::filesystem::path where = std::filesystem::canonical(folder.path(), error);
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename();
        std::error_code gone;
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            std::filesystem::read_symlink(entry->path() / "cwd", gone) == where && accepts(entry->path()))
            return std::stoi(name);
    }
    return 0;
}

// The process of the launcher working in `folder`; 0 when there is none.
inline int launcherIn(const Scratch& folder)
{
    return processWorkingIn(folder, [](const std::filesystem::path& process) {
        return contentsOf(process / "comm") == "halvane\n";
    });
}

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
