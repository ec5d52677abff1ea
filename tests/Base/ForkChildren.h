#pragma once

// How a test's fork child ended.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace fork_children {

// Its exit status, 128 plus the signal that ended it, or -1 where it cannot be waited for.
inline int endOf(pid_t child)
{
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What endWithin() gives for a child that did not end in time.
constexpr int Hung = -2;

// How `child` ended, or Hung where it had not ended within `bound`: it is then killed. A
// child whose every signal is blocked is ended all the same.
inline int endWithin(pid_t child, std::chrono::seconds bound)
{
    const int process = child > 0 ? int(::syscall(SYS_pidfd_open, child, 0)) : -1;
    if (process < 0)
        return endOf(child);
    const auto until = std::chrono::steady_clock::now() + bound;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{process, POLLIN, 0};
        const int result = ::poll(&ready, 1, left.count() > 0 ? int(left.count()) : 0);
        if (result < 0 && errno == EINTR)
            continue;
        ended = result == 1;
        break;
    }
    ::close(process);
    if (!ended)
        ::kill(child, SIGKILL);
    const int end = endOf(child);
    return ended ? end : Hung;
}

// Runs `body` in a child of its own, which ends with the body's result: how it ended, or Hung.
template <class Body>
int runBounded(std::chrono::seconds bound, Body body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    return endWithin(child, bound);
}

}  // namespace fork_children
