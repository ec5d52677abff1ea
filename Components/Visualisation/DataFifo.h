#pragma once

// A byte ring between two threads without a lock: one producer inserts, one consumer
// peeks, drops and removes. It holds at most size - 1 bytes.
//
// The producer may also discard the oldest byte (DropOldest) to make room; it and the
// consumer then both move the read position, each by compare-and-swap, so neither loses
// the other's step. Because a discard lets the producer overwrite bytes the consumer is
// copying, the bytes are relaxed atomics and a copy only counts the bytes that were not
// discarded before it ended (Peek returns the position its bytes start at).
//
// Positions count bytes from the start and never wrap (64 bits); the slot of a position
// is its remainder by the size.

#include <atomic>
#include <cstdint>
#include <memory>

class DataFifo
{
public:
    explicit DataFifo(uint32_t size);
    DataFifo(const DataFifo&) = delete;
    DataFifo& operator=(const DataFifo&) = delete;

    // Consumer: discards everything held.
    void Clear();
    uint32_t Level() const;
    uint32_t Space() const { return size - 1 - Level(); }
    bool IsEmpty() const { return Level() == 0; }
    bool IsFull() const { return Space() == 0; }

    // Producer. 1 when stored, -1 when full.
    int Insert(uint8_t byte);
    // Stores min(length, space) bytes and returns that count.
    uint32_t Insert(const uint8_t* data, uint32_t length);
    // Producer: discards the oldest byte when the ring is full; true when one was.
    bool DropOldest();

    // Consumer. The oldest byte, or -1 when empty.
    int Remove();
    // Copies min(length, level) bytes from the read position without consuming them.
    uint32_t Peek(uint8_t* dst, uint32_t length) { return Peek(dst, length, nullptr); }
    // As Peek, and gives the position of the first byte copied, for Drop.
    uint32_t Peek(uint8_t* dst, uint32_t length, uint64_t* start);
    // Discards min(length, level) bytes; returns that count.
    uint32_t Drop(uint32_t length);
    // Consumes the bytes before start + length (those a Peek at start gave), unless
    // the producer discarded them already; returns how many this call consumed.
    uint32_t DropFrom(uint64_t start, uint32_t length);
    uint32_t Remove(uint8_t* dst, uint32_t length);

    uint32_t Size() const { return size; }

private:
    uint32_t slotOf(uint64_t position) const { return uint32_t(position % size); }

    std::unique_ptr<std::atomic<uint8_t>[]> buffer;
    uint32_t size;
    std::atomic<uint64_t> readPosition{0};
    std::atomic<uint64_t> writePosition{0};
};
