#pragma once

// How a test's fork child ended.

#include <sys/types.h>
#include <sys/wait.h>

namespace fork_children {

// Its exit status, 128 plus the signal that ended it, or -1 where it cannot be waited for.
inline int endOf(pid_t child)
{
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace fork_children
