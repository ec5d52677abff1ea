// The text and number helpers of the debug server.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdarg>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Quenta/Core/QuentaUtils.h"

namespace {

using namespace quenta::r0main;

TEST(QuentaUtils, WildcardsMatchWholeTextsAndMalformedPatternsNothing)
{
    // The less obvious rows: a "]" straight after "[" is an ordinary member of the set; in [a-c-e]
    // the c ends one range and starts the next, so d matches; [!a] still needs a character to
    // consume. An unclosed "[" or a trailing backslash makes the pattern match nothing, not even
    // its own text.
    const struct
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"component.cpu*", "component.cpu0", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[!0-9]x", "ax", true},
        {"[!0-9]x", "5x", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[]a]", "b", false},
        {"[a-]", "-", true},
        {"[a-c-e]", "d", true},
        {"[abc", "a", false},
        {"[abc", "[abc", false},
        {"*[abc", "x", false},
        {"[!a]", "", false},
        {"ab\\", "ab", false},
        {"ab\\", "ab\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
    // Both texts end at their first NUL.
    EXPECT_TRUE(wildcardMatch(std::string("a\0b", 3), "a"));
    // The explicit length 3 keeps the NUL and the b in the string; without it the constructor
    // would stop at the NUL and the check would prove nothing.
    EXPECT_TRUE(wildcardMatch("a", std::string("a\0b", 3)));
}

TEST(QuentaUtils, TextTestsAndTransformations)
{
    EXPECT_EQ(stripSpaces(" \t\n\r\v "), "");
    // Form feed is not among the stripped characters, so the spaces inside it are kept as well.
    EXPECT_EQ(stripSpaces("\f x \f"), "\f x \f");
    EXPECT_EQ(stripSpaces("\t x y\n"), "x y");
    // A leading digit gets an underscore put before it rather than being replaced, so no character
    // of the name is lost.
    EXPECT_EQ(nameToCname("9lives"), "_9lives");
    EXPECT_EQ(nameToCname("a-b c"), "a_b_c");
    EXPECT_EQ(nameToCname("2x.y"), "_2x_y");
    EXPECT_EQ(nameToCname(""), "");
    EXPECT_TRUE(isPrefixOfHierarchicalPath("component.root.ram.bank0", "component.root.ram"));
    // The prefix has to end where a path element ends, so ram does not cover ramdevice.
    EXPECT_FALSE(isPrefixOfHierarchicalPath("component.root.ramdevice", "component.root.ram"));
    EXPECT_TRUE(isPrefixOfHierarchicalPath("a.b", "a.b"));
    EXPECT_TRUE(isPrefixOfHierarchicalPath("a.b", ""));
    EXPECT_TRUE(caseInsensitiveStringStartsWith("Upgrade: x", "upgrade"));
    EXPECT_FALSE(caseInsensitiveStringStartsWith("up", "upgrade"));
    EXPECT_TRUE(caseInsensitiveEqual("WebSocket", "websocket"));
    EXPECT_FALSE(stringStartsWith("ab", "abc"));
    EXPECT_TRUE(stringContains("abc", ""));
    std::string text = "aXbXc";
    // The replacement contains the search text, so inserted text must not be searched again or
    // this would never finish.
    replaceString(text, "X", "XX");
    EXPECT_EQ(text, "aXXbXXc");
    // An empty search text matches everywhere, so it is treated as nothing to replace.
    replaceString(text, "", "y");
    EXPECT_EQ(text, "aXXbXXc");
    for (const char* real : {"1.5", "0x1p3", "1e5", "2E1"})
        EXPECT_TRUE(looksLikeFloatingPoint(real)) << real;
    // After 0x an e is a hex digit, so 0x1e is the integer 30, while 0x1p3 above is real because
    // of its p exponent. A lone e has no digits to scale.
    for (const char* integer : {"0x1e", "1", "e", "0XE"})
        EXPECT_FALSE(looksLikeFloatingPoint(integer)) << integer;
}

TEST(QuentaUtils, TruthValuesAndSizesFromText)
{
    // Surrounding blanks and letter case do not matter, and numbers count as true unless zero; nan
    // counts as false without an error. Unknown or empty text gives false with the error set.
    const struct
    {
        const char* text;
        bool value;
        bool error;
    } truths[] = {
        {" Yes ", true, false},  {"\tDISABLED", false, false}, {"0x10", true, false}, {"0.0", false, false},
        {"-0", false, false},    {"nan", false, false},        {"2.5", true, false},  {"maybe", false, true},
        {"", false, true},
    };
    for (const auto& c : truths) {
        // Starts as the opposite of what is expected, so the check passes only if the function
        // sets the flag in both outcomes.
        bool error = !c.error;
        EXPECT_EQ(stringToBool(c.text, error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Units are powers of 1024 and case-sensitive: 64k is 64 * 1024 = 65536 and 1E is 2^60, but
    // 64K is an error. The unit must follow the digits directly and end the text. -1 wraps to the
    // largest value, and errors give 0.
    const struct
    {
        const char* text;
        uint64_t value;
        bool error;
    } sizes[] = {
        {"64k", 65536, false}, {"2M", 2097152, false},     {"0x10", 16, false}, {"1E", uint64_t(1) << 60, false},
        {"-1", ~uint64_t(0), false}, {"64K", 0, true},     {"64kB", 0, true},   {"64 k", 0, true},
        {"k", 0, true},        {"", 0, true},
    };
    for (const auto& c : sizes) {
        bool error = !c.error;
        EXPECT_EQ(stringToUintAllowingPowerOfTwoUnit(c.text, error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(QuentaUtils, SplittingAtSingleCharacters)
{
    using Parts = std::vector<std::string>;
    // The third argument limits the number of splits, with 0 for no limit. The fourth trims blanks
    // from the parts, and an empty part in the middle is kept.
    EXPECT_EQ(splitString("a, b,,c", ',', 0, true, false), (Parts{"a", "b", "", "c"}));
    EXPECT_EQ(splitString("a,b,c", ',', 1, false, false), (Parts{"a", "b,c"}));
    EXPECT_EQ(splitString("a,", ',', 0, false, true), (Parts{"a"}));
    EXPECT_EQ(splitString("a,", ',', 0, false, false), (Parts{"a", ""}));
    // Empty text gives no parts at all, not one empty part, even when empty parts are kept.
    EXPECT_EQ(splitString("", ',', 0, false, false), Parts());
    // The dropped empty part still uses up the single split; otherwise the result would be x
    // without its comma.
    EXPECT_EQ(splitString(",,x", ',', 1, false, true), (Parts{",x"}));
}

// Turns variable arguments into the va_list that stringvprintf takes. The arguments have to fit
// the format, as nothing checks them here.
std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = stringvprintf(format, args);
    va_end(args);
    return text;
}

TEST(QuentaUtils, NumbersAsText)
{
    EXPECT_EQ(to_hexstring(255, 0, true, true), "0xff");
    // The width covers the digits only, and the padding blanks go between the prefix and the
    // digits.
    EXPECT_EQ(to_hexstring(255, 4, true, false), "0x  FF");
    EXPECT_EQ(to_hexstring(0xAB, 0, false, false), "AB");
    EXPECT_EQ(toHex(std::vector<uint8_t>{1, 0xAB}, ":", false), "1:AB");
    EXPECT_EQ(toHex(std::vector<uint8_t>{1, 0xAB}, ":", true), "01:AB");
    // Padding follows the element type: two digits for a byte, sixteen for a 64-bit word.
    EXPECT_EQ(toHex(std::vector<uint64_t>{1}, "", true), "0000000000000001");
    EXPECT_EQ(kMG(1500, 2, false, false), "  1.50 k");
    EXPECT_EQ(kMG(2048, 1, true, false), "  2.0 k");
    EXPECT_EQ(kMG(0.002, 1, false, false), "  2.0 m");
    // With the last flag set, 5 is shown without the two decimals asked for; the blank where a
    // unit would stand remains.
    EXPECT_EQ(kMG(5, 2, false, true), "   5 ");
    EXPECT_EQ(int64ToString(-42, "%lld"), "-42");
    std::ostringstream out;
    out << std::vector<uint64_t>{1, 0xFF} << std::vector<uint64_t>() << std::vector<std::string>{"a", "b\""};
    EXPECT_EQ(out.str(), "[0x1, 0xFF][][\"a\", \"b\\\"\"]");
    EXPECT_EQ(formatted("%s", std::string(1023, 'x').c_str()).size(), 1023u);
    // A long result must not be cut, and the 7 after it must still be right. A va_list cannot be
    // read twice, so formatting again into a larger buffer needs a copy of it.
    EXPECT_EQ(formatted("%s%d", std::string(5000, 'x').c_str(), 7), std::string(5000, 'x') + "7");
}

TEST(QuentaUtils, JsonQuotingAndUtf8)
{
    EXPECT_EQ(quoteStringToJson("\t\"\x01\xC3\xA9\\\b\f\n\r\x7F\xC3", true),
              "\"\\t\\\"\\u0001\xC3\xA9\\\\\\b\\f\\n\\r\\u007f\\u00c3\"");
    EXPECT_EQ(quoteStringToJson(std::string("a\0b", 3), false), "a\\u0000b");
    std::ostringstream upper;
    upper << std::uppercase;
    // The escape follows the stream's uppercase setting, and the 10 written afterwards shows that
    // the stream is still decimal; in hex it would print A.
    quoteStringToJson(upper, "\xE9", 1, false) << 10;
    EXPECT_EQ(upper.str(), "\\u00E910");

    // Besides cut-off and stray bytes, the rejected rows hold overlong forms, surrogates and
    // values past U+10FFFF, which have the right lead and continuation pattern but are not valid
    // UTF-8.
    const struct
    {
        std::string bytes;
        bool valid;
    } texts[] = {
        {"", true},
        {"plain", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE2\x82", false},
        {"\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xC3\x28", false},
    };
    for (const auto& t : texts)
        EXPECT_EQ(isValidUtf8(t.bytes), t.valid) << quoteStringToJson(t.bytes, false);
}

TEST(QuentaUtils, ThreadNamesKeepFifteenBytes)
{
    std::string seen;
    // A thread of its own keeps the test runner's name unchanged, and the join makes it safe to
    // read seen afterwards.
    std::thread([&seen] {
        setCurrentThreadName("KV Quenta Events 123");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    }).join();
    // Linux allows 16 bytes including the terminating NUL and refuses longer names outright, so
    // the name has to be cut to 15 before it is set.
    EXPECT_EQ(seen, "KV Quenta Event");
    EXPECT_GT(getPid(), 0u);
}

TEST(QuentaUtils, EnvironmentNumbers)
{
    EXPECT_EQ(getEnvU64("QUENTA_TEST_SURELY_UNSET_VARIABLE", 17), 17u);
    ::setenv("QUENTA_TEST_ENV_NUMBER", "0x20z", 1);
    // Parsing stops at the first character that is not a digit of the number, so the z is ignored
    // and 0x20 gives 32.
    EXPECT_EQ(getEnvU64("QUENTA_TEST_ENV_NUMBER", 17), 32u);
    ::setenv("QUENTA_TEST_ENV_NUMBER", "none", 1);
    // The fallback is for an unset variable only; one that is set but has no digits counts as 0.
    EXPECT_EQ(getEnvU64("QUENTA_TEST_ENV_NUMBER", 17), 0u);
    ::unsetenv("QUENTA_TEST_ENV_NUMBER");
}

}  // namespace
