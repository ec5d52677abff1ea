#pragma once

// A piece of work run in a traced child process, stopped right after each of its system
// calls that make, rename or remove a name: killed (SIGKILL) after a chosen one, every
// state a crash can leave on the disk, one at a time; or met there by another process.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace halvane_test {

// A system call that makes, renames or removes a name.
inline bool changesAName(uint64_t call, const uint64_t* arguments)
{
    switch (call) {
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_link:
    case SYS_linkat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_rmdir:
        return true;
    case SYS_open:
        return (arguments[1] & O_CREAT) != 0;
    case SYS_openat:
        return (arguments[2] & O_CREAT) != 0;
    default:
        return false;
    }
}

enum class ChildRun
{
    Killed,
    Ended,
    Untraceable
};

// `work` in a child process, traced: `changed` runs right after each of its system calls
// that change a name, the child stopped meanwhile, and kills it by returning true. The
// child's wait status once it ends (its exit, or the kill), or -1 when it cannot be traced.
inline int tracedNameChanges(const std::function<void()>& work, const std::function<bool()>& changed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(2);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return -1;
    uint64_t call = 0, arguments[6] = {};
    for (int passed = 0;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, passed);
        passed = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            return status;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            passed = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            call = info.entry.nr;
            std::copy(info.entry.args, info.entry.args + 6, arguments);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && changesAName(call, arguments) && changed()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return status;
        }
    }
}

// The shell command `command` run in a traced process tree, every process and thread it
// starts followed: `changed` runs right after each system call of any of them that changes
// a name, that thread stopped meanwhile. The wait status of the shell's process (or of what
// it executes) once every process has ended, or -1 when it cannot be traced.
inline int tracedTreeNameChanges(const std::string& command, const std::function<void()>& changed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(127);
        ::raise(SIGSTOP);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                         PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0)
        return -1;
    // The call each thread is in, by its id, with its arguments.
    std::map<pid_t, std::pair<uint64_t, std::array<uint64_t, 6>>> calls;
    int ended = -1;
    for (pid_t thread = child, passed = 0;;) {
        ::ptrace(PTRACE_SYSCALL, thread, nullptr, passed);
        passed = 0;
        thread = ::waitpid(-1, &status, __WALL);
        if (thread < 0)
            return ended;
        if (!WIFSTOPPED(status)) {
            if (thread == child)
                ended = status;
            calls.erase(thread);
            thread = -1;
            continue;
        }
        // A thread's first stop, and the stops of fork, clone and exec, pass no signal on.
        const int signal = WSTOPSIG(status);
        if (signal != (SIGTRAP | 0x80)) {
            passed = signal == SIGSTOP || signal == SIGTRAP ? 0 : signal;
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info);
        auto& call = calls[thread];
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            call.first = info.entry.nr;
            std::copy(info.entry.args, info.entry.args + 6, call.second.begin());
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && changesAName(call.first, call.second.data())) {
            changed();
        }
    }
}

// `work` in a child process, traced, and killed right after its `step`-th system call that
// changes a name; `stopped` runs just before the kill.
inline ChildRun killedAtStep(int step, const std::function<void()>& work, const std::function<void()>& stopped = {})
{
    int changes = 0;
    bool killed = false;
    const int status = tracedNameChanges(work, [&] {
        killed = ++changes == step;
        if (killed && stopped)
            stopped();
        return killed;
    });
    return status == -1 ? ChildRun::Untraceable : killed ? ChildRun::Killed : ChildRun::Ended;
}

}  // namespace halvane_test
