#pragma once

// The host program as a process whose output is read while it runs, so that a test can
// connect a real telnet client to the port a terminal says it listens on.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "HostRun.h"
#include "support/TelnetClient.h"

// Starts the telnet client until it reports the connection or `patience` runs out; a
// client that has not within five seconds (a start on two busy cores) is started anew.
inline bool connectTelnet(halvane_test::TelnetClient& client, uint16_t port, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        client.clearScreen();
        client.start(port);
        for (int wait = 0; wait < 500 && client.screen().find("Connected to") == std::string::npos; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (client.screen().find("Connected to") != std::string::npos)
            return true;
        client.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class StreamedHost
{
public:
    explicit StreamedHost(const std::string& shell) : reader([this, shell] { read(shell); }) {}
    ~StreamedHost()
    {
        if (reader.joinable())
            reader.join();
    }
    // The port the terminal `name` listens on, once it says so; 0 after `patience`.
    uint16_t terminalPort(const std::string& name, std::chrono::seconds patience)
    {
        const std::regex listening(name + ": Listening for serial connection on port ([0-9]+)\n");
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> guard(lock);
                std::smatch match;
                if (std::regex_search(run.output, match, listening))
                    return uint16_t(std::stoi(match[1].str()));
                if (ended)
                    return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    HostRun finish()
    {
        reader.join();
        return run;
    }

private:
    void read(const std::string& shell)
    {
        int ends[2] = {-1, -1};
        const pid_t pid = ::pipe2(ends, O_CLOEXEC) == 0 ? spawnShell(shell, ends[1]) : -1;
        if (ends[1] >= 0)
            ::close(ends[1]);
        char part[4096];
        while (pid > 0) {
            const ssize_t got = ::read(ends[0], part, sizeof part);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            std::lock_guard<std::mutex> guard(lock);
            run.output.append(part, size_t(got));
        }
        if (ends[0] >= 0)
            ::close(ends[0]);
        int status = 0;
        const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
        std::lock_guard<std::mutex> guard(lock);
        run.exitCode = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended = true;
    }

    std::mutex lock;
    HostRun run;
    bool ended = false;
    std::thread reader;
};
