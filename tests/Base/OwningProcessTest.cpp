// An exit handler registered with atExitOfThisProcess runs at the exit of the process that
// registered it, once for each registration: a child a fork makes runs none of its
// parent's, and one that registers it anew runs its own only.

#include "Framework/Base/Threads/OwningProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "support/ExitInTime.h"

namespace owning_process_test {

int toldOn = -1;

// Tells the pipe which process ran it.
void tellExit()
{
    const pid_t self = ::getpid();
    static_cast<void>(::write(toldOn, &self, sizeof self));
}

pid_t endedChild(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? child : -1;
}

TEST(OwningProcess, AnExitHandlerRunsOnlyInTheProcessThatRegisteredIt)
{
    IN_A_FRESH_PROCESS({
        int told[2];
        ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
        toldOn = told[1];
        // The registering process is a child of the case's, so that its exit is seen too;
        // it tells the case its children's pids, the one that registers anew last.
        int pids[2];
        ASSERT_EQ(::pipe2(pids, O_CLOEXEC), 0);
        const pid_t parent = ::fork();
        if (parent == 0) {
            ::alarm(30);
            fab::atExitOfThisProcess<tellExit>();
            for (const bool registers : {false, true}) {
                const pid_t child = ::fork();
                if (child == 0) {
                    if (registers)
                        fab::atExitOfThisProcess<tellExit>();
                    std::exit(0);
                }
                const pid_t ended = endedChild(child);
                if (::write(pids[1], &ended, sizeof ended) != ssize_t(sizeof ended))
                    ::_exit(2);
            }
            std::exit(0);
        }
        ::close(told[1]);
        ::close(pids[1]);
        ASSERT_GT(parent, 0);
        ASSERT_EQ(endedChild(parent), parent);
        pid_t silent = -1;
        pid_t registering = -1;
        ASSERT_EQ(::read(pids[0], &silent, sizeof silent), ssize_t(sizeof silent));
        ASSERT_EQ(::read(pids[0], &registering, sizeof registering), ssize_t(sizeof registering));
        ASSERT_GT(silent, 0);
        ASSERT_GT(registering, 0);
        std::map<pid_t, int> runs;
        for (pid_t ran = 0; ::read(told[0], &ran, sizeof ran) == ssize_t(sizeof ran);)
            ++runs[ran];
        EXPECT_EQ(runs, (std::map<pid_t, int>{{parent, 1}, {registering, 1}}));
    });
}

}  // namespace owning_process_test
