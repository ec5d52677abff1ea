#pragma once

// A piece of work run in a traced child process and killed (SIGKILL) right after a chosen
// one of its system calls that make, rename or remove a name: every state a crash can
// leave on the disk, one at a time.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>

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

// `work` in a child process, traced, and killed right after its `step`-th system call that
// changes a name; `stopped` runs just before the kill.
inline ChildRun killedAtStep(int step, const std::function<void()>& work, const std::function<void()>& stopped = {})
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
        return ChildRun::Untraceable;
    int changes = 0;
    uint64_t call = 0, arguments[6] = {};
    for (int passed = 0;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, passed);
        passed = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            return ChildRun::Ended;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            passed = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            call = info.entry.nr;
            std::copy(info.entry.args, info.entry.args + 6, arguments);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && changesAName(call, arguments) && ++changes == step) {
            if (stopped)
                stopped();
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ChildRun::Killed;
        }
    }
}

}  // namespace halvane_test
