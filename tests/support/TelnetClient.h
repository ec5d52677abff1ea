#pragma once

// The real telnet client, run in a pseudo-terminal against a port on the host's loopback:
// what it shows is read from the terminal, what is typed is written to it.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace halvane_test {

class TelnetClient
{
public:
    TelnetClient() = default;
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;
    ~TelnetClient() { stop(); }

    void start(uint16_t port)
    {
        const std::string portText = std::to_string(port);
        child = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            ::execl("/usr/bin/telnet", "telnet", "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
    }
    // Ends the client; what it showed is kept.
    void stop()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        child = -1;
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    bool started() const { return child > 0; }
    // True once a started client has ended on its own (it is then no longer started).
    bool exited() { return child > 0 && ::waitpid(child, nullptr, WNOHANG) == child && (child = -1, true); }

    // What the client has shown so far, after waiting up to `wait` for more.
    const std::string& screen(std::chrono::milliseconds wait = std::chrono::milliseconds(0))
    {
        pollfd p{master, POLLIN, 0};
        int timeout = int(wait.count());
        while (master >= 0 && ::poll(&p, 1, timeout) > 0) {
            char chunk[1024];
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;
            shown.append(chunk, size_t(got));
            timeout = 0;
        }
        return shown;
    }
    void clearScreen() { shown.clear(); }
    void type(const std::string& keys) { ASSERT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size())); }

private:
    pid_t child = -1;
    int master = -1;
    std::string shown;
};

}  // namespace halvane_test
