// The descriptors a program gives the platform: those the host states before it loads the
// model library, else the library's standard descriptors as it was loaded; kept by every
// library loaded after it with a copy of the code of its own (as the trace plug-in is),
// and each given only while its number stands for the same open file description.

#include "Framework/Base/Streams/CallerDescriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/kcmp.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "support/ExitInTime.h"
#include "support/TestPaths.h"

namespace {

// A file of the case's own under the test's temporary folder.
std::string scratchFile(const std::string& name)
{
    std::string path = ::testing::TempDir() + "caller-descriptors-" + name + "-XXXXXX";
    const int descriptor = ::mkstemp(&path[0]);
    EXPECT_GE(descriptor, 0) << path;
    ::close(descriptor);
    return path;
}

int openFile(const std::string& path, int flags)
{
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << path;
    return descriptor;
}

// Puts what `replacement` stands for at `number`, and lets go of `replacement`.
void moveTo(int replacement, int number)
{
    EXPECT_EQ(::dup2(replacement, number), number);
    ::close(replacement);
}

// A fresh copy of a library with the base code, loaded after what the case did so far.
FixtureDuplicateCallerDescriptorFn laterLibrary()
{
    static const FixtureLibrary library = FixtureLibrary::freshCopy(halvane_test::buildPath("SINGLETON_FIXTURE_A"));
    return library.entry<FixtureDuplicateCallerDescriptorFn>("fixtureDuplicateCallerDescriptor");
}

// Whether the library given by `duplicate` gives the descriptor `number`.
bool given(FixtureDuplicateCallerDescriptorFn duplicate, int number)
{
    errno = 0;
    const int copy = duplicate(number);
    if (copy < 0) {
        EXPECT_EQ(errno, EBADF) << number;
        return false;
    }
    ::close(copy);
    return true;
}

long compareOpenFiles(int type, unsigned long first, unsigned long second)
{
    return ::syscall(SYS_kcmp, ::getpid(), ::getpid(), type, first, second);
}

// Whether this system compares open file descriptions, also one an epoll set refers to.
bool kcmpCompares()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const int watcher = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event none{};
    kcmp_epoll_slot slot{uint32_t(watcher), uint32_t(ends[1]), 0};
    const bool compares = watcher >= 0 && ::epoll_ctl(watcher, EPOLL_CTL_ADD, ends[1], &none) == 0 &&
                          compareOpenFiles(KCMP_FILE, unsigned(ends[0]), unsigned(ends[0])) == 0 &&
                          compareOpenFiles(KCMP_EPOLL_TFD, unsigned(ends[1]), reinterpret_cast<uintptr_t>(&slot)) == 0;
    for (const int descriptor : {ends[0], ends[1], watcher})
        ::close(descriptor);
    return compares;
}

// From here on kcmp fails in this process as on a system without it.
bool refuseKcmp()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kcmp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether a process can refuse itself kcmp; tried in a child, which the filter dies with.
bool kcmpCanBeRefused()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(refuseKcmp() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The host opened a file for writing before the first library was loaded: not given, for
// the host stated nothing; the standard descriptors are, until another file stands at one.
TEST(CallerDescriptors, AHostThatStatesNoneGivesOnlyTheStandardDescriptors)
{
    IN_A_FRESH_PROCESS({
        const std::string path = scratchFile("log");
        const int log = openFile(path, O_WRONLY);
        const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        const FixtureDuplicateCallerDescriptorFn duplicate = laterLibrary();
        ASSERT_NE(duplicate, nullptr);
        EXPECT_FALSE(given(duplicate, log));
        EXPECT_TRUE(given(duplicate, STDOUT_FILENO));
        EXPECT_TRUE(given(duplicate, STDERR_FILENO));
        moveTo(openFile(path, O_WRONLY), STDOUT_FILENO);
        EXPECT_FALSE(given(duplicate, STDOUT_FILENO));
        moveTo(saved, STDOUT_FILENO);
        ::close(log);
        ::unlink(path.c_str());
    });
}

// Files a case's descriptors stand for: the one the host stated, another one.
struct Files
{
    std::string given = scratchFile("given");
    std::string other = scratchFile("other");
    ~Files()
    {
        ::unlink(given.c_str());
        ::unlink(other.c_str());
    }
};

// What a descriptor the host stated (a regular file, or a pipe's end) went through before
// a library looked at it.
struct Change
{
    const char* what;
    bool pipe;
    void (*apply)(int number, const Files& files);
    bool needsKcmp;  // only its open file description tells it from what the host stated
    bool given;
};

void unchanged(int, const Files&) {}

const Change Changes[] = {
    {"kept as stated", false, unchanged, false, true},
    {"another file put at its number", false,
     [](int number, const Files& files) { moveTo(openFile(files.other, O_WRONLY), number); }, false, false},
    {"closed", false, [](int number, const Files&) { ::close(number); }, false, false},
    {"its file opened anew for reading and writing at its number", false,
     [](int number, const Files& files) { moveTo(openFile(files.given, O_RDWR), number); }, false, false},
    {"a pipe's end kept as stated", true, unchanged, false, true},
    {"another pipe's end put at its number", true,
     [](int number, const Files&) {
         int ends[2];
         ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         ::close(ends[0]);
         moveTo(ends[1], number);
     },
     false, false},
    {"its pipe opened anew, as it was, at its number", true,
     [](int number, const Files&) { moveTo(openFile("/proc/self/fd/" + std::to_string(number), O_WRONLY), number); },
     true, false},
};

// Each change on a descriptor of its own, asked of a library loaded afterwards; then
// standard output, a regular file, opened anew as it was. An open file description is
// told from the same file opened anew only where it is kept for the comparison: at a
// standard number, or where an epoll set can watch it (a pipe); a regular file above the
// standard numbers is told by its file and flags alone.
void checkChanges(bool kcmp)
{
    const Files files;
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    moveTo(openFile(files.given, O_WRONLY), STDOUT_FILENO);
    std::vector<int> numbers;
    std::vector<int> readers;
    for (const Change& change : Changes) {
        int ends[2] = {-1, -1};
        if (change.pipe) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        }
        readers.push_back(ends[0]);
        numbers.push_back(change.pipe ? ends[1] : openFile(files.given, O_WRONLY));
    }
    const int readOnly = openFile(files.given, O_RDONLY);
    std::vector<int> stated = numbers;
    stated.push_back(readOnly);
    stated.push_back(STDOUT_FILENO);
    ASSERT_TRUE(fab::stateCallerDescriptors(stated));
    const int later = openFile(files.given, O_WRONLY);
    for (std::size_t index = 0; index < std::size(Changes); ++index)
        Changes[index].apply(numbers[index], files);

    const FixtureDuplicateCallerDescriptorFn duplicate = laterLibrary();
    ASSERT_NE(duplicate, nullptr);
    for (std::size_t index = 0; index < std::size(Changes); ++index)
        if (kcmp || !Changes[index].needsKcmp) {
            EXPECT_EQ(given(duplicate, numbers[index]), Changes[index].given) << Changes[index].what;
        }
    EXPECT_FALSE(given(duplicate, readOnly)) << "open only for reading";
    EXPECT_FALSE(given(duplicate, later)) << "opened after the statement";
    EXPECT_TRUE(given(duplicate, STDOUT_FILENO)) << "standard output";
    moveTo(openFile(files.given, O_WRONLY), STDOUT_FILENO);
    if (kcmp) {
        EXPECT_FALSE(given(duplicate, STDOUT_FILENO)) << "standard output's file opened anew";
    }
    moveTo(saved, STDOUT_FILENO);
}

TEST(CallerDescriptors, AStatedDescriptorIsGivenOnlyWhileItIsTheSameOpenFileDescription)
{
    if (!kcmpCompares())
        GTEST_SKIP() << "this system's kcmp does not compare open files (missing, or refused to this process)";
    IN_A_FRESH_PROCESS({ checkChanges(true); });
}

// Without kcmp the file and the flags it was opened with tell every change but the same
// file opened anew as it was.
TEST(CallerDescriptors, WithoutKcmpTheFileAndItsFlagsDecide)
{
    if (!kcmpCanBeRefused())
        GTEST_SKIP() << "a process cannot refuse itself kcmp here (no seccomp filters)";
    IN_A_FRESH_PROCESS({
        ASSERT_TRUE(refuseKcmp());
        checkChanges(false);
    });
}

// The record keeps nothing open that a reader waits on: when the host closes the pipes it
// gave, at standard output and above, their readers see the end.
TEST(CallerDescriptors, APipeTheHostClosesReachesItsEnd)
{
    IN_A_FRESH_PROCESS({
        const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        int standard[2];
        int other[2];
        ASSERT_EQ(::pipe2(standard, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(other, O_CLOEXEC), 0);
        moveTo(standard[1], STDOUT_FILENO);
        ASSERT_TRUE(fab::stateCallerDescriptors({STDOUT_FILENO, other[1]}));
        const FixtureDuplicateCallerDescriptorFn duplicate = laterLibrary();
        ASSERT_NE(duplicate, nullptr);
        EXPECT_TRUE(given(duplicate, STDOUT_FILENO));
        EXPECT_TRUE(given(duplicate, other[1]));
        moveTo(saved, STDOUT_FILENO);
        ::close(other[1]);
        for (const int reader : {standard[0], other[0]}) {
            pollfd end{reader, POLLIN, 0};
            EXPECT_EQ(::poll(&end, 1, 10 * 1000), 1) << "the pipe is still held open";
            EXPECT_TRUE(end.revents & POLLHUP);
            ::close(reader);
        }
    });
}

// However many descriptors the host gives, each is given; none is dropped past a count.
TEST(CallerDescriptors, ManyStatedDescriptorsAreAllGiven)
{
    constexpr rlim_t Count = 600;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < Count + 64)
        GTEST_SKIP() << "this process may open only " << limit.rlim_max << " descriptors";
    IN_A_FRESH_PROCESS({
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, Count + 64);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        const std::string path = scratchFile("many");
        std::vector<int> numbers;
        for (rlim_t index = 0; index < Count; ++index)
            numbers.push_back(openFile(path, O_WRONLY));
        ASSERT_TRUE(fab::stateCallerDescriptors(numbers));
        const FixtureDuplicateCallerDescriptorFn duplicate = laterLibrary();
        ASSERT_NE(duplicate, nullptr);
        std::size_t refused = 0;
        for (const int number : numbers)
            refused += given(duplicate, number) ? 0 : 1;
        EXPECT_EQ(refused, 0u);
        for (const int number : numbers)
            ::close(number);
        ::unlink(path.c_str());
    });
}

// The first record stays the process's: a statement after a library made its own, or
// after another statement, changes nothing.
TEST(CallerDescriptors, AStatementAfterTheRecordIsMadeChangesNothing)
{
    IN_A_FRESH_PROCESS({
        const std::string path = scratchFile("late");
        const int first = openFile(path, O_WRONLY);
        ASSERT_TRUE(fab::stateCallerDescriptors({first}));
        const int late = openFile(path, O_WRONLY);
        EXPECT_FALSE(fab::stateCallerDescriptors({first, late, STDOUT_FILENO}));
        const FixtureDuplicateCallerDescriptorFn duplicate = laterLibrary();
        ASSERT_NE(duplicate, nullptr);
        EXPECT_TRUE(given(duplicate, first));
        EXPECT_FALSE(given(duplicate, late));
        EXPECT_FALSE(given(duplicate, STDOUT_FILENO));
        ::close(first);
        ::close(late);
        ::unlink(path.c_str());
    });
    IN_A_FRESH_PROCESS({
        fab::publishCallerDescriptors();
        EXPECT_FALSE(fab::stateCallerDescriptors({STDOUT_FILENO}));
    });
}

}  // namespace
