/*
 * Exercises one bus payload as it steps through its beats, carries a direct memory grant and is
 * measured against pages and address windows. The Beats fixture points a payload at a data buffer
 * and a result array, and its tests follow how the data pointer, the beat counter and the recorded
 * codes move together. The Grants fixture starts with a grant for reading and writing whose host
 * pointers, address range and metadata must shrink and shift in step. The BeatContainers tests
 * need no fixture: they compute from an address, a width code and the beats still to go.
 */
#include <gtest/gtest.h>

#include "Framework/Bus/Transactions/Payload.h"

namespace {

// Width code -1 stands for no width, so the byte width reads 0. Both access bits of the metadata
// start set, yet that alone does not make it a valid grant.
TEST(Payload, DefaultIsARequestForNoAccess)
{
    const pv::Payload payload;
    EXPECT_EQ(payload.ace.operation, ACE::Default);
    EXPECT_EQ(payload.widthCode, -1);
    EXPECT_EQ(payload.getByteWidth(), 0u);
    EXPECT_TRUE(payload.prefetchRangeEmpty());
    EXPECT_EQ(payload.metaDataDMI.access, 3u);
    EXPECT_FALSE(payload.metaDataDMI.isValid());
}

TEST(Payload, ByteWidthSetsWidthCodeOnlyForPowersUpToSixteen)
{
    // The code is the base-two logarithm of the byte count: 8 bytes give 3. Zero, negative counts,
    // 3 and 32 give -1.
    const struct
    {
        int bytes;
        int32_t code;
    } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {0, -1}, {-4, -1}, {3, -1}, {32, -1}};
    for (const auto& c : cases) {
        pv::Payload payload;
        // Starts from a valid code, so the refused counts show that -1 replaces an earlier width
        // and does not leave it in place.
        payload.widthCode = 2;
        payload.setAccessByteWidth(c.bytes);
        EXPECT_EQ(payload.widthCode, c.code) << c.bytes;
    }
}

struct Beats : ::testing::Test
{
    uint8_t buffer[64] = {};
    uint8_t results[8] = {};
    pv::Payload payload;

    // Rewinds the payload to its first beat. The results array is not cleared here, so codes
    // recorded before a second call stay in it.
    void start(uint32_t beats, int32_t widthCode)
    {
        payload.data = buffer;
        payload.beatResults = results;
        payload.beatCount = beats;
        payload.widthCode = widthCode;
        payload.currentBeat = 0;
    }
};

TEST_F(Beats, NextBeatWalksAndReturnsToTheFirstBeat)
{
    start(4, 3);
    // Distinct neighbours show that each code lands in its own slot. With 8-byte beats the data
    // pointer stands at 8, 16 and 24 after the first three calls.
    const pv::Tx_Result codes[] = {pv::Tx_Result::OK, pv::Tx_Result::ABORT, pv::Tx_Result::OK, pv::Tx_Result::WAIT};
    for (int beat = 0; beat < 3; ++beat) {
        EXPECT_TRUE(payload.nextBeat(codes[beat]));
        EXPECT_EQ(payload.data, buffer + 8 * (beat + 1));
    }
    // The last beat returns false and puts data back at the start, while the counter stays at 4 to
    // mark the payload finished.
    EXPECT_FALSE(payload.nextBeat(codes[3]));
    EXPECT_EQ(payload.data, buffer);
    EXPECT_EQ(payload.currentBeat, 4u);
    // The fifth byte is still 0, so four beats wrote four codes and nothing beyond them.
    EXPECT_EQ(std::vector<uint8_t>(results, results + 5), (std::vector<uint8_t>{1, 2, 1, 3, 0}));
    // A call on a finished payload must change nothing; recording ABORT here would write past the
    // last beat's slot.
    EXPECT_FALSE(payload.nextBeat(pv::Tx_Result::ABORT));
    EXPECT_EQ(results[4], 0u);
    EXPECT_EQ(payload.currentBeat, 4u);
}

// With a beat count of 0 the payload is finished from the start, so the first call already returns
// false and leaves the results alone.
TEST_F(Beats, NoBeatsRecordNothing)
{
    start(0, -1);
    EXPECT_FALSE(payload.nextBeat(pv::Tx_Result::OK));
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(payload.data, buffer);
}

TEST_F(Beats, RollBackAndForwardPositionTheDataPointer)
{
    start(4, 2);
    payload.currentBeat = 4;  // finished
    // The argument is the beat to return to. A finished payload has its data pointer at the start
    // again, so the position must come from the start: 2 beats of 4 bytes give 8.
    payload.rollBack(2);
    EXPECT_EQ(payload.data, buffer + 8);
    EXPECT_EQ(payload.currentBeat, 2u);

    // The same target from the middle of the access: data stands at 12 for beat 3 and goes back
    // one beat to 8.
    start(4, 2);
    payload.currentBeat = 3;
    payload.data = buffer + 12;
    payload.rollBack(2);
    EXPECT_EQ(payload.data, buffer + 8);

    payload.rollForward(3);
    EXPECT_EQ(payload.data, buffer + 12);
    // Moving forward to the beat count finishes the payload and rewinds data, the same end state
    // that nextBeat leaves.
    payload.rollForward(4);
    EXPECT_EQ(payload.data, buffer);
    EXPECT_TRUE(payload.isFinished());
}

TEST_F(Beats, AWidthlessPayloadNeverMovesItsData)
{
    // A width code of -1 counts as zero bytes a beat: the first of three beats still reports more
    // to come, but data does not move.
    start(3, -1);
    EXPECT_TRUE(payload.nextBeat(pv::Tx_Result::OK));
    payload.rollBack(2);
    EXPECT_EQ(payload.data, buffer);
}

// A grant for 0x2000 to 0x3FFF in both directions, where host[0] backs address 0x2000. The 0x200
// metadata elements cover the same 0x2000 bytes, so one element stands for 16 bytes.
struct Grants : ::testing::Test
{
    uint8_t host[0x2000] = {};
    pv::MetaData::MetaDataElement_t elements[0x200] = {};
    pv::Payload payload;

    Grants()
    {
        payload.prefetchWanted = true;
        payload.prefetchReadPtr = host;
        payload.prefetchWritePtr = host;
        payload.readGrantValid = payload.writeGrantValid = true;
        payload.setPrefetchRange({0x2000, 0x3FFF});
        payload.metaDataDMI = {elements, 0x2000, 0x3FFF, 3};
    }
};

TEST_F(Grants, ClearingOneDirectionKeepsTheOther)
{
    payload.clearPrefetch<pv::AccessWrite>();
    EXPECT_EQ(payload.prefetchWritePtr, nullptr);
    EXPECT_FALSE(payload.writeGrantValid);
    EXPECT_EQ(payload.prefetchReadPtr, host);
    // Of the access value 3, clearing writes leaves 1, the read bit. The metadata stays valid
    // until that bit goes too.
    EXPECT_EQ(payload.metaDataDMI.access, 1u);
    EXPECT_TRUE(payload.metaDataDMI.isValid());
    payload.clearPrefetch<pv::AccessRead>();
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);
    EXPECT_FALSE(payload.metaDataDMI.isValid());
}

TEST_F(Grants, ClearAllEmptiesTheGrant)
{
    payload.bothDirections = true;
    payload.clearAllPrefetch();
    EXPECT_EQ(payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(payload.prefetchWritePtr, nullptr);
    EXPECT_FALSE(payload.readGrantValid || payload.writeGrantValid || payload.bothDirections);
    EXPECT_TRUE(payload.prefetchRangeEmpty());
    EXPECT_EQ(payload.metaDataDMI.raw, nullptr);
}

TEST_F(Grants, UnmappingClipsToTheTargetWindowAndMovesToTheMaster)
{
    payload.setPrefetchRange({0x2000, 0x2FFF});
    // The first pair is the master's window, the second the target's. The overlap of the grant
    // with the target window is 0x2800 to 0x2FFF, which becomes 0x8000 to 0x87FF for the master.
    payload.unmapPrefetchAddressRange({0x8000, 0x8FFF, 0x2800, 0x37FF});
    EXPECT_EQ(payload.prefetchRangeFirst, 0x8000u);
    EXPECT_EQ(payload.prefetchRangeLast, 0x87FFu);
    // The first 0x800 bytes of the grant are cut off, so the host pointers advance by as much, and
    // the metadata pointer by 0x800 / 16 = 0x80 elements.
    EXPECT_EQ(payload.prefetchReadPtr, host + 0x800);
    EXPECT_EQ(payload.prefetchWritePtr, host + 0x800);
    EXPECT_EQ(payload.metaDataDMI.start, 0x8000u);
    EXPECT_EQ(payload.metaDataDMI.raw, elements + 0x80);
}

TEST_F(Grants, UnmappingAWindowThatMissesEmptiesTheGrant)
{
    // The target window 0x9000 to 0x9FFF shares no address with the grant, so both the range and
    // the metadata must end up empty.
    payload.unmapPrefetchAddressRange({0x0, 0xFFF, 0x9000, 0x9FFF});
    EXPECT_TRUE(payload.prefetchRangeEmpty());
    EXPECT_TRUE(payload.metaDataDMI.empty());
}

// The bytes from the current beat's container on, and whether one page holds them: beats
// without a width move none at their address, a beat of 4 GiB or more fits no page.
TEST(BeatContainers, MeasureTheBytesFromTheCurrentBeatsContainer)
{
    const struct
    {
        uint64_t address;
        int32_t widthCode;
        uint32_t beats;
        uint32_t currentBeat;
        // The address rounded down to the beat width: 0x1FFE with 4-byte beats gives 0x1FFC. With
        // nothing to move, or with a width code of 40, the address stays as given.
        uint64_t first;
        // Remaining beats times the width: two 4-byte beats from 0x1FFC make 8 bytes, end at
        // 0x2003 and so leave the page. Width code 40 gives the largest 64-bit value.
        uint64_t bytes;
        bool insidePage;
    } cases[] = {
        {0x1FFE, 2, 1, 0, 0x1FFC, 4, true},
        {0x1FFE, 2, 2, 0, 0x1FFC, 8, false},
        {0x1FFE, 2, 2, 1, 0x1FFC, 4, true},  // the second beat's address
        {0x1FFE, 2, 2, 2, 0x1FFE, 0, true},  // finished
        {0x1FFE, -1, 2, 0, 0x1FFE, 0, true},
        {0x1FFE, 12, 1, 0, 0x1000, 0x1000, true},
        {0x1FFE, 13, 1, 0, 0x0000, 0x2000, false},
        {0x1FFE, 40, 1, 0, 0x1FFE, ~uint64_t(0), false},
        {0x1FFE, 40, 0, 0, 0x1FFE, 0, true},
        {~uint64_t(0), 4, 1, 0, ~uint64_t(0xF), 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats of width code " << c.widthCode << " at " << std::hex
                                        << c.address << ", beat " << c.currentBeat);
        pv::Payload payload;
        payload.widthCode = c.widthCode;
        payload.beatCount = c.beats;
        payload.currentBeat = c.currentBeat;
        const pv::BeatContainers containers = pv::beatContainers(c.address, payload);
        EXPECT_EQ(containers.first, c.first);
        EXPECT_EQ(containers.bytes, c.bytes);
        EXPECT_EQ(containers.insidePage(), c.insidePage);
    }
}

// Measured in full width: nothing wraps past either end of the window or of the space.
TEST(BeatContainers, AWindowHoldsThemWhenItHoldsTheirFirstAndLastByte)
{
    const struct
    {
        uint64_t address;
        uint64_t low;
        uint64_t high;
        bool inside;
    } cases[] = {
        {0x1104, 0x1104, 0x1107, true},
        {0x1106, 0x1105, 0x1107, false},  // the container starts below the window
        {0x1104, 0x1104, 0x1106, false},
        {0x1800, 0x1000, 0x10FF, false},  // above the window's end
        {~uint64_t(0), ~uint64_t(3), ~uint64_t(0), true},
        {~uint64_t(0), 0, ~uint64_t(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " in " << c.low << ".." << c.high);
        // One 4-byte beat, so address 0x1106 means the bytes 0x1104 to 0x1107. At the top of the
        // space the last byte is the highest address, where an end counted one past it would wrap
        // to 0.
        const pv::BeatContainers containers(c.address, 2, 1);
        EXPECT_EQ(containers.inside(c.low, c.high), c.inside);
        EXPECT_EQ(containers.carriedBy(fab::range_t<uint64_t>(c.low, c.high)), c.inside);
    }
    // Without a width there are no bytes to compare, so the address 0x1800 itself decides.
    const pv::BeatContainers none(0x1800, -1, 1);
    EXPECT_TRUE(none.inside(0x1000, 0x1FFF)) << "no bytes lie in a window that holds their address";
    EXPECT_FALSE(none.inside(0x1000, 0x17FF));
    EXPECT_TRUE(pv::BeatContainers(0x1800, 2, 1).carriedBy(fab::range_t<uint64_t>()))
        << "a route narrowed to nothing carries its one access";
}

}  // namespace
