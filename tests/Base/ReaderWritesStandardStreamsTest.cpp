// Standard output and error, written by one writer for the whole process: the platform's
// messages, the standard streams' own outputs (a UART's "-", a trace's STDOUT) and an
// output named /dev/stdout arrive in the order written, after what the host's stdio held;
// the descriptors the shell gave stay as they were, so a name for one and a child started
// after the end's ask see what the shell gave; standard output that fails hands its
// messages to standard error, said once. The writer keeps to what is its own: the
// descriptors it opens for itself leave 0, 1 and 2 to the host; its line-start thread runs
// code that stays loaded, and another copy of the writer code (a plug-in) unloaded takes
// nothing with it; a fork child that does not exec has a writer of its own, and one forked
// while the record is made finds it whole. Each line reaches its reader within the pause
// after its write, onto every kind of output; a fatal line of the process's records comes
// after the console text before it, and a printing handler's line never lands inside a
// line, its lines onto both streams keeping their order on one file. Standard output is redirected in a child, of a process of the case's own.

#include "Framework/Base/Streams/StandardStreams.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/StandardRecord.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Streams/UntakenText.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "support/ExitInTime.h"
#include "support/ReadUntil.h"
#include "support/TestPaths.h"
#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "ThreadWaits.h"
#include "UnreadFifo.h"

namespace reader_writes_standard_streams_test {

// A child process that runs `body` with `output` and `error` as its standard output and
// error (a failure in it, told there, ends it with 1), so that the test's own reports stay
// where they were; inChild() waits for it and gives the status it ended with.
template <class Body>
pid_t startChild(int output, int error, Body body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The process's records made without the outside registry, which it would look for
        // in words on standard error.
        ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "0", 1);
        if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0)
            ::_exit(2);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return child;
}

// The status `child` ended with: its exit status, or 128 plus the signal that ended it.
int endOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Body>
int inChild(int output, int error, Body body)
{
    const pid_t child = startChild(output, error, body);
    return child < 0 ? -1 : endOf(child);
}

// One side's end of the socket pair on which a case and its child give each other signs, a
// byte each, where one waits for what the other did.
struct Signs
{
    // False where the other side is gone, which raises no SIGPIPE.
    bool sign() const { return ::send(end, "s", 1, MSG_NOSIGNAL) == 1; }
    bool awaitSign() const
    {
        char byte = 0;
        return ::read(end, &byte, 1) == 1;
    }
    int end = -1;
};

// A child started by startChild() that runs beside the case, the two giving each other
// signs: `body` gets the child's end, the case keeps the other. Each closes the other's end,
// so that waiting for a side that is gone fails rather than hangs; a child not reaped is
// killed with the object.
class SteppedChild : public Signs
{
public:
    template <class Body>
    SteppedChild(int output, int error, Body body)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        child = startChild(output, error, [&] {
            ::close(ends[0]);
            end = ends[1];
            body(static_cast<const Signs&>(*this));
        });
        ::close(ends[1]);
        end = ends[0];
    }
    ~SteppedChild()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(end);
    }
    SteppedChild(const SteppedChild&) = delete;
    SteppedChild& operator=(const SteppedChild&) = delete;

    bool started() const { return child > 0; }
    // Waits for the child's end: the status endOf() gives, -1 where none was started.
    int reap()
    {
        const int status = child > 0 ? endOf(child) : -1;
        child = -1;
        return status;
    }

private:
    pid_t child = -1;
};

// A raw pty's ends or a pipe's, which the case reads and its child writes: true with both
// open.
bool openTerminalOrPipe(bool terminal, int& reader, int& writer)
{
    if (terminal)
        return openRawPty(reader, writer);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    reader = ends[0];
    writer = ends[1];
    return true;
}

// `body(reader, writer)` with a pipe's ends, then with a raw terminal's, each in a process
// started afresh.
template <typename Body>
void onAPipeAndATerminal(Body body)
{
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
        IN_A_FRESH_PROCESS({
            int reader = -1;
            int writer = -1;
            ASSERT_TRUE(openTerminalOrPipe(terminal, reader, writer));
            body(reader, writer);
        });
    }
}

// A message of the platform's to `standard`, as the library writes one.
bool message(int standard, const std::string& text)
{
    return fab::writeStandard(standard, fab::StandardText::Messages, text.data(), text.size(), true);
}

// SIGUSR1, whose handler `handler` counts `handled` up, raised at the thread that makes this
// again and again, each once the last was handled, `apart` between, until `raises` were
// raised, finish() is called or 30 s passed; over() says the raising ended.
class RaisedAtThisThread
{
public:
    RaisedAtThisThread(void (*handler)(int), const std::atomic<int>& handled, int raises,
                       std::chrono::microseconds apart = std::chrono::microseconds(0))
    {
        struct sigaction printing{};
        printing.sa_handler = handler;
        printing.sa_flags = SA_RESTART;
        EXPECT_EQ(::sigaction(SIGUSR1, &printing, nullptr), 0);
        const pthread_t target = ::pthread_self();
        raiser_ = std::thread([this, target, &handled, raises, apart] {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            const auto going = [&] { return !stop_ && std::chrono::steady_clock::now() < bound; };
            for (int raised = 0; raised < raises && going(); ++raised) {
                const int before = handled;
                ::pthread_kill(target, SIGUSR1);
                while (handled == before && going())
                    std::this_thread::yield();
                std::this_thread::sleep_for(apart);
            }
            over_ = true;
        });
    }
    ~RaisedAtThisThread() { finish(); }
    RaisedAtThisThread(const RaisedAtThisThread&) = delete;
    RaisedAtThisThread& operator=(const RaisedAtThisThread&) = delete;

    bool over() const { return over_; }
    // The raising stopped and its thread joined.
    void finish()
    {
        stop_ = true;
        if (raiser_.joinable())
            raiser_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> over_{false};
    std::thread raiser_;
};

// A file of its own, unlinked at once, and a reader of it.
struct UnlinkedFile
{
    UnlinkedFile()
    {
        char name[] = "/tmp/halvane-std-file-XXXXXX";
        writer = ::mkstemp(name);
        reader = ::open(name, O_RDONLY | O_CLOEXEC);
        ::unlink(name);
        EXPECT_GE(writer, 0);
        EXPECT_GE(reader, 0);
    }
    int writer = -1;
    int reader = -1;
};

// The ways the writer may write an output's line `start` + `end` with `message` given in
// between, each followed by one of `after`: the message before the line, where it came
// within the line start's pause, or after the start shown once the pause was over, ending
// its line.
std::vector<std::string> heldOrShown(const std::string& start, const std::string& message, const std::string& end,
                                     const std::vector<std::string>& after = {""})
{
    std::vector<std::string> ways;
    for (const std::string& rest : after)
        for (const std::string& way : {message + start + end, start + "\n" + message + end})
            ways.push_back(way + rest);
    return ways;
}

// Whether `text` is one of `ways`.
::testing::AssertionResult oneOf(const std::string& text, const std::vector<std::string>& ways)
{
    if (std::find(ways.begin(), ways.end(), text) != ways.end())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" is none of the ways the writer may write it";
}

// What writeInTurn() writes, in order.
const char* const writeInTurnText =
    "uart 1\nreport 1\nhost 1\ntrace 1\nparameter 1\nerror 1\nuart 2\ndump 1\nerror 2\ntrace 2\nuart 3\n";

// Every writer of the process in turn, the end asked for midway, as a run writes; the host's
// own line among them before the ask, flushed by the host.
void writeInTurn()
{
    fab::CheckedFile uart(STDOUT_FILENO, "-");
    fab::CheckedFile trace(STDOUT_FILENO, "STDOUT");
    EXPECT_TRUE(uart.write("uart 1\n"));
    EXPECT_TRUE(message(STDOUT_FILENO, "report 1\n"));
    std::printf("host %d\n", 1);
    std::fflush(stdout);
    EXPECT_TRUE(trace.write("trace 1\n"));
    EXPECT_TRUE(message(STDOUT_FILENO, "parameter 1\n"));
    EXPECT_TRUE(message(STDERR_FILENO, "error 1\n"));
    EXPECT_TRUE(uart.write("uart 2\n"));
    fab::askEndOfRun();
    const fab::OutputStream dump = fab::openOutputStream("/dev/stdout", "dump", nullptr);
    EXPECT_TRUE(dump.stream) << dump.failure;
    if (dump.stream) {
        std::fputs("dump 1\n", dump.stream);
        EXPECT_EQ(std::fclose(dump.stream), 0);
    }
    EXPECT_TRUE(message(STDERR_FILENO, "error 2\n"));
    EXPECT_TRUE(trace.write("trace 2\n"));
    EXPECT_TRUE(trace.close());
    EXPECT_TRUE(uart.write("uart 3\n"));
    EXPECT_TRUE(uart.close());
}

// Whether `fd` of this process and of `other` are one open file description; skipped where
// kcmp cannot tell.
bool sameDescription(pid_t other, int fd)
{
    return ::syscall(SYS_kcmp, ::getpid(), other, KCMP_FILE, fd, fd) == 0;
}

// Standard output and error one pipe, as `2>&1 | cat` makes them: the reader gets every
// writer's text in the order written, and a child started after the ask inherits the
// shell's own description, still blocking.
TEST(ReaderWritesStandardStreams, EveryWriterOfAPipeKeepsItsOrderAndTheShellsDescription)
{
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        EXPECT_EQ(inChild(pipe[1], pipe[1],
                          [&] {
                              ASSERT_TRUE(fab::stateCallerDescriptors({STDOUT_FILENO, STDERR_FILENO}));
                              writeInTurn();
                              const pid_t parent = ::getpid();
                              const pid_t child = ::fork();
                              if (child == 0) {
                                  int failures = 0;
                                  for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
                                      failures += (::fcntl(standard, F_GETFL) & O_NONBLOCK) != 0;
                                      failures += !sameDescription(parent, standard) && errno != ENOSYS &&
                                                  errno != EPERM;
                                  }
                                  ::_exit(failures);
                              }
                              EXPECT_EQ(endOf(child), 0);
                          }),
                  0);
        ::close(pipe[1]);
        EXPECT_EQ(drain(pipe[0]), writeInTurnText);
    });
}

// Standard output and error a terminal the test holds: line by line, in the order written.
TEST(ReaderWritesStandardStreams, EveryWriterOfATerminalKeepsItsOrder)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        EXPECT_EQ(inChild(slave, slave,
                          [] {
                              ASSERT_TRUE(fab::stateCallerDescriptors({STDOUT_FILENO, STDERR_FILENO}));
                              writeInTurn();
                          }),
                  0);
        EXPECT_EQ(readBytes(master, std::string(writeInTurnText).size()), writeInTurnText);
    });
}

// Standard output that fails, by a full device, a reader gone or a terminal hung up: an
// output onto it (a UART's "-") fails with the cause, and the messages go to standard
// error, which says once that standard output failed.
TEST(ReaderWritesStandardStreams, FailingStandardOutputFailsItsOutputsAndSendsMessagesToStandardError)
{
    const struct
    {
        const char* name;
        // Standard output's descriptor, made failing, and the cause's text.
        int (*failing)();
        const char* cause;
    } cases[] = {
        {"/dev/full", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, "No space left on device"},
        {"a pipe without its reader",
         [] {
             int pipe[2];
             if (::pipe(pipe) != 0)
                 return -1;
             ::close(pipe[0]);
             return pipe[1];
         },
         "Broken pipe"},
        {"a terminal hung up",
         [] {
             int master = -1;
             int slave = -1;
             if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                 return -1;
             ::close(master);
             return slave;
         },
         "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IN_A_FRESH_PROCESS({
            std::signal(SIGPIPE, SIG_IGN);
            int error[2];
            ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
            const int output = c.failing();
            ASSERT_GE(output, 0);
            EXPECT_EQ(inChild(output, error[1],
                              [&] {
                                  fab::CheckedFile uart(STDOUT_FILENO, "-");
                                  uart.write("uart 1\n");
                                  EXPECT_FALSE(uart.flush());
                                  EXPECT_EQ(uart.cause(), c.cause);
                                  EXPECT_TRUE(message(STDOUT_FILENO, "report 1\n"));
                                  EXPECT_TRUE(message(STDERR_FILENO, "error 1\n"));
                                  EXPECT_TRUE(message(STDOUT_FILENO, "report 2\n"));
                                  std::setvbuf(stdout, nullptr, _IONBF, 0);
                                  EXPECT_EQ(std::fwrite("host\n", 1, 5, stdout), 0u);
                                  EXPECT_FALSE(uart.close());
                              }),
                      0);
            ::close(error[1]);
            EXPECT_EQ(drain(error[0]), std::string("Warning: standard output failed (") + c.cause +
                                           "); its lines go to standard error from here on\n"
                                           "report 1\nerror 1\nreport 2\n");
        });
    }
}

// Standard output's reader takes nothing; a report is waiting in its write as the end is
// asked: standard output gives up by the deadline, its reader then gets the text up to a
// line's end and nothing written later; the rest of the report and the later messages go
// to standard error, which tells once what standard output's reader did not take.
TEST(ReaderWritesStandardStreams, StandardOutputGivenUpAtTheDeadlineTellsOnStandardErrorOnce)
{
    IN_A_FRESH_PROCESS({
        int output[2];
        int error[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
        const int capacity = ::fcntl(output[0], F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        std::string report;
        // More than standard output takes; what goes on to standard error fits there.
        for (int line = 0; report.size() < size_t(capacity) + 4096; ++line)
            report += "report line " + std::to_string(line) + "\n";
        const std::string late = "uart line after the deadline\n";
        const std::string later = "report after the deadline\n";
        SteppedChild reporting(output[1], error[1], [&](const Signs& test) {
            std::thread reporter([&] { EXPECT_TRUE(message(STDOUT_FILENO, report)); });
            ASSERT_TRUE(test.awaitSign());
            fab::askEndOfRun();
            reporter.join();
            ASSERT_TRUE(test.sign());
            ASSERT_TRUE(test.awaitSign());
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write(late));
            EXPECT_TRUE(uart.close());
            EXPECT_TRUE(message(STDOUT_FILENO, later));
            fab::flushStandardStreams();
            fab::flushStandardStreams();
            EXPECT_EQ(::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, 0);
        });
        ASSERT_TRUE(reporting.started());
        ::close(error[1]);
        // Standard output full, the report waits: the end is asked.
        for (pollfd room{output[1], POLLOUT, POLLOUT}; room.revents & POLLOUT;)
            ASSERT_GE(::poll(&room, 1, 0), 0);
        ASSERT_TRUE(reporting.sign());
        ASSERT_TRUE(reporting.awaitSign());
        const std::string taken = drain(output[0]);
        ASSERT_TRUE(reporting.sign());
        EXPECT_EQ(reporting.reap(), 0);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken, report.substr(0, taken.size()));
        EXPECT_EQ(taken.back(), '\n');
        EXPECT_EQ(drain(output[0]), "");
        EXPECT_EQ(drain(error[0]), report.substr(taken.size()) + later + "Warning: " +
                                       fab::untakenText(late.size(), "standard output") + "\n");
    });
}

// The host's line that its stdio holds unended (printf("host half ")) while the library
// writes a message and an output's line: the library's lines go whole, and the host's line
// stays whole, written at the host's own flush, for the library never flushes the host's
// stream.
TEST(ReaderWritesStandardStreams, AHostsOpenLineIsNotSplitByTheLibrarysLines)
{
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        EXPECT_EQ(inChild(pipe[1], pipe[1],
                          [] {
                              fab::CheckedFile uart(STDOUT_FILENO, "-");
                              std::printf("host half ");
                              EXPECT_TRUE(message(STDOUT_FILENO, "library line\n"));
                              EXPECT_TRUE(uart.write("uart line\n"));
                              EXPECT_TRUE(uart.close());
                              std::printf("and its end\n");
                              std::fflush(stdout);
                          }),
                  0);
        ::close(pipe[1]);
        EXPECT_EQ(drain(pipe[0]), "library line\nuart line\nhost half and its end\n");
    });
}

// Standard output a pipe nobody reads, full, and a line the host's stdio holds for it: a
// library thread's message to standard output waits for the reader, and a message to
// standard error once the end is asked is back by the end's deadline, for no write of the
// library waits in the host's flush.
TEST(ReaderWritesStandardStreams, AHostsLineHeldForAFullPipeHoldsNoMessagePastTheDeadline)
{
    IN_A_FRESH_PROCESS({
        int output[2];
        int error[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(output[1], F_SETFL, O_NONBLOCK), 0);
        const std::string fill(4096, 'f');
        while (::write(output[1], fill.data(), fill.size()) > 0) {
        }
        ASSERT_EQ(::fcntl(output[1], F_SETFL, 0), 0);
        const pid_t child = startChild(output[1], error[1], [] {
            std::printf("host line held\n");
            std::atomic<int> reporter{0};
            std::thread report([&] {
                reporter = thread_waits::threadId();
                message(STDOUT_FILENO, "report\n");
            });
            // The report waits for the reader: in the kernel or in the writer's poll.
            EXPECT_TRUE(thread_waits::within(std::chrono::seconds(60), [&] {
                return reporter && (thread_waits::sleepingIn(reporter) == SYS_write ||
                                    thread_waits::sleepsInOneOf(reporter, thread_waits::PollCalls));
            }));
            fab::askEndOfRun();
            EXPECT_TRUE(message(STDERR_FILENO, "after the ask\n"));
            report.join();
        });
        ASSERT_GE(child, 0);
        ::close(error[1]);
        std::string told;
        const auto bound = std::chrono::steady_clock::now() + fab::EndOfRunGrace + std::chrono::seconds(30);
        while (told.find("after the ask\n") == std::string::npos && std::chrono::steady_clock::now() < bound) {
            const std::string part = readBytes(error[0], 1);
            if (part.empty())
                break;
            told += part;
        }
        EXPECT_NE(told.find("after the ask\n"), std::string::npos) << told;
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    });
}

// A host that takes its stdout's locking on itself (FSETLOCKING_BYCALLER) writes 300,000
// lines while a library thread writes messages to the same file: every host line arrives
// once, whole and in order, for the library never touches the host's stream.
TEST(ReaderWritesStandardStreams, AHostLockingItsOwnStdoutKeepsEveryLineBesideTheLibrarys)
{
    static constexpr int HostLines = 300000;
    IN_A_FRESH_PROCESS({
        const UnlinkedFile file;
        EXPECT_EQ(inChild(file.writer, file.writer,
                          [] {
                              __fsetlocking(stdout, FSETLOCKING_BYCALLER);
                              std::atomic<bool> done{false};
                              std::thread library([&] {
                                  while (!done)
                                      message(STDOUT_FILENO, "LIB\n");
                              });
                              for (int line = 0; line < HostLines; ++line)
                                  std::printf("host line %d\n", line);
                              std::fflush(stdout);
                              done = true;
                              library.join();
                          }),
                  0);
        // The library's lines land between the host's blocks, which stdio cuts anywhere.
        std::string text = drain(file.reader);
        size_t kept = 0;
        for (size_t at = 0; at < text.size();) {
            if (text.compare(at, 4, "LIB\n") == 0) {
                at += 4;
                continue;
            }
            text[kept++] = text[at++];
        }
        text.resize(kept);
        std::string host;
        for (int line = 0; line < HostLines; ++line)
            host += "host line " + std::to_string(line) + "\n";
        EXPECT_TRUE(text == host) << text.size() << " bytes of the host's " << host.size();
    });
}

// A signal's handler that writes through the writer, raised again and again while its
// thread writes through it (the writer's lock taken and let go, an output's line start held
// and ended, messages): wherever it lands in a write, it neither waits for its own thread
// nor loses its line. The child is given a bound, and ended as hung past it.
TEST(ReaderWritesStandardStreams, APrintingHandlerAtAnyInstantOfAWriteEndsAndKeepsItsLine)
{
    static constexpr int Signals = 20000;
    static std::atomic<int> handled{0};
    IN_A_FRESH_PROCESS({
        const UnlinkedFile file;
        int ended[2];
        ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
        const pid_t child = startChild(file.writer, file.writer, [&] {
            ::close(ended[0]);
            const auto printing = [](int) {
                fab::writeStandard(STDOUT_FILENO, fab::StandardText::Messages, "handler\n", 8, true);
                ++handled;
            };
            RaisedAtThisThread raised(printing, handled, Signals);
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            for (unsigned turn = 0; !raised.over(); ++turn) {
                fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, nullptr, 0, false, &uart);
                if (turn % 64 == 0)
                    message(STDOUT_FILENO, "message\n");
                else if (turn % 16 == 0)
                    uart.write(turn % 32 == 0 ? "uart " : "line\n");
            }
            raised.finish();
            EXPECT_TRUE(uart.close());
            const std::string count = std::to_string(handled.load());
            EXPECT_EQ(::write(ended[1], count.data(), count.size()), ssize_t(count.size()));
        });
        ASSERT_GE(child, 0);
        ::close(ended[1]);
        pollfd over{ended[0], POLLIN, 0};
        const bool ends = ::poll(&over, 1, 90000) == 1;
        EXPECT_TRUE(ends) << "the child still writes after 90 s: a handler waits for its own thread";
        if (!ends)
            ::kill(child, SIGKILL);
        const int status = endOf(child);
        const std::string count = drain(ended[0]);
        EXPECT_EQ(status, 0);
        const std::string text = drain(file.reader);
        size_t lines = 0;
        for (size_t at = text.find("handler\n"); at != std::string::npos; at = text.find("handler\n", at + 1))
            ++lines;
        ASSERT_FALSE(count.empty());
        EXPECT_EQ(std::to_string(lines), count);
    });
}

// Two outputs on standard output, a UART's "-" and a trace's STDOUT: each holds its own line
// start, so the trace's line never lands inside the UART's prompt. Into a pipe as onto a
// terminal the prompt shows once its pause is over, and the trace's line after it starts a
// line of its own.
TEST(ReaderWritesStandardStreams, TwoOutputsOnStandardOutputKeepTheirLineStartsApart)
{
    onAPipeAndATerminal([&](int reader, int writer) {
        SteppedChild child(writer, writer, [&](const Signs& test) {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            fab::CheckedFile trace(STDOUT_FILENO, "STDOUT");
            for (const char byte : std::string("login: "))
                EXPECT_TRUE(uart.write(&byte, 1));
            ASSERT_TRUE(test.awaitSign());
            EXPECT_TRUE(trace.write("trace line\n"));
            EXPECT_TRUE(trace.flush());
            EXPECT_TRUE(uart.write("user\n"));
            EXPECT_TRUE(uart.close());
            EXPECT_TRUE(trace.close());
        });
        ASSERT_TRUE(child.started());
        ::close(writer);
        std::string shown = readBytes(reader, 7);
        ASSERT_TRUE(child.sign());
        const std::string expected = "login: \ntrace line\nuser\n";
        shown += readBytes(reader, expected.size() - shown.size());
        EXPECT_EQ(child.reap(), 0);
        EXPECT_EQ(shown, expected);
    });
}

// An output's lines into a pipe, gathered for a block, reach the reader once the output
// pauses, with no flush.
TEST(ReaderWritesStandardStreams, AnOutputsLinesReachAPipeOnceTheOutputPauses)
{
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        SteppedChild child(pipe[1], pipe[1], [](const Signs& test) {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write("first line\nsecond line\n"));
            ASSERT_TRUE(test.awaitSign());
            EXPECT_TRUE(uart.close());
        });
        ASSERT_TRUE(child.started());
        ::close(pipe[1]);
        EXPECT_EQ(readBytes(pipe[0], 23), "first line\nsecond line\n");
        ASSERT_TRUE(child.sign());
        EXPECT_EQ(child.reap(), 0);
    });
}

// Standard output and error one file or pipe (>log 2>&1, 2>&1 | cat): a line to standard
// error comes after the output's lines written before it, and a message written while an
// output's line is open goes before that line, which stays whole, also where the output
// flushed its line's start (an unbuffered UART, an EOT stop, a save), or after its start
// where the start's pause was over.
TEST(ReaderWritesStandardStreams, OneFileForBothKeepsTheOrderAndWholeOutputLines)
{
    std::vector<std::string> written = heldOrShown("08", "Stopping\nreport\n", "3257\n", {"uart 3\n"});
    for (std::string& way : written)
        way = "uart 1\nerror 1\n" + way;
    for (const bool regular : {false, true}) {
        SCOPED_TRACE(regular ? "a file" : "a pipe");
        IN_A_FRESH_PROCESS({
            const UnlinkedFile file;
            int pipe[2] = {file.reader, file.writer};
            if (!regular) {
                ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
            }
            EXPECT_EQ(inChild(pipe[1], pipe[1],
                              [] {
                                  fab::CheckedFile uart(STDOUT_FILENO, "-");
                                  EXPECT_TRUE(uart.write("uart 1\n"));
                                  EXPECT_TRUE(message(STDERR_FILENO, "error 1\n"));
                                  EXPECT_TRUE(uart.write("08"));
                                  EXPECT_TRUE(uart.flush());
                                  EXPECT_TRUE(message(STDERR_FILENO, "Stopping\n"));
                                  EXPECT_TRUE(message(STDOUT_FILENO, "report\n"));
                                  EXPECT_TRUE(uart.write("3257\nuart 3\n"));
                                  EXPECT_TRUE(uart.close());
                              }),
                      0);
            ::close(pipe[1]);
            EXPECT_TRUE(oneOf(drain(pipe[0]), written));
        });
    }
}

// Standard output a terminal: an output's text that ends no line (a prompt), given a byte
// at a time as a UART gives it, shows once the output pauses, in one write rather than a
// write a byte; a message after it starts a line of its own.
TEST(ReaderWritesStandardStreams, APromptOnATerminalShowsOnceTheOutputPauses)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        SteppedChild child(slave, slave, [](const Signs& test) {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            for (const char byte : std::string("login: "))
                EXPECT_TRUE(uart.write(&byte, 1));
            ASSERT_TRUE(test.awaitSign());
            EXPECT_TRUE(message(STDOUT_FILENO, "report\n"));
            EXPECT_TRUE(uart.close());
        });
        ASSERT_TRUE(child.started());
        const std::string prompt = readBytes(master, 7);
        ASSERT_TRUE(child.sign());
        EXPECT_EQ(prompt, "login: ");
        EXPECT_EQ(readBytes(master, 8), "\nreport\n");
        EXPECT_EQ(child.reap(), 0);
    });
}

// Standard output and error one file; a thread writing messages to standard output, another
// to standard error and a third an output's lines in two parts each, all at once: every byte
// arrives and each output's line is whole, in its order. Only where the output's thread
// waited the pause for the lock between its two parts was its line start shown first, and a
// message then starts a line of its own: that line is then its start, a line end, and its
// rest after the messages.
TEST(ReaderWritesStandardStreams, AnOutputsLinesStayWholeAmongOtherThreadsWrites)
{
    static constexpr int Lines = 20000;
    IN_A_FRESH_PROCESS({
        const UnlinkedFile file;
        size_t bytes = 0;
        for (int line = 0; line < Lines; ++line)
            bytes += 3 * (std::to_string(line).size() + 8);
        EXPECT_EQ(inChild(file.writer, file.writer,
                          [] {
                              fab::CheckedFile uart(STDOUT_FILENO, "-");
                              std::thread reports([] {
                                  for (int line = 0; line < Lines; ++line)
                                      message(STDOUT_FILENO, "report " + std::to_string(line) + "\n");
                              });
                              std::thread errors([] {
                                  for (int line = 0; line < Lines; ++line)
                                      message(STDERR_FILENO, "errors " + std::to_string(line) + "\n");
                              });
                              for (int line = 0; line < Lines; ++line) {
                                  const std::string text = "uart   " + std::to_string(line) + "\n";
                                  EXPECT_TRUE(uart.write(text.substr(0, 3)));
                                  EXPECT_TRUE(uart.write(text.substr(3)));
                              }
                              reports.join();
                              errors.join();
                              EXPECT_TRUE(uart.close());
                          }),
                  0);
        const std::string text = drain(file.reader);
        std::vector<std::string> outputLines;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("report ", 0) != 0 && line.rfind("errors ", 0) != 0)
                outputLines.push_back(line);
        int next = 0;
        size_t shownStarts = 0;
        for (size_t at = 0; at < outputLines.size(); ++at, ++next) {
            const std::string line = "uart   " + std::to_string(next);
            if (outputLines[at] == line.substr(0, 3) && at + 1 < outputLines.size()) {
                ++shownStarts;
                ASSERT_EQ(outputLines[++at], line.substr(3)) << "line " << next;
            } else {
                ASSERT_EQ(outputLines[at], line) << "line " << next;
            }
        }
        EXPECT_EQ(next, Lines);
        EXPECT_EQ(text.size(), bytes + shownStarts) << shownStarts << " line starts shown before their rest";
    });
}

// A process that exits while its threads write an output's lines onto standard output:
// the writer's record and the end's flag outlive every exit handler, so each such exit
// ends with status 0, whatever a thread was doing. Many tries: the exit meets a write at
// any point.
TEST(ReaderWritesStandardStreams, AnExitWhileThreadsWriteEndsWithItsStatus)
{
    constexpr int Tries = 40;
    constexpr int Writers = 3;
    IN_A_FRESH_PROCESS({
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        for (int attempt = 0; attempt < Tries; ++attempt) {
            const int status = inChild(null, STDERR_FILENO, [] {
                static std::atomic<int> started{0};
                for (int writer = 0; writer < Writers; ++writer)
                    std::thread([] {
                        for (bool first = true;; first = false) {
                            fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, "uart li", 7, false);
                            fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, "ne\n", 3, false);
                            fab::endOfRunAsked();
                            if (first)
                                ++started;
                        }
                    }).detach();
                while (started < Writers)
                    std::this_thread::yield();
                std::exit(0);
            });
            ASSERT_EQ(status, 0) << "try " << attempt;
        }
    });
}

// A prompt waits for a terminal's reader to make room, another thread's printf waits in
// its write to the same terminal, and a signal's handler prints there too: each goes on
// once the reader reads, none waits for another's lock for ever.
TEST(ReaderWritesStandardStreams, APrintingHandlerBesideAWaitingPromptEndsOnceTheReaderReads)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        // The terminal full before the child writes: the kernel moves what its buffer takes
        // on to the master's input a moment after each write, until that holds all it can.
        const int flags = ::fcntl(slave, F_GETFL);
        ASSERT_EQ(::fcntl(slave, F_SETFL, flags | O_NONBLOCK), 0);
        const std::string fill(4096, 'f');
        const auto room = [slave] {
            pollfd wanted{slave, POLLOUT, 0};
            return ::poll(&wanted, 1, 0) != 0;
        };
        for (int held = 0; held < 4095 || room();) {
            while (::write(slave, fill.data(), fill.size()) > 0) {
            }
            ASSERT_EQ(::ioctl(master, FIONREAD, &held), 0);
        }
        ASSERT_EQ(::fcntl(slave, F_SETFL, flags), 0);
        const UnlinkedFile failures;
        SteppedChild child(slave, failures.writer, [](const Signs& test) {
            std::atomic<int> printer{0};
            std::thread prompt([&] {
                fab::CheckedFile uart(STDOUT_FILENO, "-");
                EXPECT_TRUE(uart.write("login: "));
                EXPECT_TRUE(uart.flush());
                EXPECT_TRUE(uart.close());
            });
            std::thread host([&] {
                printer = thread_waits::threadId();
                std::printf("host line\n");
                std::fflush(stdout);
            });
            // The prompt waits in the writer's poll, on its own thread or on the one
            // that shows a line start after a pause.
            const auto promptWaits = [] {
                return std::any_of(thread_waits::PollCalls.begin(), thread_waits::PollCalls.end(),
                                   [](long call) { return thread_waits::threadSleepingIn(call) != 0; });
            };
            EXPECT_TRUE(thread_waits::within(std::chrono::seconds(60), [&] {
                return printer && thread_waits::sleepingIn(printer) == SYS_write && promptWaits();
            }));
            struct sigaction printing{};
            printing.sa_handler = [](int) {
                std::printf("handler line\n");
                std::fflush(stdout);
            };
            ::sigaction(SIGUSR1, &printing, nullptr);
            EXPECT_TRUE(test.sign());
            ::raise(SIGUSR1);
            prompt.join();
            host.join();
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.awaitSign()) << drain(failures.reader);
        std::string shown;
        for (const std::string& text : {std::string("login: "), std::string("host line\n"), std::string("handler line\n")})
            while (shown.find(text) == std::string::npos) {
                const std::string part = readBytes(master, 1);
                ASSERT_EQ(part.size(), 1u) << "still waiting for " << text;
                shown += part;
            }
        EXPECT_EQ(child.reap(), 0) << drain(failures.reader);
    });
}

// A host closes standard output (fclose) while standard error is a pipe or a terminal; the
// writer then opens a description of its own of standard error for a message, and the
// platform a file the user named: the host's next open still gets descriptor 1, and an
// output's line written after it goes there, as it would without the library, neither to
// standard error nor into the named file.
TEST(ReaderWritesStandardStreams, TheWritersOwnDescriptorsLeaveTheStandardNumbersToTheHost)
{
    IN_A_FRESH_PROCESS({
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(terminal ? "standard error a terminal" : "standard error a pipe");
            int reader = -1;
            int errorEnd = -1;
            ASSERT_TRUE(openTerminalOrPipe(terminal, reader, errorEnd));
            const UnlinkedFile before;
            const UnlinkedFile after;
            const std::string afterName = "/proc/self/fd/" + std::to_string(after.writer);
            const std::string named = ::testing::TempDir() + "halvane-named-output-" + std::to_string(::getpid());
            EXPECT_EQ(inChild(before.writer, errorEnd,
                              [&] {
                                  ASSERT_EQ(std::fclose(stdout), 0);
                                  EXPECT_TRUE(message(STDERR_FILENO, "report\n"));
                                  const fab::OutputStream output = fab::openOutputStream(named, "trace", nullptr);
                                  ASSERT_TRUE(output.stream) << output.failure;
                                  EXPECT_EQ(::open(afterName.c_str(), O_WRONLY | O_TRUNC), STDOUT_FILENO);
                                  fab::CheckedFile uart(STDOUT_FILENO, "-");
                                  EXPECT_TRUE(uart.write("console line\n"));
                                  EXPECT_GE(std::fputs("trace line\n", output.stream), 0);
                                  EXPECT_EQ(std::fclose(output.stream), 0);
                              }),
                      0);
            ::close(errorEnd);
            EXPECT_EQ(readBytes(reader, 64), "report\n");
            EXPECT_EQ(drain(after.reader), "console line\n");
            std::ifstream written(named);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
                      "trace line\n");
            ::unlink(named.c_str());
            ::close(reader);
        }
    });
}

// A fresh copy of the test library that carries its own copy of the writer code, as a
// plug-in does, loaded and unloaded by the case.
struct WriterCopy
{
    WriterCopy()
        : file(halvane_test::buildPath("SINGLETON_FIXTURE_A")),
          handle(::dlopen(file.path().c_str(), RTLD_NOW | RTLD_LOCAL))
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

// A copy of the writer code of another build, as a plug-in of another installation carries:
// the version word of the process says another version, and the copy ends the process
// before it joins a record it does not know, naming both versions and what to do.
TEST(ReaderWritesStandardStreams, ACopyOfAnotherWriterVersionIsRefusedNamingBothVersions)
{
    using fab::standard_writer::WritersVersion;
    const std::string refusal = "Error: this library's standard-stream writer is of version " +
                                std::to_string(WritersVersion) +
                                ", and the one of this process, of a library of another build, of version " +
                                std::to_string(WritersVersion + 1) +
                                "; the program ends\n"
                                "Load into one process only the model library and plug-ins of one build\n";
    EXPECT_EXIT_IN_TIME(
        {
            const ProcessSingleton::Lasting<fab::standard_writer::WritersVersionWord> word("StandardWritersVersion");
            word.get()->version = WritersVersion + 1;
            WriterCopy copy;
            copy.output(STDOUT_FILENO, "joined\n");
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), halvane_test::exactly(refusal));
}

// A copy of the writer code that started the line-start thread for the prompt it holds on a
// terminal is unloaded within the pause: the prompt is shown as it goes, and the process
// goes on past the pause and forks; a prompt held later by the copy that stays shows after
// its pause, by a thread anew.
TEST(ReaderWritesStandardStreams, ACopyUnloadedWithinAPromptsPauseShowsItAndTheNextPromptShows)
{
    IN_A_FRESH_PROCESS({
        int master = -1;
        int slave = -1;
        ASSERT_TRUE(openRawPty(master, slave));
        SteppedChild child(slave, slave, [](const Signs& test) {
            EXPECT_TRUE(message(STDOUT_FILENO, "ready\n"));
            WriterCopy copy;
            ASSERT_TRUE(copy.write);
            EXPECT_TRUE(copy.output(STDOUT_FILENO, "login: "));
            const auto held = std::chrono::steady_clock::now();
            if (!copy.unload())
                ::_exit(CopyKept);
            // Past the prompt's pause, where a thread left in the unloaded code would wake.
            std::this_thread::sleep_until(held + 10 * fab::PauseBeforeShowing);
            // A fork calls none of the unloaded copy's handlers.
            const pid_t forked = ::fork();
            if (forked == 0)
                ::_exit(0);
            EXPECT_EQ(endOf(forked), 0);
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write("again: "));
            ASSERT_TRUE(test.awaitSign());
        });
        ASSERT_TRUE(child.started());
        // The later prompt is another output's: it starts a line of its own.
        const std::string shown = readBytes(master, 21);
        // A child that kept the copy is gone before the sign, which then fails.
        const bool signGiven = child.sign();
        const int status = child.reap();
        if (status == CopyKept)
            GTEST_SKIP() << "the loader keeps the test library loaded: nothing is unloaded here";
        EXPECT_TRUE(signGiven);
        EXPECT_EQ(shown, "ready\nlogin: \nagain: ");
        EXPECT_EQ(status, 0);
    });
}

// Another copy of the writer code, which wrote through the record, unloaded while an
// output's line start is held: the line stays whole, and the start of a later line is still
// held for its end or its pause, with a message written beside it.
TEST(ReaderWritesStandardStreams, UnloadingAnotherCopyLeavesLinesHeld)
{
    IN_A_FRESH_PROCESS({
        const UnlinkedFile file;
        const int status = inChild(file.writer, file.writer, [] {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write("uart li"));
            WriterCopy copy;
            ASSERT_TRUE(copy.write);
            EXPECT_TRUE(copy.message(STDOUT_FILENO, "report 1\n"));
            if (!copy.unload())
                ::_exit(CopyKept);
            EXPECT_TRUE(uart.write("ne\nuart 2 st"));
            EXPECT_TRUE(message(STDOUT_FILENO, "report 2\n"));
            EXPECT_TRUE(uart.write("art\n"));
        });
        if (status == CopyKept)
            GTEST_SKIP() << "the loader keeps the test library loaded: nothing is unloaded here";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(oneOf(drain(file.reader), heldOrShown("uart li", "report 1\n", "ne\n",
                                                         heldOrShown("uart 2 st", "report 2\n", "art\n"))));
    });
}

// Where an output's lines go in the time-bound table: a pipe, a regular file read as it
// grows, a socket and a terminal.
enum class LineSink
{
    APipe,
    AFile,
    ASocket,
    ATerminal
};

const char* sinkName(LineSink sink)
{
    return sink == LineSink::APipe ? "a pipe" : sink == LineSink::AFile ? "a file"
                                             : sink == LineSink::ASocket ? "a socket" : "a terminal";
}

// The reader's and the writer's ends of `sink`; false where they could not be opened.
bool openSink(LineSink sink, int& reader, int& writer)
{
    if (sink == LineSink::ATerminal || sink == LineSink::APipe)
        return openTerminalOrPipe(sink == LineSink::ATerminal, reader, writer);
    if (sink == LineSink::ASocket) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        reader = ends[0];
        writer = ends[1];
        return true;
    }
    const UnlinkedFile file;
    reader = file.reader;
    writer = file.writer;
    return reader >= 0 && writer >= 0;
}

// The longest any line waited from its write to its reader: each line is its number, of 7
// digits, whose write time the writer keeps in `written` (steady-clock ticks, shared with
// the writer's process), until the writer's end (a file: until `lines` lines came, or 30 s).
std::chrono::nanoseconds longestWait(int reader, bool file, const std::atomic<int64_t>* written)
{
    std::chrono::nanoseconds longest{0};
    std::string pending;
    char part[65536];
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool ended = false; !ended && std::chrono::steady_clock::now() < bound;) {
        pollfd wanted{reader, POLLIN, 0};
        if (!file && ::poll(&wanted, 1, 1000) < 0)
            break;
        const ssize_t got = ::read(reader, part, sizeof part);
        const auto now = std::chrono::steady_clock::now();
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (got == 0 && file)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended = got == 0 && !file;
        pending.append(part, size_t(std::max<ssize_t>(got, 0)));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (end == 7 && pending.compare(0, 7, "9999999") == 0) {
                ended = true;
                continue;
            }
            const int64_t at = written[std::stoi(pending.substr(0, end))].load();
            longest = std::max(longest, std::chrono::nanoseconds(now.time_since_epoch().count() - at));
        }
    }
    return longest;
}

// An output's lines onto each kind of output, in a flood or a trickle 1, 15 or 30 ms apart,
// short lines that fill a block only slowly: each reaches its reader within the pause after
// its write, plus what a loaded machine may take to run the reader (the writer may take
// seconds where it waits for a block to fill).
TEST(ReaderWritesStandardStreams, EachLineReachesItsReaderWithinThePause)
{
    constexpr std::chrono::milliseconds Margin{300};
    constexpr int Lines = 2000;
    static_assert(sizeof(std::atomic<int64_t>) == sizeof(int64_t), "the write times are shared as plain words");
    IN_A_FRESH_PROCESS({
        void* const shared = ::mmap(nullptr, sizeof(std::atomic<int64_t>) * Lines, PROT_READ | PROT_WRITE,
                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto* const written = static_cast<std::atomic<int64_t>*>(shared);
        for (const LineSink sink : {LineSink::APipe, LineSink::AFile, LineSink::ASocket, LineSink::ATerminal})
            for (const int apart : {0, 1, 15, 30}) {
                SCOPED_TRACE(std::string(sinkName(sink)) + ", lines " + std::to_string(apart) + " ms apart");
                int reader = -1;
                int writer = -1;
                ASSERT_TRUE(openSink(sink, reader, writer));
                // A flood for a fifth of a second, a trickle for 1.2 s: past the margin.
                const auto lasting = std::chrono::milliseconds(apart ? 1200 : 200);
                const pid_t child = startChild(writer, writer, [&] {
                    fab::CheckedFile uart(STDOUT_FILENO, "-");
                    const auto until = std::chrono::steady_clock::now() + lasting;
                    char line[9];
                    for (int number = 0; number < Lines - 1 && std::chrono::steady_clock::now() < until; ++number) {
                        written[number] = std::chrono::steady_clock::now().time_since_epoch().count();
                        std::snprintf(line, sizeof line, "%07d\n", number);
                        EXPECT_TRUE(uart.write(line, 8));
                        std::this_thread::sleep_for(std::chrono::milliseconds(apart));
                    }
                    EXPECT_TRUE(uart.write("9999999\n"));
                    EXPECT_TRUE(uart.close());
                });
                ASSERT_GT(child, 0);
                ::close(writer);
                const std::chrono::nanoseconds longest = longestWait(reader, sink == LineSink::AFile, written);
                EXPECT_EQ(endOf(child), 0);
                ::close(reader);
                EXPECT_LT(longest, fab::PauseBeforeShowing + Margin)
                    << "a line waited " << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                    << " ms";
            }
    });
}

// A fork while another thread makes the writer's record for the process's first line: the
// child, whose first line is its own, ends rather than wait for a making the parent's thread
// was in. Each try in a process of its own, whose record is not yet made; a child still
// there after its bound is ended by its alarm.
TEST(ReaderWritesStandardStreams, AForkRacingTheWritersFirstLineLeavesNoChildWaiting)
{
    constexpr int Tries = 60;
    IN_A_FRESH_PROCESS({
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        int hung = 0;
        for (int trial = 0; trial < Tries; ++trial) {
            hung += inChild(null, null, [] {
                // Forked as the thread begins its line, while it makes the record.
                std::atomic<bool> begun{false};
                std::thread first([&] {
                    begun = true;
                    EXPECT_TRUE(message(STDERR_FILENO, "first\n"));
                });
                while (!begun)
                    std::this_thread::yield();
                const pid_t child = ::fork();
                if (child == 0) {
                    ::alarm(10);
                    ::_exit(message(STDERR_FILENO, "child\n") ? 0 : 3);
                }
                first.join();
                ASSERT_GT(child, 0);
                EXPECT_EQ(endOf(child), 0) << "the child waited for its first line";
            }) != 0;
        }
        EXPECT_EQ(hung, 0) << "of " << Tries;
    });
}

// A fork from a signal's handler (a crash reporter's) that may land while its own thread
// makes the writer's record for the process's first line: the fork waits for nothing, the
// forking thread's making least of all, and the child writes its line without the half-made
// record. Each try in a process of its own, whose record is not yet made, its one-shot timer
// due at a point of its own across the first line's length; a try still there after its
// bound is ended by its alarm.
TEST(ReaderWritesStandardStreams, AForkFromAHandlerDuringTheFirstLineWaitsForNothing)
{
    constexpr int Tries = 60;
    static std::atomic<pid_t> forked{0};
    IN_A_FRESH_PROCESS({
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        int took[2];
        ASSERT_EQ(::pipe2(took, O_CLOEXEC), 0);
        ASSERT_EQ(inChild(null, null, [&] {
                      const auto start = std::chrono::steady_clock::now();
                      EXPECT_TRUE(message(STDERR_FILENO, "first\n"));
                      const int64_t nanoseconds = (std::chrono::steady_clock::now() - start).count();
                      EXPECT_EQ(::write(took[1], &nanoseconds, sizeof nanoseconds), ssize_t(sizeof nanoseconds));
                  }),
                  0);
        int64_t firstLine = 0;
        ASSERT_EQ(::read(took[0], &firstLine, sizeof firstLine), ssize_t(sizeof firstLine));
        int hung = 0;
        for (int trial = 0; trial < Tries; ++trial) {
            hung += inChild(null, null, [due = 1 + firstLine * trial / Tries] {
                ::alarm(5);
                struct sigaction forking{};
                forking.sa_handler = [](int) {
                    const pid_t child = ::fork();
                    if (child == 0) {
                        static const char line[] = "child\n";
                        ::_exit(fab::writeStandard(STDERR_FILENO, fab::StandardText::Messages, line,
                                                   sizeof line - 1, true)
                                    ? 0
                                    : 3);
                    }
                    forked = child;
                };
                ASSERT_EQ(::sigaction(SIGUSR1, &forking, nullptr), 0);
                sigevent raised{};
                raised.sigev_notify = SIGEV_SIGNAL;
                raised.sigev_signo = SIGUSR1;
                timer_t timer{};
                ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &raised, &timer), 0);
                itimerspec once{};
                once.it_value = {time_t(due / 1000000000), long(due % 1000000000)};
                ASSERT_EQ(::timer_settime(timer, 0, &once, nullptr), 0);
                EXPECT_TRUE(message(STDERR_FILENO, "first\n"));
                // Due by the line's end or later: the handler's fork is awaited.
                while (forked == 0)
                    std::this_thread::yield();
                ASSERT_GT(forked, 0);
                EXPECT_EQ(endOf(forked), 0);
            }) != 0;
        }
        EXPECT_EQ(hung, 0) << "of " << Tries;
    });
}

// Standard output's reader takes nothing, and the end's deadline gave it up: a child
// forked then, which ends by exit, silent or with a line of its own through the writer,
// tells nothing of its parent's (neither the parent's exit handlers nor its untaken
// count are the child's); the parent tells once what its reader did not take.
TEST(ReaderWritesStandardStreams, AChildForkedAfterStandardOutputWasGivenUpTellsNothingOfItsParents)
{
    IN_A_FRESH_PROCESS({
        int output[2];
        int error[2];
        ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
        const std::string fill(4096, 'f');
        while (::write(output[1], fill.data(), fill.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(output[1], F_SETFL, ::fcntl(output[1], F_GETFL) & ~O_NONBLOCK), 0);
        // The children's standard error: a file, which their leak checker's notes cannot fill.
        const UnlinkedFile childrens;
        const std::string line = "uart line\n";
        const int status = inChild(output[1], error[1], [&] {
            fab::askEndOfRun();
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write(line));
            uart.close();
            ASSERT_TRUE(fab::standardOutputState().givenUp);
            for (const bool speaks : {false, true}) {
                std::fflush(nullptr);
                const pid_t child = ::fork();
                if (child == 0) {
                    ::alarm(30);
                    if (::dup2(childrens.writer, STDERR_FILENO) != STDERR_FILENO)
                        ::_exit(2);
                    std::exit(!speaks || message(STDERR_FILENO, "child\n") ? 0 : 3);
                }
                ASSERT_GT(child, 0);
                EXPECT_EQ(endOf(child), 0);
            }
            fab::flushStandardStreams();
        });
        ::close(error[1]);
        EXPECT_EQ(status, 0);
        const std::string told = "Warning: " + fab::untakenText(line.size(), "standard output") + "\n";
        EXPECT_EQ(drain(error[0]), told);
        const std::string children = drain(childrens.reader);
        EXPECT_NE(children.find("child\n"), std::string::npos) << children;
        EXPECT_EQ(children.find("Warning"), std::string::npos) << children;
    });
}

// A fatal error of the process's records (two sizes given for one name) in a process whose
// output holds console text: the fatal line comes after the console's lines and its line
// start, which the abort would otherwise take with it.
TEST(ReaderWritesStandardStreams, AFatalLineComesAfterTheConsoleTextGivenBeforeIt)
{
    struct Narrow
    {
        char bytes[8];
    };
    struct Wide
    {
        char bytes[64];
    };
    IN_A_FRESH_PROCESS({
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const int status = inChild(pipe[1], pipe[1], [] {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write("console line\nprompt> "));
            const ProcessSingleton::Named<Narrow> narrow("FatalLineOrder");
            const ProcessSingleton::Named<Wide> wide("FatalLineOrder");
        });
        ::close(pipe[1]);
        EXPECT_EQ(status, 128 + SIGABRT);
        EXPECT_EQ(drain(pipe[0]),
                  "console line\nprompt> \nFATAL ERROR: PLINTOR - ObjectRegistry \"type mismatch\"\n");
    });
}

// A signal's handler that prints, raised again and again at a thread that writes long lines
// of its own (longer than a pipe takes at once) and an output's lines, onto a pipe and onto a
// terminal: each handler line stands whole between whole lines, written once.
TEST(ReaderWritesStandardStreams, APrintingHandlersLineNeverLandsInsideALine)
{
    static constexpr int Turns = 4000;
    static std::atomic<int> handled{0};
    const std::string longLine = std::string(3 * 4096, 'L') + "\n";
    onAPipeAndATerminal([&](int reader, int writer) {
        const pid_t child = startChild(writer, writer, [&] {
            ::close(reader);
            const auto printing = [](int) {
                message(STDOUT_FILENO, "handler\n");
                ++handled;
            };
            // Tens of thousands a second, far more than any handler gives, but within the
            // room a lock's holder has for them over one write.
            RaisedAtThisThread raised(printing, handled, std::numeric_limits<int>::max(),
                                      std::chrono::microseconds(20));
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            for (int turn = 0; turn < Turns; ++turn)
                EXPECT_TRUE(turn % 2 ? message(STDOUT_FILENO, longLine) : uart.write("uart line\n"));
            raised.finish();
            EXPECT_TRUE(uart.close());
            EXPECT_TRUE(message(STDOUT_FILENO, std::to_string(handled.load()) + "\n"));
        });
        ASSERT_GT(child, 0);
        // Read by a thread made once the child is forked, which then copies no lock of its.
        std::string got;
        std::thread drainer([&] { got = readBytes(reader, std::string::npos); });
        EXPECT_EQ(endOf(child), 0);
        ::close(writer);
        drainer.join();
        ::close(reader);
        size_t handlerLines = 0;
        std::string other;
        std::istringstream lines(got);
        for (std::string line; std::getline(lines, line);) {
            if (line == "handler")
                ++handlerLines;
            else if (line != "uart line" && line + "\n" != longLine)
                other += line.substr(0, 40) + "\n";
        }
        // The one other line is the handlers' count.
        EXPECT_EQ(std::to_string(handlerLines) + "\n", other);
    });
}

// A handler that prints a line to standard error and then one to standard output, both one
// pipe (2>&1), raised at the thread that holds the writer while it waits for the pipe's
// reader with a long line: the reader gets the pair in the order given, after the long
// line, each of twenty times.
TEST(ReaderWritesStandardStreams, APrintingHandlersLinesKeepTheirOrderOnOneFile)
{
    static constexpr int Turns = 20;
    static std::atomic<int> handled{0};
    const std::string longLine = std::string(128 * 1024, 'L') + "\n";
    IN_A_FRESH_PROCESS({
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        SteppedChild child(ends[1], ends[1], [&](const Signs& signs) {
            ::close(ends[0]);
            struct sigaction printing{};
            printing.sa_handler = [](int) {
                char line[] = "E00\n";
                line[1] = char('0' + handled / 10);
                line[2] = char('0' + handled % 10);
                fab::writeStandard(STDERR_FILENO, fab::StandardText::Messages, line, 4, true);
                line[0] = 'O';
                fab::writeStandard(STDOUT_FILENO, fab::StandardText::Messages, line, 4, true);
                ++handled;
            };
            printing.sa_flags = SA_RESTART;
            ASSERT_EQ(::sigaction(SIGUSR1, &printing, nullptr), 0);
            std::atomic<bool> over{false};
            const pthread_t writer = ::pthread_self();
            // Each turn raised once the pipe is full, the long line's write under way, and
            // the next once the case read the pair.
            std::thread raiser([&] {
                for (int turn = 0; turn < Turns; ++turn) {
                    for (pollfd room{ends[1], POLLOUT, 0}; ::poll(&room, 1, 0) != 0; room.revents = 0)
                        std::this_thread::yield();
                    ::pthread_kill(writer, SIGUSR1);
                    while (handled == turn)
                        std::this_thread::yield();
                    if (!signs.sign() || !signs.awaitSign())
                        break;
                }
                over = true;
            });
            while (!over)
                EXPECT_TRUE(message(STDOUT_FILENO, longLine));
            raiser.join();
        });
        ASSERT_TRUE(child.started());
        ::close(ends[1]);
        std::string got;
        for (int turn = 0; turn < Turns; ++turn) {
            ASSERT_TRUE(child.awaitSign());
            const std::string pair = std::string("O") + char('0' + turn / 10) + char('0' + turn % 10) + "\n";
            ASSERT_TRUE(halvane_test::readUntilShown(ends[0], got, pair, std::chrono::seconds(30)))
                << got.substr(got.size() - std::min<size_t>(got.size(), 200));
            ASSERT_TRUE(child.sign());
        }
        ASSERT_TRUE(halvane_test::readInto(ends[0], got, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                           [] { return false; }));
        ::close(ends[0]);
        EXPECT_EQ(child.reap(), 0);
        // The lines but the long ones, each whole and once, in the order given.
        std::string pairs;
        std::istringstream lines(got);
        for (std::string line; std::getline(lines, line);)
            if (line + "\n" != longLine)
                pairs += line.substr(0, 40) + "\n";
        std::string given;
        for (int turn = 0; turn < Turns; ++turn)
            for (const char stream : {'E', 'O'})
                given += std::string(1, stream) + char('0' + turn / 10) + char('0' + turn % 10) + "\n";
        EXPECT_EQ(pairs, given);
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
TEST(ReaderWritesStandardStreams, AForkChildHasAWriterOfItsOwn)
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
        SteppedChild parent(output[1], error[1], [&](const Signs& test) {
            fab::CheckedFile uart(STDOUT_FILENO, "-");
            EXPECT_TRUE(uart.write("login: "));
            pthread_t blocked{};
            ASSERT_EQ(::pthread_create(&blocked, nullptr, writeWaited, nullptr), 0);
            ASSERT_TRUE(thread_waits::within(std::chrono::seconds(60), [] {
                return waitedWriter && thread_waits::sleepsInOneOf(waitedWriter, thread_waits::PollCalls);
            }));
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                // Bounded: a child that hangs in the writer ends by the alarm. Its standard
                // error is not the parent's full pipe, which what the exit tells there
                // (the leak checker's notes) would wait for.
                ::alarm(30);
                const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                if (::dup2(slave, STDOUT_FILENO) != STDOUT_FILENO || ::dup2(null, STDERR_FILENO) != STDERR_FILENO)
                    ::_exit(2);
                const bool written = message(STDOUT_FILENO, "child\n") && uart.write("child: ");
                const bool stepped = test.awaitSign();
                std::exit(written && stepped ? 0 : 3);
            }
            ASSERT_GT(child, 0);
            EXPECT_EQ(endOf(child), 0);
            // After the child's end, as nothing of the child's can be.
            EXPECT_EQ(::write(slave, "parent\n", 7), 7);
            ::pthread_join(blocked, nullptr);
            EXPECT_TRUE(uart.close());
        });
        ASSERT_TRUE(parent.started());
        const std::string shown = readBytes(master, 13);
        EXPECT_EQ(shown, "child\nchild: ");
        ASSERT_TRUE(parent.sign());
        EXPECT_EQ(readBytes(master, 7), "parent\n");
        drain(error[0]);
        EXPECT_EQ(parent.reap(), 0);
        ::close(output[1]);
        EXPECT_EQ(drain(output[0]), "login: ");
    });
}

}  // namespace reader_writes_standard_streams_test
