/*
 * Pins down the pl string helpers: trimming, replacing and splitting, identifiers, C quoting,
 * tokens and numbers, lists and ranges, bit masks, fields, bitspecs and assignments. Most tests
 * walk a table of texts and compare the result, the position where reading stopped and, where
 * there is one, the printed form or error report, byte for byte. Functions that take a range read
 * from a start up to an exclusive end, and the positions they return count from the start of the
 * whole text. Parsers that fill a container often leave in it what they read before the stop, so
 * the tables check the contents and the position together.
 */
#include "Framework/Base/Text/PlStringManip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands for the end of the text, both as the limit passed in and as the position returned. When a
// range with its own end is read through, that end comes back instead.
constexpr size_t npos = std::string::npos;
using Strings = std::vector<std::string>;
using Result = std::pair<bool, size_t>;

// The carriage return is not among the bytes removed, and it shields the blanks behind it: "\r
// x\r" stays whole.
TEST(PlStringEdits, ChompRemovesBlanksTabsAndLineFeedsAtBothEnds)
{
    const struct
    {
        std::string text;
        std::string chomped;
    } cases[] = {
        {" \t a b \n", "a b"},
        {"   ", ""},
        {"", ""},
        {"\r x\r", "\r x\r"},
        {"inner \t kept", "inner \t kept"},
    };
    for (const auto& c : cases) {
        // The edit is made in place, so it works on a copy and the original is left for the
        // failure message.
        std::string text = c.text;
        pl::chomp(text);
        EXPECT_EQ(text, c.chomped) << c.text;
    }
}

// The search goes on behind the text just put in, so replacing a by aa ends: "aaa" gives six
// letters from 3 replacements. Matches do not overlap either: "aaaa" holds aa twice, not three
// times.
TEST(PlStringEdits, ReplaceSearchesOnAfterEachReplacement)
{
    const struct
    {
        std::string text, from, to, result;
        unsigned count;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"abab", "ab", "", "", 2},
        {"aaaa", "aa", "b", "bb", 2},
        {"none", "x", "y", "none", 0},
        {"$(a)-$(a)", "$(a)", "v", "v-v", 2},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(pl::replace_return_count(text, c.from, c.to), c.count) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(PlStringEdits, PrefixesAndSuffixes)
{
    EXPECT_TRUE(pl::starts_with("abc", ""));
    EXPECT_TRUE(pl::starts_with("abc", "ab"));
    EXPECT_FALSE(pl::starts_with("ab", "abc"));
    EXPECT_TRUE(pl::ends_with("abc", ""));
    EXPECT_TRUE(pl::ends_with("abc", "bc"));
    EXPECT_FALSE(pl::ends_with("bc", "abc"));
    // The lengths are given because a string built from the bare literal would end at its zero
    // byte; the comparison has to look past that byte.
    EXPECT_TRUE(pl::ends_with(std::string("a\0b", 3), std::string("\0b", 2)));

    const struct
    {
        std::string a, b, prefix;
    } prefixes[] = {{"board.cpu0", "board.cpu1", "board.cpu"}, {"abc", "", ""}, {"ab", "abc", "ab"}, {"x", "y", ""}};
    for (const auto& c : prefixes) {
        std::string a = c.a;
        // The first string is both input and result: it is cut down to what it shares with the
        // second, and is left empty if they share nothing.
        pl::set_to_common_prefix(&a, c.b);
        EXPECT_EQ(a, c.prefix);
    }
}

// Each byte of the separator list cuts by itself. One separator makes two pieces, so "," gives two
// empty ones, but empty text gives none; with no separators the whole text is one piece.
TEST(PlStringEdits, SplitCutsAtEverySeparatorByte)
{
    const struct
    {
        std::string text, separators;
        bool skip_empty;
        Strings pieces;
    } cases[] = {
        {"a,b;c", ",;", false, {"a", "b", "c"}},
        {",a,,b,", ",", false, {"", "a", "", "b", ""}},
        {",a,,b,", ",", true, {"a", "b"}},
        {"", ",", false, {}},
        {",", ",", false, {"", ""}},
        {"abc", "", false, {"abc"}},
    };
    for (const auto& c : cases) {
        // The old entry shows that the last argument, false here, has the vector emptied first;
        // with true, as further down, the pieces are added behind it.
        Strings out = {"old"};
        pl::split_into_vector_with_separator_list(c.text, c.separators, c.skip_empty, out, false);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
    Strings out = {"old"};
    pl::split_into_vector_with_separator_list("x y", " ", false, out, true);
    EXPECT_EQ(out, (Strings{"old", "x", "y"}));
}

TEST(PlBitops, CountsSetBitsOfEveryWidth)
{
    EXPECT_EQ(pl::bitops::bitcount(uint8_t{0}), 0u);
    EXPECT_EQ(pl::bitops::bitcount(uint8_t{0xFF}), 8u);
    EXPECT_EQ(pl::bitops::bitcount(uint16_t{0x8001}), 2u);
    EXPECT_EQ(pl::bitops::bitcount(uint32_t{0xF0F0F0F0}), 16u);
    EXPECT_EQ(pl::bitops::bitcount(uint64_t{0x8000000000000001}), 2u);
    EXPECT_EQ(pl::bitops::bitcount(~uint64_t{0}), 64u);
    // Goes through all the byte values, comparing with a plain bit-by-bit count.
    for (unsigned value = 0; value < 256; ++value) {
        unsigned expected = 0;
        for (unsigned v = value; v != 0; v >>= 1)
            expected += v & 1;
        EXPECT_EQ(pl::bitops::bitcount(static_cast<uint8_t>(value)), expected) << value;
        // Moved up by 56, the value fills the top byte of the 64 bits, so a count that missed the
        // upper half would show.
        EXPECT_EQ(pl::bitops::bitcount(static_cast<uint64_t>(value) << 56), expected) << value;
    }
}

TEST(PlIdentifiers, RecognisesAndMakesCIdentifiers)
{
    for (const char* yes : {"a", "_", "_x9", "Port_name"})
        EXPECT_TRUE(pl::is_a_C_identifier(yes)) << yes;
    for (const char* no : {"", "9a", "a-b", "a b", "a.b"})
        EXPECT_FALSE(pl::is_a_C_identifier(no)) << no;

    // A leading digit gets an underscore in front, while a byte that does not fit is replaced by
    // one. This goes byte by byte, so the two bytes of one UTF-8 letter become two underscores.
    const struct
    {
        std::string text, identifier;
    } cases[] = {{"9lives", "_9lives"}, {"a-b.c", "a_b_c"}, {"", "_"}, {"ok_1", "ok_1"}, {"\xC3\xA9", "__"}};
    for (const auto& c : cases)
        EXPECT_EQ(pl::convert_to_C_identifier(c.text), c.identifier) << c.text;
}

TEST(PlIdentifiers, ScopedIdentifiers)
{
    const struct
    {
        std::string text;
        // The position is that of the first byte that does not fit: 1 in "a:b", the lone colon,
        // but 3 in "a::9", the digit after a whole "::". When the text ends where a name is still
        // due, as in "a::", it is npos.
        Result result;
    } cases[] = {
        {"a", {true, npos}},
        {"fab::Port", {true, npos}},
        {"::a", {false, 0}},
        {"a::", {false, npos}},
        {"a:b", {false, 1}},
        {"a.b", {false, 1}},
        {"a::9", {false, 3}},
        {"", {false, npos}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pl::parse_as_a_scoped_C_identifier(c.text), c.result) << c.text;
    // The range 3 to 7 holds just "a::b", so the text after it is not read, and success returns 7.
    EXPECT_EQ(pl::parse_as_a_scoped_C_identifier("xx a::b yy", 3, 7), Result(true, 7));
}

// The scope may be absent but the dot part may not: "a::b" fails at npos, still lacking its dot.
// Only one dot is taken, so "a.b.c" stops at 3, the second one.
TEST(PlIdentifiers, ScopedIdentifierThenDotIdentifier)
{
    const struct
    {
        std::string text;
        Result result;
    } cases[] = {
        {"fab::Port.name", {true, npos}},
        {"a.b", {true, npos}},
        {"a::b", {false, npos}},
        {"a::.b", {false, 3}},
        {"a.b.c", {false, 3}},
        {".b", {false, 0}},
        {"a.", {false, npos}},
        {"a.9", {false, 2}},
        {"a.b-", {false, 3}},
        {"a b", {false, 1}},
        {"a:.b", {false, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pl::parse_as_a_scoped_C_identifier_and_then_dot_c_identifier(c.text), c.result) << c.text;
}

// Bytes with a short C escape use it, and other unprintable ones get three octal digits. C reads
// at most three there, so a digit following in the text cannot be drawn into the escape.
TEST(PlQuoting, QuotesEveryByteInCNotation)
{
    const struct
    {
        std::string text;
        // Ends the literal after a line feed and opens the next one on a new line; C joins such
        // neighbours into one string again.
        bool split_lines;
        std::string quoted;
    } cases[] = {
        {std::string("\x01\t\xFF", 3), false, R"("\001\t\377")"},
        {std::string("a\0b", 3), false, R"("a\000b")"},
        {"\a\b\t\n\v\f\r", false, R"("\a\b\t\n\v\f\r")"},
        {"say \"hi\" \\ now", false, R"("say \"hi\" \\ now")"},
        {"\x1b[0m\x7f", false, R"("\033[0m\177")"},
        {"one\ntwo", true, "\"one\\n\"\n\"two\""},
        {"", false, "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pl::quote_to_C(c.text, c.split_lines), c.quoted) << c.quoted;
}

TEST(PlTokens, GetTokenFindsTheFirstRunOfNonWhitespace)
{
    const struct
    {
        std::string text;
        size_t from, to;
        // next is where the following token starts, 7 in "  abc  def", or the end of the range if
        // there is none. Text of blanks only gives length 0 at its start, but empty text gives
        // npos as the start.
        size_t start, length, next;
        // True only if whitespace follows the token, even with no other token behind it: "abc  "
        // is separated, "abc" is not.
        bool separated;
    } cases[] = {
        {"  abc  def", 0, npos, 2, 3, 7, true},
        {"abc", 0, npos, 0, 3, npos, false},
        {"abc  ", 0, npos, 0, 3, npos, true},
        {"ab\tcd\nef", 3, npos, 3, 2, 6, true},
        {" \t\n", 0, npos, 0, 0, npos, false},
        {"", 0, npos, npos, 0, npos, false},
        {"abcdef", 1, 3, 1, 2, 3, false},
        {"abc", 3, 7, 7, 0, 7, false},
    };
    for (const auto& c : cases) {
        const pl::get_token_result_t token = pl::get_token(c.text, c.from, c.to);
        EXPECT_EQ(token.start, c.start) << c.text;
        EXPECT_EQ(token.length, c.length) << c.text;
        EXPECT_EQ(token.next, c.next) << c.text;
        EXPECT_EQ(token.separated, c.separated) << c.text;
    }
}

TEST(PlTokens, GetUint64ReadsTheThreeBases)
{
    // Long enough to reach the limit on how many digits are read. As it stands the number is
    // refused without being called out of range. With a 0 in front and trailing text allowed, it
    // is read as octal and overflows.
    const std::string long_digits(64, '1');
    const struct
    {
        std::string text;
        // Concerns text that touches the number: "12ab" is refused without it and gives 12 with
        // it. Text behind a blank is accepted either way, as in "0X1f rest".
        bool allow_trailing;
        bool ok;
        uint64_t value;
        // Where reading can go on: 5 in "0X1f rest", the r behind the blank. With trailing text
        // allowed, "08" and "0x" stop at 1, having read only the 0, and seventy zeros stop at 63.
        // A failure gives 0, or npos if the text was blank.
        size_t next;
        // Tells a number too large for 64 bits from text that is no number. A minus sign is no
        // error: "-1" wraps round to the largest value.
        bool out_of_range;
    } cases[] = {
        {"0x1F", false, true, 31, npos, false},
        {"0X1f rest", false, true, 31, 5, false},
        {"010", false, true, 8, npos, false},
        {"0", false, true, 0, npos, false},
        {" 42 ", false, true, 42, npos, false},
        {"18446744073709551615", false, true, UINT64_MAX, npos, false},
        {"18446744073709551616", false, false, 0, 0, true},
        {"99999999999999999999", false, false, 0, 0, true},
        {"0x10000000000000000", false, false, 0, 0, true},
        {"-1", false, true, UINT64_MAX, npos, false},
        {"+7", false, true, 7, npos, false},
        {"12ab", false, false, 0, 0, false},
        {"12ab", true, true, 12, 2, false},
        {"08", false, false, 0, 0, false},
        {"08", true, true, 0, 1, false},
        {"0x", true, true, 0, 1, false},
        {"0b101", false, false, 0, 0, false},
        {"x12", true, false, 0, 0, false},
        {"-", false, false, 0, 0, false},
        {"", false, false, 0, npos, false},
        {"   ", false, false, 0, npos, false},
        {long_digits, false, false, 0, 0, false},
        {"0" + long_digits, true, false, 0, 0, true},
        {std::string(70, '0'), true, true, 0, 63, false},
    };
    for (const auto& c : cases) {
        const pl::get_uint64_result_t number = pl::get_uint64(c.text, 0, npos, c.allow_trailing);
        EXPECT_EQ(number.ok, c.ok) << c.text;
        EXPECT_EQ(number.value, c.value) << c.text;
        EXPECT_EQ(number.next, c.next) << c.text;
        EXPECT_EQ(number.out_of_range, c.out_of_range) << c.text;
    }
}

using Values = std::vector<uint64_t>;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
using Pairs = std::vector<std::pair<uint64_t, std::pair<bool, uint64_t>>>;

// The values before the stop are kept. A comma counts as read only if a number follows it, so "1,"
// and "1,x" both stop at 1, on the comma, while "1 2" stops at 2, on the second number.
TEST(PlLists, ValuesStopAtTheFirstByteThatDoesNotBelong)
{
    const struct
    {
        std::string text;
        Values values;
        size_t result;
    } cases[] = {
        {"1, 2 ,0x10", {1, 2, 16}, npos},
        {"", {}, npos},
        {"x", {}, 0},
        {"  x", {}, 2},
        {"1,", {1}, 1},
        {"1, ", {1}, 1},
        {"1,x", {1}, 1},
        {"1 2", {1}, 2},
        {"1-2", {1}, 1},
        {"7;8", {7}, 1},
    };
    for (const auto& c : cases) {
        Values values;
        EXPECT_EQ(pl::parse_into_list_of_values(c.text, values), c.result) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(PlLists, RangesAndSeparatedPairs)
{
    const struct
    {
        std::string text;
        // A single number becomes a range with equal ends. A dash without a number behind it is
        // not taken: "1-x" gives 1 to 1 and stops at the dash. The ends are not put in order, so
        // "5-2" comes through as 5 and 2 and the caller has to check.
        Ranges ranges;
        // Unlike the list of values, a comma with a blank after it is passed over: "1, " reaches
        // the end and "1, x" stops at 3, on the x.
        size_t result;
    } ranges[] = {
        {"1-3, 7", {{1, 3}, {7, 7}}, npos},
        {"1-", {{1, 1}}, 1},
        {"1,", {{1, 1}}, 1},
        {"1, ", {{1, 1}}, npos},
        {"1, x", {{1, 1}}, 3},
        {" 0x10 - 0x1f ,2", {{16, 31}, {2, 2}}, npos},
        {"1-3x", {{1, 3}}, 3},
        {"1-3-5", {{1, 3}}, 3},
        {"5-2", {{5, 2}}, npos},
        {"1-x", {{1, 1}}, 1},
    };
    for (const auto& c : ranges) {
        Ranges out;
        EXPECT_EQ(pl::parse_into_list_of_ranges(c.text, out), c.result) << c.text;
        EXPECT_EQ(out, c.ranges) << c.text;
    }

    const struct
    {
        std::string text;
        // The bool says whether a second number was given, which tells a missing one from a 0: "3"
        // gives false and 0. A separator with nothing behind it is left unread, so "4:" stops at
        // 1.
        Pairs pairs;
        size_t result;
    } pairs[] = {
        {"1:2, 3", {{1, {true, 2}}, {3, {false, 0}}}, npos},
        {"4:", {{4, {false, 0}}}, 1},
        {"4-5", {{4, {false, 0}}}, 1},
    };
    for (const auto& c : pairs) {
        Pairs out;
        EXPECT_EQ(pl::parse_into_list_of_separated_pairs(c.text, ':', out), c.result) << c.text;
        EXPECT_EQ(out, c.pairs) << c.text;
    }

    Ranges out;
    // The range stops before the bracket at 4, so the list is read through and the range's end is
    // returned.
    EXPECT_EQ(pl::parse_into_list_of_ranges("[2-4] tail", out, 1, 4), 4u);
    EXPECT_EQ(out, (Ranges{{2, 4}}));
}

// Each bit in the set has to be below size, since the index is not checked.
std::vector<bool> bits_at(std::initializer_list<size_t> set, size_t size)
{
    std::vector<bool> bits(size, false);
    for (size_t bit : set)
        bits[bit] = true;
    return bits;
}

TEST(PlLists, RangesToBitsReportErrorsWithTheirLayout)
{
    const struct
    {
        std::string text;
        unsigned max;
        // Decides what happens above max. If false, both ends are cut down to it: "1-9" sets 1 to
        // 7 and "9-12" sets just 7. If true, each such range is reported and the call fails.
        bool report_max;
        // A failure with npos means that the list was well formed but a range in it was not
        // acceptable; a real position marks a byte that does not belong, 4 for the x of "1, 2x".
        Result result;
        // The vector reaches just to the highest bit set, so "0-2,5" gives 6 entries. After any of
        // the failures here it is empty, even where other ranges were good.
        std::vector<bool> bits;
        std::string report;
    } cases[] = {
        {"0-2,5", 7, true, {true, npos}, bits_at({0, 1, 2, 5}, 6), ""},
        {"1-9", 7, false, {true, npos}, bits_at({1, 2, 3, 4, 5, 6, 7}, 8), ""},
        {"9-12", 7, false, {true, npos}, bits_at({7}, 8), ""},
        {"", 7, true, {true, npos}, {}, ""},
        {"5-2", 7, true, {false, npos}, {},
         "Failed to parse cores:-\n"
         "     5-2\n"
         "The range 5-2 is not an ascending range.\n"},
        {"1-9, 12", 7, true, {false, npos}, {},
         "Failed to parse cores:-\n"
         "     1-9, 12\n"
         "The range 1-9 specifies a maximum greater than 7.\n"
         "Failed to parse cores:-\n"
         "     1-9, 12\n"
         "The range 12 specifies a maximum greater than 7.\n"},
        {"0, 3-1, 2", 7, true, {false, npos}, {},
         "Failed to parse cores:-\n"
         "     0, 3-1, 2\n"
         "The range 3-1 is not an ascending range.\n"},
        {"1, 2x", 7, true, {false, 4}, {},
         "Failed to parse cores:-\n"
         "     1, 2x\n"
         "         ^\n"
         "Expecting a list of numbers like:-\n"
         "     1-10, 15, 22-23\n"},
    };
    for (const auto& c : cases) {
        // Starts with a bit set, to show that the call clears what was there, on empty text and on
        // errors too.
        std::vector<bool> bits = {true};
        std::ostringstream report;
        const Result result = pl::parse_as_ranges_to_vector_of_bool_and_report_errors(&bits, report, "cores", c.text,
                                                                                       c.max, c.report_max);
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(bits, c.bits) << c.text;
        EXPECT_EQ(report.str(), c.report) << c.text;
    }

    std::vector<bool> bits;
    std::ostringstream report;
    // The position 8 counts from the start of "cpus=1-2;", while the report shows only the part
    // from 5 on, so its caret stands under the fourth byte.
    EXPECT_EQ(pl::parse_as_ranges_to_vector_of_bool_and_report_errors(&bits, report, "mask", "cpus=1-2;", 7, true, 5, 9),
              Result(false, 8));
    EXPECT_EQ(report.str(),
              "Failed to parse mask:-\n"
              "     1-2;\n"
              "        ^\n"
              "Expecting a list of numbers like:-\n"
              "     1-10, 15, 22-23\n");
}

TEST(PlSetBits, PrintsSetBitsAsDescendingRanges)
{
    const struct
    {
        uint64_t mask;
        std::string printed;
    } cases[] = {
        {0xF000000000000021ull, "63-60, 5, 0"},
        {0xF0, "7-4"},
        {0, ""},
        {1, "0"},
        {3, "1-0"},
        {~0ull, "63-0"},
        {0x8000000000000000ull, "63"},
        {0x5, "2, 0"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        pl::report_set_bits_as_ranges(os, c.mask);
        // The hex setting affects only the mask in the failure message.
        EXPECT_EQ(os.str(), c.printed) << std::hex << c.mask;
    }

    std::ostringstream os;
    // The width names the first bit fed: of 6, that is bit 5, and the others follow downwards. The
    // clear bits at 3 and 0 end the two runs, which gives 5-4 and 2-1.
    pl::report_set_bits_as_ranges_t report(os, 6);
    for (bool bit : {true, true, false, true, true, false})
        report.accumulate_bit(bit);
    EXPECT_EQ(os.str(), "5-4, 2-1");
}

TEST(PlFields, ParsesNamesValuesAndTerminators)
{
    const struct
    {
        std::string text;
        // Whitespace ends a field whatever is listed here: "a b,c" with a comma still stops after
        // the a, and the rest starts at 2.
        const char* terminators;
        // The name, the value after the first '=', the terminator met in brackets, then the rest.
        // <null> marks a side of the '=' that is empty, while a field with no '=' shows no value
        // at all.
        std::string printed;
        size_t next;
    } cases[] = {
        {"size = 0x100 rest", "", "(size)=(0x100)+'rest'", 13},
        {"size=0x100", "", "(size)=(0x100)+end-of-string", npos},
        {"a,b", ",", "(a)+[,]+'b'", 2},
        {"a=1;b=2", ";", "(a)=(1)+[;]+'b=2'", 4},
        {"a=1;", ";", "(a)=(1)+[;]+end-of-string", npos},
        {"flag other", "", "(flag)+'other'", 5},
        {"x = ", "", "(x)=(<null>)+end-of-string", npos},
        {"=v", "", "(<null>)=(v)+end-of-string", npos},
        {"k=a=b", "", "(k)=(a=b)+end-of-string", npos},
        {"   ", "", "+end-of-string", npos},
        {"", ",", "+end-of-string", npos},
        {"a b,c", ",", "(a)+'b,c'", 2},
        {"mode", ",;", "(mode)+end-of-string", npos},
    };
    for (const auto& c : cases) {
        const pl::parse_field_result_t field = pl::parse_field(c.text, c.terminators);
        EXPECT_EQ(field.next, c.next) << c.text;
        std::ostringstream printed;
        field.print(printed, c.text);
        EXPECT_EQ(printed.str(), c.printed) << c.text;
    }

    const pl::parse_field_result_t field = pl::parse_field("size = 0x100 rest", "");
    EXPECT_EQ(std::make_pair(field.name_start, field.name_length), std::make_pair(size_t{0}, size_t{4}));
    EXPECT_EQ(std::make_pair(field.value_start, field.value_length), std::make_pair(size_t{7}, size_t{5}));
    // With the range cut to 0 to 1 the comma is out of sight, so the field ends at the range's
    // end, 1, rather than behind the comma.
    EXPECT_EQ(pl::parse_field("a,b", ",", 0, 3).next, 2u);
    EXPECT_EQ(pl::parse_field("a,b", ",", 0, 1).next, 1u);
}

TEST(PlBitspecs, ParsesNamesWithOptionalBitRanges)
{
    const struct
    {
        std::string text;
        // A number in parentheses follows a bound that could be read as one, so N has none.
        // "mismatched" means that the ']' is missing, and the bound cut off there is shown without
        // its number: in "R[3:1" the 3 has one and the 1 has not.
        std::string printed;
        // Blanks behind the ']' are skipped, so " CTRL [ 7 : 0x4 ] =x" goes on at 18, the '='.
        // Brackets inside a bound are matched, so the colon of "R[a[1]:b]" still divides the two.
        size_t next;
    } cases[] = {
        {"CTRL", "field:CTRL", npos},
        {"CTRL[3]", "bitspec: field:CTRL msb:3(0x0000000000000003)", npos},
        {" CTRL [ 7 : 0x4 ] =x", "bitspec: field:CTRL msb:7(0x0000000000000007) lsb:0x4(0x0000000000000004) trailing:=x",
         18},
        {"R[N:0]", "bitspec: field:R msb:N lsb:0(0x0000000000000000)", npos},
        {"R[a[1]:b]", "bitspec: field:R msb:a[1] lsb:b", npos},
        {"R[]", "bitspec: field:R msb:(null)", npos},
        {"R[3:]", "bitspec: field:R msb:3(0x0000000000000003) lsb:(null)", npos},
        {"R[3", "mismatched: field:R msb:3", npos},
        {"R[3:1", "mismatched: field:R msb:3(0x0000000000000003) lsb:1", npos},
        {"[1]", "bitspec: field:(null) msb:1(0x0000000000000001)", npos},
        {"A,B", "field:A trailing:,B", 1},
        {"", "", npos},
    };
    for (const auto& c : cases) {
        const pl::parse_as_bitspec_result_t spec = pl::parse_as_bitspec(c.text);
        EXPECT_EQ(spec.next, c.next) << c.text;
        std::ostringstream printed;
        spec.print(printed, c.text);
        EXPECT_EQ(printed.str(), c.printed) << c.text;
    }
}

TEST(PlParsedForms, ExpressionsAndAssignments)
{
    const struct
    {
        std::string text;
        Result result;
        std::string printed;
    } cases[] = {
        {"A[7:4]=B[3:0]", {true, npos}, "A[0x0000000000000007:0x0000000000000004]=B[0x0000000000000003:0x0000000000000000]"},
        {"A = B[N]", {true, npos}, "A=B[N]"},
        {"A[1]=B, C=D", {true, npos}, "A[0x0000000000000001]=B, C=D"},
    };
    for (const auto& c : cases) {
        std::ostringstream errors;
        pl::parsed_forms::assignments_t set;
        EXPECT_EQ(pl::parsed_forms::parse_as_assignment_into_set_of_assignments(errors, c.text, &set), c.result)
            << c.text;
        EXPECT_EQ(errors.str(), "") << c.text;
        std::ostringstream printed;
        // print needs the text again, and it has to be the one that was parsed.
        set.print(printed, c.text);
        EXPECT_EQ(printed.str(), c.printed) << c.text;
    }

    // An assignment with only its left name, bytes 0 to 1 of "X=". Lacking a right side, it is
    // printed as partial with the text itself rather than as an assignment.
    pl::parsed_forms::assignment_t partial;
    partial.left.name = pl::parsed_forms::symbol_t("X=", 0, 1);
    std::ostringstream printed;
    partial.print(printed, "X=");
    EXPECT_EQ(printed.str(), "partial:[X=]");
}

TEST(PlParsedForms, ErrorsPointAtTheOffendingByte)
{
    const struct
    {
        std::string text;
        Result result;
        // The caret stands 4 columns of indent plus the offset in, so for "A[3: ]=B" it is under
        // the ']' at 5: a blank bound counts as empty. Where the result is npos it stands just
        // behind the last byte, as after the comma of "A=B,", which calls for another assignment.
        std::string report;
    } cases[] = {
        {"A[3", {false, npos},
         "Expected ']':-\n"
         "    A[3\n"
         "       ^-- HERE\n"},
        {"[3]=B", {false, 0},
         "Expected a field name:-\n"
         "    [3]=B\n"
         "    ^-- HERE\n"},
        {"A[]=B", {false, 2},
         "Field's MSB expression should be non-zero in length:-\n"
         "    A[]=B\n"
         "      ^-- HERE\n"},
        {"A[3: ]=B", {false, 5},
         "Field's LSB expression should be non-zero in length:-\n"
         "    A[3: ]=B\n"
         "         ^-- HERE\n"},
        {"A[3]", {false, npos},
         "Expected '=' but found end of string!:-\n"
         "    A[3]\n"
         "        ^-- HERE\n"},
        {"A B", {false, 2},
         "Expected '=':-\n"
         "    A B\n"
         "      ^-- HERE\n"},
        {"A=B,", {false, npos},
         "Expected a field name:-\n"
         "    A=B,\n"
         "        ^-- HERE\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream errors;
        pl::parsed_forms::assignments_t set;
        EXPECT_EQ(pl::parsed_forms::parse_as_assignment_into_set_of_assignments(errors, c.text, &set), c.result)
            << c.text;
        EXPECT_EQ(errors.str(), c.report) << c.text;
    }
}

}  // namespace
