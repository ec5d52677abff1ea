/*
 * Runs far atomics and 64-byte accelerator atomics on plain byte buffers and checks the bytes left
 * behind, the response and the printed form. Each operation goes through the same two steps: init
 * takes the operation, its operands and, for far atomics, the byte order, prior-value request and
 * size, then a second call applies it in place through a pointer. A refused operation must leave
 * its target bytes as they were and report an abort. Calling init again starts the same object on
 * a new operation.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "Framework/Bus/Coherency/FarAtomic.h"

namespace {

using namespace far_atomic;
using Bytes = std::vector<uint8_t>;

// One row of the table. The operands are raw bytes as init reads them; for compare-and-swap they
// are twice the size, compare value first and replacement after it. The expected result is 1 for
// an accepted operation, even one that changes nothing, and 2 for a refused one.
struct AtomicCase
{
    far_atomic_op_t operation;
    bool bigEndian;
    Bytes operands;
    uint32_t size;
    Bytes memory;
    Bytes after;
    uint32_t result;
};

TEST(FarAtomic, OperationsOnMemory)
{
    // The two adds compute 0xFF + 1 = 0x100 in either byte order, so the carry lands in the
    // neighbouring byte: {0, 1, 0, 0} or {0, 0, 1, 0}. The max rows differ only in signedness:
    // 0x80 is -128 and loses to 1, or is 128 and wins. Bit clear keeps the bits absent from the
    // operand: 0xFF without 0x0F is 0xF0.
    const AtomicCase cases[] = {
        {atomic_add, false, {1, 0, 0, 0}, 4, {0xFF, 0, 0, 0}, {0, 1, 0, 0}, 1},
        {atomic_add, true, {0, 0, 0, 1}, 4, {0, 0, 0, 0xFF}, {0, 0, 1, 0}, 1},
        {atomic_signed_max, false, {0x01}, 1, {0x80}, {0x01}, 1},
        {atomic_unsigned_max, false, {0x01}, 1, {0x80}, {0x80}, 1},
        {atomic_signed_min, false, {0xFE, 0xFF}, 2, {0x05, 0x00}, {0xFE, 0xFF}, 1},
        {atomic_unsigned_min, false, {0x02, 0, 0, 0, 0, 0, 0, 0}, 8, {0x10, 0, 0, 0, 0, 0, 0, 0x80},
         {0x02, 0, 0, 0, 0, 0, 0, 0}, 1},
        {atomic_bit_clear, false, {0x0F}, 1, {0xFF}, {0xF0}, 1},
        {atomic_exclusive_or, false, {0xFF, 0x00}, 2, {0x0F, 0x0F}, {0xF0, 0x0F}, 1},
        {atomic_bit_set, false, {0x01}, 1, {0x10}, {0x11}, 1},
        {atomic_swap, false, {9, 8}, 2, {1, 2}, {9, 8}, 1},
        {atomic_compare_and_swap, false, {1, 2, 7, 7}, 2, {1, 2}, {7, 7}, 1},
        {atomic_compare_and_swap, false, {1, 3, 7, 7}, 2, {1, 2}, {1, 2}, 1},
        {atomic_metadata_op, false, {}, 4, {5, 5, 5, 5}, {5, 5, 5, 5}, 1},
        {atomic_add, false, {1, 0, 0}, 3, {1, 1, 1}, {1, 1, 1}, 2},
        {far_atomic_op_t(12), false, {1}, 1, {4}, {4}, 2},
        // 16 bytes: swap, halves of compare-and-swap, bit set; add and metadata abort
        {atomic_bit_set, false, Bytes(16, 0x01), 16, Bytes(16, 0x10), Bytes(16, 0x11), 1},
        {atomic_add, false, Bytes(16, 0x01), 16, Bytes(16, 0x10), Bytes(16, 0x10), 2},
        {atomic_metadata_op, false, {}, 16, Bytes(16, 3), Bytes(16, 3), 2},
    };
    for (const AtomicCase& c : cases) {
        FarAtomic atomic;
        atomic.init(c.operation, c.bigEndian, false, c.operands.data(), c.size);
        // The operation writes in place, so it works on a copy of the constant row.
        Bytes memory = c.memory;
        atomic.doAtomicOperation(memory.data());
        // Printed as a number because an operation without a name, such as 12, would only stream
        // as unknown.
        EXPECT_EQ(memory, c.after) << unsigned(c.operation) << " size " << c.size;
        EXPECT_EQ(atomic.result, c.result) << unsigned(c.operation) << " size " << c.size;
    }
}

TEST(FarAtomic, SixteenByteCompareAndSwapNeedsBothHalves)
{
    // Sixteen bytes of compare value followed by sixteen of replacement.
    Bytes operands(32, 0);
    operands[15] = 1;            // second half of the compare value differs
    std::fill(operands.begin() + 16, operands.end(), 0xAA);
    FarAtomic atomic;
    atomic.init(atomic_compare_and_swap, false, false, operands.data(), 16);
    Bytes memory(16, 0);
    atomic.doAtomicOperation(memory.data());
    EXPECT_EQ(memory, Bytes(16, 0));
    EXPECT_EQ(atomic.result, 1u);
    EXPECT_TRUE(atomic.priorValueValid);  // always returned for compare-and-swap
    // The failed attempt left memory all zero, so the compare value now matches and the
    // replacement goes in.
    operands[15] = 0;
    atomic.init(atomic_compare_and_swap, false, false, operands.data(), 16);
    atomic.doAtomicOperation(memory.data());
    EXPECT_EQ(memory, Bytes(16, 0xAA));
}

TEST(FarAtomic, InitKeepsTheByteOrderOnlyForArithmetic)
{
    const uint8_t operand[16] = {};
    // Big-endian is requested for each operation and the prior value for none, so a flag that
    // differs from the request was decided by init.
    for (unsigned op : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u}) {
        FarAtomic atomic;
        atomic.init(far_atomic_op_t(op), true, false, operand, 4);
        EXPECT_EQ(atomic.bigEndian, op == 0 || (op >= 4 && op <= 7)) << op;
        EXPECT_EQ(atomic.returnsPriorValue, op == 8 || op == 9) << op;
    }
}

TEST(FarAtomic, OversizedOperationsTouchNothing)
{
    uint8_t operand[32];
    std::fill(std::begin(operand), std::end(operand), 0x77);
    FarAtomic atomic;
    atomic.init(atomic_swap, false, true, operand, 20);
    // init takes none of the 0x77 bytes when the size, here 20, is above the 16-byte limit.
    EXPECT_EQ(atomic.operands[0], 0);
    Bytes memory(32, 1);
    atomic.doAtomicOperation(memory.data());
    EXPECT_EQ(atomic.getResult(), pv::Tx_Result(pv::Tx_Result::ABORT));
    EXPECT_FALSE(atomic.priorValueValid);
    EXPECT_EQ(memory, Bytes(32, 1));

    // A size that does not fit the field is no valid size either.
    atomic.init(atomic_swap, false, true, operand, 260);
    // 260 modulo 256 is 4, a valid size, so a size cut to one byte before the check would pass.
    EXPECT_FALSE(atomic.isWellFormed());
}

TEST(FarAtomic, ABoundedLocationStopsAnOperationThatWouldRunPastIt)
{
    uint8_t operand[16];
    std::fill(std::begin(operand), std::end(operand), 0x55);
    FarAtomic atomic;
    atomic.init(atomic_swap, false, false, operand, 16);
    Bytes storage(24, 0);
    // Only 8 bytes remain from offset 16, and the 16-byte swap is refused whole instead of being
    // cut short. From offset 8 it ends exactly at byte 24 and goes ahead.
    atomic.doAtomicOperation(storage.data() + 16, 8);
    EXPECT_EQ(atomic.result, 2u);
    EXPECT_FALSE(atomic.priorValueValid);
    EXPECT_EQ(storage, Bytes(24, 0));
    atomic.doAtomicOperation(storage.data() + 8, 16);
    EXPECT_EQ(atomic.result, 1u);
}

std::string text(const FarAtomic& atomic)
{
    std::ostringstream os;
    os << atomic;
    return os.str();
}

TEST(FarAtomic, PrintedForm)
{
    const uint8_t one[4] = {1, 0, 0, 0};
    FarAtomic add;
    add.init(atomic_add, false, true, one, 4);
    EXPECT_EQ(text(add), "atomic_add-le- 01 00 00 00-returns-prior-value-service-not-found");
    uint8_t memory[4] = {5, 0, 0, 0};
    add.doAtomicOperation(memory);
    // No bus service runs here, so the test marks the operation as performed itself; the prior
    // value 05 and the response then replace the service-not-found text.
    add.performed = true;
    EXPECT_EQ(text(add), "atomic_add-le- 01 00 00 00- 05 00 00 00-OK");

    const uint8_t cas[4] = {1, 2, 3, 4};
    FarAtomic swap;
    swap.init(atomic_compare_and_swap, true, false, cas, 2);
    swap.performed = true;
    swap.abortAtomicOperation(pv::Tx_Result::DECODEABORT);
    // With size 2 the four operand bytes split into 01 02 and 03 04. No byte order is printed,
    // although big-endian was requested, because init drops it for this operation.
    EXPECT_EQ(text(swap), "atomic_compare_and_swap-[cmp: 01 02 repl: 03 04]-DECERR");

    FarAtomic meta;
    meta.init(atomic_metadata_op, false, false, nullptr, 0);
    meta.performed = true;
    meta.result = 4;
    EXPECT_EQ(text(meta), "atomic_metadata_op-UNKNOWN-RESPONSE");

    const uint8_t sixteen[16] = {};
    FarAtomic wide;
    wide.init(atomic_signed_max, true, false, sixteen, 16);
    EXPECT_EQ(text(wide), "atomic_signed_max-be-NOT-WELL-FORMED-byte_size:16");

    std::ostringstream unknown;
    unknown << far_atomic_op_t(10);
    EXPECT_EQ(unknown.str(), "<unknown>");
}

TEST(FarAtomic, Swizzle)
{
    EXPECT_EQ(FarAtomic::swizzle(uint16_t(0x1234)), 0x3412);
    EXPECT_EQ(FarAtomic::swizzle(uint32_t(0x12345678)), 0x78563412u);
    EXPECT_EQ(FarAtomic::swizzle(uint64_t(0x0102030405060708)), 0x0807060504030201u);
}

TEST(AcceleratorAtomic, BlockStoresAndLoads)
{
    using namespace accelerator_atomic;
    Bytes data(64, 0x3C);
    Bytes memory(64, 0);
    AcceleratorAtomic atomic;
    // Before any operation the result already reads as an abort, so a request that nobody serves
    // counts as failed.
    EXPECT_EQ(atomic.getResult(), pv::Tx_Result(pv::Tx_Result::ABORT));
    atomic.init(store_with_status, data.data());
    atomic.doAcceleratorAtomicOperation(memory.data());
    EXPECT_EQ(memory, data);
    EXPECT_EQ(atomic.getResult(), pv::Tx_Result(pv::Tx_Result::OK));

    memory.assign(64, 0x42);
    // A load needs no data pointer: it fills the block from memory.
    atomic.init(load, nullptr);
    atomic.doAcceleratorAtomicOperation(memory.data());
    EXPECT_EQ(Bytes(atomic.block, atomic.block + 64), memory);

    atomic.init(accelerator_atomic_op_t(3), data.data());
    atomic.doAcceleratorAtomicOperation(memory.data());
    EXPECT_EQ(atomic.getResult(), pv::Tx_Result(pv::Tx_Result::ABORT));
    EXPECT_EQ(memory, Bytes(64, 0x42));

    atomic.init(store, data.data());
    // The bound of 32 is less than the 64-byte block, so not even the first half is written.
    atomic.doAcceleratorAtomicOperation(memory.data(), 32);
    EXPECT_EQ(atomic.result, 2u);
    EXPECT_EQ(memory, Bytes(64, 0x42));
}

}  // namespace
