#pragma once

// A single-producer, single-consumer ring of Ethernet frames that hands received frames
// from a back end's worker thread to the simulation thread without a lock and without an
// allocation per frame. Storage grows on demand in blocks of 131,200 bytes, at most
// sixteen, and stays allocated until clear().
//
// Each entry starts at a 16-byte boundary with a 16-byte header (length, pad flag) and
// holds the frame bytes rounded up to 16. Frames never straddle blocks: a frame that does
// not fit in the rest of a block is preceded by a pad entry that fills it. The ring is
// empty when both positions are equal, so the writer never fills it completely.
//
// The producer alone writes the write position, the block table and the block count; the
// consumer alone writes the read position. Each publishes its position with release
// ordering once it is done with the entry and reads the other's with acquire ordering.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class FrameRing
{
public:
    static constexpr uint32_t BlockSize = 131200;
    static constexpr uint32_t MaxBlocks = 16;
    static constexpr uint32_t RingSize = BlockSize * MaxBlocks;
    static constexpr uint32_t HeaderSize = 16;
    // The largest frame a back end passes: a 64 KiB segmentation-offloaded frame and its
    // virtio-net header. Two such entries fit in one block.
    static constexpr int64_t LargestFrame = 65568;

    FrameRing() = default;
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Producer: copies one frame in; false when the ring has no room, a block cannot be
    // allocated, or the length lies outside 1 to LargestFrame. A refused frame leaves the
    // ring as it was.
    bool add(const void* data, int64_t length);

    // Consumer: the oldest frame, pad entries before it released; false when empty. The
    // bytes stay valid until release().
    bool front(const uint8_t*& data, uint32_t& length);
    // Consumer: releases the frame front() returned.
    void release();
    // Consumer: hands every queued frame to deliver(data, length), oldest first, releasing
    // each after the call.
    template <class Deliver>
    void drain(Deliver&& deliver)
    {
        const uint8_t* data;
        uint32_t length;
        while (front(data, length)) {
            deliver(data, length);
            release();
        }
    }

    // With neither side running: both positions 0 and every block freed.
    void clear();

    bool empty() const { return writePos.load(std::memory_order_acquire) == readPos.load(std::memory_order_acquire); }
    // For inspection with neither side running.
    uint32_t allocatedBlocks() const { return blockCount; }
    uint32_t writePosition() const { return writePos.load(std::memory_order_acquire); }
    uint32_t readPosition() const { return readPos.load(std::memory_order_acquire); }

private:
    struct Header
    {
        uint32_t length;
        uint8_t pad;
        uint8_t unused[11];
    };
    static_assert(sizeof(Header) == HeaderSize, "an entry header is 16 bytes");

    Header* headerAt(uint32_t position) const;
    // Makes sure block `block` has storage before an entry starts at its offset 0.
    bool supplyBlock(uint32_t block, uint32_t readBlock);
    // Consumer: clears the header at the read position and advances past its entry.
    void releaseEntry(uint32_t position, uint32_t entrySize);

    std::array<uint8_t*, MaxBlocks> blocks{};
    uint32_t blockCount = 0;
    std::atomic<uint32_t> writePos{0};
    std::atomic<uint32_t> readPos{0};
};
