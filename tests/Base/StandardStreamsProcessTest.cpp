// The writer of standard output and error in its process, beside a host's own use of it:
// the descriptors it opens for itself leave 0, 1 and 2 to the host; its line-start thread
// runs code that stays loaded, and another copy of the writer code (a plug-in) unloaded
// takes nothing with it; a fork child that does not exec has a writer of its own. Each case
// runs in a child of a process of its own, its standard streams the case's.

#include "Framework/Base/Files/StandardStreams.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/ExitInTime.h"
#include "support/TestPaths.h"
#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "ThreadWaits.h"
#include "UnreadFifo.h"

namespace standard_streams_process_test {

// A child running `body`, its standard output and error `output` and `error`: it ends
// with 1 where a check in it failed, else 0.
template <class Body>
pid_t startChild(int output, int error, Body body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 1);
        if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0)
            ::_exit(2);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return child;
}

// The status `child` ends with: its exit status, or 128 plus the signal that ended it.
int endOf(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Body>
int inChild(int output, int error, Body body)
{
    return endOf(startChild(output, error, body));
}

bool writeOutput(int standard, const std::string& text)
{
    return fab::writeStandard(standard, fab::StandardText::Output, text.data(), text.size(), false);
}

bool message(int standard, const std::string& text)
{
    return fab::writeStandard(standard, fab::StandardText::Messages, text.data(), text.size(), true);
}

// What comes from `reader` until `size` bytes came, it ended (a terminal whose every
// writer is gone) or nothing came for 10 s.
std::string readUpTo(int reader, size_t size)
{
    std::string read;
    char part[4096];
    while (read.size() < size) {
        pollfd wanted{reader, POLLIN, 0};
        if (::poll(&wanted, 1, 10000) <= 0)
            break;
        const ssize_t got = ::read(reader, part, std::min(sizeof part, size - read.size()));
        if (got <= 0)
            break;
        read.append(part, size_t(got));
    }
    return read;
}

// A file of the case's own, unlinked at once, open for writing and for reading.
struct UnlinkedFile
{
    UnlinkedFile()
    {
        char name[] = "/tmp/halvane-std-process-XXXXXX";
        writer = ::mkstemp(name);
        path = name;
        reader = ::open(name, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(writer, 0);
        EXPECT_GE(reader, 0);
    }
    ~UnlinkedFile() { ::unlink(path.c_str()); }
    std::string path;
    int writer = -1;
    int reader = -1;
};

// A fresh copy of the test library that carries its own copy of the writer code, as a
// plug-in does, loaded and unloaded by the case.
struct WriterCopy
{
    WriterCopy()
        : file(halvane_test::buildPath("SINGLETON_FIXTURE_A")), handle(::dlopen(file.path().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE(handle, nullptr) << ::dlerror();
        write = handle ? reinterpret_cast<FixtureWriteStandardFn>(::dlsym(handle, "fixtureWriteStandard")) : nullptr;
        EXPECT_NE(write, nullptr);
    }
    // Whether the copy's code is gone from the process.
    bool unload()
    {
        ::dlclose(handle);
        handle = nullptr;
        void* still = ::dlopen(file.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still)
            ::dlclose(still);
        return still == nullptr;
    }
    bool output(int standard, const std::string& text) { return write(standard, false, text.data(), text.size()); }
    bool message(int standard, const std::string& text) { return write(standard, true, text.data(), text.size()); }

    FixtureCopy file;
    void* handle;
    FixtureWriteStandardFn write = nullptr;
};

// The child's status where the loader kept the copy loaded, which then tests nothing.
constexpr int CopyKept = 77;

// A host closes standard output (fclose) while standard error is a pipe or a terminal, and
// the writer then opens a description of its own of standard error for a message: the
// host's next open still gets descriptor 1, and an output's line written after it goes
// there, as it would without the library, not to standard error.
TEST(StandardStreamsProcess, TheWritersOwnDescriptorsLeaveTheStandardNumbersToTheHost)
{
    IN_A_FRESH_PROCESS({
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(terminal ? "standard error a terminal" : "standard error a pipe");
            int reader = -1;
            int errorEnd = -1;
            if (terminal) {
                ASSERT_TRUE(openRawPty(reader, errorEnd));
            } else {
                int ends[2];
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                reader = ends[0];
                errorEnd = ends[1];
            }
            const UnlinkedFile before;
            const UnlinkedFile after;
            EXPECT_EQ(inChild(before.writer, errorEnd,
                              [&] {
                                  ASSERT_EQ(std::fclose(stdout), 0);
                                  EXPECT_TRUE(message(STDERR_FILENO, "report\n"));
                                  const int opened = ::open(after.path.c_str(), O_WRONLY | O_TRUNC);
                                  EXPECT_EQ(opened, STDOUT_FILENO);
                                  EXPECT_TRUE(writeOutput(STDOUT_FILENO, "console line\n"));
                              }),
                      0);
            ::close(errorEnd);
            EXPECT_EQ(readUpTo(reader, 64), "report\n");
            EXPECT_EQ(drain(after.reader), "console line\n");
            ::close(reader);
        }
    });
}

// A copy of the writer code that started the line-start thread for the prompt it holds on a
// terminal is unloaded within the pause: the prompt is shown as it goes and the process goes
// on; a prompt held later by the copy that stays shows after its pause, by a thread anew.
TEST(StandardStreamsProcess, ACopyUnloadedWithinAPromptsPauseShowsItAndTheNextPromptShowsToo)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        int steps[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, steps), 0);
        const pid_t child = startChild(slave, slave, [&] {
            EXPECT_TRUE(message(STDOUT_FILENO, "ready\n"));
            WriterCopy copy;
            ASSERT_TRUE(copy.write);
            EXPECT_TRUE(copy.output(STDOUT_FILENO, "login: "));
            const auto held = std::chrono::steady_clock::now();
            if (!copy.unload())
                ::_exit(CopyKept);
            // Past the prompt's pause, where a thread left in the unloaded code would wake.
            std::this_thread::sleep_until(held + 10 * fab::PauseBeforeShowing);
            EXPECT_TRUE(writeOutput(STDOUT_FILENO, "again: "));
            char step = 0;
            ASSERT_EQ(::read(steps[1], &step, 1), 1);
        });
        ASSERT_GE(child, 0);
        ::close(slave);
        const std::string shown = readUpTo(master, 20);
        ASSERT_EQ(::write(steps[0], "e", 1), 1);
        const int status = endOf(child);
        if (status == CopyKept)
            GTEST_SKIP() << "the loader keeps the test library loaded: nothing is unloaded here";
        EXPECT_EQ(shown, "ready\nlogin: again: ");
        EXPECT_EQ(status, 0);
    });
}

// Another copy of the writer code, which wrote through the record, unloaded while an
// output's line start is held: the line stays whole, and the start of a later line is still
// held for its end, with a message written before it.
TEST(StandardStreamsProcess, UnloadingAnotherCopyLeavesLinesHeld)
{
    IN_A_FRESH_PROCESS({
        const UnlinkedFile file;
        const int status = inChild(file.writer, file.writer, [] {
            EXPECT_TRUE(writeOutput(STDOUT_FILENO, "uart li"));
            WriterCopy copy;
            ASSERT_TRUE(copy.write);
            EXPECT_TRUE(copy.message(STDOUT_FILENO, "report 1\n"));
            if (!copy.unload())
                ::_exit(CopyKept);
            EXPECT_TRUE(writeOutput(STDOUT_FILENO, "ne\nuart 2 st"));
            EXPECT_TRUE(message(STDOUT_FILENO, "report 2\n"));
            EXPECT_TRUE(writeOutput(STDOUT_FILENO, "art\n"));
        });
        if (status == CopyKept)
            GTEST_SKIP() << "the loader keeps the test library loaded: nothing is unloaded here";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(drain(file.reader), "report 1\nuart line\nreport 2\nuart 2 start\n");
    });
}

// The thread of the parent that waits in the writer: a thread with nothing on the heap, which
// the child, that has none of the parent's threads, leaves to no leak check.
std::atomic<int> waitedWriter{0};

void* writeWaited(void*)
{
    waitedWriter = thread_waits::threadId();
    EXPECT_TRUE(message(STDERR_FILENO, "waited\n"));
    return nullptr;
}

// A fork without exec while the parent holds a line start for its end and another of its
// threads waits in a write to a full pipe, holding the writer: the child writes on a
// terminal of its own, its prompt shows there after its pause, and its exit leaves none of
// the parent's text there. The parent's line start is the parent's, written once by the
// parent.
TEST(StandardStreamsProcess, AForkChildHasAWriterOfItsOwn)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        int output[2];
        int error[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(error, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string fill(4096, 'f');
        while (::write(error[1], fill.data(), fill.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(error[1], F_SETFL, ::fcntl(error[1], F_GETFL) & ~O_NONBLOCK), 0);
        int steps[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, steps), 0);
        const pid_t parent = startChild(output[1], error[1], [&] {
            EXPECT_TRUE(writeOutput(STDOUT_FILENO, "login: "));
            pthread_t blocked{};
            ASSERT_EQ(::pthread_create(&blocked, nullptr, writeWaited, nullptr), 0);
            ASSERT_TRUE(thread_waits::within(std::chrono::seconds(60), [] {
                return waitedWriter && thread_waits::sleepsInOneOf(waitedWriter, thread_waits::PollCalls);
            }));
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                // Bounded: a child that hangs in the writer ends by the alarm.
                ::alarm(30);
                if (::dup2(slave, STDOUT_FILENO) != STDOUT_FILENO)
                    ::_exit(2);
                ::close(slave);
                const bool written =
                    message(STDOUT_FILENO, "child\n") && writeOutput(STDOUT_FILENO, "child: ");
                char step = 0;
                const bool stepped = ::read(steps[1], &step, 1) == 1;
                std::exit(written && stepped ? 0 : 3);
            }
            ::close(slave);
            ASSERT_GT(child, 0);
            int status = 0;
            EXPECT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ::pthread_join(blocked, nullptr);
            fab::flushStandardStreams();
        });
        ASSERT_GE(parent, 0);
        ::close(slave);
        ::close(output[1]);
        const std::string shown = readUpTo(master, 13);
        EXPECT_EQ(shown, "child\nchild: ");
        ASSERT_EQ(::write(steps[0], "e", 1), 1);
        EXPECT_EQ(readUpTo(master, 4096), "");
        drain(error[0]);
        ::close(error[1]);
        EXPECT_EQ(endOf(parent), 0);
        EXPECT_EQ(readUpTo(output[0], 4096), "login: ");
    });
}

}  // namespace standard_streams_process_test
