// The terminal's byte ring on one thread: levels, wrap, partial copies and the
// producer's discard of the oldest byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "Components/Visualisation/DataFifo.h"

namespace {

// Consecutive values make a lost, repeated or reordered byte visible. They wrap from 255 to 0 when
// count is large enough.
std::vector<uint8_t> bytes(uint32_t count, uint8_t first = 0)
{
    std::vector<uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return data;
}

TEST(DataFifo, OperationsOnARingOfEight)
{
    // Each row starts from a ring of 8 whose read position sits at `offset` (so copies
    // cross the wrap), holding `held` bytes 0, 1, ...
    struct Case
    {
        const char* what;
        uint32_t offset, held, asked;
        enum Op { Insert, Peek, Drop, Remove } op;
        uint32_t result, levelAfter;
    };
    // Second row traced: four bytes from position 5 fill slots 5, 6, 7 and 0. A ring of 8 holds at
    // most 7, so 3 of the 9 offered bytes fit and the level becomes 7.
    const Case cases[] = {
        {"insert into empty", 0, 0, 3, Case::Insert, 3, 3},
        {"insert is cut at the space", 5, 4, 9, Case::Insert, 3, 7},
        {"insert into a full ring", 2, 7, 1, Case::Insert, 0, 7},
        {"peek across the wrap", 6, 5, 8, Case::Peek, 5, 5},
        {"peek fewer than held", 6, 5, 2, Case::Peek, 2, 5},
        {"drop more than held", 7, 3, 10, Case::Drop, 3, 0},
        {"remove across the wrap", 5, 6, 4, Case::Remove, 4, 2},
        {"remove from empty", 3, 0, 4, Case::Remove, 0, 0},
    };
    for (const Case& c : cases) {
        DataFifo fifo(8);
        // Each insert and remove pair moves both positions on by one and leaves the ring empty.
        for (uint32_t i = 0; i < c.offset; ++i) {
            fifo.Insert(0xEE);
            fifo.Remove();
        }
        const std::vector<uint8_t> held = bytes(c.held);
        ASSERT_EQ(fifo.Insert(held.data(), c.held), c.held) << c.what;
        std::vector<uint8_t> out(16, 0xAA);
        // New bytes count up from 100, so they can't be confused with the held ones, which start
        // at 0.
        const std::vector<uint8_t> more = bytes(c.asked, 100);
        uint32_t result = 0;
        switch (c.op) {
        case Case::Insert: result = fifo.Insert(more.data(), c.asked); break;
        case Case::Peek: result = fifo.Peek(out.data(), c.asked); break;
        case Case::Drop: result = fifo.Drop(c.asked); break;
        case Case::Remove: result = fifo.Remove(out.data(), c.asked); break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(fifo.Level(), c.levelAfter) << c.what;
        EXPECT_EQ(fifo.Space(), 7 - c.levelAfter) << c.what;
        // Copies come out oldest first, so the output must start 0, 1, 2 whatever the offset was.
        if (c.op == Case::Peek || c.op == Case::Remove) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + result), bytes(result)) << c.what;
        }
    }
}

TEST(DataFifo, SingleBytesEmptyFullAndClear)
{
    DataFifo fifo(4);
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.Remove(), -1);
    EXPECT_EQ(fifo.Insert(uint8_t(0xFF)), 1);
    EXPECT_EQ(fifo.Insert(uint8_t(2)), 1);
    EXPECT_EQ(fifo.Insert(uint8_t(3)), 1);
    EXPECT_TRUE(fifo.IsFull()) << "size - 1 bytes";
    EXPECT_EQ(fifo.Insert(uint8_t(4)), -1);
    // Remove() reports an empty ring as -1, so a stored 0xFF has to come back as 255 to be told
    // apart from it.
    EXPECT_EQ(fifo.Remove(), 0xFF) << "a byte, not a sign";
    fifo.Clear();
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.Space(), 3u);
}

TEST(DataFifo, DiscardingTheOldestKeepsTheNewestInOrder)
{
    DataFifo fifo(16384);
    uint32_t discarded = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        // DropOldest() yields true only when it had to make room. The first 16383 inserts find
        // space, and each of the remaining 3617 costs one old byte.
        discarded += fifo.DropOldest();
        ASSERT_EQ(fifo.Insert(uint8_t(i)), 1);
    }
    EXPECT_EQ(discarded, 20000u - 16383u);
    std::vector<uint8_t> out(16384);
    ASSERT_EQ(fifo.Remove(out.data(), 16384), 16383u);
    // The oldest survivor is number 3617, stored as the byte 33 (3617 - 14 * 256).
    for (uint32_t i = 0; i < 16383; ++i)
        ASSERT_EQ(out[i], uint8_t(20000 - 16383 + i)) << i;
    EXPECT_FALSE(fifo.DropOldest()) << "only a full ring discards";
}

TEST(DataFifo, ADropAfterTheProducerDiscardedConsumesOnlyWhatWasPeeked)
{
    DataFifo fifo(8);
    const std::vector<uint8_t> data = bytes(7);
    fifo.Insert(data.data(), 7);
    uint8_t out[8];
    // Peek() notes here the position it read from, which lets DropFrom() work out later how much
    // of that span is still in the ring.
    uint64_t start = 0;
    ASSERT_EQ(fifo.Peek(out, 4, &start), 4u);
    // Meanwhile the producer discards two and writes two.
    fifo.DropOldest();
    fifo.Insert(uint8_t(7));
    fifo.DropOldest();
    fifo.Insert(uint8_t(8));
    // The peek saw 0 to 3 and the producer has discarded 0 and 1, so only 2 and 3 are left to
    // drop. Dropping four by count would also take 4 and 5, which the reader has not seen.
    EXPECT_EQ(fifo.DropFrom(start, 4), 2u) << "two of the four were discarded already";
    ASSERT_EQ(fifo.Remove(out, 8), 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{4, 5, 6, 7, 8}));
}

}  // namespace
