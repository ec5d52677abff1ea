// The report handler: what reaches SystemC's handler (severity, id, file, line, text),
// the verbosity gates, the switches read at construction, and the asynchronous mode with
// its bounded queue and worker.

#include "Framework/Base/Reporting.h"
#include "Framework/Runtime/zav_ids.h"
#include "Framework/Runtime/zav_report_handler.h"
#include "Base/ThreadWaits.h"
#include "support/RecordingReports.h"

#include <gtest/gtest.h>

#include <systemc>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using sc_core::sc_report_handler;

// One report as capture() saw it. The texts are owned copies, so they can be compared after the
// report itself is gone.
struct Seen
{
    sc_core::sc_severity severity;
    std::string id;
    std::string message;
    std::string file;
    int line;

    bool operator==(const Seen& other) const
    {
        return severity == other.severity && id == other.id && message == other.message && file == other.file &&
               line == other.line;
    }
};

// SystemC takes a plain function as its handler, which can carry no state, so the reports are
// gathered in a global. It has no lock: the tests that install capture() leave the asynchronous
// mode off.
std::vector<Seen> seen;

// Ignores the actions SystemC asks for. Throwing on an error and aborting on a fatal report are
// such actions, which the default handler would carry out; with this one the test runs on after
// both.
void capture(const sc_core::sc_report& report, const sc_core::sc_actions&)
{
    seen.push_back(
        {report.get_severity(), report.get_msg_type(), report.get_msg(), report.get_file_name(), report.get_line_number()});
}

const char* const Switches[] = {"KV_ZAV_DEPRECATION_WARNINGS", "KV_ZAV_VERBOSITY_LEVEL", "KV_ZAV_ENABLE_ASYNC_REPORT",
                                "KV_ZAV_ASYNC_REPORT_MAX_SIZE"};

// Leaves SystemC's report settings as SystemC starts with them.
class ReportHandler : public testing::Test
{
protected:
    // Resetting before a test as well as after it also removes switches that the process was
    // started with.
    void SetUp() override { resetReporting(); }
    void TearDown() override { resetReporting(); }

    static void resetReporting()
    {
        for (const char* name : Switches)
            unsetenv(name);
        sc_report_handler::set_handler(sc_report_handler::default_handler);
        sc_report_handler::set_verbosity_level(sc_core::SC_MEDIUM);
        // With SC_UNSPECIFIED the id has no actions of its own any more, and those of its severity
        // apply again. Without this a change made for one handler would last into the next test,
        // since SystemC keeps these settings for the whole process.
        sc_report_handler::set_actions(zav::ZAV_ID_KV_DEPRECATION, sc_core::SC_UNSPECIFIED);
        sc_report_handler::initialize();  // counts back to 0
        seen.clear();
    }
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aaa"
    // holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The parts appear in `text` in this order.
bool inOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t from = 0;
    for (const std::string& part : parts) {
        from = text.find(part, from);
        if (from == std::string::npos)
            return false;
        // Continuing behind the hit keeps two parts from sharing text, and lets a part that is
        // listed twice match only if it appears twice. Other text may stand in between.
        from += part.size();
    }
    return true;
}

// Looks through the names that Linux gives for the threads of this process. The kernel keeps at
// most 15 characters of a name, which "KV ActiveObject" just fills. A thread that ends during the
// walk has no readable name left and counts as no match.
bool threadNamed(const std::string& name)
{
    DIR* tasks = opendir("/proc/self/task");
    bool found = false;
    while (dirent* task = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string line;
        found = found || (std::getline(comm, line) && line == name);
    }
    closedir(tasks);
    return found;
}

TEST_F(ReportHandler, ReportsOfEverySeverityReachSystemCWithIdFileAndLine)
{
    zav::zav_report_handler handler;
    // Installed after the handler is built, so that capture() is in force whatever the constructor
    // sets.
    sc_report_handler::set_handler(capture);
    handler.report_info("test/info", "info.cpp", 11, "info %d", 1);
    handler.report_info_verb(200, "test/verb", "verb.cpp", 12, "verb %s", "two");
    handler.report_warning("test/warning", "warning.cpp", 13, "warning %x", 0x3f);
    handler.report_error("test/error", "error.cpp", 14, "error %c", '4');
    handler.report_fatal("test/fatal", nullptr, 15, "%s", "fatal");
    // Through a member pointer: the compilers check no format there, and a missing or
    // empty one is the case here.
    const auto warn = &zav::zav_report_handler::report_warning;
    (handler.*warn)("test/empty", "empty.cpp", 16, nullptr);
    (handler.*warn)("test/empty", "empty.cpp", 17, "");
    // A null file name arrives as "(unknown)", and a null format gives the same empty message as
    // an empty one. Each call has its own line number, so a mixed-up pair would show.
    EXPECT_EQ(seen, (std::vector<Seen>{{sc_core::SC_INFO, "test/info", "info 1", "info.cpp", 11},
                                       {sc_core::SC_INFO, "test/verb", "verb two", "verb.cpp", 12},
                                       {sc_core::SC_WARNING, "test/warning", "warning 3f", "warning.cpp", 13},
                                       {sc_core::SC_ERROR, "test/error", "error 4", "error.cpp", 14},
                                       {sc_core::SC_FATAL, "test/fatal", "fatal", "(unknown)", 15},
                                       {sc_core::SC_WARNING, "test/empty", "", "empty.cpp", 16},
                                       {sc_core::SC_WARNING, "test/empty", "", "empty.cpp", 17}}));
}

TEST_F(ReportHandler, LongTextsArriveWholeUpToTheLargeBuffer)
{
    zav::zav_report_handler handler;
    sc_report_handler::set_handler(capture);
    // The lengths lie on both sides of 1024 and of the upper limit. A text of 0x10FFFF characters
    // still arrives whole, while one of 0x110000 loses its last character.
    const struct
    {
        size_t length;
        size_t arriving;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1024}, {5000, 5000}, {0x10FFFF, 0x10FFFF}, {0x110000, 0x10FFFF}};
    for (const auto& c : cases) {
        seen.clear();
        const std::string text(c.length, 'x');
        handler.report_warning("test/long", "long.cpp", 1, "%s", text.c_str());
        // Stops the test here if nothing arrived, because the next line reads the first element.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, text.substr(0, c.arriving)) << c.length;
    }
}

TEST_F(ReportHandler, InformationPassesTheVerbosityGates)
{
    zav::zav_report_handler handler;
    sc_report_handler::set_handler(capture);
    // A report passes if its verbosity is not above the level: 500 is hidden at 499 and shown at
    // 500. report_info() behaves as verbosity 200. The row with level 150 shows the second gate,
    // as verbosity 100 is within the level and the report is still dropped.
    const struct
    {
        int level;
        int verbosity;  // 0: report_info
        bool shown;
    } cases[] = {{199, 0, false}, {200, 0, true},    {150, 100, false},  // below 200 SystemC drops it
                 {200, 100, true}, {499, 500, false}, {500, 500, true}};
    for (const auto& c : cases) {
        seen.clear();
        handler.set_verbosity_level(c.level);
        EXPECT_EQ(handler.get_verbosity_level(), c.level);
        if (c.verbosity)
            handler.report_info_verb(c.verbosity, "test/verb", "verb.cpp", 1, "at %d", c.verbosity);
        else
            handler.report_info("test/info", "info.cpp", 1, "info");
        EXPECT_EQ(seen.size(), c.shown ? 1u : 0u) << "level " << c.level << ", verbosity " << c.verbosity;
    }
}

TEST_F(ReportHandler, VerbosityLevelComesFromTheEnvironment)
{
    // The switch has to be set before the handler is built, since it is read in the constructor.
    // The level ends up in SystemC's own setting, which the fixture puts back.
    setenv("KV_ZAV_VERBOSITY_LEVEL", "500", 1);
    zav::zav_report_handler handler;
    sc_report_handler::set_handler(capture);
    EXPECT_EQ(sc_report_handler::get_verbosity_level(), 500);
    handler.report_info_verb(500, "test/trace", "trace.cpp", 1, "traced");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ReportHandler, DeprecationWarningsAndTheClosingHintFollowTheSwitch)
{
    const char* const Hint = "You can turn off warnings about";
    // An empty value and one that is no number silence the warning just as "0" does. In the last
    // row the switch would allow the hint, but no deprecated call was reported, so there is
    // nothing to hint at.
    const struct
    {
        const char* value;  // null: unset
        bool warned;
        bool shown;
    } cases[] = {{nullptr, true, true}, {"1", true, true},   {"0", true, false},
                 {"", true, false},     {"abc", true, false}, {nullptr, false, false}};
    for (const auto& c : cases) {
        resetReporting();
        if (c.value)
            setenv("KV_ZAV_DEPRECATION_WARNINGS", c.value, 1);
        // The capture spans the handler's whole life, so that text shown when the handler is
        // destroyed is in it as well.
        testing::internal::CaptureStdout();
        {
            zav::zav_report_handler handler;
            if (c.warned)
                handler.report_warning(zav::ZAV_ID_KV_DEPRECATION, "old.cpp", 7, "old call");
        }
        const std::string shown = testing::internal::GetCapturedStdout();
        const std::string setting = c.value ? c.value : "unset";
        if (c.shown) {
            EXPECT_EQ(occurrences(shown, "Warning: /VANTOR/Kelvane/deprecated: old call"), 1u) << setting;
            EXPECT_EQ(occurrences(shown, Hint), 1u) << setting;
            EXPECT_TRUE(inOrder(shown, {"old call", Hint})) << shown;
        } else {
            EXPECT_EQ(shown, "") << setting;
        }
    }
}

TEST_F(ReportHandler, AsynchronousReportsAreShownByTheWorkerInOrder)
{
    // The presence of the variable turns the mode on, not its value: "0" here and the empty text
    // in a later test start the worker just as "1" does.
    setenv("KV_ZAV_ENABLE_ASYNC_REPORT", "0", 1);
    testing::internal::CaptureStdout();
    {
        zav::zav_report_handler handler;
        EXPECT_TRUE(threadNamed("KV ActiveObject"));
        for (int i = 0; i < 20; ++i)
            handler.report_warning("test/async", "async.cpp", i, "report %d.", i);
        // Destroying the handler still shows every report queued.
    }
    const std::string shown = testing::internal::GetCapturedStdout();
    std::vector<std::string> expected;
    // The full stop after the number keeps "report 1" from matching inside "report 10".
    for (int i = 0; i < 20; ++i)
        expected.push_back("report " + std::to_string(i) + ".\nIn file: async.cpp:" + std::to_string(i));
    EXPECT_TRUE(inOrder(shown, expected)) << shown;
    EXPECT_FALSE(threadNamed("KV ActiveObject"));
}

TEST_F(ReportHandler, WithoutTheSwitchReportsAreShownOnTheReportingThread)
{
    testing::internal::CaptureStdout();
    zav::zav_report_handler handler;
    EXPECT_FALSE(threadNamed("KV ActiveObject"));
    handler.report_warning("test/sync", "sync.cpp", 3, "at once");
    // The output is read while the handler still exists, so the report must have been written
    // during the call and not at destruction.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWarning: test/sync: at once\nIn file: sync.cpp:3\n");
}

TEST_F(ReportHandler, AReportThatThrowsDoesSoOnTheReportingThreadAndEndsTheWorker)
{
    setenv("KV_ZAV_ENABLE_ASYNC_REPORT", "", 1);
    sc_report_handler::set_actions("test/throw", sc_core::SC_DISPLAY | sc_core::SC_THROW);
    testing::internal::CaptureStdout();
    {
        zav::zav_report_handler handler;
        EXPECT_THROW(handler.report_warning("test/throw", "throw.cpp", 1, "thrown"), sc_core::sc_report);
        // The worker ends in its own time after the exception, so its name is polled for, up to 50
        // times 10 ms.
        for (int i = 0; i < 50 && threadNamed("KV ActiveObject"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(threadNamed("KV ActiveObject"));
        // With the worker gone the reporting thread shows the report itself.
        handler.report_warning("test/after", "after.cpp", 2, "after");
    }
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(shown, "thrown"), 1u);
    EXPECT_TRUE(inOrder(shown, {"Warning: test/throw: thrown", "Warning: test/after: after"})) << shown;
    // The fixture resets the actions of the deprecation id alone, so this id has to be put back
    // here.
    sc_report_handler::set_actions("test/throw", sc_core::SC_UNSPECIFIED);
}

// Stands for standard output while it lives: a pipe full before the first report, so that
// the worker's write of it waits for room until the gate opens and the test reads it.
class Gate
{
public:
    Gate()
    {
        EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
        // Text still buffered has to reach the real output before the descriptor is swapped;
        // afterwards it would go into the pipe.
        std::fflush(stdout);
        saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        EXPECT_EQ(::dup2(ends_[1], STDOUT_FILENO), STDOUT_FILENO);
        // The pipe is filled without blocking until a write finds no room, and then gets its old
        // flags back. Standard output shares these flags, so without the second step the worker's
        // write would fail at once instead of waiting.
        const int flags = ::fcntl(ends_[1], F_GETFL);
        ::fcntl(ends_[1], F_SETFL, flags | O_NONBLOCK);
        const std::string fill(4096, 'f');
        while (::write(ends_[1], fill.data(), fill.size()) > 0) {
        }
        ::fcntl(ends_[1], F_SETFL, flags);
    }
    // Once open() was called, text() has to be called before the gate goes: it joins the reader,
    // and a std::thread destroyed unjoined ends the process.
    ~Gate()
    {
        ::dup2(saved_, STDOUT_FILENO);
        for (const int fd : {saved_, ends_[0], ends_[1]})
            ::close(fd);
    }
    // Until a thread waits for room in the pipe.
    void waitUntilEntered()
    {
        // A thread asleep in one of the poll calls is taken as the worker waiting for room; the
        // wait for it is bounded at 60 seconds.
        EXPECT_TRUE(thread_waits::within(std::chrono::seconds(60), [] {
            return std::any_of(thread_waits::PollCalls.begin(), thread_waits::PollCalls.end(),
                               [](long call) { return thread_waits::threadSleepingIn(call) != 0; });
        }));
    }
    // From now on the pipe is read as it is written.
    void open()
    {
        reader_ = std::thread([this] {
            char part[4096];
            // The loop ends when 20 ms pass with nothing to read and a stop was asked for, so what
            // is still in the pipe is drained first. After a timeout revents is 0, and the read,
            // which would block, is skipped.
            for (pollfd readable{ends_[0], POLLIN, 0}; ::poll(&readable, 1, 20) > 0 || !stop_;) {
                const ssize_t got = (readable.revents & POLLIN) ? ::read(ends_[0], part, sizeof part) : 0;
                if (got > 0)
                    written_.append(part, size_t(got));
            }
        });
    }
    // What the pipe was given; once all of it was written.
    std::string text()
    {
        // written_ needs no lock, because it is read after the join, when the reader has stopped
        // appending.
        stop_ = true;
        reader_.join();
        return written_;
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::string written_;
};

TEST_F(ReportHandler, TheAsynchronousQueueHoldsAsManyReportsAsItsBound)
{
    // Zero, a negative number and a text without a number all give a queue of one report, not an
    // unbounded or an empty one.
    const struct
    {
        const char* value;  // null: unset
        int bound;
    } cases[] = {{nullptr, 4096}, {"0", 1}, {"-5", 1}, {"abc", 1}, {"3", 3}};
    for (const auto& c : cases) {
        const std::string setting = c.value ? c.value : "unset";
        resetReporting();
        setenv("KV_ZAV_ENABLE_ASYNC_REPORT", "1", 1);
        if (c.value)
            setenv("KV_ZAV_ASYNC_REPORT_MAX_SIZE", c.value, 1);
        Gate gate;
        {
            zav::zav_report_handler handler;
            auto report = [&handler](int i) { handler.report_warning("test/bound", "bound.cpp", i, "<%d>", i); };
            report(0);
            // The worker holds report 0 at the gate: the queue is empty again.
            gate.waitUntilEntered();
            std::atomic<int> made{0};
            // Makes one report more than the queue holds. With a bound of 3, reports 1 to 3 fill
            // the queue and report 4 blocks, so made stays at 3 until the gate opens.
            std::thread reporter([&] {
                for (int i = 1; i <= c.bound + 1; ++i, ++made)
                    report(i);
            });
            for (int i = 0; i < 1000 && made < c.bound; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Gives the extra report time to get through if the bound did not hold; without the
            // pause the count could be right by chance.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(made, c.bound) << setting << ": the report after a full queue waits";
            // Has to come before the join: the reporter is blocked on the full queue, which
            // empties only once the worker can write.
            gate.open();
            reporter.join();
        }
        std::vector<std::string> expected;
        for (int i = 0; i <= c.bound + 1; ++i)
            expected.push_back("<" + std::to_string(i) + ">");
        // Read after the handler is gone, when the queue has been written out. The brackets keep
        // <1> from matching inside <10>, and the filler in the pipe holds none.
        EXPECT_TRUE(inOrder(gate.text(), expected)) << setting;
    }
}

// The layers below the runtime report through the route the runtime fills: to the current
// handler with their severity, and without one on standard error, never ending the process.
TEST(LowerLayerReports, ReachTheCurrentHandlerWithTheirSeverityElseStandardError)
{
    const struct
    {
        fab::ReportSeverity severity;
        const char* kind;
        const char* printed;
    } cases[] = {
        {fab::ReportSeverity::Info, "info", "Info: FastRAM: line 3 of 4\n"},
        {fab::ReportSeverity::Warning, "warning", "Warning: FastRAM: line 3 of 4\n"},
        {fab::ReportSeverity::Error, "error", "Error: FastRAM: line 3 of 4\n"},
    };
    for (const auto& c : cases) {
        {
            const halvane_test::InstalledReports reports;
            fab::report(c.severity, "FastRAM", "line %d of %s", 3, "4");
            EXPECT_EQ(reports.reports(), (std::vector<halvane_test::Report>{{c.kind, "FastRAM", "line 3 of 4"}}));
        }
        zav::zav_report_handler_if* const current = zav::report_handler_ptr;
        // With no current handler the same call must fall back to standard error. The pointer is
        // put back at the end of each pass, so the next row starts with the handler it found.
        zav::report_handler_ptr = nullptr;
        testing::internal::CaptureStderr();
        fab::report(c.severity, "FastRAM", "line %d of %s", 3, "4");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        zav::report_handler_ptr = current;
    }
}

TEST(ReportHandlerDeathTest, TheCurrentHandlerBeforeInitialisationEndsTheProcess)
{
    // The call runs in a child process, since it ends the process it runs in. The pattern is
    // anchored at both ends, so the message must be the whole of standard error.
    EXPECT_EXIT(zav::zav_get_curr_report_handler(), testing::ExitedWithCode(1),
                "^Fatal: simulation not properly initialized: did you forget to call zav_initialize\\(\\)\\?\n$");
}

}  // namespace
