// A bank whose writes are taken whole at word offsets only, of widths of their own, behind
// a real bus slave and master: narrow and full-width writes at a register's offset reach
// it whole; writes inside a word, of a width not taken or wider abort with no effect and
// call no hook; reads keep their own widths and narrow byte lanes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/RegisterBank.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

enum Offset : uint32_t
{
    DATA = 0x0,
    CTRL = 0x4,
};

struct WordBlock
{
    void onWrite(RegisterAccess& access) { written.push_back(access.value); }
    void onUnmapped(RegisterAccess& access) { unmapped.push_back(access.offset); }

    static Table<RegisterRow> table()
    {
        static const RegisterRow rows[] = {
            readWrite(DATA, "DATA", 0x11223344).writeHook(hook<&WordBlock::onWrite>()),
            readWrite(CTRL, "CTRL", 0, 0xFF).writeHook(hook<&WordBlock::onWrite>()),
        };
        return rows;
    }

    explicit WordBlock(uint32_t writeWidths) : bank(table(), this, RegisterBank::widthsUpTo(4))
    {
        bank.setWritesWholeAtWordOffsets(writeWidths);
        bank.setUnmappedHook(hook<&WordBlock::onUnmapped>());
        bank.bindDevice(slave->getDevice());
    }
    ~WordBlock() { slave.reset(); }

    RegisterBank bank;
    std::unique_ptr<pv::BusSlave> slave{PVBusSlave_Create("block", nullptr, 0x1000, pv::ACCESS_64_BITS)};
    register_test::BusMaster bus{slave->getBusPort()};
    std::vector<uint64_t> written;
    std::vector<uint32_t> unmapped;
};

TEST(RegisterBankWordWrites, TakenWritesReachTheRegisterAtTheirOffsetWholeAndTheRestAbortWithoutEffect)
{
    struct Case
    {
        uint64_t address;
        uint32_t bytes;
        uint64_t data;
        bool taken;
        uint64_t dataAfter;  // DATA's stored value
    };
    const Case cases[] = {
        {DATA, 1, 0xAB, true, 0xAB},           // zero-extended, not merged into the old bytes
        {DATA, 2, 0x00AB, true, 0xAB},
        {DATA, 4, 0xCAFEF00D, true, 0xCAFEF00D},
        {DATA + 1, 1, 0xAB, false, 0x11223344},  // inside the word
        {DATA + 2, 2, 0xABCD, false, 0x11223344},
        {DATA, 8, 0xAB, false, 0x11223344},      // wider than taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("write of " + std::to_string(c.bytes) + " bytes at " + std::to_string(c.address));
        WordBlock block(RegisterBank::widthsUpTo(4));
        EXPECT_EQ(block.bus.write(c.address, c.data, c.bytes), c.taken ? pv::Tx_Result::OK : pv::Tx_Result::ABORT);
        EXPECT_EQ(block.bank.value(DATA), c.dataAfter);
        EXPECT_EQ(block.written.size(), c.taken ? 1u : 0u) << "the hook runs for taken writes only";
        EXPECT_TRUE(block.unmapped.empty());
    }
}

TEST(RegisterBankWordWrites, EachBlockTakesItsOwnWriteWidthsAndAWordWithoutARegisterGoesToTheUnmappedHook)
{
    WordBlock only32(RegisterBank::onlyWidth(4));
    EXPECT_EQ(only32.bus.write(CTRL, 0x1, 1), pv::Tx_Result::ABORT);
    EXPECT_EQ(only32.bus.write(CTRL, 0x1, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(only32.bus.write(CTRL, 0x1FF, 4), pv::Tx_Result::OK);
    EXPECT_EQ(only32.bank.value(CTRL), 0xFFu) << "the write mask still applies";

    EXPECT_EQ(only32.bus.write(0x10, 0x5, 4), pv::Tx_Result::OK);
    EXPECT_EQ(only32.unmapped, std::vector<uint32_t>{0x10});
}

TEST(RegisterBankWordWrites, ReadsKeepTheirWidthsAndByteLanes)
{
    WordBlock block(RegisterBank::onlyWidth(4));
    uint64_t value = 0;
    EXPECT_EQ(block.bus.read(DATA + 1, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x33u);
    EXPECT_EQ(block.bus.read(DATA + 2, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0x1122u);
    EXPECT_EQ(block.bus.read(DATA + 1, value, 2), pv::Tx_Result::ABORT) << "misaligned";
    EXPECT_EQ(block.bus.read(DATA, value, 8), pv::Tx_Result::ABORT) << "wider than the block reads";
}

}  // namespace
