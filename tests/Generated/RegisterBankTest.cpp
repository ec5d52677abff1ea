// The register bank of a small block behind a real bus slave and master: access rules and
// masks, access shapes, hooks, arrays with their selector, reset, the debugger's view
// and checkpoints.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Components/CheckpointTestSupport.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Debug/VESKInterface.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/RegisterBank.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// The layout matters to the wide accesses: CTRL with STATUS and SEL with ENTRY each share an
// aligned 8-byte slot. COUNT fills 0x20 to 0x27, and no register starts at 0x2C, the word after
// BYTE.
enum Offset : uint32_t
{
    CTRL = 0x00,
    STATUS = 0x04,
    INT_CLR = 0x08,
    INT_SET = 0x0C,
    KEY = 0x10,
    GUARD = 0x14,
    SEL = 0x18,
    ENTRY = 0x1C,
    COUNT = 0x20,
    BYTE = 0x28,
    MASKED = 0x30,
};
// The one value that onGuardWrite turns down; it is compared with the data as cut to the access
// width.
constexpr uint32_t Refused = 0xDEAD;

// A bank with one register for each access rule, behind a bus slave and driven by a bus master.
// The hooks of STATUS, GUARD and ENTRY share the log seen, so tests that count entries must allow
// for all three or clear it first.
struct Block
{
    // Logs the access before changing it, so seen holds the stored value even when the bus gets
    // the override. Zero means no override, so STATUS cannot be made to read 0 this way.
    void onStatusRead(RegisterAccess& access)
    {
        seen.push_back(access);
        if (statusOverride)
            access.value = statusOverride;
    }
    // Refusing takes two steps: store = false keeps the old value, and refused = true makes the
    // bus answer ABORT. The log entry is made before either is set.
    void onGuardWrite(RegisterAccess& access)
    {
        seen.push_back(access);
        if (access.written == Refused) {
            access.store = false;
            access.refused = true;
        }
    }
    void onEntry(RegisterAccess& access) { seen.push_back(access); }
    void onUnmapped(RegisterAccess& access) { unmapped.push_back(access); }

    static Table<RegisterRow> table()
    {
        // The order of the rows is relied on: the debugger lists registers in it, and tests pick
        // STATUS, KEY, COUNT and BYTE by index. ENTRY has four elements and shows the one that SEL
        // picks.
        static const RegisterRow rows[] = {
            readWrite(CTRL, "CTRL", 0x5, 0xFF),
            readOnly(STATUS, "STATUS", 0xA5).readHook(hook<&Block::onStatusRead>()).describe("Status"),
            writeOneToClear(INT_CLR, "INT_CLR", 0xF0, 0xFF),
            writeOneToSet(INT_SET, "INT_SET", 0x01, 0x0F),
            writeOnly(KEY, "KEY", 0xFFFF),
            readWrite(GUARD, "GUARD", 0).writeHook(hook<&Block::onGuardWrite>()),
            readWrite(SEL, "SEL", 0, 0xFF),
            readWrite(ENTRY, "ENTRY", 0x11)
                .array(4, SEL, 0xFF)
                .readHook(hook<&Block::onEntry>())
                .writeHook(hook<&Block::onEntry>()),
            readWrite(COUNT, "COUNT", 0x1122334455667788).width(64),
            readWrite(BYTE, "BYTE", 0x7F).width(8),
            readWrite(MASKED, "MASKED", 0xFFFF).masks(0x00FF, 0xFFFF),
        };
        return rows;
    }

    // The slave is constructed after the bank, so its device can be bound only here in the body. A
    // test passes its own widths to see accesses refused.
    explicit Block(uint32_t widths = RegisterBank::widthsUpTo(8)) : bank(table(), this, widths)
    {
        bank.setUnmappedHook(hook<&Block::onUnmapped>());
        bank.bindDevice(slave->getDevice());
    }
    // Removes the slave while the bank and the hook logs still exist.
    ~Block() { slave.reset(); }

    // Expects OK and returns the value even after a failure, which is reported without ending the
    // test. Use bus.read for a read that should abort.
    uint64_t read(uint64_t address, uint32_t bytes = 4)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus.read(address, value, bytes), pv::Tx_Result::OK) << "read of 0x" << std::hex << address;
        return value;
    }
    void write(uint64_t address, uint64_t value, uint32_t bytes = 4)
    {
        EXPECT_EQ(bus.write(address, value, bytes), pv::Tx_Result::OK) << "write of 0x" << std::hex << address;
    }

    RegisterBank bank;
    std::unique_ptr<pv::BusSlave> slave{PVBusSlave_Create("block", nullptr, 0x1000, pv::ACCESS_64_BITS)};
    register_test::BusMaster bus{slave->getBusPort()};
    std::vector<RegisterAccess> seen;
    std::vector<RegisterAccess> unmapped;
    uint64_t statusOverride = 0;
};

TEST(RegisterBank, EachRuleAndMaskDecidesWhatIsStoredAndWhatReadsBack)
{
    // reads is what the bus gets back and stored is what the bank holds; they differ where a rule
    // or a read mask hides bits, as for KEY and MASKED.
    struct Case
    {
        uint32_t offset;
        uint64_t written;
        uint64_t reads;
        uint64_t stored;
    };
    // Each result starts from the row's reset value. INT_CLR holds 0xF0, so writing 0x30 leaves
    // 0xF0 & ~0x30 = 0xC0, while 0x100 is masked to 0 and clears nothing. INT_SET holds 0x01, and
    // 0xFF is cut to 0x0F before it is set.
    const Case cases[] = {
        {CTRL, 0xFFFFFFFF, 0xFF, 0xFF},      // bits outside the write mask stay
        {STATUS, 0x0, 0xA5, 0xA5},           // read-only
        {INT_CLR, 0x30, 0xC0, 0xC0},         // ones clear
        {INT_CLR, 0x100, 0xF0, 0xF0},        // outside the mask
        {INT_SET, 0xFF, 0x0F, 0x0F},         // ones set, within the mask
        {KEY, 0x1234, 0x0, 0x1234},          // write-only reads 0
        {MASKED, 0x1234, 0x34, 0x1234},      // only the read mask reads back
        {GUARD, 0x42, 0x42, 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset 0x" + std::to_string(c.offset));
        // A new block for each case, since INT_CLR appears twice and both cases count from the
        // reset value.
        Block block;
        block.write(c.offset, c.written);
        EXPECT_EQ(block.read(c.offset), c.reads);
        EXPECT_EQ(block.bank.value(c.offset), c.stored);
    }
}

TEST(RegisterBank, RefusedShapesAbortWithoutEffectAndNarrowOrWideAccessesCoverTheirLanes)
{
    Block block;
    // The data 0x1 lands in bytes 2 and 3, so the register holds 0x1 << 16.
    EXPECT_EQ(block.bus.write(GUARD + 2, 0x1, 2), pv::Tx_Result::OK);
    EXPECT_EQ(block.bank.value(GUARD), 0x10000u) << "a 16-bit write to the upper half";
    uint64_t value = 0;
    EXPECT_EQ(block.bus.write(CTRL + 1, 0x1, 4), pv::Tx_Result::ABORT) << "unaligned";
    EXPECT_EQ(block.bus.read(STATUS + 2, value, 4), pv::Tx_Result::ABORT) << "unaligned";
    EXPECT_EQ(block.bank.value(CTRL), 0x5u);

    // Drops the entry made by the GUARD write above, so the count below covers STATUS alone.
    block.seen.clear();
    // Bytes 2 and 3 of 0x1122334455667788, counted from the low end, are 0x66 and 0x55, giving
    // 0x5566.
    EXPECT_EQ(block.read(COUNT + 2, 2), 0x5566u);
    EXPECT_EQ(block.read(COUNT + 4, 4), 0x11223344u);
    block.write(COUNT + 7, 0xAB, 1);
    EXPECT_EQ(block.bank.value(COUNT), 0xAB22334455667788u);
    // In contrast to the word decodes, an 8-byte access here covers two registers: CTRL's 0x5 in
    // the low half and STATUS's 0xA5 in the high half.
    EXPECT_EQ(block.read(CTRL, 8), 0x000000A500000005u) << "CTRL and STATUS";
    EXPECT_EQ(block.seen.size(), 1u) << "STATUS read once";
    // The low word must be handled first: it sets SEL to 2, and the high word 0x99 then goes to
    // the element just selected. In the other order it would land in element 0.
    block.write(SEL, 0x0000009900000002u, 8);
    EXPECT_EQ(block.bank.value(SEL), 2u);
    EXPECT_EQ(block.bank.value(ENTRY, 2), 0x99u);

    // A byte register and the word after it, which no register holds.
    EXPECT_EQ(block.read(BYTE, 8), 0x7Fu);
    // The word at 0x2C reads as 0 and is reported once, while the unused bytes above BYTE in its
    // own word are not reported.
    ASSERT_EQ(block.unmapped.size(), 1u);
    EXPECT_EQ(block.unmapped[0].offset, BYTE + 4);

    // Both accesses are aligned and lie over registers, so the width alone refuses them, and it
    // does so before a hook is called.
    Block narrow(RegisterBank::onlyWidth(4));
    EXPECT_EQ(narrow.bus.read(COUNT, value, 8), pv::Tx_Result::ABORT);
    EXPECT_EQ(narrow.bus.write(CTRL, 0xFF, 1), pv::Tx_Result::ABORT);
    EXPECT_EQ(narrow.bank.value(CTRL), 0x5u);
    EXPECT_TRUE(narrow.unmapped.empty() && narrow.seen.empty());
}

TEST(RegisterBank, WholeWritesGoToTheRegisterAtTheirAddressOnlyWhateverTheirWidthOrAlignment)
{
    Block block(RegisterBank::widthsUpTo(4));
    // In this mode a write goes to the register that starts exactly at its address, and the
    // accepted widths no longer limit writes: the 8-byte cases pass although the bank was made for
    // up to 4 bytes.
    block.bank.setWritesWholeAtOffset(true);
    struct Case
    {
        uint64_t address;
        uint32_t bytes;
        uint64_t data;
        uint32_t offset;    // the register to look at
        uint64_t stored;
        bool unmapped;
    };
    // The two GUARD cases with the same data check both sides of one write: GUARD takes the low
    // word 0x22, and SEL keeps 0 although the high word 0x11 lies over it. For CTRL, 0xFF12 & 0xFF
    // leaves 0x12.
    const Case cases[] = {
        {CTRL, 2, 0xFF12, CTRL, 0x12, false},           // zero-extended, write mask applies
        {GUARD + 1, 1, 0x77, GUARD, 0, true},            // inside a register: reaches none
        {GUARD, 8, 0x0000001100000022u, GUARD, 0x22, false},  // cut to the register's width
        {GUARD, 8, 0x0000001100000022u, SEL, 0, false},  // and the next register is not touched
        {INT_SET + 2, 4, 0xF, INT_SET, 0x01, true},      // unaligned, between registers
        {BYTE, 4, 0x1234, BYTE, 0x34, false},            // an 8-bit register takes its low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("write at 0x" + std::to_string(c.address));
        Block fresh(RegisterBank::widthsUpTo(4));
        fresh.bank.setWritesWholeAtOffset(true);
        EXPECT_EQ(fresh.bus.write(c.address, c.data, c.bytes), pv::Tx_Result::OK);
        EXPECT_EQ(fresh.bank.value(c.offset), c.stored);
        EXPECT_EQ(fresh.unmapped.size(), c.unmapped ? 1u : 0u);
        if (c.unmapped) {
            EXPECT_TRUE(fresh.unmapped[0].write);
            // The offset is here the exact address of the write, such as 0x15 for GUARD + 1, not
            // the start of its word.
            EXPECT_EQ(fresh.unmapped[0].offset, uint32_t(c.address));
        }
    }
    // COUNT is 64 bits wide and the address is aligned, so only the 4-byte limit on reads can
    // cause the abort.
    uint64_t value = 0;
    EXPECT_EQ(block.bus.read(COUNT, value, 8), pv::Tx_Result::ABORT) << "reads keep the accepted widths";
    // One byte of 0xDEAD is 0xAD, which the hook accepts; the full value arrives only with the
    // 4-byte write that follows.
    EXPECT_EQ(block.bus.write(GUARD, Refused, 1), pv::Tx_Result::OK) << "0xAD: not the refused value";
    EXPECT_EQ(block.bus.write(GUARD, Refused, 4), pv::Tx_Result::ABORT) << "a hook still refuses";
}

TEST(RegisterBank, HooksSeeTheAccessAndMayChangeOrRefuseIt)
{
    Block block;
    block.bus.attributes.masterID = 0x00030007;
    block.statusOverride = 0x77;
    EXPECT_EQ(block.read(STATUS), 0x77u);
    ASSERT_EQ(block.seen.size(), 1u);
    EXPECT_EQ(block.seen[0].masterId, 0x00030007u);
    EXPECT_EQ(block.seen[0].origin, RegisterOrigin::Bus);
    // current is the stored value, untouched by the override that the bus received.
    EXPECT_EQ(block.seen[0].current, 0xA5u);

    block.write(GUARD, 0x1);
    EXPECT_EQ(block.bus.write(GUARD, Refused), pv::Tx_Result::ABORT);
    EXPECT_EQ(block.bank.value(GUARD), 0x1u);
    // For a write, current is the value before it: 0x1 from the accepted write, which the refused
    // one did not replace.
    EXPECT_EQ(block.seen.back().current, 0x1u);
    EXPECT_EQ(block.seen.back().writtenBits, 0xFFFFFFFFu);

    // Debug accesses of the bus master get an origin of their own, BusDebug, but are stored like
    // normal writes.
    block.bus.setDebug(true);
    block.write(GUARD, 0x2);
    EXPECT_EQ(block.seen.back().origin, RegisterOrigin::BusDebug);

    // Starts as 1 so that reading 0 proves the unmapped read delivered a value and did not just
    // leave the variable alone.
    uint64_t value = 1;
    EXPECT_EQ(block.bus.read(0x100, value), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u);
    block.write(0x104, 0x55);
    ASSERT_EQ(block.unmapped.size(), 2u);
    EXPECT_FALSE(block.unmapped[0].write);
    EXPECT_TRUE(block.unmapped[1].write);
    EXPECT_EQ(block.unmapped[1].offset, 0x104u);
    EXPECT_EQ(block.unmapped[1].written, 0x55u);
}

TEST(RegisterBank, AnArrayIsSeenThroughItsSelectorAndMissingElementsReadZeroAndIgnoreWrites)
{
    Block block;
    // Each pass selects an element and then writes it, so the four elements end up as 0x100 to
    // 0x103.
    for (uint32_t element = 0; element < 4; ++element) {
        block.write(SEL, element);
        block.write(ENTRY, 0x100 + element);
    }
    block.write(SEL, 2);
    EXPECT_EQ(block.read(ENTRY), 0x102u);
    EXPECT_EQ(block.seen.back().element, 2u);

    // Shrinks this bank's array below the 4 elements of the row; elements 2 and 3 now count as
    // missing.
    block.bank.setElementCount(ENTRY, 2);
    block.seen.clear();
    // 2 is a real element of the row but beyond the new count, while 200 is beyond both. Both fit
    // in SEL's 8-bit write mask, so SEL holds them unchanged.
    for (const uint32_t missing : {2u, 200u}) {
        block.write(SEL, missing);
        EXPECT_EQ(block.read(ENTRY), 0u);
        block.write(ENTRY, 0x5);
    }
    // Two selections with one read and one write each. The hooks are called for missing elements
    // too and must look at elementInRange; entry 2 is the read with 200 selected.
    ASSERT_EQ(block.seen.size(), 4u);
    for (const RegisterAccess& access : block.seen)
        EXPECT_FALSE(access.elementInRange);
    EXPECT_EQ(block.seen[2].element, 200u);
    EXPECT_EQ(block.bank.value(ENTRY, 2), 0x102u) << "the element beyond the count keeps its value";
}

TEST(RegisterBank, ResetGivesEveryRegisterAndEveryElementItsResetValue)
{
    Block block;
    // Replaces the row's 0x5 for this bank only; the table is constant and shared by all blocks.
    block.bank.setResetValue(CTRL, 0x3);
    // Steps by word, so it also passes 0x24 and 0x2C, where no register starts; setValue must take
    // these without throwing. ENTRY gets only one element here, so the next loop fills all four.
    for (uint32_t offset = CTRL; offset <= MASKED; offset += 4)
        block.bank.setValue(offset, 0xEE);
    for (uint32_t element = 0; element < 4; ++element)
        block.bank.setValue(ENTRY, 0xEE, element);
    block.bank.reset();
    EXPECT_EQ(block.bank.value(CTRL), 0x3u);
    EXPECT_EQ(block.bank.value(STATUS), 0xA5u);
    EXPECT_EQ(block.bank.value(KEY), 0u);
    EXPECT_EQ(block.bank.value(COUNT), 0x1122334455667788u);
    EXPECT_EQ(block.bank.value(BYTE), 0x7Fu);
    for (uint32_t element = 0; element < 4; ++element)
        EXPECT_EQ(block.bank.value(ENTRY, element), 0x11u);
}

// Joins a block to a debugger target that lists its registers. The tests address registers by
// name, and each helper call fails the test if the interface does not answer OK.
struct RegisterBankDebugView : ::testing::Test
{
    RegisterBankDebugView()
    {
        // Set before the group is declared, so the listing has ENTRY[0] to ENTRY[2] although the
        // row allows four elements.
        block.bank.setElementCount(ENTRY, 3);
        block.bank.declareDebugRegisters(target, "Registers");
    }
    std::vector<vadedi::VESKRegInfo_t> map()
    {
        uint32_t count = 0;
        std::vector<vadedi::VESKRegInfo_t> registers(32);
        EXPECT_EQ(target.VESKRegGetMap(0, 0, 32, &count, registers.data()), vadedi::VESK_STATUS_OK);
        // Cuts the vector to the entries filled in. The minimum keeps it within the 32 that were
        // asked for, should the reported count be larger.
        registers.resize(std::min<uint32_t>(count, 32));
        return registers;
    }
    // Fetches the map again on each call and searches it by name. The fallback 0 is also the
    // number of a real register, so the recorded failure is the only sign that the name was not
    // found.
    uint32_t number(const std::string& name)
    {
        for (const vadedi::VESKRegInfo_t& info : map())
            if (name == info.name)
                return info.regNumber;
        ADD_FAILURE() << "no register " << name;
        return 0;
    }
    // Copies the first 8 bytes of the buffer into the result. This relies on the value lying low
    // byte first, as on a little-endian host, and on the zeroed buffer for registers narrower than
    // 64 bits.
    uint64_t debugRead(const std::string& name, bool sideEffects)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number(name);
        uint32_t done = 0;
        EXPECT_EQ(target.VESKRegRead(1, &reg, &done, sideEffects), vadedi::VESK_STATUS_OK);
        uint64_t value = 0;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }
    void debugWrite(const std::string& name, uint64_t value, bool sideEffects)
    {
        vadedi::VESKReg_t reg{};
        reg.regNumber = number(name);
        std::memcpy(reg.bytes, &value, sizeof value);
        uint32_t done = 0;
        EXPECT_EQ(target.VESKRegWrite(1, &reg, &done, sideEffects), vadedi::VESK_STATUS_OK);
    }

    // Declared before target so that it is destroyed after it: the target's register group refers
    // to this block's bank.
    Block block;
    pl::VESKInterface target{"block", nullptr};
};

TEST_F(RegisterBankDebugView, EveryRegisterAndEveryExistingElementIsListedInTheGroup)
{
    vadedi::VESKRegGroup_t group{};
    uint32_t count = 0;
    ASSERT_EQ(target.VESKRegGetGroups(0, 1, &count, &group), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(group.name, "Registers");
    std::vector<std::string> names;
    for (const vadedi::VESKRegInfo_t& info : map())
        names.push_back(info.name);
    // The 11 rows give 13 names because ENTRY is listed once per existing element, in the place of
    // its row. That puts COUNT at index 10 and BYTE at 11 in the checks below.
    EXPECT_EQ(names, (std::vector<std::string>{"CTRL", "STATUS", "INT_CLR", "INT_SET", "KEY", "GUARD", "SEL",
                                               "ENTRY[0]", "ENTRY[1]", "ENTRY[2]", "COUNT", "BYTE", "MASKED"}));
    const std::vector<vadedi::VESKRegInfo_t> registers = map();
    EXPECT_EQ(registers[1].attribute, vadedi::VESK_REG_READ_ONLY);
    EXPECT_STREQ(registers[1].description, "Status");
    EXPECT_EQ(registers[10].bitsWide, 64u);
    EXPECT_EQ(registers[11].bitsWide, 8u);
}

TEST_F(RegisterBankDebugView, WithoutSideEffectsTheStoredValueIsSeenAndWithThemTheRulesAndHooksApply)
{
    block.bank.setValue(KEY, 0x1234);
    block.statusOverride = 0x66;
    // A read without side effects shows the stored value even of a write-only register, which the
    // bus reads as 0.
    EXPECT_EQ(debugRead("KEY", false), 0x1234u);
    EXPECT_EQ(debugRead("STATUS", false), 0xA5u);
    EXPECT_TRUE(block.seen.empty());
    EXPECT_EQ(debugRead("STATUS", true), 0x66u);
    ASSERT_EQ(block.seen.size(), 1u);
    EXPECT_EQ(block.seen[0].origin, RegisterOrigin::Debugger);

    // 0x1FF is wider than CTRL's write mask 0xFF and is stored whole, because a write without side
    // effects skips the mask.
    debugWrite("CTRL", 0x1FF, false);
    EXPECT_EQ(block.bank.value(CTRL), 0x1FFu) << "a plain store";
    // Only the low 8 bits can change now, and they are already ones; bit 8 survives from the plain
    // store. A write that ignored the mask would leave 0xFFFFFFFF.
    debugWrite("CTRL", 0xFFFFFFFF, true);
    EXPECT_EQ(block.bank.value(CTRL), 0x1FFu) << "the write mask applies";
    // The write-one-to-clear rule applies: 0xF0 & ~0x10 = 0xE0.
    debugWrite("INT_CLR", 0x10, true);
    EXPECT_EQ(block.bank.value(INT_CLR), 0xE0u);
    // The element comes from the name and not from the selector: SEL is still 0, yet element 2 is
    // written.
    debugWrite("ENTRY[2]", 0x42, true);
    EXPECT_EQ(block.bank.value(ENTRY, 2), 0x42u);
    EXPECT_EQ(debugRead("ENTRY[2]", true), 0x42u);
    debugWrite("COUNT", 0x0102030405060708, false);
    EXPECT_EQ(debugRead("COUNT", false), 0x0102030405060708u);
}

TEST(RegisterBankCheckpoint, ValuesComeBackAndARefusedRestoreLeavesEveryValueAsItWas)
{
    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "block");
    Block saved;
    saved.bank.setValue(CTRL, 0x12);
    // Uses the top and the bottom bit of the 64, so a value cut to 32 bits or rounded on its way
    // through the file would show.
    saved.bank.setValue(COUNT, 0xFFFFFFFF00000001);
    saved.bank.setValue(ENTRY, 0x33, 3);
    halvane_test::TracedComponent component;
    RegisterBankCheckpoint checkpoint(&component, saved.bank);
    ASSERT_TRUE(checkpoint.saveState(&store));

    Block restored;
    RegisterBankCheckpoint restoring(&component, restored.bank);
    ASSERT_TRUE(restoring.restoreState(&store));
    EXPECT_EQ(restored.bank.value(CTRL), 0x12u);
    EXPECT_EQ(restored.bank.value(COUNT), 0xFFFFFFFF00000001u);
    EXPECT_EQ(restored.bank.value(ENTRY, 3), 0x33u);
    // An element that was never set is saved as well and comes back with its reset value.
    EXPECT_EQ(restored.bank.value(ENTRY, 0), 0x11u);

    const std::string file = directory.file("block-root");
    struct Edit
    {
        const char* from;
        const char* to;
        const char* message;
    };
    // The file holds decimal numbers: 18 is the saved 0x12, 127 is BYTE's 0x7F, and 17, 51 are the
    // last two elements of ENTRY, 0x11 and 0x33. The first two edits are one more than 32 and 8
    // bits can hold; the third adds a fifth element.
    const Edit edits[] = {
        {"\"CTRL\" : 18", "\"CTRL\" : 4294967296", "register CTRL: 0x100000000 is wider than 32 bits"},
        {"\"BYTE\" : 127", "\"BYTE\" : 256", "register BYTE: 0x100 is wider than 8 bits"},
        {"17, 51]", "17, 51, 0]", "register ENTRY: 5 elements, not 4"},
    };
    const std::string original = halvane_test::read_file(file);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.to);
        // Starts again from the intact file so that each pass has a single fault and the message
        // can be tied to it.
        halvane_test::write_file(file, original);
        ASSERT_TRUE(halvane_test::edit_file(file, edit.from, edit.to)) << original;
        Block target;
        // 0x7 is neither the reset value 0x5 nor the saved 0x12, so the check below notices both a
        // reset and a partial restore.
        target.bank.setValue(CTRL, 0x7);
        halvane_test::TracedComponent traced;
        RegisterBankCheckpoint refusing(&traced, target.bank);
        halvane_test::EventRecorder events;
        // Attached before the restore, because the reason for the refusal is given only as a trace
        // message; the return value just says that it failed.
        events.attach(traced.trace);
        EXPECT_FALSE(refusing.restoreState(&store));
        EXPECT_EQ(target.bank.value(CTRL), 0x7u);
        // COUNT still has its reset value and not the saved one, although its own entry in the
        // file was good. One bad register must stop the whole restore before a value is stored.
        EXPECT_EQ(target.bank.value(COUNT), 0x1122334455667788u);
        ASSERT_FALSE(events.messages.empty());
        EXPECT_NE(events.messages.back().find(edit.message), std::string::npos) << events.messages.back();
    }
}

TEST(RegisterBank, AMalformedTableIsRefusedWhenTheBankIsMade)
{
    // A takes bytes 0x0 to 0x7, so B at 0x4 falls into its upper half.
    static const RegisterRow overlapping[] = {readWrite(0x0, "A", 0).width(64), readWrite(0x4, "B", 0)};
    static const RegisterRow oddWidth[] = {readWrite(0x0, "A", 0).width(24)};
    static const RegisterRow unaligned[] = {readWrite(0x2, "A", 0)};
    // Even an 8-bit register must start on a word boundary; its width does not relax the rule.
    static const RegisterRow narrowUnaligned[] = {readWrite(0x1, "A", 0).width(8)};
    // The selector offset 0x8 has no row. In the next table the selector is the array itself,
    // which cannot select its own element.
    static const RegisterRow noSelector[] = {readWrite(0x0, "A", 0).array(4, 0x8, 0xF)};
    static const RegisterRow arraySelector[] = {readWrite(0x0, "A", 0).array(4, 0x0, 0xF)};
    const Table<RegisterRow> tables[] = {overlapping, oddWidth, unaligned, narrowUnaligned, noSelector, arraySelector};
    // The check belongs to the constructor, so a null owner is enough: no row has a hook, and no
    // access is made.
    for (const Table<RegisterRow>& rows : tables)
        EXPECT_THROW(RegisterBank(rows, nullptr, RegisterBank::widthsUpTo(8)), std::logic_error) << rows[0].name;
}

// A register object of the device's own, which the bank reaches as a cell.
struct Counter : RegisterCell
{
    // load and store pass the plain value. Masks and access rules are applied by the bank before
    // it calls store, so a cell does not repeat them.
    uint64_t load() const override { return value; }
    void store(uint64_t v) override { value = v; }
    // Differs from the 0x5 in CTRL's row, so the test can tell that a bank reset leaves the new
    // value to the cell.
    void reset() override { value = 0x99; }
    uint64_t value = 0x42;
};

TEST(RegisterBank, ACellHoldsItsRegistersValueForAccessesResetDebuggerAndCheckpoint)
{
    Block block;
    Counter cell;
    // The bank is given only a pointer; the cell stays a local of the test, which goes on reading
    // and changing it directly.
    block.bank.setCell(CTRL, &cell);
    EXPECT_EQ(block.read(CTRL), 0x42u);
    // CTRL's write mask cuts 0x1F0 to 0xF0 before the cell sees it.
    block.write(CTRL, 0x1F0);
    EXPECT_EQ(cell.value, 0xF0u) << "rules and masks apply before the store";
    // Changes the cell behind the bank's back; the bank must ask the cell each time and keep no
    // copy of its own.
    cell.value = 0x7;
    EXPECT_EQ(block.bank.value(CTRL), 0x7u);
    block.bank.reset();
    EXPECT_EQ(cell.value, 0x99u);

    pl::VESKInterface target{"block", nullptr};
    block.bank.declareDebugRegisters(target, "Registers");
    vadedi::VESKReg_t reg{};
    uint32_t done = 0;
    // Number 0 is CTRL, the first row of the table.
    reg.regNumber = 0;
    ASSERT_EQ(target.VESKRegRead(1, &reg, &done, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(reg.bytes[0], 0x99u);

    halvane_test::ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "block");
    halvane_test::TracedComponent component;
    RegisterBankCheckpoint checkpoint(&component, block.bank);
    ASSERT_TRUE(checkpoint.saveState(&store));
    // Clears the value after saving, so 0x99 can only come back through the restore.
    cell.value = 0;
    ASSERT_TRUE(checkpoint.restoreState(&store));
    EXPECT_EQ(cell.value, 0x99u);

    static const RegisterRow arrayRows[] = {readWrite(0x0, "SEL", 0), readWrite(0x4, "A", 0).array(2, 0x0, 1)};
    RegisterBank arrays(arrayRows, nullptr, RegisterBank::widthsUpTo(4));
    // Refused for an array, since one cell holds one value; the next line is refused because no
    // register starts at 0x8.
    EXPECT_THROW(arrays.setCell(0x4, &cell), std::logic_error);
    EXPECT_THROW(arrays.setCell(0x8, &cell), std::logic_error);
}

TEST(RegisterBank, HooksLearnWhichByteOfTheRegisterAnAccessStartsAt)
{
    Block block;
    block.read(STATUS + 3, 1);
    block.write(GUARD + 2, 0x1, 2);
    ASSERT_EQ(block.seen.size(), 2u);
    // lane is the byte within the register where the access starts: 3 for the byte at STATUS + 3,
    // 2 for the upper half of GUARD.
    EXPECT_EQ(block.seen[0].lane, 3u);
    EXPECT_EQ(block.seen[1].lane, 2u);
    block.read(0x101, 1);
    ASSERT_EQ(block.unmapped.size(), 1u);
    // An unmapped access is reported in two parts, and only offset and lane together give the full
    // address.
    EXPECT_EQ(block.unmapped[0].offset + block.unmapped[0].lane, 0x101u);
}

TEST_F(RegisterBankDebugView, HeldToTheRulesTheDebuggerNeitherReadsWriteOnlyNorWritesReadOnlyRegisters)
{
    pl::VESKInterface strict{"strict", nullptr};
    // Has the same table as the fixture's block, which does not follow the rules and so serves as
    // the comparison.
    Block held;
    // Set before the registers are declared, so that the listed attributes already follow the
    // rules.
    held.bank.setDebuggerFollowsRules(true);
    held.bank.declareDebugRegisters(strict, "Registers");
    uint32_t count = 0;
    std::vector<vadedi::VESKRegInfo_t> registers(32);
    ASSERT_EQ(strict.VESKRegGetMap(0, 0, 32, &count, registers.data()), vadedi::VESK_STATUS_OK);
    ASSERT_STREQ(registers[4].name, "KEY");
    EXPECT_EQ(registers[4].attribute, vadedi::VESK_REG_WRITE_ONLY);
    EXPECT_EQ(map()[4].attribute, vadedi::VESK_REG_READ_WRITE) << "not held: listed read-write";

    // Without side effects the debugger would normally reach the stored value directly, so the
    // rules must hold in that mode too.
    for (const bool sideEffects : {false, true}) {
        vadedi::VESKReg_t reg{};
        uint32_t done = 0;
        reg.regNumber = registers[4].regNumber;  // KEY
        EXPECT_NE(strict.VESKRegRead(1, &reg, &done, sideEffects), vadedi::VESK_STATUS_OK);
        reg.regNumber = registers[1].regNumber;  // STATUS
        reg.bytes[0] = 0x11;
        EXPECT_NE(strict.VESKRegWrite(1, &reg, &done, sideEffects), vadedi::VESK_STATUS_OK);
    }
    // Neither attempt to write 0x11 reached the stored value.
    EXPECT_EQ(held.bank.value(STATUS), 0xA5u);
    block.bank.setValue(KEY, 0x5);
    EXPECT_EQ(debugRead("KEY", false), 0x5u) << "not held: the stored value";
}

}  // namespace
