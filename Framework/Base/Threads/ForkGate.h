#pragma once

// The process's one gate record, shared by every loaded copy of this build (ForkGateJoin.cpp
// says how a copy finds it). Mapped once and never unmapped: a copy unloaded leaves it
// valid for the others. Its first words name its layout, so a copy of another build never
// reads it.

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Framework/Base/Host/LibraryBuild.h"
#include "Framework/Base/Threads/ForkNotes.h"

namespace fab {
namespace fork_notes {

// Storage for the pthread objects of TxMutex and TxConditionVariable: slots of one kind,
// handed out and taken back but never unmapped, so that a note left of a slot let go makes
// a fork child renew a slot of the same kind, never freed memory.
struct StorageSlot
{
    std::atomic<uint32_t> nextFree{0};
    uint32_t index = 0;
    alignas(16) unsigned char storage[48];
};

// A pool holds at most ChunkSlots * Chunks live objects (2,097,152); the next one made
// throws. A burst's chunks stay mapped for the life of the process, 64 KiB a chunk, and
// their slots are used again.
struct SlotPool
{
    static constexpr uint32_t ChunkSlots = 1024;
    static constexpr uint32_t Chunks = 2048;

    // (claims << 32) | (index + 1) of the first free slot, 0 in the low half for none.
    std::atomic<uint64_t> freeHead{0};
    std::atomic<uint32_t> made{0};
    std::atomic<StorageSlot*> chunks[Chunks];
};

// Every copy of a layout reads these words where they are: a change of any of them is a
// change of Gate::Layout.
struct Gate
{
    static constexpr uint64_t Magic = 0x6861766c2d666f72;  // "havl-for"
    // The layout word, computed from the words' places below the gate.
    static const uint32_t Layout;

    GateFront front;
    uint64_t magic;
    uint32_t layout;
    uint32_t size;
    uint32_t recordSize;
    uint32_t slotSize;
    // Counts each closing and opening (odd while a fork is being made), for the threads
    // waiting at the gate to sleep on.
    std::atomic<uint32_t> closed{0};
    // When the forking thread found every other thread out of its sections (monotonic
    // nanoseconds); 0 until then.
    std::atomic<uint64_t> sectionsEndedAt{0};
    // How many times a fork has found another thread in a section and waited for it.
    std::atomic<uint64_t> sectionWaits{0};
    // The forking thread's kernel id in the process it forks.
    std::atomic<pid_t> forkerId{0};
    std::atomic<ThreadRecord*> firstRecord{nullptr};
    std::atomic<uint64_t> serials{0};
    // A page whose protection a fork changes where membarrier fails (ForkKernelCalls.cpp).
    std::atomic<uint32_t>* barrierPage = nullptr;
    // Each thread's record, as every copy finds it: a thread new to the process has none,
    // whatever id the kernel gave it. Without a destructor, so no copy's code is called at
    // a thread's end.
    pthread_key_t threadKey{};
    bool keyMade = false;
    SlotPool mutexes;
    SlotPool conditions;
};

// The layout word: FNV-1a over the size and place of every word a copy of another build
// may read, and a revision, raised by hand where a word's meaning changes but not its place.
constexpr uint32_t GateRevision = 2;

constexpr uint32_t layoutHash(std::initializer_list<size_t> words)
{
    uint32_t hash = 2166136261u;
    for (const size_t word : words)
        hash = (hash ^ static_cast<uint32_t>(word)) * 16777619u;
    return hash;
}

inline constexpr uint32_t Gate::Layout = layoutHash({
    GateRevision,
    sizeof(GateFront), offsetof(GateFront, state),
    sizeof(MoreNotes), offsetof(MoreNotes, capacity), offsetof(MoreNotes, notes),
    sizeof(ThreadRecord), ThreadRecord::OwnCapacity, offsetof(ThreadRecord, owner),
    offsetof(ThreadRecord, serial), offsetof(ThreadRecord, keptWhole), offsetof(ThreadRecord, count),
    offsetof(ThreadRecord, own), offsetof(ThreadRecord, more), offsetof(ThreadRecord, next),
    offsetof(ThreadRecord, started),
    sizeof(StorageSlot), offsetof(StorageSlot, nextFree), offsetof(StorageSlot, index),
    offsetof(StorageSlot, storage),
    sizeof(SlotPool), SlotPool::ChunkSlots, SlotPool::Chunks, offsetof(SlotPool, freeHead),
    offsetof(SlotPool, made), offsetof(SlotPool, chunks),
    sizeof(Gate), offsetof(Gate, front), offsetof(Gate, magic), offsetof(Gate, layout),
    offsetof(Gate, size), offsetof(Gate, recordSize), offsetof(Gate, slotSize),
    offsetof(Gate, closed), offsetof(Gate, sectionsEndedAt), offsetof(Gate, sectionWaits),
    offsetof(Gate, forkerId), offsetof(Gate, firstRecord), offsetof(Gate, serials),
    offsetof(Gate, barrierPage), offsetof(Gate, threadKey), offsetof(Gate, keyMade),
    offsetof(Gate, mutexes), offsetof(Gate, conditions),
});

// A note of type 0 or of the build note's type would be read as another note.
static_assert(Gate::Layout != 0 && Gate::Layout != HALVANE_BUILD_NOTE_TYPE,
              "the layout word is clear of the notes' other types");
// The words a copy reads before it knows the layout stay where every build reads them.
static_assert(offsetof(Gate, magic) == 8 && offsetof(Gate, layout) == 16 && offsetof(Gate, closed) == 32 &&
                  offsetof(Gate, sectionsEndedAt) == 40 && offsetof(Gate, sectionWaits) == 48 &&
                  offsetof(Gate, firstRecord) == 64 &&
                  sizeof(ThreadRecord) == 144 && sizeof(StorageSlot) == 64,
              "the gate's first words are where every copy reads them");

// The gate, found or made as the copy loads (or first uses it, whichever comes first)
// (ForkGateJoin.cpp).
Gate& gate() __attribute__((visibility("hidden")));
// The gate once the copy has joined it, without the join's check.
Gate& gateOfCopy() __attribute__((visibility("hidden")));
// Anonymous memory never unmapped; null where there is none.
void* mapForever(size_t size) __attribute__((visibility("hidden")));
// The copy's fork handlers registered, once, as it joins the gate (ForkGate.cpp).
void joinForks() __attribute__((visibility("hidden")));

// The kernel's calls a fork's steps make (ForkKernelCalls.cpp).
// A made gate's barrier: membarrier where the kernel has it, else a page to protect.
void setUpSectionsBarrier(Gate& gate) __attribute__((visibility("hidden")));
// Every store of another thread's before its read of the gate is seen once this returns.
void makeSectionsSeen(Gate& gate) __attribute__((visibility("hidden")));
// Asleep while `word` holds `value`, for at most `nanoseconds` (below a second).
void futexWait(std::atomic<uint32_t>& word, uint32_t value, long nanoseconds) __attribute__((visibility("hidden")));
void futexWakeOne(std::atomic<uint32_t>& word) __attribute__((visibility("hidden")));
uint64_t monotonicNanoseconds() __attribute__((visibility("hidden")));
pid_t threadId() __attribute__((visibility("hidden")));
// Whether the thread of kernel id `tid` has ended.
bool threadEnded(pid_t tid) __attribute__((visibility("hidden")));
// The kernel id of the thread that claimed the record, 0 for none.
pid_t ownerOfRecord(const ThreadRecord& thread) __attribute__((visibility("hidden")));
// A line onto standard error through a descriptor of our own, taking no lock.
void sayOnStandardError(const char* text, size_t size) __attribute__((visibility("hidden")));

// The system call thread `tid` sleeps in, -1 where it runs, -2 where that cannot be read
// (ForkGateLines.cpp).
long sleepingIn(pid_t tid) __attribute__((visibility("hidden")));
// When thread `tid` started, in the kernel's clock ticks since boot; 0 where that cannot be
// read.
uint64_t threadStartTime(pid_t tid) __attribute__((visibility("hidden")));
// Once a fork, after seconds: which thread it waits for, and the lock it holds.
void tellWait(const ThreadRecord& thread) __attribute__((visibility("hidden")));
// In a fork child, by the first of the copies' child handlers, `self` its one thread
// (ForkChildRenewal.cpp).
void renewNotes(Gate& gate, ThreadRecord& self) __attribute__((visibility("hidden")));

// The record of a thread that ended inside a section, its owner word `seen`, out of its
// sections unless it was claimed again meanwhile, so that no later fork waits for it; its
// notes stay, for a fork child to make anew what the thread held (ForkNotes.cpp).
void endSectionsOfEnded(ThreadRecord& record, uint64_t seen) __attribute__((visibility("hidden")));

// A new serial for a record's claim.
uint64_t newSerial(Gate& gate) __attribute__((visibility("hidden")));

template <class Each>
void forEachRecord(Gate& gate, Each each)
{
    for (ThreadRecord* record = gate.firstRecord.load(std::memory_order_acquire); record;
         record = record->next.load(std::memory_order_acquire))
        each(*record);
}

template <class Each>
void forEachNoteOf(const ThreadRecord& thread, Each each)
{
    // The count first: the notes below it were stored before it. The latest is of a hold
    // where the count says so, and as many of the first kept-whole notes as the thread has
    // sections are.
    const unsigned word = thread.count.load(std::memory_order_acquire);
    const unsigned count = noteCount(word);
    unsigned sections = thread.keptWhole.load(std::memory_order_acquire);
    unsigned index = 0;
    const auto eachMarked = [&](uintptr_t note) {
        if ((note & IsKeptWhole) != 0 && sections != 0) {
            --sections;
            note |= IsHeld;
        }
        if (++index == count && (word & LatestHeld) != 0)
            note |= IsHeld;
        each(note);
    };
    for (unsigned i = 0; i < count && i < ThreadRecord::OwnCapacity; ++i)
        eachMarked(thread.own[i].load(std::memory_order_relaxed));
    if (count <= ThreadRecord::OwnCapacity)
        return;
    if (const MoreNotes* const more = thread.more.load(std::memory_order_acquire))
        for (size_t i = 0; i < count - ThreadRecord::OwnCapacity && i < more->capacity; ++i)
            eachMarked(more->notes[i].load(std::memory_order_relaxed));
}

// Every signal the thread may block, blocked for a scope: around a step that a handler on the
// same thread must not find half done.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// The copy's renewal list made anew in a child (ForkRenewalList.cpp).
void renewListInChild() __attribute__((visibility("hidden")));

// The slot pools (ForkStorage.cpp).
StorageSlot* takeSlot(SlotPool& pool) __attribute__((visibility("hidden")));
void giveBackSlot(SlotPool& pool, StorageSlot& slot) __attribute__((visibility("hidden")));

}  // namespace fork_notes
}  // namespace fab
