#include "Framework/Base/Files/EndOfRun.h"

#include <atomic>
#include <cstdint>

#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by separately built libraries: plain members of fixed size only. The deadline
// is the steady clock's count; it is set before the flag, so that whoever sees the flag
// sees the deadline.
struct EndOfRunFlag
{
    std::atomic<bool> asked;
    std::atomic<int64_t> deadline;
    std::atomic<bool> now;
};

EndOfRunFlag& endOfRunFlag()
{
    static ProcessSingleton::Named<EndOfRunFlag> handle("EndOfRunAsked");
    return *handle;
}

}  // namespace

void askEndOfRun()
{
    EndOfRunFlag& flag = endOfRunFlag();
    int64_t unset = 0;
    flag.deadline.compare_exchange_strong(unset, (Clock::now() + EndOfRunGrace).time_since_epoch().count());
    flag.asked = true;
}

void endRunNow()
{
    EndOfRunFlag& flag = endOfRunFlag();
    const int64_t now = Clock::now().time_since_epoch().count();
    // Only ever earlier: a deadline already past stays.
    for (int64_t held = flag.deadline.load(); (held == 0 || held > now) &&
                                              !flag.deadline.compare_exchange_weak(held, now);) {
    }
    flag.asked = true;
    flag.now = true;
}

bool endOfRunAsked()
{
    return endOfRunFlag().asked;
}

bool runEndsNow()
{
    return endOfRunFlag().now;
}

Clock::time_point endOfRunDeadline()
{
    const EndOfRunFlag& flag = endOfRunFlag();
    if (!flag.asked)
        return Clock::time_point::max();
    return Clock::time_point(Clock::duration(flag.deadline.load()));
}

}  // namespace fab
