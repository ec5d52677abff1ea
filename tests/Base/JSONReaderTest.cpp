#include "Framework/Base/Json/JSONReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "Framework/Base/Json/JSONWriter.h"

using fab::JSONReader;
using fab::JSONStreamReader;
using fab::JSONValue;

namespace {

// Compact text that tells every value apart: floating numbers always carry a point or
// an exponent, integers never.
std::string text_of(const JSONValue& value)
{
    std::ostringstream out;
    fab::JSONCheckpointWriter(false, false).write(out, value);
    return out.str();
}

struct ReadResult
{
    bool ok;
    JSONValue value;
    std::string log;
};

ReadResult read_text(const std::string& text, bool stop_after_value = false)
{
    std::istringstream in(text);
    JSONStreamReader reader(in);
    ReadResult result{false, JSONValue(true), ""};
    result.ok = reader.read(result.value, stop_after_value);
    result.log = reader.error_text();
    return result;
}

std::string nested(const char* open, const char* close, unsigned depth)
{
    std::string text;
    for (unsigned i = 0; i < depth; ++i)
        text += open;
    text += "0";
    for (unsigned i = 0; i < depth; ++i)
        text += close;
    return text;
}

struct ReadCase
{
    std::string input;
    bool ok;
    std::string value;   // text_of the value read; "null" on failure
    std::string report;  // the one report the log holds, without its position; empty for none
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << '"' << c.input.substr(0, 40) << (c.input.size() > 40 ? "...\"" : "\"");
}

class JSONReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(JSONReadTest, ReadsValueAndReports)
{
    const ReadCase& c = GetParam();
    const ReadResult result = read_text(c.input);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(text_of(result.value), c.value);
    if (c.report.empty()) {
        EXPECT_EQ(result.log, "");
    } else {
        EXPECT_EQ(result.log.rfind("Error: " + c.report + " at line ", 0), 0u) << result.log;
        EXPECT_EQ(std::count(result.log.begin(), result.log.end(), '\n'), 1) << result.log;
    }
}

const ReadCase numbers[] = {
    {"0xFF", true, "255", ""},
    {"0Xff", true, "255", ""},
    {"0x0", true, "0", ""},
    {"0xffffffffffffffff", true, "18446744073709551615", ""},
    {"0x1234567890abcdef1", true, "2541551403008843505", ""},  // low 64 bits of 17 digits
    {"-0x10", false, "null", "Negative hexadecimal number"},
    {"0x", false, "null", "Hexadecimal number has no digits"},
    {"1", true, "1", ""},
    {"1.0", true, "1", ""},
    {"1e0", true, "1", ""},
    {"1e2", true, "100", ""},
    {"1.5", true, "1.5", ""},
    {"-2.5E-1", true, "-0.25", ""},
    {"1e+1", true, "10", ""},
    {"-0", true, "0", ""},
    {"-7", true, "-7", ""},
    {"01", false, "null", "Invalid non-zero number with leading zero"},
    {"1.", false, "null", "Number has a decimal point but no fractional digits"},
    {"1e", false, "null", "Number has exponent with no digits"},
    {"-x", false, "null", "Number has no integral part"},
    {"18446744073709551615", true, "18446744073709551615", ""},
    {"18446744073709551616", true, "18446744073709551615", ""},
    {"-9223372036854775808", true, "-9223372036854775808", ""},
    {"-9223372036854775809", true, "-9223372036854775808", ""},
    {"1e999", true, "1.7976931348623157e+308", ""},
    {"-1e999", true, "-1.7976931348623157e+308", ""},
    {"00", true, "0", "Non-whitespace characters found after object"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, JSONReadTest, ::testing::ValuesIn(numbers));

const ReadCase strings[] = {
    {R"("a\"b\\c\t\u0001\u00e9")", true, R"("a\"b\\c\t\u0001\u00e9")", ""},
    {R"("\/\b\f\n\r\u00FF")", true, R"("/\b\f\n\r\u00ff")", ""},
    {R"("")", true, R"("")", ""},
    {R"("\u0100")", false, "null",
     "\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range"},
    {R"("\u00")", false, "null", "\\u must be followed by 4 hex digits in the range 0000-00FF"},
    {"\"a\tb\"", false, "null", "Invalid string"},
    {"\"a\x80\"", false, "null", "Invalid string"},
    {"\"a\x7f\"", false, "null", "Invalid string"},
    {R"("\x")", false, "null", "Invalid string"},
    {R"("abc)", false, "null", "Invalid string"},
};
INSTANTIATE_TEST_SUITE_P(Strings, JSONReadTest, ::testing::ValuesIn(strings));

const ReadCase structures[] = {
    {"true", true, "true", ""},
    {"false", true, "false", ""},
    {" \t\r\nnull \n", true, "null", ""},
    {"nul", false, "null", "Invalid value"},
    {"tru", false, "null", "Invalid value"},
    {"", false, "null", "the text ends where a value was expected"},
    {" \n ", false, "null", "the text ends where a value was expected"},
    {"x", false, "null", "a value was expected"},
    {"[]", true, "[]", ""},
    {"{}", true, "{}", ""},
    {R"( [ 1 , { "b" : [ ] } , "s" ] )", true, R"([1,{"b" : []},"s"])", ""},
    {R"({"a":1,"a":2})", true, R"({"a" : 2})", ""},
    {R"({"b":1,"a":2})", true, R"({"a" : 2,"b" : 1})", ""},
    {R"({"a":1,})", false, "null", "Invalid object, expecting another member after ','"},
    {R"({"a":})", false, "null", "a value was expected"},
    {R"({"a" 1})", false, "null", "':' was expected"},
    {R"({"a")", false, "null", "the text ends where ':' was expected"},
    {R"({"a":1)", false, "null", "the text ends where ',' or '}' was expected"},
    {R"({1:2})", false, "null", "Invalid string"},
    {"[1,]", false, "null", "a value was expected"},
    {"[1 2]", false, "null", "',' or ']' was expected"},
    {"[1,", false, "null", "the text ends where a value was expected"},
    {R"([{"start": "n=3")", false, "null", "the text ends where ',' or '}' was expected"},
    {R"({"a":1} x)", true, R"({"a" : 1})", "Non-whitespace characters found after object"},
    {nested("[", "]", JSONReader::max_nesting_depth), true, nested("[", "]", JSONReader::max_nesting_depth), ""},
    {nested("[", "]", JSONReader::max_nesting_depth + 1), false, "null",
     "Objects and arrays nested deeper than " + std::to_string(JSONReader::max_nesting_depth) + " levels"},
    {nested("{\"a\":", "}", JSONReader::max_nesting_depth + 1), false, "null",
     "Objects and arrays nested deeper than " + std::to_string(JSONReader::max_nesting_depth) + " levels"},
    // Far beyond any stack: must fail cleanly, not overflow.
    {std::string(1000000, '['), false, "null",
     "Objects and arrays nested deeper than " + std::to_string(JSONReader::max_nesting_depth) + " levels"},
};
INSTANTIATE_TEST_SUITE_P(Structures, JSONReadTest, ::testing::ValuesIn(structures));

TEST(JSONReaderTest, AFailedReadReportsItsFirstFaultOnceWithLineAndColumn)
{
    // The broken escape fails the string, the string the array: one report, the escape's.
    const ReadResult result = read_text("[1,\n  \"a\\u00\"]");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.log, "Error: \\u must be followed by 4 hex digits in the range 0000-00FF at line 1 column 8\n");

    std::istringstream in("ab\n  cd");
    JSONStreamReader reader(in);
    for (int i = 0; i < 6; ++i)
        reader.pop();
    reader.report_error("here");
    EXPECT_EQ(reader.error_text(), "Error: here at line 1 column 3\n");
    EXPECT_EQ(reader.pop(), 'd');
}

TEST(JSONReaderTest, StopAfterValueLeavesTheRestForTheNextRead)
{
    std::istringstream in(R"({"a":1} x)");
    JSONStreamReader reader(in);
    JSONValue value;
    EXPECT_TRUE(reader.read(value, true));
    EXPECT_EQ(text_of(value), R"({"a" : 1})");
    EXPECT_EQ(reader.error_text().find("Non-whitespace"), std::string::npos);
    EXPECT_FALSE(reader.is_end());
    EXPECT_EQ(reader.pop(), ' ');
    EXPECT_EQ(reader.pop(), 'x');

    std::istringstream two("1 2");
    JSONStreamReader second(two);
    EXPECT_TRUE(second.read(value, true));
    EXPECT_TRUE(value == 1ul);
    EXPECT_TRUE(second.read(value, false));
    EXPECT_TRUE(value == 2ul);
    EXPECT_EQ(second.error_text(), "");
}

TEST(JSONReaderTest, UnreadableStreamFailsLikeEmptyInput)
{
    std::ifstream missing("/nonexistent/json/file");
    JSONStreamReader reader(missing);
    JSONValue value(1);
    EXPECT_FALSE(reader.read(value, false));
    EXPECT_EQ(value.get_type(), JSONValue::type_null);
    EXPECT_TRUE(reader.is_end());
}

TEST(JSONReaderTest, TokenOperationsConsumeOnlyOnAMatch)
{
    std::istringstream in("abX 7f2G");
    JSONStreamReader reader(in);
    char c = 0;
    EXPECT_FALSE(reader.is_match('b'));
    EXPECT_FALSE(reader.is_match("abc"));  // "ab" stays consumed
    EXPECT_TRUE(reader.is_any("XYZ", c));
    EXPECT_EQ(c, 'X');
    EXPECT_TRUE(reader.cw());
    uint64_t value = 0;
    EXPECT_TRUE(reader.is_digits(value));
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(reader.is_hex_digits(value));
    EXPECT_EQ(value, 0xf2u);
    EXPECT_FALSE(reader.is_hex_digit(c));
    EXPECT_TRUE(reader.is_match('G'));
    EXPECT_FALSE(reader.is_whitespace());
    EXPECT_TRUE(reader.is_end());

    const struct
    {
        char c;
        bool ok;
        uint64_t value;
    } hex[] = {{'0', true, 0}, {'9', true, 9}, {'a', true, 10}, {'F', true, 15}, {'g', false, 0}, {'/', false, 0}};
    for (const auto& h : hex) {
        uint64_t digit = 99;
        EXPECT_EQ(fab::hex_char_to_int(h.c, digit), h.ok) << h.c;
        if (h.ok) {
            EXPECT_EQ(digit, h.value) << h.c;
        }
    }
}

}  // namespace
