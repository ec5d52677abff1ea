#include "Framework/Base/Threads/ForkGate.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstdint>

// A fork's steps through the gate: the prepare handler closes it once every other thread
// is out of its sections, the parent's opens it, the child's renews the notes.
namespace fab {
namespace fork_notes {

namespace {

bool forkedByAnother(const Gate& gate, const ThreadRecord& self)
{
    ThreadRecord* const forker = forkerOf(gate.front);
    return forker != nullptr && forker != &self;
}

// A fork that has found every other section ended, and whose thread sleeps in a futex
// since longer than the fork's own steps take: a host's fork handler waits for a lock,
// maybe one the waiting thread holds. Where the kernel does not say what the thread does,
// only a wait of a second counts.
constexpr uint64_t StuckAfter = 20 * 1000 * 1000;
constexpr uint64_t StuckUnseenAfter = 1000 * 1000 * 1000;

bool forkStuck(const Gate& gate)
{
    const uint64_t ended = gate.sectionsEndedAt.load(std::memory_order_acquire);
    if (ended == 0)
        return false;
    const uint64_t waited = monotonicNanoseconds() - ended;
    if (waited < StuckAfter)
        return false;
    const long call = sleepingIn(gate.forkerId.load(std::memory_order_relaxed));
    return call == -2 ? waited >= StuckUnseenAfter : call == SYS_futex;
}

// This copy's part in the forks, for its unload to wait on. Glibc calls a copy's handler
// after letting go of its own lock, so a copy that unloads waits until no fork is inside
// its handlers: once as it leaves the forks, and again once glibc has forgotten them. Its
// prepare handler does nothing once it has left. A fork that passed that step before is
// waited for at the gate by the copy's statics, as they take their objects off its list.
struct CopyInForks
{
    std::atomic<unsigned> inHandlers{0};
    // Counts the entries into the handlers.
    std::atomic<uint64_t> entries{0};
    // This copy's prepare step ran for the fork being made.
    std::atomic<bool> prepared{false};
    std::atomic<bool> left{false};
};

CopyInForks thisCopy;

enum class Waited { Open, GoneIn, Left };

// Until no other thread makes a fork: a few turns of the CPU given up, for the fork that is
// done within them, then asleep on the gate's word. A woken sleeper wakes the next one, so
// that the forking thread goes on before the others do, one at a time; one that finds the
// gate closed again by the next fork sleeps on without waking any, and that fork's opening
// goes on with the chain. A section's thread, or another fork, stops waiting where the fork
// is stuck: that fork may wait for it (a host's lock, a making under way). A fork waiting in
// the handler of a copy that unloads leaves the copy's code, the next copy's handler closing
// the gate for it.
Waited awaitOpen(Gate& gate, const ThreadRecord& self, bool forking)
{
    constexpr unsigned Yields = 16;
    for (unsigned turn = 0; turn < Yields; ++turn) {
        if (!forkedByAnother(gate, self))
            return Waited::Open;
        ::sched_yield();
    }
    for (;;) {
        const uint32_t word = gate.closed.load(std::memory_order_acquire);
        if (!forkedByAnother(gate, self))
            break;
        if (forkStuck(gate))
            return Waited::GoneIn;
        if (forking && thisCopy.left.load(std::memory_order_seq_cst))
            return Waited::Left;
        futexWait(gate.closed, word, 5 * 1000 * 1000);
    }
    futexWakeOne(gate.closed);
    return Waited::Open;
}

// Whether the thread that claimed the record (its owner word `owner`) runs: one of its id
// runs, and started when it did, where that can be read, since the kernel gives an ended
// thread's id to a later one.
bool stillRuns(const ThreadRecord& thread, uint64_t owner)
{
    const auto tid = static_cast<pid_t>(owner & 0xffffffffu);
    if (tid == 0 || threadEnded(tid))
        return false;
    const uint64_t started = thread.started.load(std::memory_order_relaxed);
    const uint64_t now = started == 0 ? 0 : threadStartTime(tid);
    return now == 0 || now == started;
}

double secondsSince(const timespec& start)
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// A section is short: a few turns of the CPU given up, then sleeps of a fifth of a
// millisecond. A thread that ended inside one is not waited for, and is taken out of it, so
// that no later fork waits for it either.
void awaitOthersOutOfSections(Gate& gate, const ThreadRecord& self)
{
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool told = false;
    forEachRecord(gate, [&](ThreadRecord& thread) {
        if (&thread == &self)
            return;
        constexpr unsigned Yields = 64;
        if (thread.keptWhole.load(std::memory_order_acquire) != 0)
            gate.sectionWaits.fetch_add(1, std::memory_order_relaxed);
        for (unsigned turn = 0; thread.keptWhole.load(std::memory_order_acquire) != 0; ++turn) {
            if (turn < Yields) {
                ::sched_yield();
                continue;
            }
            const timespec pause{0, 200000};
            ::nanosleep(&pause, nullptr);
            if (turn % 256 != 0)
                continue;
            const uint64_t owner = thread.owner.load(std::memory_order_acquire);
            if (!stillRuns(thread, owner)) {
                endSectionsOfEnded(thread, owner);
                return;
            }
            if (!told && secondsSince(start) >= 2) {
                tellWait(thread);
                told = true;
            }
        }
    });
}

// The gate closed by this thread; another thread's fork is waited for, asleep. Signals are
// blocked only around the closing, so that a handler on this thread never finds it half
// done; a wait here or for the sections ends by a signal as any wait does.
bool closeGate(Gate& gate, ThreadRecord& self)
{
    for (;;) {
        {
            const SignalsBlocked blocked;
            uintptr_t open = gate.front.state.load(std::memory_order_relaxed) & GateFront::Fenced;
            if (gate.front.state.compare_exchange_strong(open, open | reinterpret_cast<uintptr_t>(&self), std::memory_order_acq_rel)) {
                gate.forkerId.store(threadId(), std::memory_order_relaxed);
                gate.closed.fetch_add(1, std::memory_order_release);
                break;
            }
        }
        const Waited waited = awaitOpen(gate, self, true);
        if (waited == Waited::Left)
            return false;
        // Made beside the stuck fork, whose closed gate keeps every other section out.
        if (waited == Waited::GoneIn)
            return true;
    }
    makeSectionsSeen(gate);
    // A fork from inside a section of its own (a signal handler's) waits for no other thread,
    // which may wait for the lock the forking thread holds: the child makes anew what the
    // others noted.
    if (self.keptWhole.load(std::memory_order_relaxed) == 0)
        awaitOthersOutOfSections(gate, self);
    gate.sectionsEndedAt.store(monotonicNanoseconds(), std::memory_order_release);
    return true;
}

void openGate(Gate& gate)
{
    {
        const SignalsBlocked blocked;
        gate.sectionsEndedAt.store(0, std::memory_order_relaxed);
        gate.forkerId.store(0, std::memory_order_relaxed);
        gate.front.state.fetch_and(GateFront::Fenced, std::memory_order_release);
        gate.closed.fetch_add(1, std::memory_order_release);
    }
    futexWakeOne(gate.closed);
}

// A fork thread inside one of this copy's handlers: the count goes last, as the handler
// returns, so that an unload waiting for it finds nothing of the handler left to run but
// its return.
class InHandler
{
public:
    InHandler()
    {
        thisCopy.entries.fetch_add(1, std::memory_order_relaxed);
        thisCopy.inHandlers.fetch_add(1, std::memory_order_seq_cst);
    }
    ~InHandler() { thisCopy.inHandlers.fetch_sub(1, std::memory_order_release); }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

// Each copy's prepare handler; the first to run on the forking thread closes the gate, the
// others find it closed by this thread. Glibc runs them last-registered first, and a host's
// handlers in between pass the gate as this thread's. One called while the copy has not
// joined the gate does nothing: glibc may call a handler it read of an unloaded copy after
// a copy loaded since took its place and before that copy's constructors ran.
void holdForFork()
{
    const InHandler inside;
    if (thisCopy.left.load(std::memory_order_seq_cst) || copyGate == nullptr)
        return;
    Gate& shared = gateOfCopy();
    ThreadRecord& self = ownRecord();
    if (forkerOf(shared.front) != &self && !closeGate(shared, self))
        return;
    thisCopy.prepared.store(true, std::memory_order_relaxed);
}

// The first parent handler to run opens the gate, that of a copy that left since its
// prepare step too: its statics wait there.
void releaseInParent()
{
    const InHandler inside;
    if (!thisCopy.prepared.load(std::memory_order_relaxed))
        return;
    // Cleared before the gate opens: a fork let in by it marks the copy prepared for itself.
    thisCopy.prepared.store(false, std::memory_order_relaxed);
    Gate& shared = gateOfCopy();
    ThreadRecord& self = ownRecord();
    if (forkerOf(shared.front) == &self)
        openGate(shared);
}

// Until no fork is inside the copy's handlers over a pause with no entry meanwhile: a fork
// that has just counted itself out still runs the handler's last instructions. A fork still
// there after some 5 s waits for a section that does not end (a thread stopped inside it):
// the exit or unload goes on, so that an exit, which unmaps nothing, never hangs on it.
void awaitForksOutOfHandlers()
{
    constexpr unsigned Pauses = 100000;
    uint64_t entriesSeen = ~uint64_t{0};
    for (unsigned pause = 0; pause < Pauses; ++pause) {
        const uint64_t entries = thisCopy.entries.load(std::memory_order_seq_cst);
        const bool out = thisCopy.inHandlers.load(std::memory_order_seq_cst) == 0;
        if (out && entries == entriesSeen)
            return;
        entriesSeen = out ? entries : ~uint64_t{0};
        const timespec length{0, 50000};
        ::nanosleep(&length, nullptr);
    }
}

// As the copy unloads, before its statics are destroyed (at an exit, after them): no fork
// prepares the copy from here on.
__attribute__((destructor)) void leaveForks()
{
    thisCopy.left.store(true, std::memory_order_seq_cst);
    awaitForksOutOfHandlers();
}

// The copy's last finaliser, run once glibc has forgotten its fork handlers: a fork that
// entered one while the statics were destroyed is waited for before the code goes.
__attribute__((destructor(101))) void awaitLastForks()
{
    awaitForksOutOfHandlers();
}

// The child's one thread is the one that forked, which a fork made beside a stuck one is
// too, though the gate names the other.
void renewInChild()
{
    const InHandler inside;
    if (!thisCopy.prepared.load(std::memory_order_relaxed))
        return;
    thisCopy.prepared.store(false, std::memory_order_relaxed);
    Gate& shared = gateOfCopy();
    if (forkerOf(shared.front))
        renewNotes(shared, ownRecord());
    renewListInChild();
}

}  // namespace

void joinForks()
{
    ::pthread_atfork(holdForFork, releaseInParent, renewInChild);
}

bool awaitForkOrGoIn(ThreadRecord& thread)
{
    return awaitOpen(gateOfCopy(), thread, false) != Waited::Open;
}

}  // namespace fork_notes
}  // namespace fab
