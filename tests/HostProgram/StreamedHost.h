#pragma once

// The host program as a process whose output is read while it runs, so that a test can
// connect a real telnet client to the port a terminal says it listens on.

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "HostRun.h"
#include "support/TelnetClient.h"

// Starts the telnet client until it reports the connection or `patience` runs out.
inline bool connectTelnet(halvane_test::TelnetClient& client, uint16_t port, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        client.clearScreen();
        client.start(port);
        for (int wait = 0; wait < 50 && client.screen().find("Connected to") == std::string::npos; ++wait)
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
        FILE* pipe = popen(("(" + shell + ") 2>&1").c_str(), "r");
        char line[4096];
        while (pipe && std::fgets(line, sizeof line, pipe)) {
            std::lock_guard<std::mutex> guard(lock);
            run.output += line;
        }
        const int status = pipe ? pclose(pipe) : -1;
        std::lock_guard<std::mutex> guard(lock);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended = true;
    }

    std::mutex lock;
    HostRun run;
    bool ended = false;
    std::thread reader;
};
