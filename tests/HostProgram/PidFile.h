#pragma once

// A process a case starts, known by its pid: a shell in front of the program writes its own
// pid where the case reads it (a file of the case's, or a pipe) and then execs the program,
// which keeps that pid. The case waits for that pid and for its process to run the program,
// never looking through the machine's processes for one of its own.

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "HostRun.h"

// Long enough for a sanitized launcher on two busy cores to start; a guard against a hang,
// not a measure of how fast it starts.
constexpr std::chrono::minutes PidBound{4};

// Waits until `written` gives a pid (0 while it gives none) whose process runs the program
// that /proc names `command` (its first 15 characters): a shell that execs it is still
// the shell before. The pid; 0 when `ended` says the run ended first, or that process
// ended, or neither came within `bound`.
inline int processRunning(const std::function<int()>& written, const std::string& command,
                          const std::function<bool()>& ended, std::chrono::steady_clock::duration bound = PidBound)
{
    const std::string shown = command.substr(0, 15) + "\n";
    for (const auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;
         ::poll(nullptr, 0, 5)) {
        const bool over = ended();
        if (const int pid = written()) {
            const std::string comm = contentsOf("/proc/" + std::to_string(pid) + "/comm");
            if (comm == shown)
                return pid;
            if (comm.empty())
                return 0;
        }
        if (over)
            return 0;
    }
    return 0;
}

// A file of its own under /tmp, for a command a case starts through the shell, that a
// shell put before the command writes its pid into.
class PidFile
{
public:
    PidFile()
    {
        char name[] = "/tmp/halvane-pid-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
            path_ = name;
        }
    }
    ~PidFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // Words for the shell put right before a command (a program and its words): a shell
    // that writes its pid here, then execs the command, whose process that pid names.
    std::string wrapper() const { return "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + path_; }
    const std::string& path() const { return path_; }

    // The pid written here; 0 while none is.
    int written() const
    {
        const std::string text = contentsOf(path_);
        return !text.empty() && text.back() == '\n' ? std::atoi(text.c_str()) : 0;
    }

    // The pid written here once its process runs `command` (processRunning).
    int of(const std::string& command, const std::function<bool()>& ended,
           std::chrono::steady_clock::duration bound = PidBound) const
    {
        return processRunning([this] { return written(); }, command, ended, bound);
    }
    // The pid of a launcher (the platform's, of either build) started through wrapper().
    int launcher(const std::function<bool()>& ended) const { return of("halvane", ended); }
    // That of a launcher whose command runs as `run` (runHostCommand on another thread).
    int launcher(const std::future<HostRun>& run) const
    {
        return launcher([&run] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

private:
    std::string path_;
};
