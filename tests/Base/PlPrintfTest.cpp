#include "Framework/Base/Text/PlHexOutput.h"
#include "Framework/Base/Text/PlPrintfHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A wide character that the "C" locale cannot convert makes the formatting fail.
const wchar_t* const Unconvertible = L"\x100";

TEST(PlPrintfHelper, GrowsByFourTimesWhatTheTextNeedsAndKeepsTheBufferAfterClear)
{
    pl::PlPrintfHelper helper;
    const std::string text(300, 'x');
    EXPECT_EQ(helper.printf("%s", text.c_str()), text);
    EXPECT_EQ(helper.capacity(), 256u + 4 * 300);
    helper.clear();
    EXPECT_STREQ(helper.c_str(), "");
    EXPECT_EQ(helper.printf("%s", text.c_str()), text);
    EXPECT_EQ(helper.capacity(), 256u + 4 * 300);
}

TEST(PlPrintfHelper, TextThatFillsTheBufferUpToItsNulCountsAsNotFitting)
{
    const struct
    {
        size_t length;
        size_t capacity;
    } cases[] = {
        {254, 256},
        {255, 256 + 4 * 255},
        {256, 256 + 4 * 256},
    };
    for (const auto& c : cases) {
        pl::PlPrintfHelper helper;
        const std::string text(c.length, 'y');
        EXPECT_EQ(helper.printf("%s", text.c_str()), text) << c.length;
        EXPECT_EQ(helper.capacity(), c.capacity) << c.length;
    }
}

TEST(PlPrintfHelper, AppendsUntilCleared)
{
    pl::PlPrintfHelper helper;
    helper.printf("a=%d", 1);
    EXPECT_STREQ(helper.printf(", b=%s", "two"), "a=1, b=two");
    const std::string long_part(400, 'z');
    EXPECT_EQ(std::string(helper.printf("%s", long_part.c_str())), "a=1, b=two" + long_part);
    helper.clear();
    EXPECT_STREQ(helper.printf("%u", 7u), "7");
}

TEST(PlPrintfHelper, ResetStartsAgainWithATinyBuffer)
{
    pl::PlPrintfHelper helper;
    helper.printf("%s", std::string(1000, 'q').c_str());
    helper.reset();
    EXPECT_EQ(helper.capacity(), 2u);
    EXPECT_STREQ(helper.c_str(), "");
    EXPECT_STREQ(helper.printf("a"), "a");
    EXPECT_EQ(helper.capacity(), 2u + 4);
    EXPECT_STREQ(helper.printf("bcdefgh"), "abcdefgh");
}

TEST(PlPrintfHelper, AllocEnoughGrowsByTwiceTheRequestOnlyWhenRoomIsShort)
{
    pl::PlPrintfHelper helper;
    EXPECT_EQ(helper.alloc_enough(100), 256u);
    EXPECT_EQ(helper.alloc_enough(255), 256u);
    helper.printf("%s", "keep");
    EXPECT_EQ(helper.alloc_enough(256), 256u + 2 * 256 - 4);
    EXPECT_EQ(helper.capacity(), 256u + 2 * 256);
    EXPECT_STREQ(helper.c_str(), "keep");
}

TEST(PlPrintfHelper, DeliversAMessageOfSeveralMegabytesWhole)
{
    pl::PlPrintfHelper helper;
    helper.printf("head:");
    const int width = 5 * 1024 * 1024;
    const char* text = helper.printf("%*d|", width, 42);
    const size_t length = std::strlen(text);
    ASSERT_EQ(length, 5u + width + 1);
    EXPECT_EQ(std::string(text, 5), "head:");
    EXPECT_EQ(std::string(text + length - 3), "42|");
    // Past the generous range the buffer holds just what the text needs.
    EXPECT_LT(helper.capacity(), length + 16);
}

TEST(PlPrintfHelper, FormattingErrorAppendsNothingAndKeepsEarlierText)
{
    pl::PlPrintfHelper helper;
    helper.printf("before");
    EXPECT_STREQ(helper.printf("x%lsy", Unconvertible), "before");
    EXPECT_EQ(helper.capacity(), 256u);
    EXPECT_STREQ(helper.printf("+after"), "before+after");
}

TEST(PlFormat, FmtReturnsTextsOfAnyLength)
{
    EXPECT_EQ(pl::fmt("%s-%04x", "id", 0xbeefu), "id-beef");
    EXPECT_EQ(pl::fmt("%s", std::string(5000, 'k').c_str()), std::string(5000, 'k'));
    EXPECT_EQ(pl::fmt("%ls", Unconvertible), "");
}

TEST(PlFormat, PfKeepsShortTextsInlineAndCopiesLongerOnes)
{
    const struct
    {
        size_t length;
        bool inline_text;
    } cases[] = {{0, true}, {253, true}, {254, false}, {255, false}, {1000, false}};
    for (const auto& c : cases) {
        const std::string text(c.length, 'p');
        const pl::Pf formatted("%s", text.c_str());
        EXPECT_EQ(formatted.c_str(), text) << c.length;
        const auto* object = reinterpret_cast<const char*>(&formatted);
        const bool inside = formatted.c_str() >= object && formatted.c_str() < object + sizeof formatted;
        EXPECT_EQ(inside, c.inline_text) << c.length;
    }
}

TEST(PlFormat, PfOfAFormattingErrorIsEmpty)
{
    const pl::Pf formatted("%ls", Unconvertible);
    EXPECT_STREQ(formatted, "");
}

std::string dump(const std::vector<uint8_t>& bytes, bool reverse, bool newline_at_end)
{
    std::ostringstream os;
    pl::displayMemory(os, bytes.data(), bytes.size(), "> ", reverse, newline_at_end);
    return os.str();
}

std::vector<uint8_t> counting_bytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST(PlDisplayMemory, WritesSixteenBytesALineWithThePrefixBetweenLines)
{
    const std::string sixteen = " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f";
    const struct
    {
        std::vector<uint8_t> bytes;
        bool reverse;
        bool newline_at_end;
        std::string expected;
    } cases[] = {
        {{}, false, false, ""},
        {{}, false, true, "\n"},
        {{0x01, 0xAB, 0xFF}, false, false, " 01 ab ff"},
        {{0x01, 0xAB, 0xFF}, true, true, " ff ab 01\n"},
        {counting_bytes(16), false, false, sixteen},
        {counting_bytes(17), false, false, sixteen + "\n>  10"},
        {counting_bytes(32), false, true, sixteen + "\n>  10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\n"},
        {counting_bytes(17), true, false, " 10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01\n>  00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(c.bytes, c.reverse, c.newline_at_end), c.expected) << c.expected;
}

TEST(PlDisplayMemory, IgnoresAndRestoresTheStreamsFormat)
{
    std::ostringstream os;
    os << std::uppercase << std::left << std::setfill('*');
    os.width(6);
    const uint8_t bytes[] = {0x0A, 0xBC};
    pl::displayMemory(os, bytes, sizeof bytes, "", false, false);
    os << 255;
    EXPECT_EQ(os.str(), " 0a bc255***");
}

template <typename T, bool Prefix>
std::string hex_of(T value, bool uppercase = false)
{
    std::ostringstream os;
    if (uppercase)
        os << std::uppercase;
    os << pl::details::Ox_t<T, Prefix>(value);
    return os.str();
}

TEST(PlHexOutput, WritesEveryDigitAndRestoresTheStream)
{
    const struct
    {
        std::string actual;
        std::string expected;
    } cases[] = {
        {hex_of<unsigned long, true>(0x1F), "0x000000000000001f"},
        {hex_of<unsigned long, false>(0xFFFFFFFFFFFFFFFFul), "ffffffffffffffff"},
        {hex_of<unsigned long, true>(0xABCDEF, true), "0x0000000000ABCDEF"},
        {hex_of<uint8_t, true>(7), "0x07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);

    std::ostringstream os;
    os << std::setfill('.') << std::left << std::showbase;
    os.width(5);
    os << pl::details::Ox_t<unsigned long, true>(1) << 12;
    EXPECT_EQ(os.str(), "0x000000000000000112...");
}

}  // namespace
