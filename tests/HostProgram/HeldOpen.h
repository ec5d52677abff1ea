#pragma once

// A process held at the very open of a file: fanotify's permission events make an open of
// an entry of a folder wait until the test answers it, so the test acts on the opener (stops
// or kills it, or takes it over to follow it to a later call) before it runs one more
// instruction past that open, however loaded the machine. Needs CAP_SYS_ADMIN.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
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

#include "support/KilledAtStep.h"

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

// The state letter of process `pid` ('T': stopped); 'X' when gone. A process reaped while
// it is read fails the read (which the stream throws for), not the case.
inline char processState(int pid)
{
    try {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t name = stat.rfind(')');
        return name == std::string::npos || name + 2 >= stat.size() ? 'X' : stat[name + 2];
    } catch (const std::ios_base::failure&) {
        return 'X';
    }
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

// The process one of whose threads opens an entry of `folder` that `sign` accepts, killed
// (SIGKILL) as that thread is about to rename a file to `name`, a rename it thus never
// makes: the thread is taken over (ptrace) while its open waits, and followed call by call
// from there. Made before the process starts; needs, beside HeldOpen's, the right to trace
// that process.
class KilledAtRename
{
public:
    KilledAtRename(const std::string& folder, std::function<bool(const std::string&)> sign, std::string name)
        : name_(std::move(name)), held_(folder, std::move(sign), [this](int tid) { handOver(tid); })
    {
    }
    ~KilledAtRename() { release(); }
    KilledAtRename(const KilledAtRename&) = delete;
    KilledAtRename& operator=(const KilledAtRename&) = delete;

    bool available() const { return held_.available(); }
    // Waits for that open and follows its thread from there, on this thread alone (the
    // tracer): Killed at that rename; Ended when no such open came, or the thread ended
    // first; Untraceable when it could not be taken over.
    halvane_test::ChildRun followed()
    {
        int tid = 0;
        bool seized = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::minutes(4), [this] { return tid_ != 0; });
            tid = tid_;
            // The stop asked for here comes as the open returns, before the thread's next call.
            seized = tid != 0 && ::ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0 &&
                     ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0;
        }
        release();
        if (tid == 0)
            return halvane_test::ChildRun::Ended;
        return seized ? followToRename(tid) : halvane_test::ChildRun::Untraceable;
    }

private:
    // On held_'s thread, the open waiting: lets it go on once followed() took the thread over.
    void handOver(int tid)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        tid_ = tid;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Runs the seized thread `tid` up to its next call's entry that renames to name_, and
    // kills its process there.
    halvane_test::ChildRun followToRename(int tid)
    {
        const int pid = HeldOpen::processOf(tid);
        for (int status = 0;;) {
            if (::waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status))
                return halvane_test::ChildRun::Ended;
            const int signal = WSTOPSIG(status);
            const bool call = signal == (SIGTRAP | 0x80);
            if (call && renamesTo(tid)) {
                ::kill(pid, SIGKILL);
                while (::waitpid(tid, &status, __WALL) == tid && WIFSTOPPED(status)) {
                }
                return halvane_test::ChildRun::Killed;
            }
            // A signal for the thread is delivered; the stops of its calls and the take-over's pass nothing.
            const bool takeOver = status >> 16 == PTRACE_EVENT_STOP;
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, call || takeOver ? 0 : signal);
        }
    }
    // Whether the thread `tid`, stopped at a call, is entering a rename to name_.
    bool renamesTo(int tid) const
    {
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY ||
            (info.entry.nr != SYS_renameat && info.entry.nr != SYS_renameat2))
            return false;
        std::string to(name_.size() + 1, '\0');
        iovec here{&to[0], to.size()}, there{reinterpret_cast<void*>(info.entry.args[3]), to.size()};
        return ::process_vm_readv(tid, &here, 1, &there, 1, 0) == ssize_t(to.size()) && to == name_ + '\0';
    }

    const std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int tid_ = 0;            // the opener, handed over
    bool released_ = false;  // its open may go on
    HeldOpen held_;          // last, so that its thread, which may wait in handOver, ends first
};
