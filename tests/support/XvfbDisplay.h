#pragma once

// An X server of the test's own: Xvfb on a display number it picks itself (it reports
// the number once it accepts connections), stopped with the object. Clients reach it
// through name() as their DISPLAY. A test that needs it skips when it does not start:
//
//   halvane_test::XvfbDisplay x;
//   if (!x.running())
//       GTEST_SKIP() << x.failure();

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace halvane_test {

class XvfbDisplay
{
public:
    explicit XvfbDisplay(const std::string& screen = "1600x900x24") { start(screen); }
    ~XvfbDisplay() { stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool running() const { return pid_ > 0; }
    // Why it is not running.
    const std::string& failure() const { return failure_; }
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!reaped(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    static constexpr auto Patience = std::chrono::seconds(15);

    void start(const std::string& screen)
    {
        int report[2];
        if (::pipe(report) != 0) {
            failure_ = "Xvfb: no pipe for its display number";
            return;
        }
        // Nothing that allocates after the fork: the test process has threads.
        const std::string fd = std::to_string(report[1]);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Ends with the test, however the test ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = ::open("/dev/null", O_RDWR);
            ::dup2(quiet, STDIN_FILENO);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::close(report[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            failure_ = "Xvfb could not be started (fork failed)";
            return;
        }
        pid_ = pid;
        const std::string number = readNumber(report[0]);
        ::close(report[0]);
        if (number.empty() || !socketExists(number)) {
            stop();
            failure_ = "Xvfb did not start (is it installed? scripts/setup installs xvfb)";
            return;
        }
        name_ = ":" + number;
    }

    // The number Xvfb writes when it is ready; empty when it ends or takes too long.
    static std::string readNumber(int fd)
    {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[16];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0)
                return "";
            text.append(chunk, static_cast<size_t>(got));
        }
        text.resize(text.find('\n'));
        return text;
    }

    static bool socketExists(const std::string& number)
    {
        struct stat info;
        return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) == 0;
    }

    bool reaped(std::chrono::seconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string failure_;
};

}  // namespace halvane_test
