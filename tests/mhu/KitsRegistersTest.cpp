// The register objects shared by the message handling and power policy units: masked
// words, typed registers and their definitions, callbacks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Components/mhu/KitsRegisters.h"

namespace {

using namespace KitsNS;

// An entry gives a name, then the highest and lowest bit: {"B", 2, 1} covers bits 1 and 2, which
// with bit 0 of "A" makes the mask 0x7.
struct LowThree
{
    static constexpr Field fields[] = {{"A", 0, 0}, {"B", 2, 1}};
};
struct BitTwo
{
    static constexpr Field fields[] = {{"C", 2, 2}};
};
struct NoFields
{
    static constexpr uint32_t mask = 0;  // from a layout that implements none of it
};
using LowThreeDef = Definition<LowThree>;
using BitTwoDef = Definition<BitTwo>;
using NoFieldsDef = Definition<NoFields>;

static_assert(LowThreeDef::mask == 0x7 && BitTwoDef::mask == 0x4 && NoFieldsDef::mask == 0, "masks");
static_assert(RO == READ_ONLY && RO == 0 && WO == WRITE_ONLY && WO == 1 && RW == READ_WRITE && RW == 2,
              "both spellings, one value each");

TEST(KitsRegisters, WritesAndResetsKeepTheBitsTheirClassAllows)
{
    struct Case
    {
        const char* title;
        // A maker rather than a register, so that rows can use different register classes and the
        // loop builds a fresh object for its row.
        std::function<std::unique_ptr<RegisterBase>()> make;
        std::vector<uint32_t> writes;  // in turn
        uint32_t reads;
        uint32_t afterReset;
    };
    // In the first row 0xAA supplies the low four bits and 0x55 keeps its high four, giving 0x5A.
    // The RO rows still change through writeValue, so the semantic does not block a write at this
    // level. The field row with two writes ends at 0 because 0x8 lies outside 0x7 and the earlier
    // 0x7 is replaced, not merged.
    const Case cases[] = {
        {"masked merges", [] { return std::make_unique<RegisterMasked>(0x55, 0x0F, RW, "m", ""); }, {0xAA}, 0x5A, 0x55},
        {"masked reset outside mask", [] { return std::make_unique<RegisterMasked>(0xF1, 0x0F, RO, "m", ""); },
         {0x00}, 0xF0, 0xF1},
        {"masked mask 0 is constant", [] { return std::make_unique<RegisterMasked>(0x12, 0, RO, "m", ""); },
         {0xFFFFFFFF}, 0x12, 0x12},
        {"field keeps M", [] { return std::make_unique<RegisterField<LowThreeDef>>(0, RW, "f", ""); }, {0xFFFFFFFF},
         0x7, 0},
        {"field does not merge", [] { return std::make_unique<RegisterField<LowThreeDef>>(0, RW, "f", ""); },
         {0xFFFFFFFF, 0x8}, 0, 0},
        {"field reset value masked", [] { return std::make_unique<RegisterField<BitTwoDef>>(0xFF, RW, "f", ""); },
         {0x0}, 0, 0x4},
        {"no fields", [] { return std::make_unique<RegisterField<NoFieldsDef>>(0xFF, RW, "f", ""); },
         {0xFFFFFFFF}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<RegisterBase> reg = c.make();
        for (const uint32_t value : c.writes)
            reg->writeValue(value);
        EXPECT_EQ(reg->getValue(), c.reads);
        EXPECT_EQ(reg->getValue(), c.reads) << "a read changes nothing";
        reg->reset();
        EXPECT_EQ(reg->getValue(), c.afterReset);
    }
    RegisterField<BitTwoDef> fresh(0xFF, RO, "INT_EN", "enable");
    EXPECT_EQ(fresh.getValue(), 0x4u) << "made holding its reset value AND M";
    EXPECT_EQ(fresh.getResetValue(), 0xFFu) << "the stored reset value keeps its bits";
    EXPECT_EQ(fresh.getName(), "INT_EN");
    EXPECT_EQ(fresh.getDescription(), "enable");
    EXPECT_EQ(fresh.getSemantic(), READ_ONLY);
}

TEST(KitsRegisters, FieldsAreReadAndChangedInPlaceWithinTheirBits)
{
    RegisterField<LowThreeDef> reg(0, RW, "f", "");
    // The template argument is the index into the fields array. Index 1 is "B", whose low bit is
    // 1, so 0x3 is stored as 0x6.
    reg.set<1>(0x3);
    EXPECT_EQ(reg.getValue(), 0x6u);
    EXPECT_EQ(reg.get<1>(), 0x3u);
    // Only bit 0 of 0xFF fits "A"; the 0x6 already in "B" must survive, which makes 0x7.
    reg.set<0>(0xFF);
    EXPECT_EQ(reg.getValue(), 0x7u) << "a number wider than its field is cut to it";
    EXPECT_EQ(reg.get<0>(), 1u);
}

struct Device
{
    int writes = 0;
    uint32_t last = 0;
};

class CountingReg : public RegisterFieldWithCallback<Device, LowThreeDef>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    // The base stores first, so getValue() already returns the masked result when the parent is
    // updated: 0xFE arrives as 0x6. The parent pointer is used unconditionally, so registerParent
    // has to precede the first write.
    void writeValue(uint32_t value) override
    {
        RegisterFieldWithCallback::writeValue(value);
        ++parent->writes;
        parent->last = getValue();
    }
};

TEST(KitsRegisters, ACallbackRegisterStoresFirstThenActsOnItsLastBoundParent)
{
    Device first;
    Device second;
    CountingReg reg(0x5, RW, "r", "");
    EXPECT_EQ(reg.getValue(), 0x5u);
    reg.registerParent(&first);
    // Binding again replaces the earlier parent, so the write below is counted by the second
    // device alone.
    reg.registerParent(&second);
    reg.writeValue(0xFE);
    EXPECT_EQ(first.writes, 0);
    EXPECT_EQ(second.writes, 1);
    EXPECT_EQ(second.last, 0x6u);
    reg.getValue();
    // Reset restores 0x5 without passing through the writeValue override, which is why the count
    // stays at 1.
    reg.reset();
    EXPECT_EQ(second.writes, 1) << "reads and resets call nobody";
    EXPECT_EQ(reg.getValue(), 0x5u);
}

}  // namespace
