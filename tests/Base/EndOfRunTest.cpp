// The end's one deadline: every wait after the ask counts to it, so that waits in a row
// end by it (the end's last steps a moment past it) rather than each a grace of its own, and
// a wait begun before the ask is woken by the ask, and by an end now, without looking
// again and again. The ask is the process's: each case runs in a process of its own.

#include "Framework/Base/Streams/EndOfRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Framework/Base/Files/FileReplacement.h"
#include "ThreadWaits.h"
#include "support/ExitInTime.h"

namespace end_of_run_test {

using Clock = std::chrono::steady_clock;

// Far under a second grace, far over what a loaded machine adds to a wait's end.
constexpr std::chrono::milliseconds Margin{600};

// Milliseconds from `time` to now; negative before it.
long long millisecondsPast(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - time).count();
}

// A pipe that nobody writes to while the test runs: a wait for it ends only by the end.
struct SilentPipe
{
    SilentPipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~SilentPipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

TEST(EndOfRun, WaitsInARowAfterTheAskEndByTheOneDeadline)
{
    IN_A_FRESH_PROCESS({
        const SilentPipe pipe;
        std::string pattern = (std::filesystem::temp_directory_path() / "end-of-run-XXXXXX").string();
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        const std::string folder = pattern;
        fab::askEndOfRun();
        const Clock::time_point deadline = fab::endOfRunDeadline();
        const long long last = (fab::EndOfRunLastSteps + Margin).count();

        EXPECT_FALSE(fab::readableByEndOfRun(pipe.ends[0]));
        EXPECT_GE(millisecondsPast(deadline), 0);
        // Several of the end's last steps after the deadline, each held in a read that never
        // ends (as a write to a file system that does not answer would be): all of them left
        // behind by the one moment past the same deadline, however many come.
        for (int step = 0; step < 4; ++step)
            EXPECT_FALSE(fab::doneByEndOfRun([fd = pipe.ends[0]] {
                char byte = 0;
                (void)!::read(fd, &byte, 1);
            })) << "step " << step;
        EXPECT_EQ(fab::lastStepsDeadline(), deadline + fab::EndOfRunLastSteps);
        EXPECT_LT(millisecondsPast(deadline), last);
        // A new file given up at an end now waits for the end to take it a moment only, the
        // deadline long past.
        fab::endRunNow();
        const Clock::time_point unlisting = Clock::now();
        {
            fab::FileReplacement replacement;
            ASSERT_TRUE(replacement.open(folder + "/file", 0600, false));
        }
        EXPECT_LT(millisecondsPast(unlisting), last);
        std::filesystem::remove_all(folder);
    });
}

// A wait under way, asleep, when the ask comes: it ends by the deadline the ask sets; one
// asleep until that deadline when the end is brought to now ends at once.
TEST(EndOfRun, AWaitAsleepIsWokenByTheAskAndByAnEndNow)
{
    const struct
    {
        const char* name;
        bool askedBefore;
        std::function<void()> end;
    } cases[] = {
        {"the ask", false, fab::askEndOfRun},
        {"an end now", true, fab::endRunNow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IN_A_FRESH_PROCESS({
            const SilentPipe pipe;
            if (c.askedBefore)
                fab::askEndOfRun();
            std::atomic<int> waiter{0};
            bool readable = true;
            std::thread waiting([&] {
                waiter = thread_waits::threadId();
                readable = fab::readableByEndOfRun(pipe.ends[0]);
            });
            const bool asleep = thread_waits::within(std::chrono::seconds(20), [&] {
                return waiter != 0 && thread_waits::sleepsInOneOf(waiter, thread_waits::PollCalls);
            });
            const Clock::time_point ended = Clock::now();
            c.end();
            waiting.join();
            EXPECT_TRUE(asleep);
            EXPECT_FALSE(readable);
            EXPECT_GE(millisecondsPast(fab::endOfRunDeadline()), 0);
            EXPECT_LT(millisecondsPast(fab::endOfRunDeadline()), Margin.count());
            EXPECT_LT(millisecondsPast(ended), (fab::EndOfRunGrace + Margin).count());
        });
    }
}

// A word on the descriptor ends the wait, before the ask as after it.
TEST(EndOfRun, AWordEndsTheWaitAtOnce)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_TRUE(fab::readableByEndOfRun(ends[0]));
    ::close(ends[1]);
    EXPECT_TRUE(fab::readableByEndOfRun(ends[0])) << "its writer gone";
    ::close(ends[0]);
}

}  // namespace end_of_run_test
