// A register whose bus write the debugger may not make: bus writes take effect, the
// debugger's writes change nothing and call no hook, through the bank's register access
// and through its debugger register group alike. One register reset alone.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Debug/VESKInterface.h"
#include "Platform/Generated/RegisterBank.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

enum Offset : uint32_t
{
    LOCKED = 0x0,
    OPEN = 0x4,
};

// Has no bus slave: the tests call the bank directly and name the origin of each access
// themselves. The hook logs only origins, which is enough to tell whose write got through.
struct Guarded
{
    void onWrite(RegisterAccess& access) { writes.push_back(access.origin); }

    static Table<RegisterRow> table()
    {
        // The rows differ in the debugger rule, so OPEN is the control case for LOCKED. LOCKED
        // also resets to a nonzero value, 0x3, which shows that a refused write left it alone.
        static const RegisterRow rows[] = {
            readWrite(LOCKED, "LOCKED", 0x3, 0xFF).refusedToDebugger().writeHook(hook<&Guarded::onWrite>()),
            readWrite(OPEN, "OPEN", 0).writeHook(hook<&Guarded::onWrite>()),
        };
        return rows;
    }

    RegisterBank bank{table(), this, RegisterBank::onlyWidth(4)};
    std::vector<RegisterOrigin> writes;
};

TEST(RegisterBankDebugRule, TheBusWritesARegisterRefusedToTheDebuggerAndTheDebuggerDoesNot)
{
    Guarded block;
    // Starts as true so that the first check proves the call clears the flag on an accepted write.
    bool refused = true;
    block.bank.writeRegister(LOCKED, 0x17, 0, RegisterOrigin::Bus, &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(block.bank.value(LOCKED), 0x17u);

    block.bank.writeRegister(LOCKED, 0x42, 0, RegisterOrigin::Debugger, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(block.bank.value(LOCKED), 0x17u);
    EXPECT_EQ(block.writes, std::vector<RegisterOrigin>{RegisterOrigin::Bus}) << "no hook for the refused write";

    // Fatal on null because the next line dereferences the result.
    ASSERT_NE(block.bank.rowAt(LOCKED), nullptr);
    EXPECT_EQ(block.bank.rowAt(LOCKED)->debugWrite, RegisterDebugWrite::Refused);
    EXPECT_EQ(block.bank.rowAt(OPEN)->debugWrite, RegisterDebugWrite::AsBus);
    // Offset 0x2 lies inside LOCKED, but rowAt answers only for the offset where a register
    // starts.
    EXPECT_EQ(block.bank.rowAt(0x2), nullptr);
    block.bank.writeRegister(OPEN, 0x5, 0, RegisterOrigin::Debugger, &refused);
    EXPECT_FALSE(refused);
    EXPECT_EQ(block.bank.value(OPEN), 0x5u);
}

TEST(RegisterBankDebugRule, TheDebuggerGroupListsItReadOnlyAndDeniesItsWritesWithAndWithoutSideEffects)
{
    Guarded block;
    pl::VESKInterface target{"guarded", nullptr};
    block.bank.declareDebugRegisters(target, "Registers");
    uint32_t count = 0;
    vadedi::VESKRegInfo_t registers[2];
    ASSERT_EQ(target.VESKRegGetMap(0, 0, 2, &count, registers), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 2u);
    // LOCKED is writable from the bus, yet the group lists it as read-only because the attribute
    // describes what the debugger may do.
    EXPECT_EQ(registers[0].attribute, vadedi::VESK_REG_READ_ONLY);
    EXPECT_EQ(registers[1].attribute, vadedi::VESK_REG_READ_WRITE);

    // A write without side effects is otherwise a plain store that skips the rules, so the refusal
    // has to be checked in that mode too.
    for (const bool sideEffects : {false, true}) {
        SCOPED_TRACE(sideEffects ? "with side effects" : "without side effects");
        vadedi::VESKReg_t reg{};
        reg.regNumber = registers[0].regNumber;
        const uint64_t written = 0x99;
        // The debug interface carries values as bytes, so the number is copied into the buffer.
        std::memcpy(reg.bytes, &written, sizeof written);
        uint32_t done = 0;
        EXPECT_NE(target.VESKRegWrite(1, &reg, &done, sideEffects), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(block.bank.value(LOCKED), 0x3u);
    }
    EXPECT_TRUE(block.writes.empty());
}

TEST(RegisterBankReset, OneRegisterTakesItsResetValueAloneAndAnOffsetWithoutARegisterIsRefused)
{
    Guarded block;
    block.bank.setValue(LOCKED, 0x77);
    block.bank.setValue(OPEN, 0x66);
    // Changes what a later reset gives, not the current value: OPEN still reads 0x66 until it is
    // reset itself, and then takes 0x9 instead of the row's 0.
    block.bank.setResetValue(OPEN, 0x9);
    block.bank.resetRegister(LOCKED);
    EXPECT_EQ(block.bank.value(LOCKED), 0x3u);
    EXPECT_EQ(block.bank.value(OPEN), 0x66u);
    block.bank.resetRegister(OPEN);
    EXPECT_EQ(block.bank.value(OPEN), 0x9u) << "the instance's reset value";
    // 0x8 lies past the last register and 0x2 in the middle of LOCKED; neither is the start of a
    // register.
    EXPECT_THROW(block.bank.resetRegister(0x8), std::logic_error);
    EXPECT_THROW(block.bank.resetRegister(0x2), std::logic_error);
}

}  // namespace
