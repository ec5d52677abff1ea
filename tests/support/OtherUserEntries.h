#pragma once

// Entries another user puts in a folder: a child process that takes that user's ids and
// its groups, then makes them.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace halvane_test {

// As the user `user` (its group the same) with the other group `group`: a FIFO at `fifo`
// and a hard link at `link` to the file `target`. Which were made: 1 for the FIFO, 2 for
// the link, or 4 when the user could not be taken.
inline int putAsOtherUser(uid_t user, gid_t group, const std::string& fifo, const std::string& link,
                          const std::string& target)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {group};
        const bool taken = ::setgroups(1, groups) == 0 && ::setresgid(user, user, user) == 0 &&
                           ::setresuid(user, user, user) == 0;
        const bool fifoMade = taken && ::mkfifo(fifo.c_str(), 0666) == 0;
        const bool linked = taken && ::link(target.c_str(), link.c_str()) == 0;
        ::_exit(taken ? (fifoMade ? 1 : 0) | (linked ? 2 : 0) : 4);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

}  // namespace halvane_test
