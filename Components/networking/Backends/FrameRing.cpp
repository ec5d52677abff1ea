/*
 * Copies frames into a ring of blocks on one thread and hands them back by pointer on another.
 * add() checks for room, obtains storage through supplyBlock(), writes a pad entry if needed and
 * then the frame, and publishes both with a single store to writePos. front() skips pad entries
 * and exposes the oldest frame, and release() then frees its space. clear() resets both positions
 * with plain relaxed stores, so both threads must be idle.
 */
#include "Components/networking/Backends/FrameRing.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t roundUpToEntryAlignment(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// A 60-byte frame takes 16 + 64 = 80 bytes.
constexpr uint32_t ringEntrySizeOf(uint32_t frameLength)
{
    return FrameRing::HeaderSize + roundUpToEntryAlignment(frameLength);
}

// Blocks come from plain operator new, whose alignment suffices for 16-byte entries.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= FrameRing::HeaderSize, "blocks are 16-byte aligned");

}  // namespace

FrameRing::~FrameRing()
{
    clear();
}

FrameRing::Header* FrameRing::headerAt(uint32_t position) const
{
    return reinterpret_cast<Header*>(blocks[position / BlockSize] + position % BlockSize);
}

bool FrameRing::supplyBlock(uint32_t block, uint32_t readBlock)
{
    if (blockCount == MaxBlocks)
        return true;
    // The distance from the reader's block to this one counts the blocks still in use. With 2
    // allocated and block 2 wanted, a reader in block 0 gives 2, so a third is allocated; a reader
    // in block 1 gives 1, so block 0's storage moves to slot 2.
    if (blockCount == (block + MaxBlocks - readBlock) % MaxBlocks) {
        // Every allocated block still holds unread entries.
        try {
            blocks[block] = static_cast<uint8_t*>(::operator new(BlockSize));
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++blockCount;
        return true;
    }
    // The oldest allocated block lies behind the reader: move it forward.
    const uint32_t oldest = (block + MaxBlocks - blockCount) % MaxBlocks;
    blocks[block] = blocks[oldest];
    blocks[oldest] = nullptr;
    return true;
}

bool FrameRing::add(const void* data, int64_t length)
{
    if (length <= 0 || length > LargestFrame)
        return false;
    const uint32_t size = ringEntrySizeOf(static_cast<uint32_t>(length));
    const uint32_t write = writePos.load(std::memory_order_relaxed);
    const uint32_t read = readPos.load(std::memory_order_acquire);
    const uint32_t writeBlock = write / BlockSize, writeOffset = write % BlockSize;
    const uint32_t readBlock = read / BlockSize, readOffset = read % BlockSize;
    const uint32_t nextBlock = (writeBlock + 1) % MaxBlocks;

    uint32_t entry = write;
    bool padFirst = false;
    // Ending exactly at the read position is refused as well, here and below, because equal
    // positions mean an empty ring.
    if (writeBlock == readBlock && writeOffset < readOffset) {
        // The writer has wrapped and trails the reader inside one block.
        if (writeOffset + size >= readOffset)
            return false;
    } else if (writeOffset + size == BlockSize) {
        if (readBlock == nextBlock && readOffset == 0)
            return false;
    } else if (writeOffset + size > BlockSize) {
        if (readBlock == nextBlock && readOffset <= size)
            return false;
        padFirst = true;
        entry = nextBlock * BlockSize;
    }
    // Storage is secured before the pad is written, so a failed allocation returns with nothing
    // changed.
    if (entry % BlockSize == 0 && !supplyBlock(entry / BlockSize, readBlock))
        return false;

    if (padFirst) {
        Header* pad = headerAt(write);
        // Offsets are multiples of 16, so a header always fits here. At offset 131,120 a 96-byte
        // entry does not fit, and the pad length is 131,200 - 16 - 131,120 = 64.
        pad->length = BlockSize - HeaderSize - writeOffset;
        pad->pad = 1;
    }
    Header* header = headerAt(entry);
    std::memcpy(header + 1, data, static_cast<size_t>(length));
    header->length = static_cast<uint32_t>(length);
    header->pad = 0;
    writePos.store((entry + size) % RingSize, std::memory_order_release);
    return true;
}

void FrameRing::releaseEntry(uint32_t position, uint32_t entrySize)
{
    // The header is cleared before the store, after which the producer may reuse or move this
    // memory.
    std::memset(headerAt(position), 0, HeaderSize);
    readPos.store((position + entrySize) % RingSize, std::memory_order_release);
}

bool FrameRing::front(const uint8_t*& data, uint32_t& length)
{
    for (;;) {
        const uint32_t read = readPos.load(std::memory_order_relaxed);
        if (read == writePos.load(std::memory_order_acquire))
            return false;
        const Header* header = headerAt(read);
        if (header->pad) {
            releaseEntry(read, BlockSize - read % BlockSize);
            continue;
        }
        data = reinterpret_cast<const uint8_t*>(header + 1);
        length = header->length;
        return true;
    }
}

void FrameRing::release()
{
    // Needs a preceding front() that returned true: the size comes from the header at the read
    // position.
    const uint32_t read = readPos.load(std::memory_order_relaxed);
    releaseEntry(read, ringEntrySizeOf(headerAt(read)->length));
}

void FrameRing::clear()
{
    for (uint8_t*& block : blocks) {
        if (block)
            ::operator delete(block);
        block = nullptr;
    }
    blockCount = 0;
    writePos.store(0, std::memory_order_relaxed);
    readPos.store(0, std::memory_order_relaxed);
}
