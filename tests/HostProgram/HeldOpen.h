#pragma once

// A process held at the very open of a file: fanotify's permission events make an open of
// an entry of a folder wait until the test answers it, so the test acts on the opener (stops
// or kills it) before it runs one more instruction past that open, however loaded the
// machine. Needs CAP_SYS_ADMIN.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The first open, by another process, of an entry of a folder (a file made or opened, a
// folder opened) whose name `wanted` accepts: `act` runs on the opening thread's id while
// the open waits, which then goes on. Every other open goes on at once. `wanted` and `act`
// run on a thread of this object's, which answers the opens and so must open nothing in
// the folder itself.
class HeldOpen
{
public:
    static constexpr const char* Unavailable =
        "holding a process at an open needs fanotify's permission events (CAP_SYS_ADMIN)";

    HeldOpen(const std::string& folder, std::function<bool(const std::string&)> wanted, std::function<void(int)> act)
        : wanted_(std::move(wanted)), act_(std::move(act)),
          fd_(::fanotify_init(FAN_CLOEXEC | FAN_CLASS_CONTENT | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC)),
          stop_(::eventfd(0, EFD_CLOEXEC))
    {
        if (fd_ < 0 || stop_ < 0 ||
            ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD,
                            folder.c_str()) != 0)
            return;
        available_ = true;
        answering_ = std::thread([this] { answer(); });
    }
    ~HeldOpen()
    {
        if (answering_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            answering_.join();
        }
        // Closing lets every open still waiting go on.
        for (const int fd : {fd_, stop_})
            if (fd >= 0)
                ::close(fd);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool available() const { return available_; }
    // Waits until `act` ran: the opening thread's id; 0 when no such open came.
    int opener()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        held_.wait_for(lock, std::chrono::minutes(4), [this] { return opener_ != 0; });
        return opener_;
    }

private:
    void answer()
    {
        for (;;) {
            pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0 || ready[1].revents)
                return;
            alignas(fanotify_event_metadata) char events[4096];
            const ssize_t got = ::read(fd_, events, sizeof events);
            if (got <= 0)
                return;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
            for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                if (processOf(event->pid) != ::getpid() && opener_ == 0 && wanted_(nameOf(event->fd))) {
                    act_(event->pid);
                    std::lock_guard<std::mutex> lock(mutex_);
                    opener_ = event->pid;
                    held_.notify_all();
                }
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)!::write(fd_, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }
public:
    // The process of the thread `tid`; 0 when it is gone.
    static int processOf(int tid)
    {
        std::ifstream status("/proc/" + std::to_string(tid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Tgid:", 0) == 0)
                return std::stoi(line.substr(5));
        return 0;
    }

private:
    // The name in its folder of the file open as `fd`.
    static std::string nameOf(int fd)
    {
        char path[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
        const std::string whole(path, length > 0 ? size_t(length) : 0);
        return whole.substr(whole.rfind('/') + 1);
    }

    std::function<bool(const std::string&)> wanted_;
    std::function<void(int)> act_;
    int fd_;
    int stop_;
    bool available_ = false;
    std::thread answering_;
    std::mutex mutex_;
    std::condition_variable held_;
    int opener_ = 0;  // written under mutex_ by the answering thread, which alone reads it bare
};

// The state letter of process `pid` ('T': stopped); 'X' when gone.
inline char processState(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? 'X' : stat[name + 2];
}

// Whether process `pid` is stopped, waiting for the stop that a SIGSTOP sent it asks for;
// false when it ended first, or was not stopped within a minute (a stop sent to a thread
// that never takes it).
inline bool stoppedAt(int pid)
{
    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < givenUp) {
        const char state = processState(pid);
        if (state == 'T')
            return true;
        if (state == 'Z' || state == 'X')
            return false;
        ::sched_yield();
    }
    return false;
}

// For HeldOpen's `act`: the process of `tid`, the thread held in its open, stopped. The
// stop is sent to that thread alone: it takes it as its open returns, before it runs on,
// and stops every thread of the process (one sent to the process may wake another thread
// first, while the held one runs on). The process; 0 when it ended.
inline int stopAtOpen(int tid)
{
    const int pid = HeldOpen::processOf(tid);
    return pid > 0 && ::syscall(SYS_tgkill, pid, tid, SIGSTOP) == 0 ? pid : 0;
}

// The launcher stopped (stopAtOpen) at its first open of an entry of `folder` whose name
// `sign` accepts: made before the launcher starts.
class StoppedAtOpen
{
public:
    StoppedAtOpen(const std::string& folder, std::function<bool(const std::string&)> sign)
        : held_(folder, std::move(sign), [this](int tid) { pid_ = stopAtOpen(tid); })
    {
    }
    bool available() const { return held_.available(); }
    // The launcher, stopped; 0 when it never made that open or ended first.
    int launcher() { return held_.opener() > 0 && pid_ > 0 && stoppedAt(pid_) ? pid_.load() : 0; }

private:
    std::atomic<int> pid_{0};
    HeldOpen held_;
};
