// Output patterns over event records laid out as the trace sources write them, with the
// trace sources' own field types.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/Components/Trace/FABEventSource.h"
#include "Plugins/PatternBuffer.h"

namespace {

using Type = ZIVO::v1::EventFieldType::Type;

// A record holding one value at offset 2, its 16-bit length in front of it.
std::vector<uint8_t> recordOf(const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> record(2 + value.size());
    // Low byte first, then the high byte: a 16-byte value is preceded by 0x10, 0x00. A field of
    // size 0 has no fixed length and depends on this prefix.
    record[0] = static_cast<uint8_t>(value.size());
    record[1] = static_cast<uint8_t>(value.size() >> 8);
    std::copy(value.begin(), value.end(), record.begin() + 2);
    return record;
}

const ZIVO::v1::EventRecord* asRecord(const std::vector<uint8_t>& bytes)
{
    // A view of the bytes, not a copy, so the vector must outlive the pointer. An empty vector may
    // yield null, which only the pattern without fields is given.
    return reinterpret_cast<const ZIVO::v1::EventRecord*>(bytes.data());
}

std::string substituted(const PatternBuffer& pattern, const std::vector<uint8_t>& record)
{
    // Eight bytes is less than many of the expected texts, so these substitutions also exercise
    // the buffer's growth.
    FormattedBuffer out(8);
    pattern.substitute(out, asRecord(record));
    // Built from pointer and length, so the test does not rely on a terminating zero in the
    // buffer.
    return std::string(out.data, out.length);
}

TEST(PatternBuffer, FieldsRenderByTypeAndSize)
{
    struct Case
    {
        Type type;
        uint16_t size;
        std::vector<uint8_t> value;
        bool decimal, asNumber;
        const char* text;
    };
    // Values are little-endian, and hexadecimal is padded to two digits a byte: {5, 0, 0, 0} gives
    // 0x00000005. Sizes 0, 3 and 16 print as hexadecimal with the byte count after a colon, even
    // when decimal is asked for. FT_INT is not sign-extended, so 0xff in decimal is 255. A bool or
    // enum value without a name prints as ? and its number.
    const Case cases[] = {
        {Type::FT_UINT, 1, {90}, false, false, "0x5a"},
        {Type::FT_UINT, 1, {90}, true, false, "90"},
        {Type::FT_INT, 1, {0xff}, false, false, "0xff"},
        {Type::FT_INT, 1, {0xff}, true, false, "255"},
        {Type::FT_UINT, 4, {5, 0, 0, 0}, false, false, "0x00000005"},
        {Type::FT_UINT, 8, {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}, false, false, "0x0123456789abcdef"},
        {Type::FT_UINT, 8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, true, false, "18446744073709551615"},
        {Type::FT_UINT, 0, {1, 2}, false, false, "0x0201:2"},
        {Type::FT_UINT, 0, {}, false, false, "0x:0"},
        {Type::FT_UINT, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false, false,
         "0x0f0e0d0c0b0a09080706050403020100:16"},
        {Type::FT_UINT, 3, {1, 2, 3}, true, false, "0x030201:3"},
        {Type::FT_BOOL, 1, {1}, false, false, "Y"},
        {Type::FT_BOOL, 1, {0}, false, false, "N"},
        {Type::FT_BOOL, 1, {2}, false, false, "?2"},
        {Type::FT_ENUM, 4, {1, 0, 0, 0}, false, false, "ONE"},
        {Type::FT_ENUM, 4, {7, 0, 0, 0}, false, false, "?7"},
        {Type::FT_ENUM, 1, {1}, false, false, "ONE"},
        {Type::FT_ENUM, 4, {7, 0, 0, 0}, false, true, "0x00000007"},
        {Type::FT_STRING, 0, {'a', 'b', 'c', 0}, false, false, "\"abc\""},
        {Type::FT_STRING, 2, {'h', 'i'}, false, false, "\"hi\""},
        {Type::FT_FLOAT, 8, {0, 0, 0, 0, 0, 0, 0, 0}, false, false, "Yet unsupported type."},
    };
    for (const Case& c : cases) {
        // The last argument is the maximum size: the field's own size, or 64 where the length
        // varies.
        fab::FABEventFieldType field("F", "", c.type, c.size, c.size ? c.size : 64);
        field.AddEnumConstant(1, "ONE");
        field.AddEnumConstant(2, "TWO");
        PatternBuffer pattern;
        // Set before addField, because a field takes the setting in force when it is added.
        pattern.decimal = c.decimal;
        // The brackets expose stray or lost characters at either end of the rendered field.
        pattern.append("<");
        pattern.addField(2, field, c.asNumber);
        pattern.append(">");
        EXPECT_EQ(substituted(pattern, recordOf(c.value)), std::string("<") + c.text + ">")
            << "type " << c.type << " size " << c.size;
    }
}

TEST(PatternBuffer, BitFieldsPickARepresentationOrPrintTheirIndex)
{
    const char* texts = "AB";
    PatternBuffer::bitfieldHelper plain, named, lastEmpty, selected;
    // Each representation is a pointer and a length into the shared "AB", so `texts + 1` with
    // length 1 is just "B".
    named.representations = {{texts, 1}, {texts + 1, 1}};
    lastEmpty.representations = {{texts, 1}, {texts, 0}};
    // Bits 3:2 as the high bits of the index, bit 0 as its low bit.
    selected.representations = named.representations;
    // Each pair is a right shift and a mask, and the results are combined into the index. For 0xc,
    // (0xc >> 1) & 0x6 is 6 and 0xc & 0x1 is 0, so the index is 6, past both representations, and
    // "06" is printed. For 0x1 the index is 1, giving "B".
    selected.selections = {{1, 0x6}, {0, 0x1}};
    struct Case
    {
        const PatternBuffer::bitfieldHelper* helper;
        uint8_t value;
        const char* text;
    };
    // An empty last representation also covers every index beyond it: 5 prints nothing with
    // `lastEmpty`, whereas 2 prints "02" with `named`.
    const Case cases[] = {{&plain, 0x2c, "2c"},     {&named, 0, "A"},         {&named, 1, "B"}, {&named, 2, "02"},
                          {&lastEmpty, 5, ""},      {&lastEmpty, 0, "A"},     {&selected, 0xc, "06"},
                          {&selected, 0x1, "B"}};
    for (const Case& c : cases) {
        PatternBuffer pattern;
        // The resolver's type matches the one-byte value, and the helper goes in by address, so it
        // has to stay alive as long as the pattern is used.
        pattern.addPlaceholder(PatternBuffer::Placeholder::TEXT, PatternBuffer::bitfieldResolver<uint8_t>, 2,
                               c.helper);
        EXPECT_EQ(substituted(pattern, recordOf({c.value})), c.text) << int(c.value);
    }
}

TEST(PatternBuffer, FragmentsAndPlaceholdersKeepTheirOrderAcrossSubstitutions)
{
    fab::FABEventFieldType word("W", "", Type::FT_UINT, 4, 4), flag("B", "", Type::FT_BOOL, 1, 1);
    PatternBuffer pattern;
    pattern.append("w=");
    pattern.addField(0, word, false);
    pattern.append(" b=");
    pattern.addField(4, flag, false);
    pattern.append(" n=");
    // Changed midway on purpose: the first use of `word` stays hexadecimal and only the second
    // turns decimal, 0x12345678 being 305419896.
    pattern.decimal = true;
    pattern.addField(0, word, false);
    // One buffer serves both records, and substitute() appends, so the second text follows
    // directly on the first.
    FormattedBuffer out(4);
    for (const std::vector<uint8_t>& record :
         {std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 1}, std::vector<uint8_t>{10, 0, 0, 0, 0}})
        pattern.substitute(out, asRecord(record));
    EXPECT_EQ(std::string(out.data, out.length), "w=0x12345678 b=Y n=305419896w=0x0000000a b=N n=10");

    PatternBuffer literal;
    literal.append("no fields\n");
    EXPECT_EQ(substituted(literal, {}), "no fields\n");
    // Repeated to show that substituting leaves the pattern's text in place.
    EXPECT_EQ(substituted(literal, {}), "no fields\n");
}

TEST(FormattedBuffer, GrowsByDoublingAndFromNothing)
{
    // Starts without any capacity, where doubling alone would stay at zero.
    FormattedBuffer empty;
    empty.append("abc", 3);
    ASSERT_EQ(empty.length, 3u);
    EXPECT_EQ(std::string(empty.data, empty.length), "abc");
    FormattedBuffer doubling(4);
    doubling.append("12345", 5);
    // Five characters do not fit in 4, so capacity becomes 8 rather than the 5 strictly needed.
    EXPECT_EQ(doubling.capacity, 8u);
    EXPECT_EQ(std::string(doubling.data, doubling.length), "12345");
}

}  // namespace
