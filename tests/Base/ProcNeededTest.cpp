// A process singleton tells its own entries from those of processes that ended by the
// start time /proc gives: where there is no /proc (a sandbox without one), the process says
// that it needs it and ends, rather than naming the call that failed.

#include "Framework/Base/Process/ProcessSingletonHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace proc_needed_test {

TEST(ProcNeeded, AProcessWithoutProcSaysItNeedsIt)
{
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An empty file system over /proc, in a mount namespace of the child's own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        ::dup2(said[1], STDERR_FILENO);
        ProcessSingleton::Host::getProcessStartTime();
        ::_exit(0);
    }
    ::close(said[1]);
    std::string text;
    char part[512];
    for (ssize_t got; (got = ::read(said[0], part, sizeof part)) > 0;)
        text.append(part, size_t(got));
    ::close(said[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace can be made here to take /proc away";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "Error: this program needs the process file system mounted at /proc: /proc/self/stat cannot be "
                    "read (No such file or directory)\n");
}

}  // namespace proc_needed_test
