#include "Framework/Base/Streams/EndOfRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by separately built libraries: plain members of fixed size only. The deadline
// is the steady clock's count, set once (and brought earlier by an end now) before the
// flag, so that whoever sees the flag sees it; the last steps' moment is counted from it. The wakes are eventfds, made by the first wait and kept for the
// process (stored plus one: 0 while none is made), written once by the ask and once by
// the end now: a wait polls each only while what it tells has not come.
struct EndOfRunFlag
{
    std::atomic<bool> asked;
    std::atomic<int64_t> deadline;
    std::atomic<bool> now;
    std::atomic<int> askedWake;
    std::atomic<int> nowWake;
    // Whether the end ignores SIGTTOU, `hostStops` holding the disposition it found.
    std::atomic<bool> stopsTaken;
    struct sigaction hostStops;
};

using FlagHandle = ProcessSingleton::Lasting<EndOfRunFlag>;

// Kept at the exit (MadeAtFirstUse.h): a thread may still look at the flag while the
// process exits. Threads that look for it at once each find the one record, and one handle
// is kept.
MadeAtFirstUse<FlagHandle> flagHandle;

EndOfRunFlag& endOfRunFlag()
{
    return *flagHandle.get("EndOfRunAsked").get();
}

// Safe in a signal's handler: a load and a write(2).
void wake(const std::atomic<int>& stored)
{
    const int wakeFd = stored.load() - 1;
    const uint64_t one = 1;
    if (wakeFd >= 0)
        (void)!::write(wakeFd, &one, sizeof one);
}

// The eventfd of `stored`, made by the first that needs it; -1 when none can be made.
int wakeDescriptor(std::atomic<int>& stored)
{
    int held = stored.load();
    if (held > 0)
        return held - 1;
    const int made = aboveStandard(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (made < 0)
        return -1;
    if (stored.compare_exchange_strong(held, made + 1))
        return made;
    ::close(made);
    return held - 1;
}

// Where no wake can be made, a wait looks again this often.
constexpr std::chrono::milliseconds UnwokenPeriod{100};

}  // namespace

void letBackgroundWritesThrough()
{
    EndOfRunFlag& flag = endOfRunFlag();
    if (flag.stopsTaken.exchange(true))
        return;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTTOU, &ignore, &flag.hostStops);
}

void restoreBackgroundWriteStops()
{
    EndOfRunFlag& flag = endOfRunFlag();
    if (!flag.stopsTaken.load())
        return;
    ::sigaction(SIGTTOU, &flag.hostStops, nullptr);
    flag.stopsTaken = false;
}

void askEndOfRun()
{
    EndOfRunFlag& flag = endOfRunFlag();
    letBackgroundWritesThrough();
    const int64_t deadline = (Clock::now() + EndOfRunGrace).time_since_epoch().count();
    int64_t unset = 0;
    flag.deadline.compare_exchange_strong(unset, deadline);
    flag.asked = true;
    wake(flag.askedWake);
}

void endRunNow()
{
    EndOfRunFlag& flag = endOfRunFlag();
    letBackgroundWritesThrough();
    const int64_t now = Clock::now().time_since_epoch().count();
    // Only ever earlier: a deadline already past stays.
    for (int64_t held = flag.deadline.load(); (held == 0 || held > now) &&
                                              !flag.deadline.compare_exchange_weak(held, now);) {
    }
    flag.asked = true;
    flag.now = true;
    wake(flag.askedWake);
    wake(flag.nowWake);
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

Clock::time_point lastStepsDeadline()
{
    if (!endOfRunAsked())
        return Clock::time_point::max();
    return endOfRunDeadline() + EndOfRunLastSteps;
}

// The poll's timeout for a wait that ends at `deadline`: at least a millisecond while any
// time is left, so that the wait does not spin, and never past an int's milliseconds.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

bool readableByEndOfRun(int fd)
{
    EndOfRunFlag& flag = endOfRunFlag();
    // Made before the flags are read: an ask after the read finds the wake and writes it,
    // and the wake stays readable.
    const int askedWake = wakeDescriptor(flag.askedWake);
    const int nowWake = wakeDescriptor(flag.nowWake);
    for (;;) {
        const bool asked = flag.asked;
        const bool now = flag.now;
        int wait = asked ? millisecondsUntil(endOfRunDeadline()) : -1;
        if ((askedWake < 0 || nowWake < 0) && (wait < 0 || wait > UnwokenPeriod.count()))
            wait = int(UnwokenPeriod.count());
        pollfd wanted[] = {{fd, POLLIN, 0}, {asked ? -1 : askedWake, POLLIN, 0}, {now ? -1 : nowWake, POLLIN, 0}};
        const int ready = ::poll(wanted, 3, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && wanted[0].revents != 0)
            return true;
        if (flag.asked && Clock::now() >= endOfRunDeadline())
            return false;
    }
}

bool doneByEndOfRun(std::function<void()> work)
{
    struct Steps
    {
        ForkSafeMutex mutex;
        std::condition_variable_any over;
        bool done = false;
    };
    // Shared with the thread, which may outlast the wait.
    const auto steps = std::make_shared<Steps>();
    try {
        std::thread([steps, work] {
            work();
            const std::lock_guard<ForkSafeMutex> lock(steps->mutex);
            steps->done = true;
            steps->over.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        work();
        return true;
    }
    const Clock::time_point last = lastStepsDeadline();
    std::unique_lock<ForkSafeMutex> lock(steps->mutex);
    const auto finished = [&] { return steps->done; };
    if (last == Clock::time_point::max()) {
        steps->over.wait(lock, finished);
        return true;
    }
    return steps->over.wait_until(lock, last, finished);
}

}  // namespace fab
