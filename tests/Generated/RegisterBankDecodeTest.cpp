// The word decodes of a register bank (an access stays within the register of its word;
// narrower reads answer lanes or the low-order bits; 8-byte accesses cover a 64-bit
// register whole and any other register zero-extended), accesses of any alignment, and the
// security of an access as the hooks see it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/RegisterBank.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// These values serve both as bus addresses and as the offsets the bank is asked for. COUNT takes
// the words at 0x08 and 0x0C and LAST the one at 0x10, so 0x14 is the first word without a
// register, and the tests use it for unmapped accesses.
enum Offset : uint32_t
{
    CTRL = 0x00,
    STATUS = 0x04,
    COUNT = 0x08,  // 64 bits: 0x08 and 0x0C
    LAST = 0x10,
};

// Puts the bank behind a bus slave and drives it through a bus master. The hooks only log copies
// of what they are handed, so a test can compare the bus result, the stored value and the hook's
// view of one access.
struct Decoded
{
    void onWrite(RegisterAccess& access) { writes.push_back(access); }
    void onRead(RegisterAccess& access) { reads.push_back(access); }
    void onUnmapped(RegisterAccess& access) { unmapped.push_back(access); }

    static Table<RegisterRow> table()
    {
        // The rows are static so that they outlive the call. CTRL and COUNT reset to values whose
        // bytes all differ, so a wrong lane shows in the result; STATUS has no hook, so its
        // accesses leave no log entry.
        static const RegisterRow rows[] = {
            readWrite(CTRL, "CTRL", 0x44332211).writeHook(hook<&Decoded::onWrite>()).readHook(hook<&Decoded::onRead>()),
            readWrite(STATUS, "STATUS", 0xA5A5A5A5),
            readWrite(COUNT, "COUNT", 0x8877665544332211).width(64).writeHook(hook<&Decoded::onWrite>()),
            readWrite(LAST, "LAST", 0x0000BEEF),
        };
        return rows;
    }

    // Binding waits for the body because bank is declared before slave and is therefore
    // constructed first; only here do both exist.
    Decoded(RegisterDecode decode, uint32_t widths = RegisterBank::widthsUpTo(8))
        : bank(table(), this, widths, decode)
    {
        bank.setUnmappedHook(hook<&Decoded::onUnmapped>());
        bank.bindDevice(slave->getDevice());
    }
    // Takes the slave down first. Plain reverse member order would destroy the logs and the bus
    // master before it.
    ~Decoded() { slave.reset(); }

    // For reads that must succeed. A failed one is reported and the function goes on to return a
    // value, since a fatal assertion cannot be used in a function that returns one; reads expected
    // to abort call bus.read directly.
    uint64_t read(uint64_t address, uint32_t bytes)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(address, value, bytes), pv::Tx_Result::OK) << "read of 0x" << std::hex << address;
        return value;
    }

    RegisterBank bank;
    std::unique_ptr<pv::BusSlave> slave{PVBusSlave_Create("decoded", nullptr, 0x1000, pv::ACCESS_64_BITS)};
    register_test::BusMaster bus{slave->getBusPort()};
    std::vector<RegisterAccess> writes;
    std::vector<RegisterAccess> reads;
    std::vector<RegisterAccess> unmapped;
};

TEST(RegisterBankDecode, ReadsStayInTheRegisterOfTheirWord)
{
    struct Case
    {
        uint32_t address;
        uint32_t bytes;
        uint64_t lanes;     // WordLanes
        uint64_t lowBits;   // WordLowBits
    };
    // For CTRL + 1 with one byte, WordLanes answers byte 1 of 0x44332211, which is 0x22, while
    // WordLowBits ignores the position and answers 0x11. For COUNT + 6 the low bits are those of
    // the upper word 0x88776655, hence 0x6655 and not 0x2211.
    const Case cases[] = {
        {CTRL, 8, 0x44332211, 0x44332211},           // not CTRL and STATUS: zero-extended
        {CTRL + 1, 1, 0x22, 0x11},
        {CTRL + 2, 2, 0x4433, 0x2211},
        {COUNT, 8, 0x8877665544332211, 0x8877665544332211},  // a 64-bit register whole
        {COUNT + 4, 4, 0x88776655, 0x88776655},      // its upper half
        {COUNT + 6, 2, 0x8877, 0x6655},
        {LAST, 8, 0xBEEF, 0xBEEF},
    };
    for (const RegisterDecode decode : {RegisterDecode::WordLanes, RegisterDecode::WordLowBits}) {
        Decoded block(decode);
        for (const Case& c : cases)
            EXPECT_EQ(block.read(c.address, c.bytes), decode == RegisterDecode::WordLanes ? c.lanes : c.lowBits)
                << std::hex << c.address << " of " << c.bytes;
    }
}

TEST(RegisterBankDecode, WritesStayInTheRegisterOfTheirWord)
{
    Decoded block(RegisterDecode::WordLanes);
    // The low half of the data goes to CTRL and the high half 0x11111111 is dropped; with byte
    // lanes it would have reached STATUS.
    EXPECT_EQ(block.bus.write(CTRL, 0x1111111122222222, 8), pv::Tx_Result::OK);
    EXPECT_EQ(block.bank.value(CTRL), 0x22222222u);
    EXPECT_EQ(block.bank.value(STATUS), 0xA5A5A5A5u) << "the next register is untouched";
    ASSERT_EQ(block.writes.size(), 1u);
    EXPECT_EQ(block.writes[0].writtenBits, 0xFFFFFFFFu);

    EXPECT_EQ(block.bus.write(COUNT + 4, 0xCAFEF00D, 4), pv::Tx_Result::OK);
    // Only bits 63 to 32 change; 0x44332211 is left from the reset value.
    EXPECT_EQ(block.bank.value(COUNT), 0xCAFEF00D44332211u);
    EXPECT_EQ(block.writes.back().writtenBits, 0xFFFFFFFF00000000u) << "the hook tells the upper half";
    EXPECT_EQ(block.bus.write(COUNT, 0x0123456789ABCDEF, 8), pv::Tx_Result::OK);
    EXPECT_EQ(block.bank.value(COUNT), 0x0123456789ABCDEFu);
    // Byte 1 of 0x22222222 is replaced, giving 0x22227722.
    EXPECT_EQ(block.bus.write(CTRL + 1, 0x77, 1), pv::Tx_Result::OK);
    EXPECT_EQ(block.bank.value(CTRL), 0x22227722u);

    // A write to a word without a register still answers OK; only the unmapped hook tells that it
    // hit nothing.
    EXPECT_EQ(block.bus.write(0x14, 0x5, 4), pv::Tx_Result::OK);
    ASSERT_EQ(block.unmapped.size(), 1u);
    EXPECT_EQ(block.unmapped[0].offset, 0x14u);
    // The address is 0x0C, which is a multiple of 4 but not of 8.
    EXPECT_EQ(block.bus.write(COUNT + 4, 0x1, 8), pv::Tx_Result::ABORT) << "still aligned to its width";
}

TEST(RegisterBankDecode, WritesMayAcceptNarrowerWidthsThanReads)
{
    // Reads of 1, 2 or 4 bytes aligned to their width; only aligned words may be written.
    Decoded block(RegisterDecode::WordLanes, RegisterBank::widthsUpTo(4));
    // Narrows writes alone; reads keep the widths given to the constructor, as the reads of STATUS
    // below show.
    block.bank.setWriteWidths(RegisterBank::onlyWidth(4));
    struct Case
    {
        uint32_t address;
        uint32_t bytes;
        pv::Tx_Result result;
    };
    // Only the first case passes. The others fail by width, except CTRL + 2 with 4 bytes, which
    // has the right width but the wrong alignment.
    const Case writes[] = {
        {CTRL, 4, pv::Tx_Result::OK},     {CTRL, 2, pv::Tx_Result::ABORT},  {CTRL + 1, 1, pv::Tx_Result::ABORT},
        {CTRL, 8, pv::Tx_Result::ABORT},  {CTRL + 2, 4, pv::Tx_Result::ABORT},
    };
    for (const Case& c : writes)
        EXPECT_EQ(block.bus.write(c.address, 0x99, c.bytes), c.result) << c.address << "/" << c.bytes;
    EXPECT_EQ(block.bank.value(CTRL), 0x99u);
    EXPECT_EQ(block.writes.size(), 1u) << "refused writes reach no hook";
    EXPECT_EQ(block.read(STATUS + 2, 2), 0xA5A5u);
    EXPECT_EQ(block.read(STATUS + 1, 1), 0xA5u);
    // These two reads must abort, so they bypass block.read, which expects OK. The first is
    // misaligned, the second wider than 4 bytes.
    uint64_t value = 0;
    EXPECT_EQ(block.bus.read(STATUS + 2, value, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(block.bus.read(CTRL, value, 8), pv::Tx_Result::ABORT);
}

TEST(RegisterBankDecode, AnyAlignmentServesMisalignedAccessesWithinTheWord)
{
    // AnyAlignment is a flag joined to the width mask. The two bytes at CTRL + 3 would run into
    // STATUS, yet the answer is 0x44 and not 0xA544, because the byte past the word is left out.
    Decoded block(RegisterDecode::WordLanes, RegisterBank::widthsUpTo(8) | RegisterBank::AnyAlignment);
    EXPECT_EQ(block.read(CTRL + 3, 2), 0x44u) << "only the word's own lanes";
    Decoded aligned(RegisterDecode::WordLanes);
    uint64_t value = 0;
    EXPECT_EQ(aligned.bus.read(CTRL + 2, value, 4), pv::Tx_Result::ABORT);
}

TEST(RegisterBankDecode, HooksSeeWhetherAnAccessIsNonSecure)
{
    // Runs under one byte-lane and one word decode, so that both kinds are seen to pass the
    // security on to the hooks.
    for (const RegisterDecode decode : {RegisterDecode::ByteLanes, RegisterDecode::WordLowBits}) {
        Decoded block(decode);
        block.read(CTRL, 4);
        // The attribute stays set on the master, so the read before it is secure and each bus
        // access after it is non-secure.
        block.bus.attributes.setFlag(pv::ATTR_NON_SECURE, true);
        block.read(CTRL, 4);
        block.bus.write(CTRL, 1, 4);
        block.bus.write(0x14, 1, 4);
        ASSERT_EQ(block.reads.size(), 2u);
        EXPECT_FALSE(block.reads[0].nonSecure);
        EXPECT_TRUE(block.reads[1].nonSecure);
        ASSERT_EQ(block.writes.size(), 1u);
        EXPECT_TRUE(block.writes[0].nonSecure);
        ASSERT_EQ(block.unmapped.size(), 1u);
        EXPECT_TRUE(block.unmapped[0].nonSecure);
        // The bus master is still non-secure here, but this access does not go through it. Its
        // hook entry is the third in reads, hence back().
        block.bank.readRegister(CTRL, 0, RegisterOrigin::Debugger);
        EXPECT_FALSE(block.reads.back().nonSecure) << "the debugger's own accesses are secure";
    }
}

}  // namespace
