// The watch over work that may stall gives up only on work whose progress stood still for a
// whole bound: never while the count changes from one look to the next, however many looks
// it takes, and at the first look that finds it unchanged.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <gtest/gtest.h>

#include "Framework/Base/Threads/ProgressBound.h"

namespace {

// A bound short enough for many looks; what is tested is the count at each look, not time.
constexpr std::chrono::milliseconds Bound{5};
// How long a sign may take: only a hang outlasts it.
constexpr std::chrono::seconds SignBound{60};

// What the watch saw and did, and the work's progress as a function of the looks so far.
struct Watched
{
    explicit Watched(uint64_t (*progressAt)(uint64_t)) : progressAt(progressAt) {}

    uint64_t look()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++looks;
        changed.notify_all();
        return progressAt(looks);
    }
    void giveUp()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        givenUpAfter = looks;
        changed.notify_all();
    }
    // Waits until `sign` holds; false after SignBound.
    template <class Sign>
    bool await(Sign sign)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, SignBound, sign);
    }

    uint64_t (*const progressAt)(uint64_t);
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t looks = 0;
    uint64_t givenUpAfter = 0;  // the looks made when the watch gave up; 0 while it has not
};

TEST(ProgressBound, GivesUpOnlyAtTheFirstLookThatFindsNoProgress)
{
    const struct
    {
        const char* work;
        uint64_t (*progressAt)(uint64_t looks);
        // The looks after which the watch gives up; 0: it never does.
        uint64_t givenUpAfter;
    } cases[] = {
        {"standing still from the start", [](uint64_t) -> uint64_t { return 7; }, 2},
        {"working on, looked at many times", [](uint64_t looks) { return looks; }, 0},
        {"working, then standing still", [](uint64_t looks) { return looks < 5 ? looks : uint64_t(5); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        Watched watched(c.progressAt);
        {
            const fab::ProgressBound bound(
                Bound, [&watched] { return watched.look(); }, [&watched] { watched.giveUp(); });
            if (c.givenUpAfter != 0) {
                ASSERT_TRUE(watched.await([&] { return watched.givenUpAfter != 0; })) << "never given up";
            } else {
                ASSERT_TRUE(watched.await([&] { return watched.looks >= 20; })) << "looked at too few times";
            }
        }
        const std::lock_guard<std::mutex> lock(watched.mutex);
        EXPECT_EQ(watched.givenUpAfter, c.givenUpAfter) << "after " << watched.looks << " looks";
    }
}

}  // namespace
