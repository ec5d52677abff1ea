#pragma once

// A pty a test holds, both ends close-on-exec: a run gets the slave through dup2 only; and
// an interactive shell on a pty of its own, as in a terminal window.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/Descriptor.h"

extern char** environ;

namespace halvane_test {

struct Terminal
{
    Terminal()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0) << std::strerror(errno);
        for (int fd : ends)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        master.reset(ends[0]);
        slave.reset(ends[1]);
    }
    Descriptor master;
    Descriptor slave;
};

// What the terminal whose master is `fd` holds for its reader now, all of it read.
inline std::string shownNow(int fd)
{
    std::string shown;
    char part[4096];
    for (pollfd readable{fd, POLLIN, 0}; ::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0;) {
        const ssize_t size = ::read(fd, part, sizeof part);
        if (size <= 0)
            break;
        shown.append(part, size_t(size));
    }
    return shown;
}

// bash, interactive, in `folder`: the leader of a session whose controlling terminal is a
// pty's slave, on its standard input, output and error, job control on and no history
// kept. The test types on the master and reads what the terminal shows there; hangUp()
// closes the master, as a terminal window shut or an ssh session lost does.
class InteractiveShell
{
public:
    explicit InteractiveShell(const std::string& folder)
    {
        std::vector<std::string> variables = {"PS1=$ ", "PS2=> "};
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "PS1=", 4) != 0 && std::strncmp(*variable, "PS2=", 4) != 0)
                variables.push_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const char* const argv[] = {"bash", "--norc", "--noprofile", "+o", "history", "-i", nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(terminal_.master.get());
            const int slave = terminal_.slave.get();
            if (::setsid() >= 0 && ::ioctl(slave, TIOCSCTTY, 0) == 0 && ::dup2(slave, 0) == 0 &&
                ::dup2(slave, 1) == 1 && ::dup2(slave, 2) == 2 && ::chdir(folder.c_str()) == 0)
                ::execve("/bin/bash", const_cast<char* const*>(argv), envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << std::strerror(errno);
        terminal_.slave.reset();
    }
    ~InteractiveShell()
    {
        hangUp();
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    InteractiveShell(const InteractiveShell&) = delete;
    InteractiveShell& operator=(const InteractiveShell&) = delete;

    int master() const { return terminal_.master.get(); }
    // `line` typed, then Enter; whether the terminal took it all.
    bool type(const std::string& line) const { return keys(line + "\n"); }
    // `text` typed as it is: "\x03" is Ctrl+C, "\x1a" Ctrl+Z.
    bool keys(const std::string& text) const
    {
        return ::write(master(), text.data(), text.size()) == ssize_t(text.size());
    }
    void hangUp() { terminal_.master.reset(); }

private:
    Terminal terminal_;
    pid_t pid_ = -1;
};

}  // namespace halvane_test
