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
};

EndOfRunFlag& endOfRunFlag()
{
    static ProcessSingleton::Named<EndOfRunFlag> handle("EndOfRunAsked");
    return *handle;
}

}  // namespace

void noteEndOfRunAsked()
{
    EndOfRunFlag& flag = endOfRunFlag();
    int64_t unset = 0;
    flag.deadline.compare_exchange_strong(unset, (Clock::now() + EndOfRunGrace).time_since_epoch().count());
    flag.asked = true;
}

void askEndOfRun()
{
    noteEndOfRunAsked();
}

bool endOfRunAsked()
{
    return endOfRunFlag().asked;
}

Clock::time_point endOfRunDeadline()
{
    const EndOfRunFlag& flag = endOfRunFlag();
    if (!flag.asked)
        return Clock::time_point::max();
    return Clock::time_point(Clock::duration(flag.deadline.load()));
}

}  // namespace fab
