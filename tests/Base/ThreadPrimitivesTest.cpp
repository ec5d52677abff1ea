/*
 * Exercises the mutexes, events, condition variable, deadline arithmetic and spin helper of the
 * thread primitives by their return codes, mostly with a second thread as the contender. Event
 * tests that need blocked threads build a Waiters, act on the event, then wait for its counters;
 * its destructor joins, so a test must have released every waiter before that scope ends. The spin
 * tests confine fresh threads to chosen CPUs and count how often the predicate was called, which
 * tells a spin from an immediate refusal. Results held in plain variables are read only after the
 * thread that wrote them has been joined.
 */
#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Base/Threads/TxSpin.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts `count` threads that each wait once on `event`, and returns once all of
// them are (as far as can be observed from outside) blocked in the wait.
struct Waiters
{
    Waiters(TxEvent& event, int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] {
                // Counted before the wait, so the count shows that the thread runs, not that it is
                // blocked yet.
                ++started;
                const int result = event.Wait();
                ++returned;
                lastResult = result;
            });
        while (started < count)
            std::this_thread::yield();
        // The counter cannot show the block itself, so this pause gives the threads time to get
        // from the increment into Wait. A pulse sent earlier could miss a thread and leave it
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~Waiters()
    {
        // A waiter that was never released would hang the test here.
        for (auto& thread : threads)
            thread.join();
    }
    void waitUntilReturned(int count)
    {
        // The limit lets a missing release show up as a wrong count in the caller's check; nothing
        // is reported from here.
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (returned < count && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::vector<std::thread> threads;
    std::atomic<int> started{0};
    std::atomic<int> returned{0};
    std::atomic<int> lastResult{-1};
};

TEST(TxMutex, TryLockOnAMutexHeldByAnotherThreadReturnsBusy)
{
    TxMutex mutex;
    ASSERT_EQ(mutex.lock(), 0);
    int result = -1;
    // Tried from another thread because the question is what a thread that does not hold the mutex
    // gets.
    std::thread([&] { result = mutex.try_lock(); }).join();
    EXPECT_EQ(result, EBUSY);
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.try_lock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
}

TEST(TxRecursiveMutex, ItsHolderTakesItAgainAndAnotherThreadOnlyOnceItIsLetGoAsOften)
{
    TxRecursiveMutex mutex;
    // Tries from a fresh thread and gives the mutex straight back when it got it, so a probe
    // leaves the state unchanged.
    const auto otherTakes = [&mutex] {
        int result = -1;
        std::thread([&] {
            result = mutex.try_lock();
            if (result == 0)
                mutex.unlock();
        }).join();
        return result;
    };
    ASSERT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.try_lock(), 0);
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(otherTakes(), EBUSY);
    // Three takes are outstanding here. After two releases one is left, so the other thread still
    // gets EBUSY; the third release frees the mutex.
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(otherTakes(), EBUSY);
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(otherTakes(), 0);
}

TEST(TxCriticalSection, HoldsTheMutexForItsScope)
{
    TxMutex mutex;
    {
        TxCriticalSection section(mutex, "test");
        int result = -1;
        std::thread([&] { result = mutex.try_lock(); }).join();
        EXPECT_EQ(result, EBUSY);
    }
    EXPECT_EQ(mutex.try_lock(), 0);
    mutex.unlock();
}

TEST(TxEvent, TimedWaitZeroOnAnUnsignalledEventTimesOutAtOnce)
{
    TxEvent event(0, 0);
    const auto start = Clock::now();
    EXPECT_EQ(event.TimedWait(0), ETIMEDOUT);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST(TxEvent, TimedWaitOnASignalledAutoResetEventReturnsAndClears)
{
    // The first argument chooses manual reset (1) or auto reset (0), the second whether the event
    // starts signalled.
    TxEvent event(0, 1);
    EXPECT_EQ(event.TimedWait(0), 0);
    EXPECT_EQ(event.TimedWait(0), ETIMEDOUT);
}

TEST(TxEvent, TimedWaitHonoursItsDeadline)
{
    TxEvent event(1, 0);
    const auto start = Clock::now();
    EXPECT_EQ(event.TimedWait(120), ETIMEDOUT);
    // Ten milliseconds of tolerance below the 120 asked for. There is no upper bound, since a busy
    // machine may wake the thread late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(110));
}

TEST(TxEvent, AutoResetEventSetTwiceReleasesOneWait)
{
    TxEvent event(0, 0);
    event.SetEvent();
    // Sets do not add up: the second finds the event already signalled, so one wait uses up both.
    event.SetEvent();
    EXPECT_EQ(event.Wait(), 0);
    EXPECT_EQ(event.TimedWait(50), ETIMEDOUT);
}

// A set that comes as a timed wait ends is taken by that wait, which returns 0, or left for
// the next: never lost. Each round the setter sets once, at a time swept across the wait's
// end; the waiter wakes without timer slack.
TEST(TxEvent, ASetAsATimedWaitEndsIsTakenByItOrLeftSet)
{
    constexpr int Rounds = 3000;
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    TxEvent event(0, 0);
    std::atomic<int> due{0};
    std::atomic<int> done{0};
    // A plain struct shared by both threads: it is written before the store to due and read only
    // after that store is seen, and the next write waits for done.
    timespec setAt{};
    std::thread setter([&] {
        for (int round = 1; round <= Rounds; ++round) {
            while (due.load() < round)
                std::this_thread::yield();
            // Spins on the clock instead of sleeping, because the offsets under test are far
            // smaller than a sleep's wake-up error.
            for (timespec now{}; ::clock_gettime(CLOCK_REALTIME, &now), now.tv_sec < setAt.tv_sec ||
                                 (now.tv_sec == setAt.tv_sec && now.tv_nsec < setAt.tv_nsec);)
                ;
            event.SetEvent();
            done = round;
        }
    });
    int lost = 0;
    int takenTwice = 0;
    for (int round = 1; round <= Rounds; ++round) {
        setAt = txDeadlineAfter(1);
        // Moves the set 0 to 9900 ns past a deadline taken just before the wait computes its own.
        // The carry keeps tv_nsec in range: 999995000 + 9900 becomes one more second and 4900 ns.
        const long later = setAt.tv_nsec + (round % 100) * 100;
        setAt.tv_sec += later / 1000000000;
        setAt.tv_nsec = later % 1000000000;
        due = round;
        const int waited = event.TimedWait(1);
        // Until the setter has finished its round, an unsignalled event would not yet mean a lost
        // set.
        while (done.load() < round)
            std::this_thread::yield();
        // Looks for a set the wait left behind and also clears it, so the next round starts
        // unsignalled. Exactly one of the two waits should return 0.
        const int left = event.TimedWait(0);
        lost += waited != 0 && left != 0;
        takenTwice += waited == 0 && left == 0;
    }
    setter.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(takenTwice, 0);
}

TEST(TxEvent, ManualResetEventStaysSignalledUntilReset)
{
    TxEvent event(1, 0);
    event.SetEvent();
    EXPECT_EQ(event.Wait(), 0);
    EXPECT_EQ(event.TimedWait(0), 0);
    {
        // These threads start waiting after the set and get through without another one.
        Waiters late(event, 2);
        late.waitUntilReturned(2);
        EXPECT_EQ(late.returned, 2);
    }
    event.ResetEvent();
    EXPECT_EQ(event.TimedWait(20), ETIMEDOUT);
}

// ResetEvent takes the same path as PulseEvent, releasing waiters too.
class ReleasingClear : public ::testing::TestWithParam<int (TxEvent::*)()> {};

TEST_P(ReleasingClear, OnAManualResetEventReleasesEveryWaiterAndLeavesItReset)
{
    TxEvent event(1, 0);
    {
        // The threads must already be blocked, because the event is left reset and a later arrival
        // would find nothing to take.
        Waiters waiters(event, 3);
        (event.*GetParam())();
        waiters.waitUntilReturned(3);
        EXPECT_EQ(waiters.returned, 3);
        EXPECT_EQ(waiters.lastResult, 0);
    }
    EXPECT_EQ(event.TimedWait(50), ETIMEDOUT);
}

TEST_P(ReleasingClear, OnAnAutoResetEventReleasesOneWaiter)
{
    TxEvent event(0, 0);
    Waiters waiters(event, 2);
    (event.*GetParam())();
    waiters.waitUntilReturned(1);
    // Time for a second waiter, wrongly released, to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waiters.returned, 1);
    // Releases the remaining waiter, without which the join in the destructor would not end.
    event.SetEvent();
    waiters.waitUntilReturned(2);
}

INSTANTIATE_TEST_SUITE_P(PulseAndReset, ReleasingClear,
                         ::testing::Values(&TxEvent::PulseEvent, &TxEvent::ResetEvent),
                         [](const auto& info) { return info.index == 0 ? "Pulse" : "Reset"; });

TEST(TxConditionVariable, TimedWaitTimesOutAndNotifyWakes)
{
    TxMutex mutex;
    TxConditionVariable condition;
    mutex.lock();
    EXPECT_EQ(condition.wait(mutex, 10), ETIMEDOUT);
    bool ready = false;
    std::thread notifier([&] {
        TxCriticalSection section(mutex, "notifier");
        ready = true;
        condition.notify_all();
    });
    // The mutex has been held since before the notifier started, so ready cannot change until this
    // wait lets go of it, and the notification cannot come too early. The loop covers spurious
    // wake-ups.
    while (!ready)
        condition.wait(mutex);
    mutex.unlock();
    notifier.join();
}

TEST(TimedWaitDeadline, CarriesMicrosecondsIntoSeconds)
{
    // 1500 ms is 1 s and 500000 us; with 600000 us that makes 1100000 us, so one more second
    // carries over: 100 + 1 + 1 = 102, with 100000 us left.
    const timespec deadline = txDeadlineFrom(100, 600000, 1500);
    EXPECT_EQ(deadline.tv_sec, 102);
    EXPECT_EQ(deadline.tv_nsec, 100000000);
    // The largest fractions on both sides: 999999 + 999000 = 1998999 us, which carries just one
    // second.
    const timespec largest = txDeadlineFrom(7, 999999, 999);
    EXPECT_EQ(largest.tv_sec, 8);
    EXPECT_EQ(largest.tv_nsec, 998999000);
}

// The n-th CPU the process may use; -1 when there is none.
int allowedCpu(int n)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    // n drops only at allowed CPUs, as the mask is tested first. With CPUs 2 and 5 allowed and n =
    // 1, CPU 2 lowers n to 0 and CPU 5 is returned.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed) && n-- == 0)
            return cpu;
    return -1;
}

// The first `count` CPUs the process may use; empty when it may use fewer.
cpu_set_t firstCpus(int count)
{
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int n = 0; n < count; ++n)
        if (allowedCpu(n) >= 0)
            CPU_SET(allowedCpu(n), &first);
    // All or nothing, so callers can test for an empty set and skip.
    if (CPU_COUNT(&first) < count)
        CPU_ZERO(&first);
    return first;
}

void confineTo(const cpu_set_t& cpus)
{
    // Affects the calling thread alone, which is why the tests call it in threads of their own and
    // the test thread keeps its full mask.
    pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
}

// The answering side of a spin: not known to it, or a thread that said it answers, pinned
// to the waiter's first CPU or to the next, awake or asleep.
enum class Answerer { Unknown, OnTheWaitersCpu, OnAnotherCpu, Asleep };

struct SpinCase
{
    const char* name;
    int waiterCpus;
    Answerer answerer;
    int doneOnPoll;  // 0: never; within the first polls, which no deadline cuts short
    // Whether the predicate is called at all.
    bool spun;
    bool answered;
};

// A spin in a fresh thread, whose affinity is read anew, confined to the case's CPUs.
class TxSpinUntil : public ::testing::TestWithParam<SpinCase>
{
};

TEST_P(TxSpinUntil, SpinsOnlyWhereAnotherCpuCanRunAnAwakeAnswerer)
{
    const SpinCase& spin = GetParam();
    const cpu_set_t waiterCpus = firstCpus(spin.waiterCpus);
    const int answererCpu = allowedCpu(spin.answerer == Answerer::OnAnotherCpu ? 1 : 0);
    if (CPU_COUNT(&waiterCpus) == 0 || answererCpu < 0)
        GTEST_SKIP() << "the process may use fewer CPUs";
    TxSpinPartner partner;
    std::atomic<bool> answering{false}, waited{false};
    std::thread answerer([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(answererCpu, &one);
        confineTo(one);
        if (spin.answerer != Answerer::Unknown)
            partner.answersFromHere();
        // Lives until the thread ends, so the partner stays marked asleep for the whole spin.
        std::optional<TxSpinPartner::Asleep> asleep;
        if (spin.answerer == Answerer::Asleep)
            asleep.emplace(partner);
        // Set last, so the spin starts only after the partner's state is in place.
        answering = true;
        while (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!answering)
        std::this_thread::yield();
    int polls = 0;
    bool answered = false;
    std::thread([&] {
        confineTo(waiterCpus);
        // With doneOnPoll at 0 the comparison never holds, as polls is at least 1 by then, and the
        // spin has to end by its time limit.
        answered = txSpinUntil([&] { return ++polls == spin.doneOnPoll; }, 50, &partner);
    }).join();
    waited = true;
    answerer.join();
    EXPECT_EQ(polls > 0, spin.spun);
    EXPECT_EQ(answered, spin.answered);
    if (spin.answered) {
        EXPECT_EQ(polls, spin.doneOnPoll);
    }
}

// Cases that must not spin would be answered on the first poll, so a wrongly started spin shows in
// both polls and the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, TxSpinUntil,
    ::testing::Values(SpinCase{"UnknownAnswererOneCpu", 1, Answerer::Unknown, 1, false, false},
                      SpinCase{"UnknownAnswererTwoCpus", 2, Answerer::Unknown, 10, true, true},
                      SpinCase{"AnswererOnTheWaitersOnlyCpu", 1, Answerer::OnTheWaitersCpu, 1, false, false},
                      SpinCase{"AnswererOnAnotherCpu", 1, Answerer::OnAnotherCpu, 10, true, true},
                      SpinCase{"AnswererAsleep", 2, Answerer::Asleep, 1, false, false},
                      SpinCase{"NoAnswerInTime", 1, Answerer::OnAnotherCpu, 0, true, false}),
    [](const auto& info) { return info.param.name; });

// One thread runs all three rounds, since a fresh one would read its affinity anew. The pause
// before the second and third lets the earlier reading expire.
TEST(TxSpinUntilAffinity, ANarrowedAffinityStopsTheSpinOnceRereadAndAWidenedOneStartsIt)
{
    const cpu_set_t two = firstCpus(2);
    if (CPU_COUNT(&two) == 0)
        GTEST_SKIP() << "the process may use fewer CPUs";
    const cpu_set_t one = firstCpus(1);
    std::vector<int> polls;
    std::thread([&] {
        for (const cpu_set_t* cpus : {&two, &one, &two}) {
            confineTo(*cpus);
            if (!polls.empty())
                std::this_thread::sleep_for(TxSpinAffinityRefresh);
            int count = 0;
            txSpinUntil([&] { return ++count == 10; }, 50);
            polls.push_back(count);
        }
    }).join();
    EXPECT_EQ(polls, (std::vector<int>{10, 0, 10}));
}

} // namespace
