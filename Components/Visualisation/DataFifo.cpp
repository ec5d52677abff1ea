/*
 * Moves bytes through the ring by advancing two positions, whose difference is the number of bytes
 * held. Insert writes the slots first and then publishes them with the write position. Peek copies
 * first and checks afterwards which bytes were still valid, and DropFrom then moves the read
 * position; Remove is these two in turn.
 */
#include "Components/Visualisation/DataFifo.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;
constexpr auto Acquire = std::memory_order_acquire;
constexpr auto Release = std::memory_order_release;

}  // namespace

DataFifo::DataFifo(uint32_t size) : buffer(new std::atomic<uint8_t>[size]), size(size)
{
    for (uint32_t slot = 0; slot < size; ++slot)
        buffer[slot].store(0, Relaxed);
}

uint32_t DataFifo::Level() const
{
    // Read first, so that the write position read after it is never behind it.
    const uint64_t read = readPosition.load(Acquire);
    const uint64_t write = writePosition.load(Acquire);
    // The producer may discard and insert between the two loads. With size 8, a read position of 0
    // and a later write position of 10 give 10, which is cut to 7.
    return uint32_t(std::min<uint64_t>(write - read, size - 1));
}

void DataFifo::Clear()
{
    const uint64_t write = writePosition.load(Acquire);
    uint64_t read = readPosition.load(Acquire);
    // A failed exchange reloads `read`. Bytes inserted after `write` was loaded stay in the ring.
    while (read < write && !readPosition.compare_exchange_weak(read, write))
    {
    }
}

int DataFifo::Insert(uint8_t byte)
{
    return Insert(&byte, 1) == 1 ? 1 : -1;
}

uint32_t DataFifo::Insert(const uint8_t* data, uint32_t length)
{
    const uint64_t write = writePosition.load(Relaxed);
    const uint64_t held = write - readPosition.load(Acquire);
    // With size 8, 5 bytes held and length 4, this stores min(4, 7 - 5) = 2. The inner min keeps
    // the unsigned subtraction from wrapping.
    const uint32_t count = uint32_t(std::min<uint64_t>(length, size - 1 - std::min<uint64_t>(held, size - 1)));
    if (count == 0)
        return 0;
    // A consumer that copies a slot this overwrites sees the discard before it, by the
    // fence it takes after copying.
    std::atomic_thread_fence(Release);
    uint32_t slot = slotOf(write);
    for (uint32_t i = 0; i < count; ++i) {
        buffer[slot].store(data[i], Relaxed);
        if (++slot == size)
            slot = 0;
    }
    // Pairs with the acquire loads of the write position: whoever sees the new position also sees
    // the bytes.
    writePosition.store(write + count, Release);
    return count;
}

bool DataFifo::DropOldest()
{
    const uint64_t write = writePosition.load(Relaxed);
    uint64_t read = readPosition.load(Acquire);
    // If the consumer makes room meanwhile, the exchange fails, the reloaded `read` ends the loop
    // and no byte is discarded.
    while (write - read >= size - 1) {
        if (readPosition.compare_exchange_weak(read, read + 1))
            return true;
    }
    return false;
}

uint32_t DataFifo::Peek(uint8_t* dst, uint32_t length, uint64_t* start)
{
    for (;;) {
        const uint64_t read = readPosition.load(Acquire);
        const uint64_t write = writePosition.load(Acquire);
        // Discards after the read position was read leave at most size - 1 bytes.
        const uint64_t first = std::max<uint64_t>(read, write - std::min<uint64_t>(write, size - 1));
        const uint32_t count = uint32_t(std::min<uint64_t>(length, write - first));
        uint32_t slot = slotOf(first);
        for (uint32_t i = 0; i < count; ++i) {
            dst[i] = buffer[slot].load(Relaxed);
            if (++slot == size)
                slot = 0;
        }
        std::atomic_thread_fence(Acquire);
        // Bytes from the read position now on were not discarded, so not overwritten.
        const uint64_t now = readPosition.load(Relaxed);
        // With first 10, count 4 and now 12, two bytes are stale; the other two move to the front
        // and start becomes 12. At now 14 nothing is left, so the copy starts again. An empty ring
        // returns 0 without retrying.
        const uint64_t skipped = now > first ? now - first : 0;
        if (skipped >= count && count != 0)
            continue;
        if (skipped != 0)
            std::memmove(dst, dst + skipped, count - skipped);
        if (start)
            *start = first + skipped;
        return uint32_t(count - skipped);
    }
}

uint32_t DataFifo::DropFrom(uint64_t start, uint32_t length)
{
    const uint64_t end = start + length;
    uint64_t read = readPosition.load(Acquire);
    while (read < end) {
        // For start 10 and length 4, a read position already at 12 yields 2, and one at 14 or
        // beyond yields 0.
        if (readPosition.compare_exchange_weak(read, end))
            return uint32_t(end - std::max(read, start));
    }
    return 0;
}

uint32_t DataFifo::Drop(uint32_t length)
{
    const uint64_t read = readPosition.load(Acquire);
    const uint64_t write = writePosition.load(Acquire);
    return DropFrom(read, uint32_t(std::min<uint64_t>(length, write - read)));
}

uint32_t DataFifo::Remove(uint8_t* dst, uint32_t length)
{
    uint64_t start = 0;
    const uint32_t count = Peek(dst, length, &start);
    // The result is ignored because the copied bytes are valid even if the producer discards them
    // from the ring now.
    DropFrom(start, count);
    return count;
}

int DataFifo::Remove()
{
    uint8_t byte = 0;
    // A byte widens to 0 to 255, so -1 stays distinct.
    return Remove(&byte, 1) == 1 ? byte : -1;
}
