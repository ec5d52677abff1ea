/*
 * Drives a FrameRing from one thread through add, front and release and checks the delivered
 * bytes, the positions, the block count and the refusals. The fixture puts each accepted frame
 * into `pending` and removes the oldest entry on delivery, so order and content are compared with
 * what went in. An entry takes the frame's length plus 16 bytes, rounded up to a multiple of 16,
 * and the layouts rest on that arithmetic. A test that clears the ring directly must clear
 * `pending` as well.
 */
#include "Components/networking/Backends/FrameRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The entries of fillBlockExactly() add up to one block: 65,584 + 65,552 + 64 = 131,200 bytes.
constexpr uint32_t Block = FrameRing::BlockSize;
constexpr uint32_t Largest = FrameRing::LargestFrame;
// Entry sizes of the frames the layouts below are built from.
constexpr uint32_t LargestEntry = 65584;  // a frame of 65,568 bytes

// Frame bytes that differ with the frame's number, so that a frame delivered out of place
// or from stale storage shows.
std::vector<uint8_t> frameBytes(uint32_t length, uint32_t number)
{
    // Because 131 is odd, frames whose numbers are less than 256 apart differ at every index. `i *
    // 7` alone would repeat after 256 bytes, so `i >> 8` shifts it: for number 1, byte 0 is 131
    // and byte 256 is 132.
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(number * 131 + i * 7 + (i >> 8));
    return bytes;
}

struct Sent
{
    uint32_t length;
    uint32_t number;
};

class FrameRingTest : public ::testing::Test
{
protected:
    // A refused frame uses up no number and leaves `pending` alone, so a test can probe a full
    // ring and still drain it with take().
    bool add(uint32_t length)
    {
        const std::vector<uint8_t> bytes = frameBytes(length, nextNumber);
        if (!ring.add(bytes.data(), length))
            return false;
        pending.push_back({length, nextNumber++});
        return true;
    }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void addAll(std::initializer_list<uint32_t> lengths)
    {
        for (uint32_t length : lengths)
            ASSERT_TRUE(add(length)) << "length " << length;
    }

    // Fills the rest of the writer's block exactly (the writer at offset 0 of it).
    void fillBlockExactly() { addAll({Largest, 65536, 48}); }

    // Takes `count` frames (all when negative) and checks each against what was sent.
    void take(int count = -1)
    {
        const uint8_t* data;
        uint32_t length;
        // front() leaves the frame in the ring until release(), so the bytes are compared before
        // that. A negative count never reaches zero, so only an empty ring ends the loop.
        while (count != 0 && ring.front(data, length)) {
            ASSERT_FALSE(pending.empty()) << "a frame that was never sent";
            const Sent expected = pending.front();
            pending.erase(pending.begin());
            ASSERT_EQ(expected.length, length);
            EXPECT_EQ(0, std::memcmp(frameBytes(length, expected.number).data(), data, length))
                << "frame " << expected.number;
            ring.release();
            --count;
        }
        if (count < 0) {
            EXPECT_TRUE(pending.empty()) << pending.size() << " frames sent but not delivered";
        }
    }

    FrameRing ring;
    std::vector<Sent> pending;
    uint32_t nextNumber = 0;
};

TEST_F(FrameRingTest, EntryIsHeaderAndLengthRoundedUpAndOnlyOneToLargestIsTaken)
{
    struct Case
    {
        int64_t length;
        bool taken;
        uint32_t entrySize;
    };
    const Case cases[] = {
        {0, false, 0},       {-1, false, 0}, {Largest + 1, false, 0}, {1, true, 32},
        {16, true, 32},      {17, true, 48}, {1514, true, 1536},      {Largest, true, LargestEntry},
    };
    // One byte longer than the largest frame, so the refused length has storage behind it too.
    static uint8_t bytes[Largest + 1];
    for (const Case& c : cases) {
        // A new ring starts at position 0, so the write position afterwards is the entry's size:
        // 1514 + 16 = 1530 becomes 1536.
        FrameRing fresh;
        EXPECT_EQ(c.taken, fresh.add(bytes, c.length)) << "length " << c.length;
        EXPECT_EQ(c.entrySize, fresh.writePosition()) << "length " << c.length;
        EXPECT_EQ(c.taken ? 1u : 0u, fresh.allocatedBlocks()) << "length " << c.length;
    }
}

TEST_F(FrameRingTest, EntryEndingExactlyWhereTheWrappedReaderStartsIsRefused)
{
    // Reader at offset 0 of block 1; the writer goes round all sixteen blocks into block 0.
    fillBlockExactly();
    take();
    ASSERT_EQ(Block, ring.readPosition());
    for (uint32_t block = 1; block < FrameRing::MaxBlocks; ++block)
        fillBlockExactly();
    ASSERT_EQ(0u, ring.writePosition());
    addAll({Largest, 65536});
    ASSERT_EQ(Block - 64, ring.writePosition());

    EXPECT_FALSE(add(48)) << "an entry ending at the block's end would make the ring look empty";
    EXPECT_TRUE(add(32)) << "an entry that leaves a gap fits";
    EXPECT_EQ(Block - 16, ring.writePosition());
    EXPECT_FALSE(add(1)) << "no room is left before the reader";
    take();
}

TEST_F(FrameRingTest, FrameThatDoesNotFitStartsTheNextBlockBehindAPad)
{
    // Two largest entries take 131,168 of the block's 131,200 bytes, and the third needs 128 where
    // 32 are left.
    addAll({Largest, Largest, 100});
    EXPECT_EQ(Block + 128, ring.writePosition()) << "the frame starts at offset 0 of block 1";
    EXPECT_EQ(2u, ring.allocatedBlocks());
    take();
    EXPECT_EQ(ring.writePosition(), ring.readPosition());
    EXPECT_TRUE(ring.empty());
}

TEST_F(FrameRingTest, SixteenFullBlocksRefuseTheNextFrameUntilTheReaderFreesOne)
{
    for (uint32_t block = 0; block < FrameRing::MaxBlocks; ++block)
        addAll({Largest, Largest});
    EXPECT_FALSE(add(Largest));
    EXPECT_FALSE(add(1)) << "the pad to the next block would reach the reader";
    EXPECT_EQ(FrameRing::MaxBlocks, ring.allocatedBlocks());

    take(2);
    EXPECT_TRUE(add(Largest)) << "block 0 is free again";
    EXPECT_EQ(FrameRing::MaxBlocks, ring.allocatedBlocks());
    take();
}

TEST_F(FrameRingTest, DrainedBlockIsReusedWithoutAllocating)
{
    fillBlockExactly();
    fillBlockExactly();
    ASSERT_EQ(2u, ring.allocatedBlocks());
    take();
    // Forty blocks go round the sixteen block positions more than twice, so the count stays at two
    // only if drained storage serves later positions.
    for (int round = 0; round < 40; ++round) {
        fillBlockExactly();
        take();
        ASSERT_EQ(2u, ring.allocatedBlocks()) << "round " << round;
    }
}

TEST_F(FrameRingTest, ClearFreesEveryBlockAndStartsOver)
{
    addAll({Largest, Largest, Largest, 1, 60});
    take(1);
    ring.clear();
    pending.clear();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(0u, ring.allocatedBlocks());
    EXPECT_EQ(0u, ring.writePosition());
    EXPECT_EQ(0u, ring.readPosition());
    const uint8_t* data;
    uint32_t length;
    EXPECT_FALSE(ring.front(data, length));
    addAll({1514});
    EXPECT_EQ(1u, ring.allocatedBlocks());
    take();
}

}  // namespace
