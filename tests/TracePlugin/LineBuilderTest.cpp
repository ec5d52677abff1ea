// The text appends of the line builder and the record prefix.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Plugins/PatternBuffer.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/KorrinPart.h"
#include "TracePlugin/Records/RecordFields.h"
#include "TracePlugin/Records/StampText.h"

namespace {

std::string textOf(const std::function<void(FormattedBuffer&)>& append)
{
    FormattedBuffer buffer(4);
    append(buffer);
    return std::string(buffer.data, buffer.length);
}

TEST(KorrinLineBuilder, AppendsNumbersInTheirFixedForms)
{
    struct Case
    {
        std::function<void(FormattedBuffer&)> append;
        const char* text;
    };
    const Case cases[] = {
        {[](FormattedBuffer& b) { b.appendDec64(0); }, "0"},
        {[](FormattedBuffer& b) { b.appendDec64(UINT64_MAX); }, "18446744073709551615"},
        {[](FormattedBuffer& b) { b.appendDec8(255); }, "255"},
        {[](FormattedBuffer& b) { b.appendDec32(UINT32_MAX); }, "4294967295"},
        {[](FormattedBuffer& b) { b.appendHex32(0xab); }, "000000ab"},
        {[](FormattedBuffer& b) { b.appendHex64(0x1f); }, "000000000000001f"},
        {[](FormattedBuffer& b) { b.appendHexAddress(0xffffffffffffULL); }, "ffffffffffff"},
        {[](FormattedBuffer& b) { b.appendHexAddress(0x1000000000000ULL); }, "0001000000000000"},
        {[](FormattedBuffer& b) { b.appendHex8Prefixed(0xa); }, "0x0a"},
        {[](FormattedBuffer& b) { b.appendHex32Prefixed(0xdeadbeef); }, "0xdeadbeef"},
        {[](FormattedBuffer& b) { b.appendHex64Prefixed(1); }, "0x0000000000000001"},
        {[](FormattedBuffer& b) { b.appendBit(7); b.appendBit(0); }, "10"},
        {[](FormattedBuffer& b) { b.appendFieldLabel("EL"); b.appendSpace(); b.appendText("x"); }, " EL: x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.append), c.text);
}

TEST(KorrinLineBuilder, AppendsDecimalsOfEveryLengthAtTheirBoundaries)
{
    // Each power of ten from 1 to 10^19, and its neighbours.
    uint64_t power = 1;
    for (unsigned digits = 1; digits <= 20; ++digits) {
        for (uint64_t value : {power - 1, power, power + 1})
            EXPECT_EQ(textOf([value](FormattedBuffer& b) { b.appendDec64(value); }), std::to_string(value));
        if (digits < 20)
            power *= 10;
    }
    // Every digit in every place, and zeros inside and at the ends of eight-digit groups.
    for (uint64_t value : {1234567890123456789ull, 9876543210987654321ull, 100000007ull, 9080706050403020ull, 4200000000ull})
        EXPECT_EQ(textOf([value](FormattedBuffer& b) { b.appendDec64(value); }), std::to_string(value));
}

// The digits of every nibble repeated over the word and of values at the borders of
// digits and letters, in every width.
TEST(KorrinLineBuilder, WritesHexadecimalDigitsOfEveryWidth)
{
    std::vector<uint64_t> values = {0x9999999a, 0xa0a0a0a0, 0x0123456789abcdefu, 0xfedcba9876543210u, UINT64_MAX};
    for (uint64_t nibble = 0; nibble < 16; ++nibble)
        values.push_back(nibble * 0x1111111111111111u);
    for (uint64_t value : values)
        for (unsigned digits = 1; digits <= 16; ++digits) {
            const uint64_t low = digits < 16 ? value & ((uint64_t(1) << (4 * digits)) - 1) : value;
            char expected[17], text[16];
            std::snprintf(expected, sizeof expected, "%0*llx", int(digits), static_cast<unsigned long long>(low));
            EXPECT_EQ(std::string(text, korrin::hexDigits(value, digits, text)), expected) << digits;
        }
}

TEST(KorrinLineBuilder, GrowsByDoublingOnceAnAppendReachesTheCapacity)
{
    FormattedBuffer buffer(8);
    buffer.appendText("1234567");
    EXPECT_EQ(buffer.capacity, 8u);
    buffer.appendChar('8');
    EXPECT_EQ(buffer.capacity, 8u);
    buffer.appendChar('9');
    EXPECT_EQ(buffer.capacity, 16u);
    EXPECT_EQ(std::string(buffer.data, buffer.length), "123456789");
}

class Part : public korrin::KorrinPart
{
public:
    Part(korrin::KorrinTrace* trace, const std::string& label) : KorrinPart(trace, nullptr, label) {}
    void printPending(FormattedBuffer& buffer, uint64_t stamp, const std::string& unit) override
    {
        lines.printLines(*this, buffer, stamp, unit);
    }
    void clearPending() override { lines.clear(); }

    korrin::FormattedBufferList lines;
};

TEST(KorrinRecordPrefix, OpensEveryLineWithTimeUnitAndLabel)
{
    // The instance keeps the time stamp's text, which every part's lines share.
    korrin::KorrinTrace trace("prefix", 0, nullptr);
    for (const std::string& label : {std::string(), std::string("cpu0")}) {
        Part part(&trace, label);
        FormattedBuffer buffer(16);
        part.printPending(buffer, 7, "clk");
        EXPECT_EQ(buffer.length, 0u);
        for (int i = 0; i < 11; ++i) {
            part.lines.text.appendText(i % 2 ? "B\n" : "A\n");
            ASSERT_TRUE(part.lines.endLine());
        }
        part.printPending(buffer, 7, "clk");
        const std::string prefix = label.empty() ? "7 clk " : "7 clk cpu0 ";
        std::string expected;
        for (int i = 0; i < 11; ++i)
            expected += prefix + (i % 2 ? "B\n" : "A\n");
        EXPECT_EQ(std::string(buffer.data, buffer.length), expected);
        part.clearPending();
        buffer.length = 0;
        part.printPending(buffer, 8, "ps");
        EXPECT_EQ(buffer.length, 0u);
        part.lines.text.appendText("C\n");
        ASSERT_TRUE(part.lines.endLine());
        part.printPending(buffer, 123456789012, "ps");
        EXPECT_EQ(std::string(buffer.data, buffer.length),
                  label.empty() ? "123456789012 ps C\n" : "123456789012 ps cpu0 C\n");
    }
}

// The stamp's text follows every stamp shown, however far and in whichever direction it
// moved: steps of one digit and of several, carries into a digit more, steps that change,
// stamps that repeat or go back, and stamps at the top of the range.
TEST(KorrinStampText, IsTheDecimalTextOfEveryStampShown)
{
    const struct
    {
        uint64_t first, step;
        unsigned count;
    } runs[] = {
        {0, 1, 1200},
        {0, 2, 600},
        {1, 20000, 120},
        {979999, 1, 30},
        {5, 333, 400},
        {999999999999, 999999, 50},
        {7, 0, 3},
        {123456789, 1000000000000, 30},
        {UINT64_MAX - 40, 3, 14},
        {UINT64_MAX - 100, 99, 2},
    };
    korrin::StampText stamp;
    for (const auto& run : runs)
        for (unsigned i = 0; i < run.count; ++i) {
            const uint64_t value = run.first + i * run.step;
            stamp.show(value);
            ASSERT_EQ(std::string(stamp.text, stamp.length), std::to_string(value))
                << run.first << " + " << i << " * " << run.step;
        }
    // Back and forth, and after a jump the old step again.
    for (uint64_t value : {500u, 400u, 420u, 440u, 100440u, 100460u, 100480u, 9u, 0u, 20u}) {
        stamp.show(value);
        EXPECT_EQ(std::string(stamp.text, stamp.length), std::to_string(value));
    }
}

}  // namespace
