// A fork child's renewal of what the parent's threads noted (ForkRenewal.h).

#include "Framework/Base/Threads/ForkGate.h"

#include <pthread.h>

namespace fab {
namespace fork_notes {

namespace {

// The note of `address` the thread keeps, 0 for none.
uintptr_t noteOfAddress(const ThreadRecord& thread, uintptr_t address)
{
    uintptr_t found = 0;
    forEachNoteOf(thread, [&](uintptr_t note) {
        if (addressOf(note) == address && (note & IsCondition) == 0)
            found = note;
    });
    return found;
}

bool heldByAnother(Gate& gate, const ThreadRecord& forker, uintptr_t address)
{
    bool held = false;
    forEachRecord(gate, [&](const ThreadRecord& thread) {
        if (&thread != &forker && (noteOfAddress(thread, address) & IsHeld) != 0)
            held = true;
    });
    return held;
}

// Whether the forking thread holds the mutex, told first by glibc's owner word: one of
// another thread's is not the forker's. A word of none is the forker's where its own note
// says it held the lock (it was letting go of it), or where the forker was still in its
// lock call with the lock's word taken and no other thread's note says it held it: glibc
// stores the owner a few instructions after taking the word, and a handler's fork can come
// between.
bool heldByForker(Gate& gate, const ThreadRecord& forker, pid_t forkerId, const pthread_mutex_t& mutex)
{
    const pid_t owner = mutex.__data.__owner;
    if (owner == forkerId)
        return true;
    if (owner != 0)
        return false;
    const uintptr_t address = noteOf(&mutex);
    const uintptr_t note = noteOfAddress(forker, address);
    if (note == 0)
        return false;
    if (note & IsHeld)
        return true;
    return mutex.__data.__lock != 0 && !heldByAnother(gate, forker, address);
}

}  // namespace

// Once a child, by the first of the copies' child handlers: what every thread noted is
// judged, then made anew, and the other threads' records are left free, so the child's
// next fork waits for none of them.
void renewNotes(Gate& gate, ThreadRecord& self)
{
    const pid_t forkerId = ownerOfRecord(self);
    // Judged before any is made anew: a mutex made anew has an owner word of none.
    uintptr_t kept[64];
    size_t keptCount = 0;
    bool keptAll = true;
    forEachRecord(gate, [&](const ThreadRecord& thread) {
        forEachNoteOf(thread, [&](uintptr_t note) {
            if ((note & IsCondition) == 0 &&
                heldByForker(gate, self, forkerId, *reinterpret_cast<const pthread_mutex_t*>(addressOf(note)))) {
                if (keptCount < sizeof(kept) / sizeof(kept[0]))
                    kept[keptCount++] = addressOf(note);
                else
                    keptAll = false;
            }
        });
    });
    const auto isKept = [&](uintptr_t address) {
        for (size_t i = 0; i < keptCount; ++i)
            if (kept[i] == address)
                return true;
        return !keptAll;
    };
    forEachRecord(gate, [&](ThreadRecord& thread) {
        const bool ofForker = &thread == &self;
        forEachNoteOf(thread, [&](uintptr_t note) {
            void* const object = reinterpret_cast<void*>(addressOf(note));
            if (note & IsCondition) {
                if (!ofForker)
                    ::pthread_cond_init(static_cast<pthread_cond_t*>(object), nullptr);
            } else if (!isKept(addressOf(note))) {
                ::pthread_mutex_init(static_cast<pthread_mutex_t*>(object), nullptr);
            }
        });
        if (ofForker)
            return;
        thread.keptWhole.store(0, std::memory_order_relaxed);
        thread.count.store(0, std::memory_order_relaxed);
        thread.owner.store(thread.owner.load(std::memory_order_relaxed) & ~uint64_t{0xffffffffu}, std::memory_order_relaxed);
    });
    const uint64_t owner = self.owner.load(std::memory_order_relaxed);
    self.owner.store((owner & ~uint64_t{0xffffffffu}) | static_cast<uint32_t>(threadId()), std::memory_order_relaxed);
    // The child's one thread runs as long as the child: its start needs no check.
    self.started.store(0, std::memory_order_relaxed);
    gate.sectionsEndedAt.store(0, std::memory_order_relaxed);
    gate.forkerId.store(0, std::memory_order_relaxed);
    gate.closed.store(0, std::memory_order_relaxed);
    gate.front.state.fetch_and(GateFront::Fenced, std::memory_order_release);
}

}  // namespace fork_notes
}  // namespace fab
