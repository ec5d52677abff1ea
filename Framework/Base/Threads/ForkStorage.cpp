/*
 * Hands out fixed-size slots from a pool and takes them back without a lock. A taker first pops
 * the free list, and only when that is empty claims a fresh index from `made`, whose chunk is
 * mapped on first need. A published chunk is not unmapped here, so a slot's address stays valid
 * after it is given back.
 */
#include "Framework/Base/Threads/ForkGate.h"

#include <sys/mman.h>

#include <new>

namespace fab {
namespace fork_notes {

namespace {

// The low half of `freeHead` is the first free slot's index plus one, 0 for an empty list; the
// high half counts changes. Giving back slot 5 to an empty list after 3 changes turns (3, 0) into
// (4, 6).
constexpr uint64_t IndexBits = 0xffffffffu;
constexpr uint64_t OneChange = uint64_t{1} << 32;

// The slot at `index`, its chunk mapped where it is not yet.
StorageSlot* slotAt(SlotPool& pool, uint32_t index)
{
    std::atomic<StorageSlot*>& chunk = pool.chunks[index / SlotPool::ChunkSlots];
    StorageSlot* slots = chunk.load(std::memory_order_acquire);
    if (!slots) {
        void* const memory = mapForever(SlotPool::ChunkSlots * sizeof(StorageSlot));
        if (!memory)
            return nullptr;
        auto* const made = static_cast<StorageSlot*>(memory);
        for (uint32_t i = 0; i < SlotPool::ChunkSlots; ++i)
            new (&made[i]) StorageSlot;
        // Of threads mapping one chunk at once, one wins; a loser's failed exchange loads the
        // winner's chunk into `slots`.
        if (chunk.compare_exchange_strong(slots, made, std::memory_order_acq_rel))
            slots = made;
        else
            ::munmap(memory, SlotPool::ChunkSlots * sizeof(StorageSlot));
    }
    return &slots[index % SlotPool::ChunkSlots];
}

StorageSlot& slotOfIndex(SlotPool& pool, uint32_t index)
{
    return pool.chunks[index / SlotPool::ChunkSlots].load(std::memory_order_acquire)[index % SlotPool::ChunkSlots];
}

}  // namespace

// A free slot off the list, whose head counts its changes so that a slot taken and given
// back meanwhile fails the exchange; else one never used.
StorageSlot* takeSlot(SlotPool& pool)
{
    uint64_t head = pool.freeHead.load(std::memory_order_acquire);
    while ((head & IndexBits) != 0) {
        StorageSlot& slot = slotOfIndex(pool, static_cast<uint32_t>((head & IndexBits) - 1));
        // Another thread may have taken this slot already; the link read is then stale, but the
        // exchange fails on the changed count.
        const uint64_t next = ((head & ~IndexBits) + OneChange) | slot.nextFree.load(std::memory_order_relaxed);
        if (pool.freeHead.compare_exchange_weak(head, next, std::memory_order_acquire, std::memory_order_acquire))
            return &slot;
    }
    const uint32_t index = pool.made.fetch_add(1, std::memory_order_relaxed);
    if (index >= SlotPool::ChunkSlots * SlotPool::Chunks)
        return nullptr;
    StorageSlot* const slot = slotAt(pool, index);
    if (slot)
        slot->index = index;
    return slot;
}

void giveBackSlot(SlotPool& pool, StorageSlot& slot)
{
    uint64_t head = pool.freeHead.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        slot.nextFree.store(static_cast<uint32_t>(head & IndexBits), std::memory_order_relaxed);
        next = ((head & ~IndexBits) + OneChange) | (uint64_t{slot.index} + 1);
    } while (!pool.freeHead.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace fork_notes
}  // namespace fab
