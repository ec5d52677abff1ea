// A process singleton tells its own entries from those of processes that ended by the
// start time /proc gives: where there is no /proc (a sandbox without one), the process says
// that it needs it and ends, rather than naming the call that failed; where the file cannot
// be opened for want of a descriptor, it says which limit it reached.

#include "Framework/Base/Process/ProcessSingletonHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace proc_needed_test {

// The exit status of a child whose case cannot be set up here.
constexpr int Unavailable = 77;

// An empty file system over /proc, in a mount namespace of the child's own.
bool withoutProc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// A descriptor limit that the standard descriptors already fill.
bool withoutDescriptors()
{
    const struct rlimit limit = {3, 3};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(ProcNeeded, AStartTimeThatCannotBeReadSaysWhyAndEndsTheProcess)
{
    const struct
    {
        const char* name;
        bool (*setUp)();
        const char* said;
    } cases[] = {
        {"no /proc", withoutProc,
         "Error: this program needs the process file system mounted at /proc: /proc/self/stat cannot be read (No "
         "such file or directory)\n"},
        {"no descriptor to spare", withoutDescriptors,
         "Error: this program cannot read /proc/self/stat: this process has all the 3 descriptors its limit allows "
         "open (ulimit -n), and a higher limit lets it run\n"},
    };
    std::string unavailable;
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        int said[2];
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(said[1], STDERR_FILENO);
            if (!scenario.setUp())
                ::_exit(Unavailable);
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
        if (WEXITSTATUS(status) == Unavailable) {
            unavailable += std::string(" ") + scenario.name + ";";
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(text, scenario.said);
    }
    if (!unavailable.empty())
        GTEST_SKIP() << "cases that cannot be set up here (no mount namespace):" << unavailable;
}

}  // namespace proc_needed_test
