// The power policy unit's register table and the definitions that take their masks from
// its layout columns.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Components/PPU/PPURegisterTable.h"
#include "Framework/Components/Core/FABParams.h"

namespace {

using namespace PPUv1NS;

// Checks the register table as plain data, then the masks and reset values derived from it; no
// unit is built. The row walk fixes order, uniqueness and what a Fixed row may hold, the second
// test puts layout definitions into register fields, and the third resolves reset values against
// parameter sets. The tests share no state, so each can run alone.
TEST(PPURegisterTable, ThirtyEightRegistersInAscendingOffsetInTheFirstFourKilobytes)
{
    std::set<std::string> names;
    for (unsigned index = 0; index < RegisterCount; ++index) {
        const PPURegisterRow& row = PPURegisters[index];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.offset % 4, 0u);
        EXPECT_LT(row.offset, 0x1000u);
        if (index > 0) {
            // Strictly greater, so two rows cannot share an offset either.
            EXPECT_GT(row.offset, PPURegisters[index - 1].offset);
        }
        EXPECT_EQ(std::string(row.name).rfind("PPU_", 0), 0u);
        EXPECT_TRUE(names.insert(row.name).second);
        if (row.kind == RegisterKind::Fixed) {
            EXPECT_EQ(row.semantic, KitsNS::READ_ONLY);
            EXPECT_EQ(row.resetKey, nullptr);
            EXPECT_LE(row.resetValue, 0xFFu) << "one byte per word";
        }
    }
    EXPECT_EQ(unsigned(RegisterCount), 38u);
    EXPECT_EQ(PPURegisters[PWPR].offset, 0x000u);
    EXPECT_EQ(PPURegisters[CIDR_3].offset, 0xFFCu);
}

TEST(PPURegisterTable, EachLayoutsDefinitionsKeepOnlyTheirImplementedBits)
{
    // Checked while compiling, so a changed layout column stops the build instead of failing a
    // test at run time.
    static_assert(DefinitionOf<PWPR, BaseLayout>::mask == 0x010F110F, "base policy");
    static_assert(DefinitionOf<PWPR, LuskorCoreLayout>::mask == 0x0000110F, "core policy");
    static_assert(DefinitionOf<AIMR, PirrelCoreLayout>::mask == 0x7, "Pirrel core masks");
    static_assert(DefinitionOf<ISR, PirrelClusterLayout>::mask == 0x07078EBF, "Pirrel cluster status");

    // A definition without bits always holds 0.
    KitsNS::RegisterField<DefinitionOf<FUNRR, LuskorCoreLayout>> none(0xFF, KitsNS::READ_WRITE, "PPU_FUNRR", "");
    EXPECT_EQ(none.getValue(), 0u);
    none.writeValue(0xFFFFFFFF);
    EXPECT_EQ(none.getValue(), 0u);
    none.reset();
    EXPECT_EQ(none.getValue(), 0u);

    // A reset value with bits outside M reads back without them; the stored one keeps them.
    KitsNS::RegisterField<DefinitionOf<PWCR, LuskorCoreLayout>> pwcr(0xFFFFFFFF, KitsNS::READ_WRITE, "PPU_PWCR", "");
    // Every bit was offered, so what reads back is exactly this definition's mask.
    EXPECT_EQ(pwcr.getValue(), 0x0007FE01u);
    EXPECT_EQ(pwcr.getResetValue(), 0xFFFFFFFFu);

    // Named fields read and change their own bits only, within M.
    KitsNS::RegisterField<DefinitionOf<PWSR, LuskorCoreLayout>> pwsr(0, KitsNS::READ_ONLY, "PPU_PWSR", "");
    // 0x1F is one bit wider than the field and is cut to 0xF; LOCK_EN adds 0x1000, and OP_POLICY
    // adds nothing because the mask leaves its bits out, which gives 0x100F.
    pwsr.set<PWR_POLICY>(0x1F);
    pwsr.set<OP_POLICY>(0x3);
    pwsr.set<LOCK_EN>(1);
    EXPECT_EQ(pwsr.getValue(), 0x0000100Fu) << "no operating mode in this layout";
    EXPECT_EQ(pwsr.get<PWR_POLICY>(), 0xFu);
}

TEST(PPURegisterTable, AResetKeyOverridesTheTablesResetValue)
{
    const fab::Params params = [] {
        fab::Params set;
        // Values are given as text, and both hexadecimal and decimal forms must parse.
        set.set("ppu_aidr_reset_value", "0x22");
        set.set("ppu_pwcr_reset_value", "7");
        return set;
    }();
    EXPECT_EQ(resetValueOf(PPURegisters[AIDR], params), 0x22u);
    EXPECT_EQ(resetValueOf(PPURegisters[AIDR], fab::Params{}), 0x11u);
    EXPECT_EQ(resetValueOf(PPURegisters[PWCR], params), 7u);
    EXPECT_EQ(resetValueOf(PPURegisters[IIDR], fab::Params{}), ImplementerCode);
    EXPECT_EQ(resetValueOf(PPURegisters[PMER], params), 0u) << "no key";
}

}  // namespace
