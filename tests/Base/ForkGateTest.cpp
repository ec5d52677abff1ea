// A host's fork never deadlocks on our locks: not across loaded copies of the base code, not
// in a host's own fork handlers, not from a signal handler; and the primitives keep their
// promises in the child. Each case runs in a child of its own, ended when it hangs.

#include "Framework/Base/Threads/ForkGate.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/RenewedMutex.h"
#include "Framework/Base/Threads/TxMutex.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/membarrier.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "support/SyscallFilter.h"
#include "support/TestPaths.h"
#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "ForkChildren.h"
#include "ThreadWaits.h"

namespace fork_gate_test {

using fork_children::endWithin;
using fork_children::runBounded;

constexpr std::chrono::seconds SignBound{30};
// A case that hangs is ended by then; one that works takes well under a second.
constexpr std::chrono::seconds CaseBound{30};
constexpr std::chrono::seconds ChildBound{20};

using EntryFn = void (*)();

// Another thread holds `lock`, taken `takes` times, from the constructor's return until
// letGo(). A fork child, which lacks that thread, never lets go.
template <class Lock>
class HeldElsewhere
{
public:
    explicit HeldElsewhere(Lock& lock, int takes = 1)
        : thread_([this, &lock, takes] {
              for (int i = 0; i < takes; ++i)
                  lock.lock();
              held_.set_value();
              release_.get_future().wait();
              for (int i = 0; i < takes; ++i)
                  lock.unlock();
          })
    {
        held_.get_future().wait();
    }

    void letGo()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    std::thread thread_;
};

// A fixture library's lock, in its own copy of the base code.
struct CopyLock
{
    explicit CopyLock(const char* name) : library(FixtureLibrary::freshCopy(halvane_test::buildPath(name)))
    {
        lock = library.entry<EntryFn>("forkFixtureLock");
        unlock = library.entry<EntryFn>("forkFixtureUnlock");
        // Taken once, so that a copy that makes its fork handlers at its first lock has them.
        lock();
        unlock();
    }

    FixtureLibrary library;
    EntryFn lock = nullptr;
    EntryFn unlock = nullptr;
};

// How many times forks have waited for another thread's section, by the gate's count.
uint64_t sectionWaits()
{
    return fab::fork_notes::gate().sectionWaits.load();
}

// Whether every section's begin pays for a full fence, a fork having found no membarrier.
bool sectionsFenced()
{
    return (fab::fork_notes::gate().front.state.load() & fab::fork_notes::GateFront::Fenced) != 0;
}

// Forks from this thread while `inSection` runs on another, which is told once the fork
// waits for it (forkWaitsNow() gives false where it did not within the bound); the child
// runs `inChild`. How the child ended.
template <class InSection, class InChild>
int forkWhile(InSection inSection, InChild inChild)
{
    std::promise<void> begun;
    const uint64_t waitsBefore = sectionWaits();
    std::thread other([&] {
        inSection(begun, [&] { return thread_waits::within(SignBound, [&] { return sectionWaits() > waitsBefore; }); });
    });
    begun.get_future().wait();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(inChild());
    other.join();
    return endWithin(child, ChildBound);
}

// What a case below gives where the fork did not wait for the other thread's section.
constexpr int NoWait = 11;

// Forks while another thread holding `outer` takes `inner` once the fork waits for it; the
// child takes both. How the child ended.
template <class Outer, class Inner>
int forkWhileNested(Outer& outer, Inner& inner)
{
    bool waited = false;
    const int end = forkWhile(
        [&](std::promise<void>& begun, auto forkWaitsNow) {
            outer.lock();
            begun.set_value();
            waited = forkWaitsNow();
            inner.lock();
            inner.unlock();
            outer.unlock();
        },
        [&] {
            outer.lock();
            inner.lock();
            inner.unlock();
            outer.unlock();
            return 0;
        });
    return end != 0 ? end : waited ? 0 : NoWait;
}

TEST(ForkGate, AThreadHoldingOneCopysLockTakesAnothersWhileAnotherThreadForks)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             const CopyLock first("FORK_FIXTURE_A");
                             const CopyLock second("FORK_FIXTURE_B");
                             return forkWhileNested(first, second);
                         }),
              0);
}

// What the cases below give where dlclose left the copy loaded: the fixture is built to
// unload, so that is a failure.
constexpr int StillLoaded = 9;
constexpr int NotLoaded = 8;

// Loads the library at `path`, takes its lock once and unloads it; 0, or how that failed.
int loadLockUnload(const std::string& path)
{
    void* const library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return NotLoaded;
    reinterpret_cast<EntryFn>(::dlsym(library, "forkFixtureLock"))();
    reinterpret_cast<EntryFn>(::dlsym(library, "forkFixtureUnlock"))();
    ::dlclose(library);
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) ? StillLoaded : 0;
}

TEST(ForkGate, ACopyUnloadedLeavesTheGateToTheOthersAndOneLoadedAfterJoinsIt)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             {
                                 const FixtureCopy copy(halvane_test::buildPath("FORK_FIXTURE_A"));
                                 if (const int end = loadLockUnload(copy.path()))
                                     return end;
                             }
                             static fab::ForkSafeMutex own;
                             const CopyLock later("FORK_FIXTURE_B");
                             return forkWhileNested(own, later);
                         }),
              0);
}

constexpr int ForkFailed = 10;

// A copy unloaded while a fork has passed its prepare step, which took the copy's renewal
// list: the unload waits for the fork's parent step to let go of it, and the copy's statics
// then take it as they are destroyed. A host's prepare handler, registered before the copy,
// runs after the copy's and holds the fork there until the unloading thread waits.
namespace unload_during_fork {

std::atomic<int> unloaderTid{0};
std::atomic<bool> forkInHostHandler{false};
std::atomic<bool> unloaderWaited{false};

void hostPrepare()
{
    forkInHostHandler = true;
    unloaderWaited = thread_waits::within(SignBound, [] {
        const int tid = unloaderTid.load();
        if (tid == 0)
            return false;
        const long call = thread_waits::sleepingIn(tid);
        return call == SYS_futex || call == SYS_clock_nanosleep;
    });
}

}  // namespace unload_during_fork

TEST(ForkGate, ACopyUnloadedWhileAForkPassedItsPrepareStepWaitsForTheFork)
{
    using namespace unload_during_fork;
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             const FixtureCopy copy(halvane_test::buildPath("FORK_FIXTURE_A"));
                             if (::pthread_atfork(hostPrepare, nullptr, nullptr) != 0)
                                 return 11;
                             void* const library = ::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_LOCAL);
                             if (!library)
                                 return NotLoaded;
                             std::thread unloader([library] {
                                 thread_waits::within(SignBound, [] { return forkInHostHandler.load(); });
                                 unloaderTid = thread_waits::threadId();
                                 ::dlclose(library);
                             });
                             const pid_t child = ::fork();
                             if (child == 0)
                                 ::_exit(0);
                             const int childEnd = endWithin(child, ChildBound);
                             unloader.join();
                             if (childEnd != 0)
                                 return ForkFailed;
                             if (!unloaderWaited)
                                 return 12;
                             return ::dlopen(copy.path().c_str(), RTLD_NOW | RTLD_NOLOAD) ? StillLoaded : 0;
                         }),
              0);
}

// Forks made while a copy unloads never run the copy's handlers once its code is gone.
constexpr int UnloadRounds = 300;

TEST(ForkGate, HostThreadsForkWhileACopyIsLoadedAndUnloadedRoundAfterRound)
{
    EXPECT_EQ(runBounded(std::chrono::seconds{120},
                         [] {
                             const FixtureCopy copy(halvane_test::buildPath("FORK_FIXTURE_A"));
                             std::atomic<bool> stop{false};
                             std::atomic<bool> failed{false};
                             const auto forkAgainAndAgain = [&] {
                                 while (!stop) {
                                     const pid_t child = ::fork();
                                     if (child == 0)
                                         ::_exit(0);
                                     if (endWithin(child, ChildBound) != 0)
                                         failed = true;
                                 }
                             };
                             std::thread first(forkAgainAndAgain);
                             std::thread second(forkAgainAndAgain);
                             int end = 0;
                             for (int round = 0; round < UnloadRounds && end == 0; ++round)
                                 end = loadLockUnload(copy.path());
                             stop = true;
                             first.join();
                             second.join();
                             return end != 0 ? end : failed ? ForkFailed : 0;
                         }),
              0);
}

// A host that loads, before a copy of ours, a library whose note of the gate's name leads out
// of that library: the copy still loads, locks and forks.
TEST(ForkGate, ACopyLoadedAfterALibraryWithAStrayNoteJoinsAGateAndForks)
{
    const std::string probe = halvane_test::buildPath("FORK_NOTE_PROBE");
    const std::string planted = halvane_test::buildPath("FORK_PLANTED_NOTE");
    const std::string fixture = halvane_test::buildPath("FORK_FIXTURE_A");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        char* const arguments[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(planted.c_str()),
                                   const_cast<char*>(fixture.c_str()), nullptr};
        ::execv(probe.c_str(), arguments);
        ::_exit(127);
    }
    EXPECT_EQ(endWithin(child, CaseBound), 0);
}

// A thread whose first section begins while a fork waits for another's waits at the gate
// until the fork is made: one seen before the fork, and one new to the process, whose record
// is claimed meanwhile.
int sectionBegunDuringAFork(bool seenBefore)
{
    static fab::ForkSafeMutex held;
    static fab::ForkSafeMutex later;
    std::atomic<bool> inside{false};
    std::atomic<int> laterId{0};
    std::promise<void> go;
    const auto begin = [&] {
        laterId = thread_waits::threadId();
        if (seenBefore) {
            later.lock();
            later.unlock();
            go.get_future().wait();
        }
        later.lock();
        inside = true;
        later.unlock();
    };
    std::optional<std::thread> beginning;
    if (seenBefore)
        beginning.emplace(begin);
    bool waitedAtTheGate = false;
    const int end = forkWhile(
        [&](std::promise<void>& begun, auto forkWaitsNow) {
            held.lock();
            begun.set_value();
            if (forkWaitsNow()) {
                if (seenBefore)
                    go.set_value();
                else
                    beginning.emplace(begin);
                waitedAtTheGate = thread_waits::within(SignBound, [&] {
                    return laterId != 0 && thread_waits::sleepingIn(laterId) == SYS_futex;
                }) && !inside;
            }
            held.unlock();
        },
        [] { return 0; });
    if (beginning)
        beginning->join();
    return end != 0 ? end : !waitedAtTheGate ? NoWait : inside ? 0 : 12;
}

TEST(ForkGate, AThreadWhoseFirstSectionBeginsWhileAForkIsMadeWaitsForTheFork)
{
    EXPECT_EQ(runBounded(CaseBound, [] { return sectionBegunDuringAFork(true); }), 0) << "a thread seen before";
    EXPECT_EQ(runBounded(CaseBound, [] { return sectionBegunDuringAFork(false); }), 0) << "a thread new to the process";
}

TEST(ForkGate, ARenewedMutexMadeAndDestroyedInsideASectionDuringAForkWaitsForNoFork)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             static fab::ForkSafeMutex section;
                             bool waited = false;
                             const int end = forkWhile(
                                 [&](std::promise<void>& begun, auto forkWaitsNow) {
                                     section.lock();
                                     begun.set_value();
                                     waited = forkWaitsNow();
                                     {
                                         fab::RenewedMutex made;
                                         made.lock();
                                         made.unlock();
                                     }
                                     section.unlock();
                                 },
                                 [&] {
                                     fab::RenewedMutex made;
                                     made.lock();
                                     made.unlock();
                                     return section.try_lock() ? (section.unlock(), 0) : 1;
                                 });
                             return end != 0 ? end : waited ? 0 : NoWait;
                         }),
              0);
}

// The forking thread's signals come in while its fork waits for a section, and a wait of
// seconds says what it waits for.
std::atomic<bool> signalled{false};

void noteSignal(int)
{
    signalled = true;
}

// An address as the fork's wait line writes it.
std::string hexAddress(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

// What standard error says until it says `text`, within SignBound.
bool saysWithin(int reading, const std::string& text, std::string& said)
{
    return thread_waits::within(SignBound, [&] {
        char bytes[256];
        const ssize_t count = ::read(reading, bytes, sizeof(bytes));
        if (count > 0)
            said.append(bytes, size_t(count));
        return said.find(text) != std::string::npos;
    });
}

TEST(ForkGate, AForkWaitingForASectionTakesSignalsAndSaysAfterSecondsWhoItWaitsFor)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             struct sigaction action = {};
                             action.sa_handler = noteSignal;
                             ::sigemptyset(&action.sa_mask);
                             ::sigaction(SIGUSR2, &action, nullptr);
                             int error[2];
                             if (::pipe2(error, O_NONBLOCK) != 0 || ::dup2(error[1], STDERR_FILENO) < 0)
                                 return 5;
                             static fab::ForkSafeMutex section;
                             const pthread_t forking = ::pthread_self();
                             std::string said;
                             bool signalTaken = false;
                             bool told = false;
                             const int end = forkWhile(
                                 [&](std::promise<void>& begun, auto forkWaitsNow) {
                                     section.lock();
                                     begun.set_value();
                                     if (forkWaitsNow()) {
                                         ::pthread_kill(forking, SIGUSR2);
                                         signalTaken = thread_waits::within(SignBound, [] { return signalled.load(); });
                                         told = saysWithin(error[0], "A fork has waited 2 s for thread " + std::to_string(thread_waits::threadId()) + " ", said);
                                     }
                                     section.unlock();
                                 },
                                 [] { return 0; });
                             return end != 0 ? end : !signalTaken ? 6 : !told ? 7 : 0;
                         }),
              0);
}

// Thread W waits for lock L, which thread H holds until the fork's wait line is said; where
// `waiterHolds`, W holds lock K as it waits, so is in its section and waited for first (its
// record comes first). 0 where the line names the thread and the lock it holds: H and L, or
// W and K.
int waitLineNamesTheHolder(bool waiterHolds)
{
    int error[2];
    if (::pipe2(error, O_NONBLOCK) != 0 || ::dup2(error[1], STDERR_FILENO) < 0)
        return 5;
    static fab::ForkSafeMutex awaited;
    static fab::ForkSafeMutex heldByWaiter;
    std::atomic<int> waiterId{0};
    std::promise<void> waiterKnown;
    std::promise<void> goWait;
    std::thread waiter([&] {
        heldByWaiter.lock();
        if (!waiterHolds)
            heldByWaiter.unlock();
        waiterId = thread_waits::threadId();
        waiterKnown.set_value();
        goWait.get_future().wait();
        awaited.lock();
        awaited.unlock();
        if (waiterHolds)
            heldByWaiter.unlock();
    });
    waiterKnown.get_future().wait();
    std::atomic<int> holderId{0};
    std::promise<void> held;
    std::string said;
    bool told = false;
    std::thread holder([&] {
        awaited.lock();
        holderId = thread_waits::threadId();
        held.set_value();
        told = saysWithin(error[0], " (a ForkSafeMutex", said);
        awaited.unlock();
    });
    held.get_future().wait();
    goWait.set_value();
    if (!thread_waits::within(SignBound, [&] { return thread_waits::sleepingIn(waiterId) == SYS_futex; }))
        return 6;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    holder.join();
    waiter.join();
    if (endWithin(child, ChildBound) != 0 || !told)
        return 7;
    const int namedId = waiterHolds ? waiterId.load() : holderId.load();
    const void* const namedLock = waiterHolds ? &heldByWaiter : &awaited;
    const std::string named = "for thread " + std::to_string(namedId) + " to let go of the lock at " + hexAddress(namedLock);
    return said.find(named) != std::string::npos ? 0 : 8;
}

// Thread A holds a lock for the whole wait while thread B waits for it: the fork waits for
// A's section alone, and its line names A.
TEST(ForkGate, AForkWaitingSecondsNamesTheThreadHoldingTheLockNotOneWaitingForIt)
{
    EXPECT_EQ(runBounded(CaseBound, [] { return waitLineNamesTheHolder(false); }), 0);
}

// A thread that holds one lock and waits for another is in its section: the fork waits for
// it, and its line names the lock it holds, not the one it waits for.
TEST(ForkGate, AForkWaitingForAThreadThatHoldsOneLockAndWaitsForAnotherNamesTheOneItHolds)
{
    EXPECT_EQ(runBounded(CaseBound, [] { return waitLineNamesTheHolder(true); }), 0);
}

// A host's handlers registered before the library loads: glibc runs them while the library
// is inside its fork, after its prepare handler and before its parent and child handlers.
CopyLock* hostTakes = nullptr;

void hostForkHandler()
{
    if (hostTakes) {
        hostTakes->lock();
        hostTakes->unlock();
    }
}

TEST(ForkGate, AHostForkHandlerRegisteredBeforeTheLibraryTakesItsLockInEachStep)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             ::pthread_atfork(hostForkHandler, hostForkHandler, hostForkHandler);
                             CopyLock library("FORK_FIXTURE_A");
                             hostTakes = &library;
                             const pid_t child = ::fork();
                             if (child == 0)
                                 ::_exit(0);
                             return endWithin(child, ChildBound);
                         }),
              0);
}

// A host's handlers registered before the library that wait for a host lock, which a thread
// holds across a call into the library: the library's prepare handler runs first, and the
// thread, stopped at the library's gate, would hold the lock for ever.
pthread_mutex_t hostLock = PTHREAD_MUTEX_INITIALIZER;

void takeHostLock()
{
    ::pthread_mutex_lock(&hostLock);
}

void letGoOfHostLock()
{
    ::pthread_mutex_unlock(&hostLock);
}

constexpr int HostLockForks = 40;

TEST(ForkGate, AHostForkHandlerWaitingForAHostLockHeldAcrossALibraryCallLetsTheForkBeMade)
{
    EXPECT_EQ(runBounded(std::chrono::seconds{60},
                         [] {
                             ::pthread_atfork(takeHostLock, letGoOfHostLock, letGoOfHostLock);
                             const CopyLock library("FORK_FIXTURE_A");
                             std::atomic<bool> stop{false};
                             std::thread caller([&] {
                                 while (!stop) {
                                     takeHostLock();
                                     library.lock();
                                     library.unlock();
                                     letGoOfHostLock();
                                 }
                             });
                             int end = 0;
                             for (int round = 0; round < HostLockForks && end == 0; ++round) {
                                 const pid_t child = ::fork();
                                 if (child == 0)
                                     ::_exit(0);
                                 end = endWithin(child, ChildBound);
                             }
                             stop = true;
                             caller.join();
                             return end;
                         }),
              0);
}

TEST(ForkGate, ARecursiveMutexHeldByAThreadTheChildLacksExcludesTheChildsThreads)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             TxRecursiveMutex mutex;
                             HeldElsewhere<TxRecursiveMutex> holder(mutex, 2);
                             const pid_t child = ::fork();
                             if (child == 0) {
                                 // glibc gives this thread the vanished holder's id.
                                 HeldElsewhere<TxRecursiveMutex> next(mutex);
                                 const int refused = mutex.try_lock();
                                 if (refused == 0)
                                     mutex.unlock();
                                 next.letGo();
                                 ::_exit(refused == EBUSY ? 0 : 1);
                             }
                             holder.letGo();
                             return endWithin(child, ChildBound);
                         }),
              0);
}

TEST(ForkGate, AConditionIsDestroyedUnderItsMutexOnceItsWaiterIsWoken)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             TxMutex mutex;
                             std::optional<TxConditionVariable> condition{std::in_place};
                             bool waiting = false;
                             bool woken = false;
                             std::thread waiter([&] {
                                 mutex.lock();
                                 waiting = true;
                                 while (!woken)
                                     condition->wait(mutex);
                                 mutex.unlock();
                             });
                             // Its mutex taken with `waiting` set: the waiter waits.
                             for (;;) {
                                 mutex.lock();
                                 if (waiting)
                                     break;
                                 mutex.unlock();
                                 std::this_thread::yield();
                             }
                             woken = true;
                             condition->notify_all();
                             condition.reset();
                             mutex.unlock();
                             waiter.join();
                             return 0;
                         }),
              0);
}

// Forks from a signal handler; the child goes on from where the signal came.
volatile sig_atomic_t inHandlersChild = 0;
std::atomic<pid_t> handlersChild{0};

void forkInHandler(int)
{
    const pid_t child = ::fork();
    if (child == 0)
        inHandlersChild = 1;
    else
        handlersChild = child;
}

void forkOnSignal(int signal)
{
    struct sigaction action = {};
    action.sa_handler = forkInHandler;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

TEST(ForkGate, AChildForkedFromAHandlerInsideASectionFindsTheOthersLocksFreeAndForksAgain)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             forkOnSignal(SIGUSR1);
                             static fab::ForkSafeMutex others;
                             static fab::ForkSafeMutex own;
                             HeldElsewhere<fab::ForkSafeMutex> other(others);
                             own.lock();
                             ::pthread_kill(::pthread_self(), SIGUSR1);
                             own.unlock();
                             if (inHandlersChild) {
                                 if (!others.try_lock())
                                     ::_exit(2);
                                 others.unlock();
                                 const pid_t again = ::fork();
                                 if (again == 0)
                                     ::_exit(0);
                                 ::_exit(endWithin(again, ChildBound) == 0 ? 0 : 3);
                             }
                             other.letGo();
                             return endWithin(handlersChild, ChildBound);
                         }),
              0);
}

TEST(ForkGate, AChildForkedFromAHandlerOnAThreadWaitingForATxMutexTakesIt)
{
    EXPECT_EQ(runBounded(CaseBound,
                         [] {
                             forkOnSignal(SIGUSR1);
                             TxMutex mutex;
                             HeldElsewhere<TxMutex> holder(mutex);
                             std::atomic<int> waiterId{0};
                             std::thread waiter([&] {
                                 waiterId = thread_waits::threadId();
                                 mutex.lock();
                                 if (inHandlersChild)
                                     ::_exit(mutex.unlock());
                                 mutex.unlock();
                             });
                             const bool waits = thread_waits::within(SignBound, [&] {
                                 return waiterId != 0 && thread_waits::sleepingIn(waiterId) == SYS_futex;
                             });
                             ::pthread_kill(waiter.native_handle(), SIGUSR1);
                             const bool forked = thread_waits::within(SignBound, [] { return handlersChild != 0; });
                             holder.letGo();
                             waiter.join();
                             if (!waits || !forked)
                                 return 4;
                             return endWithin(handlersChild, ChildBound);
                         }),
              0);
}

// A handler's fork anywhere in a lock or unlock of the thread it interrupts: in the child,
// that thread's hold is its own, and a thread the child starts finds the lock taken while
// it holds it.
template <class Lock>
struct Taking
{
    static bool tryTake(Lock& lock) { return lock.try_lock(); }
};

template <>
struct Taking<TxMutex>
{
    static bool tryTake(TxMutex& lock) { return lock.try_lock() == 0; }
};

// In a handler's child, on the interrupted thread once it holds `lock` again: 0 where no
// other thread could take it meanwhile.
template <class Lock>
int aloneInside(Lock& lock)
{
    bool alsoInside = false;
    std::thread other([&] {
        if (Taking<Lock>::tryTake(lock)) {
            alsoInside = true;
            lock.unlock();
        }
    });
    other.join();
    lock.unlock();
    return alsoInside ? 1 : 0;
}

constexpr int HandlerForkRounds = 300;

template <class Lock>
int handlerForksDuringLocks()
{
    forkOnSignal(SIGUSR1);
    static Lock lock;
    std::atomic<bool> stop{false};
    std::thread locker([&] {
        while (!stop) {
            lock.lock();
            if (inHandlersChild)
                ::_exit(aloneInside(lock));
            lock.unlock();
        }
    });
    int end = 0;
    for (int round = 0; round < HandlerForkRounds && end == 0; ++round) {
        handlersChild = 0;
        ::pthread_kill(locker.native_handle(), SIGUSR1);
        if (!thread_waits::within(SignBound, [] { return handlersChild != 0; }))
            end = 4;
        else
            end = endWithin(handlersChild, ChildBound);
    }
    stop = true;
    locker.join();
    return end;
}

TEST(ForkGate, HandlerForksAnywhereInALockLeaveTheInterruptedThreadsHoldItsOwn)
{
    struct Case
    {
        const char* kind;
        int (*run)();
    };
    const Case cases[] = {{"TxMutex", handlerForksDuringLocks<TxMutex>},
                          {"ForkSafeMutex", handlerForksDuringLocks<fab::ForkSafeMutex>}};
    for (const Case& each : cases)
        EXPECT_EQ(runBounded(std::chrono::seconds{120}, each.run), 0) << each.kind;
}

// A thread that ended inside a section or a noted wait left its record saying so. The next
// fork waits for it only until it sees the thread gone, or its id another thread's, and no
// later fork waits for it; a new thread that the kernel gives the same id takes the record
// empty. The kernel cannot be made to give an id again: the other thread's id is written
// into the record, as that reuse would look to the gate.
struct EndedCase
{
    const char* name;
    // Kept-whole sections the thread was in as it ended: 1 or 2.
    unsigned sections;
    // Cancelled in a condition wait, else ended by pthread_exit.
    bool cancelledInWait;
    // Its id then another live thread's, one that takes no lock of ours.
    bool idOfAnother;
};

// The locks the ended thread held, never let go of in this process.
struct LeftHeld
{
    fab::ForkSafeMutex outer;
    fab::ForkSafeMutex inner;
    TxRecursiveMutex recursive;
    TxMutex waitedUnder;
    TxConditionVariable waitedOn;
};

// What the ended thread told of itself before it ended.
struct EndedThread
{
    const EndedCase& how;
    LeftHeld& held;
    fab::fork_notes::ThreadRecord* record = nullptr;
    uint64_t serial = 0;
    std::atomic<int> tid{0};
};

// The notes the ended thread's record keeps: each lock it held, and the condition it waited on.
unsigned notesLeftBy(const EndedCase& how)
{
    return how.sections + 1 + (how.cancelledInWait ? 2 : 0);
}

// Takes the case's locks and ends holding them: by pthread_exit, or cancelled in its wait.
void* endInside(void* argument)
{
    EndedThread& ended = *static_cast<EndedThread*>(argument);
    ended.held.outer.lock();
    if (ended.how.sections > 1)
        ended.held.inner.lock();
    ended.held.recursive.lock();
    ended.record = &fab::fork_notes::ownRecord();
    ended.serial = ended.record->serial.load();
    if (!ended.how.cancelledInWait)
        ::pthread_exit(nullptr);
    ended.held.waitedUnder.lock();
    ended.tid = thread_waits::threadId();
    for (;;)
        ended.held.waitedOn.wait(ended.held.waitedUnder);
}

// How a case below failed; 0 where it did not.
enum EndedRecordFault : int
{
    // The ended thread's record did not say it was inside.
    RecordNotLeftInside = 20,
    // The fork past the ended thread's section was not made, or its child found a lock the
    // ended thread held taken.
    ForkPastEndedFailed,
    // That fork did not wait for the ended thread's section exactly once.
    NotWaitedOnce,
    // A later fork waited for the ended thread's section, or its child found a lock the
    // ended thread held taken.
    EndedWaitedForAgain,
    // The new thread of the same id did not get the ended thread's record.
    NotTheEndedRecord,
    // The new thread's record kept notes or sections of the ended thread's.
    NotStartedEmpty,
    // The new thread's claim kept the ended thread's serial.
    SerialKept,
    // The new thread took the ended thread's recursive mutex as its holder.
    TakenAsTheEndedHolder,
    // The new thread's record still said it was inside once it let go.
    NotLeftEmpty,
    // The fork after the new thread's lock was not made.
    ForkAfterRenewalFailed,
    // That fork waited for a section, though no thread was in one.
    SectionWaitedAfterRenewal,
};

// In the child of a fork: whether it takes each lock the ended thread held.
bool takesEveryLockLeft(LeftHeld& held)
{
    if (!held.outer.try_lock())
        return false;
    held.outer.unlock();
    if (!held.inner.try_lock())
        return false;
    held.inner.unlock();
    if (held.recursive.try_lock() != 0)
        return false;
    held.recursive.unlock();
    if (held.waitedUnder.try_lock() != 0)
        return false;
    held.waitedUnder.unlock();
    return true;
}

// A fork whose child takes each lock the ended thread held: 0, or how it failed.
int forkTakingEveryLockLeft(LeftHeld& held)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(takesEveryLockLeft(held) ? 0 : 1);
    return endWithin(child, ChildBound);
}

struct AnotherThread
{
    std::thread thread;
    int tid = 0;
};

// A thread that takes no lock of ours and waits for `mayEnd`, started once the kernel's
// clock has passed `tick` (clock ticks since boot), so that its start time is not the one
// of a thread started at `tick`.
AnotherThread startedAfter(uint64_t tick, std::future<void> mayEnd)
{
    const auto ticksNow = [] {
        timespec now;
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        const uint64_t perTick = 1000000000u / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
        return (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) / perTick;
    };
    thread_waits::within(SignBound, [&] { return ticksNow() > tick; });
    std::promise<int> known;
    std::future<int> tid = known.get_future();
    AnotherThread another;
    another.thread = std::thread([known = std::move(known), future = std::move(mayEnd)]() mutable {
        known.set_value(thread_waits::threadId());
        future.wait();
    });
    another.tid = tid.get();
    return another;
}

// On the new thread, before any lock of its own: 0, or how its record was not the ended
// thread's made empty.
int takenAnew(const EndedThread& ended)
{
    fab::ForkSafeMutex own;
    own.lock();
    const fab::fork_notes::ThreadRecord& record = fab::fork_notes::ownRecord();
    const uintptr_t note = record.own[0].load();
    int fault = 0;
    if (&record != ended.record)
        fault = NotTheEndedRecord;
    else if (record.keptWhole.load() != 1 || record.count.load() != 1 ||
             fab::fork_notes::addressOf(note) != reinterpret_cast<uintptr_t>(&own))
        fault = NotStartedEmpty;
    else if (record.serial.load() == ended.serial)
        fault = SerialKept;
    else if (ended.held.recursive.try_lock() != EBUSY)
        fault = TakenAsTheEndedHolder;
    own.unlock();
    if (fault == 0 && (record.keptWhole.load() != 0 || record.count.load() != 0))
        fault = NotLeftEmpty;
    return fault;
}

int endedRecordNeverTakenAsItIs(const EndedCase& how)
{
    static LeftHeld held;
    EndedThread ended{how, held};
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, endInside, &ended) != 0)
        return RecordNotLeftInside;
    // Cancelled once it sleeps in its wait.
    bool waiting = true;
    if (how.cancelledInWait) {
        waiting = thread_waits::within(SignBound, [&] { return ended.tid != 0 && thread_waits::sleepingIn(ended.tid) == SYS_futex; });
        ::pthread_cancel(thread);
    }
    ::pthread_join(thread, nullptr);
    fab::fork_notes::ThreadRecord& left = *ended.record;
    if (!waiting || left.keptWhole.load() != how.sections || fab::fork_notes::noteCount(left.count.load()) != notesLeftBy(how))
        return RecordNotLeftInside;

    // The thread is gone, or its id is another's: the fork waits once, and goes on; the
    // next one does not wait.
    const uint64_t owner = left.owner.load();
    std::promise<void> anotherMayEnd;
    AnotherThread another;
    if (how.idOfAnother) {
        another = startedAfter(left.started.load(), anotherMayEnd.get_future());
        left.owner.store((owner & ~uint64_t{0xffffffffu}) | static_cast<uint32_t>(another.tid));
    }
    uint64_t waitsBefore = sectionWaits();
    const int past = forkTakingEveryLockLeft(held);
    const uint64_t waitsPast = sectionWaits() - waitsBefore;
    waitsBefore = sectionWaits();
    const int again = forkTakingEveryLockLeft(held);
    const uint64_t waitsAgain = sectionWaits() - waitsBefore;
    left.owner.store(owner);
    if (another.thread.joinable()) {
        anotherMayEnd.set_value();
        another.thread.join();
    }
    if (past != 0)
        return ForkPastEndedFailed;
    if (waitsPast != 1)
        return NotWaitedOnce;
    if (again != 0 || waitsAgain != 0)
        return EndedWaitedForAgain;

    std::promise<int> known;
    std::promise<void> planted;
    int fault = 0;
    std::thread next([&] {
        known.set_value(thread_waits::threadId());
        planted.get_future().wait();
        fault = takenAnew(ended);
    });
    left.owner.store((owner & ~uint64_t{0xffffffffu}) | static_cast<uint32_t>(known.get_future().get()));
    planted.set_value();
    next.join();
    if (fault != 0)
        return fault;

    waitsBefore = sectionWaits();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (endWithin(child, ChildBound) != 0)
        return ForkAfterRenewalFailed;
    return sectionWaits() == waitsBefore ? 0 : SectionWaitedAfterRenewal;
}

TEST(ForkGate, ARecordLeftByAThreadThatEndedInsideIsNeverTakenAsItIs)
{
    if (!fab::fork_notes::gate().keyMade)
        GTEST_SKIP() << "the gate has no thread key: a record naming a thread's id is taken as that thread's";
    const EndedCase cases[] = {{"ended by pthread_exit in a section", 1, false, false},
                               {"ended by pthread_exit in two nested sections", 2, false, false},
                               {"cancelled in a condition wait inside a section", 1, true, false},
                               {"ended in a section, its id then another thread's", 1, false, true}};
    const bool startsKnown = fab::fork_notes::threadStartTime(thread_waits::threadId()) != 0;
    for (const EndedCase& each : cases) {
        if (each.idOfAnother && !startsKnown) {
            std::cout << "skipped: " << each.name << ": the kernel does not say when a thread started here\n";
            continue;
        }
        EXPECT_EQ(runBounded(CaseBound, [&] { return endedRecordNeverTakenAsItIs(each); }), 0) << each.name;
    }
}

// Where membarrier fails only after the gate was made with it (a seccomp filter installed
// later), every fork still finds the other threads out of their sections: the first fork to
// see it fail fences the sections from then on, and makes seen those begun before.
// Membarrier refused with EPERM to this thread and those it starts; false where this process
// may not install the filter.
bool membarrierRefused()
{
    const sock_filter refusal[] = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_membarrier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return halvane_test::SyscallFilter(refusal).apply();
}

// How the case below ended where it did not pass.
enum UnorderedFault : int
{
    SeccompNotPermitted = 30,
    // A fork before the filter failed, or found no membarrier.
    FencedBeforeFilter,
    // Membarrier still answered under the filter, or the sections were fenced before a fork.
    FilterNotApplied,
    // A grandchild found the counters apart, or the lock taken.
    DataTorn,
    LockNotFree,
    // A grandchild hung or ended otherwise.
    ChildFailed,
    // A fork under the filter left the sections unfenced.
    NotFencedAfterFork,
    // The changing threads made no progress between two forks.
    ThreadsStalled,
};

constexpr int UnorderedRounds = 200;

int forksOrderedAfterMembarrierFails()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (endWithin(child, ChildBound) != 0 || sectionsFenced())
        return FencedBeforeFilter;
    if (!membarrierRefused())
        return SeccompNotPermitted;
    if (::syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0) != -1 || errno != EPERM || sectionsFenced())
        return FilterNotApplied;

    // Kept equal by every hold of the lock, in steps apart: a fork made inside a hold
    // gives a child that finds them apart.
    static fab::ForkSafeMutex lock;
    static std::atomic<uint64_t> first{0};
    static std::atomic<uint64_t> second{0};
    // While a fork is being made: the count of section waits once it waits for this one.
    // A hold that sees it goes on until the fork waits for it or has returned, so that a
    // fork that does not wait is made inside the hold, not after it.
    static std::atomic<uint64_t> forkWaitsAt{0};
    std::atomic<bool> stop{false};
    const auto change = [&] {
        while (!stop.load()) {
            lock.lock();
            first.store(first.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            for (uint64_t at = forkWaitsAt.load(); at != 0 && sectionWaits() < at; at = forkWaitsAt.load())
                std::this_thread::yield();
            second.store(second.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            lock.unlock();
        }
    };
    std::thread one(change);
    std::thread other(change);
    int fault = 0;
    uint64_t changesSeen = 0;
    for (int round = 0; round < UnorderedRounds && fault == 0; ++round) {
        // Forked only while the threads change the data.
        if (!thread_waits::within(SignBound, [&] { return first.load() > changesSeen + 1; })) {
            fault = ThreadsStalled;
            break;
        }
        forkWaitsAt = sectionWaits() + 1;
        child = ::fork();
        if (child == 0) {
            if (!lock.try_lock())
                ::_exit(LockNotFree);
            const bool whole = first.load() == second.load();
            lock.unlock();
            ::_exit(whole ? 0 : DataTorn);
        }
        forkWaitsAt = 0;
        changesSeen = first.load();
        const int end = endWithin(child, ChildBound);
        if (end != 0)
            fault = end == LockNotFree || end == DataTorn ? end : ChildFailed;
        else if (!sectionsFenced())
            fault = NotFencedAfterFork;
    }
    stop = true;
    one.join();
    other.join();
    return fault;
}

TEST(ForkGate, ForksStayOrderedAgainstSectionBeginsWhereMembarrierStartsFailing)
{
    if (halvane_test::FilteredArchitecture == 0)
        GTEST_SKIP() << "no seccomp architecture is known for this build's target";
    if (sectionsFenced())
        GTEST_SKIP() << "membarrier is unavailable here: every section is fenced from the start";
    const int end = runBounded(std::chrono::seconds{120}, forksOrderedAfterMembarrierFails);
    if (end == SeccompNotPermitted)
        GTEST_SKIP() << "this process may not install a seccomp filter";
    EXPECT_EQ(end, 0);
}

}  // namespace fork_gate_test
