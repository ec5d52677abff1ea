#include "Framework/Base/Threads/ForkNotes.h"

#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "Framework/Base/Threads/ForkGate.h"

namespace fab {
namespace fork_notes {

__thread ThreadRecord* thisThread = nullptr;

namespace {

constexpr uint64_t TidBits = 0xffffffffu;
constexpr uint64_t OneClaim = uint64_t{1} << 32;
// Records are mapped this many at a time.
constexpr size_t RecordsMapped = 64;

pid_t ownerOf(uint64_t owner)
{
    return static_cast<pid_t>(owner & TidBits);
}

// The claim moves the record to `tid` unless another claim came first.
bool claim(ThreadRecord& record, uint64_t seen, pid_t tid)
{
    const uint64_t claimed = ((seen & ~TidBits) + OneClaim) | static_cast<uint32_t>(tid);
    return record.owner.compare_exchange_strong(seen, claimed, std::memory_order_acq_rel);
}

// Names no thread while a fork takes an ended thread out of its sections: no claim takes
// the record meanwhile.
constexpr uint32_t BeingChanged = 0xffffffffu;

// A record taken from a thread that no longer runs, or from none, starts empty.
ThreadRecord& startAnew(Gate& gate, ThreadRecord& record, pid_t tid)
{
    record.keptWhole.store(0, std::memory_order_relaxed);
    record.count.store(0, std::memory_order_relaxed);
    record.started.store(threadStartTime(tid), std::memory_order_relaxed);
    record.serial.store(newSerial(gate), std::memory_order_release);
    return record;
}

// A record that names this thread's id. Where the gate keeps each thread's record, it is an
// ended thread's whose id the kernel gave this one, which may have ended in a section or a
// noted wait: it starts anew. Else it may be this thread's own, claimed by another copy on
// this thread, and is taken as it is.
ThreadRecord* claimedBefore(Gate& gate, pid_t tid)
{
    ThreadRecord* found = nullptr;
    forEachRecord(gate, [&](ThreadRecord& record) {
        uint64_t owner = record.owner.load(std::memory_order_acquire);
        while (!found && ownerOf(owner) == tid) {
            if (claim(record, owner, tid))
                found = gate.keyMade ? &startAnew(gate, record, tid) : &record;
            else
                owner = record.owner.load(std::memory_order_acquire);
        }
    });
    return found;
}

// A free record, or else one whose thread has ended.
ThreadRecord* claimedFree(Gate& gate, pid_t tid, bool orEnded)
{
    ThreadRecord* found = nullptr;
    forEachRecord(gate, [&](ThreadRecord& record) {
        if (found)
            return;
        const uint64_t owner = record.owner.load(std::memory_order_acquire);
        const pid_t holder = ownerOf(owner);
        const bool takeable = holder == 0 || (orEnded && threadEnded(holder));
        if (takeable && claim(record, owner, tid))
            found = &startAnew(gate, record, tid);
    });
    return found;
}

// A block of new records, the first of them claimed, all of them listed.
ThreadRecord* claimedNew(Gate& gate, pid_t tid)
{
    void* const memory = mapForever(RecordsMapped * sizeof(ThreadRecord));
    if (!memory)
        return nullptr;
    auto* const records = static_cast<ThreadRecord*>(memory);
    for (size_t i = 0; i < RecordsMapped; ++i) {
        new (&records[i]) ThreadRecord;
        if (i > 0)
            records[i - 1].next.store(&records[i], std::memory_order_relaxed);
    }
    records[0].owner.store(OneClaim | static_cast<uint32_t>(tid), std::memory_order_relaxed);
    startAnew(gate, records[0], tid);
    ThreadRecord* first = gate.firstRecord.load(std::memory_order_relaxed);
    do
        records[RecordsMapped - 1].next.store(first, std::memory_order_relaxed);
    while (!gate.firstRecord.compare_exchange_weak(first, records, std::memory_order_release, std::memory_order_relaxed));
    return records;
}

}  // namespace

void endSectionsOfEnded(ThreadRecord& record, uint64_t seen)
{
    uint64_t expected = seen;
    if (!record.owner.compare_exchange_strong(expected, (seen & ~TidBits) | BeingChanged, std::memory_order_acq_rel))
        return;
    record.keptWhole.store(0, std::memory_order_relaxed);
    record.owner.store(seen, std::memory_order_release);
}

namespace {

[[noreturn]] void noRoomForRecord()
{
    static const char line[] = "No memory for a thread's fork notes: the process cannot go on safely.\n";
    sayOnStandardError(line, sizeof(line) - 1);
    std::abort();
}

std::atomic<uintptr_t>& noteAt(ThreadRecord& thread, unsigned index)
{
    if (index < ThreadRecord::OwnCapacity)
        return thread.own[index];
    return thread.more.load(std::memory_order_relaxed)->notes[index - ThreadRecord::OwnCapacity];
}

// Room for the note at `index` past the own ones: a larger array, the old one kept.
bool roomForMore(ThreadRecord& thread, size_t index)
{
    MoreNotes* const more = thread.more.load(std::memory_order_relaxed);
    if (more && index < more->capacity)
        return true;
    const size_t capacity = more ? more->capacity * 2 : 32;
    void* const memory = mapForever(offsetof(MoreNotes, notes) + capacity * sizeof(std::atomic<uintptr_t>));
    if (!memory)
        return false;
    auto* const larger = static_cast<MoreNotes*>(memory);
    larger->capacity = capacity;
    for (size_t i = 0; i < capacity; ++i)
        new (&larger->notes[i]) std::atomic<uintptr_t>(more && i < more->capacity ? more->notes[i].load(std::memory_order_relaxed) : 0);
    thread.more.store(larger, std::memory_order_release);
    return true;
}

}  // namespace

uint64_t newSerial(Gate& gate)
{
    return gate.serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

ThreadRecord& attachThisThread()
{
    Gate& shared = gate();
    if (shared.keyMade)
        if (auto* const own = static_cast<ThreadRecord*>(::pthread_getspecific(shared.threadKey))) {
            thisThread = own;
            return *own;
        }
    const pid_t tid = threadId();
    ThreadRecord* record = claimedBefore(shared, tid);
    if (!record)
        record = claimedFree(shared, tid, false);
    if (!record)
        record = claimedFree(shared, tid, true);
    if (!record)
        record = claimedNew(shared, tid);
    if (!record)
        noRoomForRecord();
    if (shared.keyMade)
        ::pthread_setspecific(shared.threadKey, record);
    thisThread = record;
    return *record;
}

void addMoreNote(ThreadRecord& thread, unsigned count, uintptr_t note)
{
    if (!roomForMore(thread, count - ThreadRecord::OwnCapacity))
        noRoomForRecord();
    noteAt(thread, count).store(note, std::memory_order_relaxed);
    thread.count.store(count + 1, std::memory_order_release);
}

// The last note takes the place of the one removed, saying whether it is of a hold: a
// reader meanwhile may see it twice, never not at all.
void removeNoteBelowTop(ThreadRecord& thread, uintptr_t address)
{
    const unsigned word = thread.count.load(std::memory_order_relaxed);
    const unsigned count = noteCount(word);
    const uintptr_t latestHeld = (word & LatestHeld) != 0 ? IsHeld : 0;
    for (unsigned i = count; i-- > 0;) {
        std::atomic<uintptr_t>& note = noteAt(thread, i);
        if (addressOf(note.load(std::memory_order_relaxed)) == address) {
            note.store(noteAt(thread, count - 1).load(std::memory_order_relaxed) | latestHeld, std::memory_order_relaxed);
            thread.count.store(count - 1, std::memory_order_release);
            return;
        }
    }
}

void markHeldBelow(ThreadRecord& thread, unsigned index)
{
    std::atomic<uintptr_t>& note = noteAt(thread, index);
    note.store(note.load(std::memory_order_relaxed) | IsHeld, std::memory_order_relaxed);
}

}  // namespace fork_notes
}  // namespace fab
