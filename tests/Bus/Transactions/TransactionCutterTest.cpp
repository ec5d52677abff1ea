/*
 * Runs accesses through a cutter that splits them at 4096-byte boundaries and checks each chunk,
 * the gathered result and the payload left behind. The cutter works on the caller's payload in
 * place: front shows the current chunk, its answer goes to accumulate_result, pop_front moves to
 * the next, and finalising puts the payload back. The cut helper plays the sender in that order
 * and keeps a copy of what each chunk looked like.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "Framework/Bus/Transactions/TransactionCutter.h"

namespace {

using namespace pv;

// A chunk as the target would see it. Data and result positions are kept as distances from the
// start of the test's arrays, so they compare as plain numbers.
struct Chunk
{
    uint64_t address;
    uint32_t beats;
    ptrdiff_t dataOffset;
    ptrdiff_t resultIndex;
    uint64_t payloadAddressOffset;
};

struct Cutting : ::testing::Test
{
    uint8_t data[64] = {};
    uint8_t results[16] = {};
    Payload payload;
    TransactionAttributes attributes;
    std::vector<Chunk> sent;

    void access(uint32_t beats, int32_t widthCode)
    {
        payload.data = data;
        payload.beatResults = results;
        payload.beatCount = beats;
        payload.widthCode = widthCode;
        // A non-zero start shows that chunks add to the caller's offset and that finalising
        // restores it.
        payload.payloadAddressOffset = 0x100;
    }

    // Sends every chunk, answering each with the next of `answers` (OK when they run out).
    Tx_Result cut(uint64_t address, std::vector<Tx_Result> answers = {}, DMITruncationMode mode = KEEP_DMI)
    {
        TransactionCutter<WriteTransaction> cutter(4096, address, &payload, &attributes, mode);
        size_t next = 0;
        for (; !cutter.empty(); cutter.pop_front()) {
            WriteTransaction& chunk = cutter.front();
            // Copied by value at once, because the chunk refers to the shared payload, whose
            // fields change with the next pop_front.
            sent.push_back({chunk.address, chunk.payload->beatCount, chunk.payload->data - data,
                            chunk.payload->beatResults - results, chunk.payload->payloadAddressOffset});
            cutter.accumulate_result(next < answers.size() ? answers[next++] : Tx_Result(Tx_Result::OK));
        }
        return cutter.finalise_and_get_accumulated_result();
    }
};

TEST_F(Cutting, AnAccessInsideOneBlockGoesWhole)
{
    access(1, 2);
    // WAIT comes back unchanged, so a single chunk's answer is the answer of the whole access.
    EXPECT_EQ(cut(0x0FFC, {Tx_Result::WAIT}), Tx_Result(Tx_Result::WAIT));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0x0FFCu);
    EXPECT_EQ(sent[0].beats, 1u);
    EXPECT_EQ(sent[0].payloadAddressOffset, 0x100u);
}

// Cut where the beats' containers meet the boundary: a beat at any offset of its container
// lies in the chunk of its container, and the first chunk keeps the access's address.
TEST_F(Cutting, AnAccessAcrossABlockIsCutAtTheBoundary)
{
    for (uint64_t address : {0x0FF8u, 0x0FFAu, 0x0FFBu}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        sent.clear();
        access(8, 2);
        payload.prefetchWanted = true;
        EXPECT_EQ(cut(address), Tx_Result(Tx_Result::OK));
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].address, address);
        // Two 4-byte containers, 0xFF8 and 0xFFC, fit below 0x1000. The second chunk therefore
        // starts 8 bytes into the data, at result 2 and at offset 0x100 + 8.
        EXPECT_EQ(sent[0].beats, 2u);
        EXPECT_EQ(sent[0].dataOffset, 0);
        EXPECT_EQ(sent[0].resultIndex, 0);
        EXPECT_EQ(sent[1].address, 0x1000u);
        EXPECT_EQ(sent[1].beats, 6u);
        EXPECT_EQ(sent[1].dataOffset, 8);
        EXPECT_EQ(sent[1].resultIndex, 2);
        EXPECT_EQ(sent[1].payloadAddressOffset, 0x108u);
        EXPECT_FALSE(payload.prefetchWanted);  // chunks carry no grant request
        EXPECT_EQ(payload.data, data);
        EXPECT_EQ(payload.beatResults, results);
        EXPECT_EQ(payload.beatCount, 8u);
        EXPECT_EQ(payload.currentBeat, 8u);
        EXPECT_EQ(payload.payloadAddressOffset, 0x100u);
    }
    // The container of a 4-byte beat at 0xFFE lies in one block, though the four bytes
    // from the beat's address would not.
    sent.clear();
    access(1, 2);
    EXPECT_EQ(cut(0x0FFE), Tx_Result(Tx_Result::OK));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0x0FFEu);
    EXPECT_EQ(sent[0].beats, 1u);
}

// An exclusive access goes whole or not at all; a beat wider than the block cannot be cut.
TEST_F(Cutting, AccessesThatCannotBeCutFailEveryBeat)
{
    // Width code 13 means beats of 8192 bytes, twice the block. The exclusive accesses start two
    // beats before a boundary and would need two chunks.
    const struct
    {
        bool exclusive;
        uint32_t beats;
        int32_t widthCode;
        uint64_t address;
        Tx_Result::Code code;
    } cases[] = {{true, 8, 2, 0x0FF8, Tx_Result::EXCLUSIVEABORT},
                 {true, 8, 2, 0x0FFA, Tx_Result::EXCLUSIVEABORT},
                 {false, 2, 13, 0x1000, Tx_Result::ABORT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats of width code " << c.widthCode << " at " << std::hex
                                        << c.address);
        sent.clear();
        // Cleared for each case, so the zero after the last beat proves that the failure code was
        // written once per beat and no further.
        std::fill(std::begin(results), std::end(results), 0);
        access(c.beats, c.widthCode);
        // Set from the case each time, since the attributes outlive the loop pass and the last
        // case needs the flag off.
        attributes.setFlag(ATTR_EXCLUSIVE, c.exclusive);
        EXPECT_EQ(cut(c.address), Tx_Result(c.code));
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(std::vector<uint8_t>(results, results + c.beats), std::vector<uint8_t>(c.beats, uint8_t(c.code)));
        EXPECT_EQ(results[c.beats], 0);
    }
}

TEST_F(Cutting, ChunkResultsGatherAsAPlainMaximum)
{
    access(4, 3);  // two chunks: 0x1FF0..0x1FFF and 0x2000..0x200F
    // The larger code wins: EXCLUSIVEABORT is 7 and ABORT is 2, so the order of the chunks does
    // not matter. Tx_Result's combineWith would give ABORT for the second pair.
    EXPECT_EQ(cut(0x1FF0, {Tx_Result::OK, Tx_Result::EXCLUSIVEABORT}), Tx_Result(Tx_Result::EXCLUSIVEABORT));
    access(4, 3);
    sent.clear();
    EXPECT_EQ(cut(0x1FF0, {Tx_Result::EXCLUSIVEABORT, Tx_Result::ABORT}), Tx_Result(Tx_Result::EXCLUSIVEABORT));
}

TEST_F(Cutting, FinalisingLeavesThePayloadFinished)
{
    access(2, 2);
    // Starting from a counter that is neither 0 nor the beat count shows that finalising sets it
    // to the count.
    payload.currentBeat = 1;
    cut(0x40);
    EXPECT_EQ(payload.currentBeat, 2u);
}

// With no beats and no data there is nothing to cut, yet the request must reach the target, so the
// cutter still offers one chunk.
TEST_F(Cutting, ADirectMemoryRequestGoesOnce)
{
    access(0, -1);
    payload.data = nullptr;
    EXPECT_EQ(cut(0x5000), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Cutting, TruncatingKeepsAGrantInsideTheBlock)
{
    access(1, 2);
    uint8_t host[0x3000];
    payload.prefetchWanted = true;
    payload.prefetchReadPtr = host;
    payload.setPrefetchRange({0x0000, 0x2FFF});
    // The grant of 0x0000 to 0x2FFF is trimmed to the block that holds 0x1004. The host pointer
    // moves up by 0x1000 so that it still matches the first address.
    cut(0x1004, {}, TRUNCATE_DMI);
    EXPECT_EQ(payload.prefetchRangeFirst, 0x1000u);
    EXPECT_EQ(payload.prefetchRangeLast, 0x1FFFu);
    EXPECT_EQ(payload.prefetchReadPtr, host + 0x1000);
}

}  // namespace
