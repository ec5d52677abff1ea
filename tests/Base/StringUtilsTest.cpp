/*
 * Pins down the results of the text helpers: number formatting and parsing, C escapes, quoting,
 * replacing, trimming, joining, splitting and path pieces. Most tests walk a local table whose
 * rows pair an input with the exact expected result, and a failed EXPECT lets the loop go on, so
 * one bad row does not hide the next. Escaping and compiling are tested apart and then against
 * each other, over the whole byte range. The tests pass nothing to one another and can run in any
 * order; the one that needs a file on disk makes and removes its own.
 */
#include "Framework/Base/Text/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Lets a table hold texts with NUL and high bytes.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    // Appended as a char, a zero is an ordinary byte of the text, where a plain literal would end
    // at it: bytes({0, 'F'}) has size 2.
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

TEST(StringNumberFormatting, FormatsWithAndWithoutWidth)
{
    // The conversions run while the table is built, before the first comparison. A star in the
    // format takes its width from the extra argument, so 5 with width 4 gives three spaces and the
    // digit. 2.25 is exact in binary and lies halfway between 2.2 and 2.3, so one decimal rounds
    // to the even digit, 2.2. The values beyond 32 bits would show a conversion that narrows its
    // argument.
    const struct
    {
        std::string actual;
        std::string expected;
    } cases[] = {
        {int2string(-42), "-42"},
        {int2string(7, "id=%u"), "id=7"},
        {int2string(5, "%*d", 4), "   5"},
        {int2string(5, "%-*d|", 3), "5  |"},
        {long2string(-5000000000, "%ld"), "-5000000000"},
        {uint64_t2string(0xABCDEF0123ull, "0x%lX"), "0xABCDEF0123"},
        {uint64_t2string(18446744073709551615ull), "18446744073709551615"},
        {size_t2string(3, "%zu byte"), "3 byte"},
        {double2string(1.5, "%.2f"), "1.50"},
        {double2string(2.25, "%*.1f", 6), "   2.2"},
        {bool2string(true), "true"},
        {bool2string(false), "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(StringNumberFormatting, TextLongerThanTheLocalBufferIsKeptWhole)
{
    const std::string text = int2string(12, "%0100d");
    // An assertion, not an expectation: substr(98) below throws on a text shorter than 98. The
    // expected text is 98 zeros and then "12".
    ASSERT_EQ(text.size(), 100u);
    EXPECT_EQ(text.substr(98), "12");
    EXPECT_EQ(text.find_first_not_of('0'), 98u);
}

TEST(StringTruthValues, ReadsTheWordsCaseInsensitivelyAndFlagsAnythingElse)
{
    const struct
    {
        const char* text;
        bool value;
        bool error;
    } cases[] = {
        {"1", true, false},     {"t", true, false},      {"y", true, false},     {"yes", true, false},
        {"on", true, false},    {"true", true, false},   {"YES", true, false},   {"On", true, false},
        {"TRUE", true, false},  {"0", false, false},     {"f", false, false},    {"n", false, false},
        {"no", false, false},   {"off", false, false},   {"False", false, false}, {"OFF", false, false},
        {" yes", false, true},  {"yes ", false, true},   {"", false, true},      {"2", false, true},
        {"enable", false, true}, {"truex", false, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves the flag unwritten
        // fails in good rows as well as bad ones.
        bool error = !c.error;
        EXPECT_EQ(string2bool(c.text, &error), c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
        // The flag may be left out; an unknown word then reads as false, just like "off".
        EXPECT_EQ(string2bool(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(StringNumberParsing, ReadsPrefixesSignsSuffixesAndReportsTheEnd)
{
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8, "0b101" is 5. In "08" the
    // leading zero selects octal, 8 is no octal digit, and reading stops after one character with
    // 0. Size suffixes are powers of 1024 and count after decimal numbers: "7kb" is 7 * 1024 =
    // 7168 with the b left over, while "0x10k" stops before the k. A bare "0x" is consumed with
    // value 0, but a base outside 2 to 36 consumes nothing.
    const struct
    {
        const char* text;
        int base;
        // Arithmetic is modulo 2^64: "-1" gives the largest value, and "18446744073709551617",
        // which is 2^64 + 1, gives 1 with its 20 digits consumed.
        uint64_t value;
        // Offset of the first character not consumed, counting leading space, sign, prefix and
        // suffix: "  -0x10" ends at 2 + 1 + 4 = 7.
        size_t end;
    } cases[] = {
        {"  -0x10", 0, 0ull - 16, 7},
        {"0x10k", 0, 16, 4},
        {"010", 0, 8, 3},
        {"08", 0, 0, 1},
        {"0b101", 0, 5, 5},
        {"0B11", 0, 3, 4},
        {"0XfF", 0, 255, 4},
        {"4k", 10, 4096, 2},
        {"2M", 10, 2097152, 2},
        {"3g", 0, 3ull << 30, 2},
        {"5T", 0, 5ull << 40, 2},
        {"12p", 0, 12ull << 50, 3},
        {"7kb", 0, 7168, 2},
        {"0k", 0, 0, 1},
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},
        {"1k", 16, 1, 1},
        {"0x10", 10, 0, 1},
        {"101", 2, 5, 3},
        {"0b101", 2, 5, 5},
        {"777", 8, 511, 3},
        {"zZ", 36, 35 * 36 + 35, 2},
        {"+42", 0, 42, 3},
        {"-1", 0, ~0ull, 2},
        {" \t\n12abc", 10, 12, 5},
        {"18446744073709551617", 10, 1, 20},
        {"16e", 0, 16, 2},
        {"", 0, 0, 0},
        {"   ", 0, 0, 3},
        {"  -", 0, 0, 3},
        {"0x", 0, 0, 2},
        {"0xg", 0, 0, 2},
        {"abc", 10, 0, 0},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(ConstCharPtr2DnU64(c.text, &end, c.base), c.value) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.end) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(ConstCharPtr2DnU64(c.text, nullptr, c.base), c.value);
    }
    // Starts non-null so that the reset to null for a null text can be seen.
    const char* end = "unchanged";
    EXPECT_EQ(ConstCharPtr2DnU64(nullptr, &end), 0u);
    EXPECT_EQ(end, nullptr);
}

TEST(StringCEscaping, EscapesEachCharacterWithRegardToTheNextOne)
{
    const struct
    {
        std::string text;
        bool guard;
        std::string expected;
    } cases[] = {
        {"\t1", false, "\\t1"},
        {bytes({1, 'a'}), false, "\\001a"},
        {bytes({1, 'g'}), false, "\\x01g"},
        {bytes({1}), false, "\\x01"},
        {"\"", false, "\\042"},
        {"'\\", false, "\\'\\\\"},
        {"\a\b\n\v\r", false, "\\a\\b\\n\\v\\r"},
        {"\f", false, "\\x0c"},
        {bytes({0, 'F'}), false, "\\000F"},
        {bytes({0x7F, 0xFF}), false, "\\x7f\\xff"},
        {"@z", true, "\\x40z"},
        {"@b", true, "\\100b"},
        {"?\?=", true, "\\x3f?="},
        {"?\?=", false, "?\?="},
        {"?a", true, "?a"},
        {"@z", false, "@z"},
        {"plain text 123", true, "plain text 123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandUnprintable(c.text, c.guard), c.expected) << c.expected;
    // Here the caller names the following character itself; a tab has its own letter escape, so
    // the digit after it changes nothing.
    EXPECT_EQ(makeValidChar('\t', '1', false), "\\t");
    EXPECT_EQ(makeCharConst('\n', '\''), "'\\n'");
    EXPECT_EQ(makeCharConst('\'', '\''), "'\\''");
    EXPECT_EQ(makeStringConst("a\"b\x02", '"'), "\"a\\042b\\x02\"");
}

TEST(StringCEscaping, CompilesEscapeSequences)
{
    // Octal escapes take at most three digits and hex escapes at most two, unlike hex in C:
    // "\1234" is octal 123, 'S', then '4', and "\x414" is 'A' then '4'. A \x without digits gives
    // a zero byte, an unknown escape gives its letter, and a lone backslash at the end is dropped.
    // Octal 777 is 511, which comes out as the byte 0xFF.
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"\\x41", "A"},
        {"\\101", "A"},
        {"\\xg", bytes({0, 'g'})},
        {"\\x", bytes({0})},
        {"abc\\", "abc"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\\\\'\\\"\\?\\q", "\\'\"?q"},
        {"\\1234", "S4"},
        {"\\0", bytes({0})},
        {"\\08", bytes({0, '8'})},
        {"\\777", bytes({0xFF})},
        {"\\x414", "A4"},
        {"\\xfF", bytes({0xFF})},
        {"no escapes", "no escapes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compileCString(c.text), c.expected) << c.text;
        EXPECT_EQ(unExpandUnprintable(c.text), c.expected) << c.text;
    }
}

TEST(StringCEscaping, EveryByteSurvivesEscapingAndCompiling)
{
    // Puts each byte before a hex digit, a letter that is none, a question mark and the next
    // group's first byte, since the escape chosen depends on the neighbour.
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += bytes({byte, 'a', byte, 'z', byte, '?', '?', byte});
    for (bool guard : {false, true}) {
        const std::string escaped = expandUnprintable(all, guard);
        // Unsigned, so that a high byte is reported as 128 to 255 and not as a negative number.
        for (unsigned char c : escaped)
            ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "unprintable byte " << int(c) << " with guard " << guard;
        EXPECT_EQ(compileCString(escaped), all) << "guard " << guard;
    }
}

TEST(StringQuoting, QuotesUnquotesAndRecognisesIdentifiers)
{
    // Only the backslash and the double quote are escaped here; a tab goes through raw, unlike in
    // expandUnprintable.
    EXPECT_EQ(quoteString("a\\b\"c"), "\"a\\\\b\\\"c\"");
    EXPECT_EQ(quoteString("\\\""), "\"\\\\\\\"\"");
    EXPECT_EQ(quoteString(""), "\"\"");
    EXPECT_EQ(quoteString("tab\t"), "\"tab\t\"");

    // Quotes come off only as a matching pair at both ends, so a single quote character stays.
    // Escapes inside are not resolved: the backslash in "a\"" survives.
    const struct
    {
        const char* text;
        const char* expected;
    } unquoteCases[] = {
        {"\"abc\"", "abc"}, {"'abc'", "abc"},   {"`abc`", "abc"},     {"\"\"", ""},
        {"\"", "\""},       {"'abc\"", "'abc\""}, {"(abc)", "(abc)"}, {"\"a\\\"\"", "a\\\""},
        {"", ""},
    };
    for (const auto& c : unquoteCases)
        EXPECT_EQ(unquote(c.text), c.expected) << c.text;

    const struct
    {
        const char* text;
        bool identifier;
    } identifierCases[] = {
        {"a", true},     {"_", true},      {"_a1", true},   {"Name_2", true}, {"", false},
        {"1a", false},   {"a b", false},   {"a-b", false},  {"a.b", false},   {"\xE9t\xE9", false},
    };
    for (const auto& c : identifierCases) {
        EXPECT_EQ(isValidCIdentifier(c.text), c.identifier) << c.text;
        EXPECT_EQ(quoteNonCIndentifier(c.text), c.identifier ? c.text : quoteString(c.text)) << c.text;
    }
    EXPECT_FALSE(isValidCIdentifier(nullptr));
    // The explicit length 4 keeps the zero byte and the 'c' in the text. A check that stopped at
    // the zero would see the identifier "ab" and leave it unquoted.
    EXPECT_EQ(quoteNonCIndentifier(std::string("ab\0c", 4)), quoteString(std::string("ab\0c", 4)));
}

TEST(StringReplacing, ReplacesEveryOriginalOccurrenceOnce)
{
    // The scan goes left to right without overlaps and does not look again at what it inserted:
    // "aaa" with "a" to "aa" ends at six letters after 3 replacements, and "aaa" with "aa" to "b"
    // gives "ba" after 1. An empty pattern matches nowhere.
    const struct
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
        uint32_t count;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"aaaa", "aa", "a", "aa", 2},
        {"aaa", "aa", "b", "ba", 1},
        {"abab", "ab", "", "", 2},
        {"x.y.z", ".", "::", "x::y::z", 2},
        {"abc", "d", "e", "abc", 0},
        {"abc", "", "e", "abc", 0},
        {"", "a", "b", "", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replaceString(text, c.pattern, c.replacement), c.count) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
    }
    std::string path = "C:\\dir\\file";
    convertWin32Path(path);
    EXPECT_EQ(path, "C:/dir/file");
}

TEST(StringTrimming, CropsCStyleWhiteSpaceOnly)
{
    // The byte 0xA0, a no-break space in Latin-1, is not trimmed.
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"  a b  ", "a b"}, {" \t\n\v\f\rx\r\n", "x"}, {" \t ", ""}, {"", ""},
        {"x", "x"},         {bytes({0xA0, 'x', 0xA0}), bytes({0xA0, 'x', 0xA0})},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        cropSpace(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(StringComparing, ChangesCaseAndComparesEnds)
{
    // Only ASCII letters change case; bytes such as 0xC9 pass unchanged.
    EXPECT_EQ(strtolower("MiXeD 12_Z\xC9"), "mixed 12_z\xC9");
    EXPECT_EQ(strtoupper("MiXeD 12_z\xE9"), "MIXED 12_Z\xE9");

    const struct
    {
        const char* text;
        const char* affix;
        bool prefix;
        bool suffix;
    } cases[] = {
        {"abc", "", true, true},   {"abc", "a", true, false}, {"abc", "c", false, true},
        {"abc", "abc", true, true}, {"ab", "abc", false, false}, {"", "", true, true},
        {"", "a", false, false},   {"abc", "b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasPrefix(c.text, c.affix), c.prefix) << c.text << " / " << c.affix;
        EXPECT_EQ(hasSuffix(c.text, c.affix), c.suffix) << c.text << " / " << c.affix;
    }

    EXPECT_EQ(getCommonPrefix("top.cpu0", "top.cpu1"), "top.cpu");
    EXPECT_EQ(getCommonPrefix("abc", "ab"), "ab");
    EXPECT_EQ(getCommonPrefix("abc", "xbc"), "");
    EXPECT_EQ(getCommonSuffix("a.cpu0", "bb.cpu0"), ".cpu0");
    EXPECT_EQ(getCommonSuffix("bc", "abc"), "bc");
    EXPECT_EQ(getCommonSuffix("abc", "abd"), "");
    EXPECT_EQ(getCommonSuffix("", "abc"), "");
}

TEST(StringJoining, JoinsWithOptionalQuotingOfNonIdentifiers)
{
    // An empty element is no identifier, so quoting turns it into a visible pair of quotes;
    // without quoting it leaves just the trailing separator.
    EXPECT_EQ(joinString({"a", "b c", ""}, ",", true), "a,\"b c\",\"\"");
    EXPECT_EQ(joinString({"a", "b c", ""}, ",", false), "a,b c,");
    EXPECT_EQ(joinString({"x"}, ", "), "x");
    EXPECT_EQ(joinString({"x", "y", "z"}, ", "), "x, y, z");
    EXPECT_EQ(joinString({}, ","), "");
}

TEST(StringSplitting, SplitsOutsideQuotedRuns)
{
    // A separator inside quotes does not split, and a quote left open runs to the end: "a'b,c" is
    // one piece. Inside a run, the other kind of quote and an escaped quote are plain text.
    // Cropping comes before unquoting, so " 'b,c' " keeps its quotes unless cropped, while spaces
    // within the quotes stay. An empty text gives no pieces, but "," gives two empty ones.
    const struct
    {
        std::string text;
        bool crop;
        bool unquote;
        Strings expected;
    } cases[] = {
        {"a, 'b,c' ,d", true, true, {"a", "b,c", "d"}},
        {"a, 'b,c' ,d", false, false, {"a", " 'b,c' ", "d"}},
        {"a, 'b,c' ,d", false, true, {"a", " 'b,c' ", "d"}},
        {"a,,b", true, true, {"a", "", "b"}},
        {"a,", false, false, {"a", ""}},
        {",", false, false, {"", ""}},
        {"", true, true, {}},
        {"\"x,\\\",y\",z", false, false, {"\"x,\\\",y\"", "z"}},
        {"\"x,\\\",y\",z", false, true, {"x,\\\",y", "z"}},
        {"'a,\"b',c", false, false, {"'a,\"b'", "c"}},
        {"a'b,c", false, false, {"a'b,c"}},
        {"a,b'", false, false, {"a", "b'"}},
        {"'a\\", false, false, {"'a\\"}},
        {" \" x \" ", true, true, {" x "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitString(c.text, ',', c.crop, c.unquote), c.expected) << c.text;
    EXPECT_EQ(splitString("a b", ' '), (Strings{"a", "b"}));
}

TEST(StringFileNames, ExtractsTheLastComponentAndChecksExistence)
{
    // A backslash separates only where the path has no slash: "dir/sub\file" gives "sub\file".
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"dir/sub\\file", "sub\\file"}, {"dir\\sub\\file", "file"}, {"a/b/c", "c"},
        {"file", "file"},               {"dir/", ""},               {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(extractFileName(c.path), c.name) << c.path;
    const char* path = "x/y";
    // Compares addresses: the result points into the caller's path, so it is valid only as long as
    // that path is.
    EXPECT_EQ(extractFileName(path), path + 2);

    // A writable array, because mkstemp replaces the X characters in place with the name it
    // created.
    char file[] = "/tmp/halvane-string-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fileExists(file));
    unlink(file);
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_TRUE(fileExists("/"));
}

TEST(StringSharing, EqualTextsShareOneCopyThatOutlivesTheCaller)
{
    std::string text = "shared description";
    const std::string& first = sharedText(text);
    // Changing the caller's string after the call shows that the shared text is a copy of its own.
    text[0] = 'S';
    EXPECT_EQ(first, "shared description");
    // The same address for an equal text from another string, so sharing goes by content.
    EXPECT_EQ(&sharedText(std::string("shared description")), &first);
    EXPECT_NE(&sharedText(text), &first);
    EXPECT_EQ(sharedText(""), "");
}

TEST(PathText, TheFolderOfAPath)
{
    // A name without a slash lies in ".", and a name directly under the root keeps "/" where
    // cutting at the last slash would leave nothing.
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {{"name", "."}, {"/name", "/"}, {"a/name", "a"}, {"/a/b/name", "/a/b"}, {"./name", "."}};
    for (const auto& c : cases)
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

} // namespace
