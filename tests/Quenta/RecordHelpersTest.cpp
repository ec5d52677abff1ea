// The record helpers: resource values between words and text, instantiation parameters
// from text, the error names of a read result, and the instance filter language.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaRecords.h"
#include "QuentaTestWords.h"

using namespace quenta::r0main;
using quenta_test::Words;

namespace {

// Type and bitWidth choose the conversion under test. The fixed name lets parameterWordsFrom check
// that a parameter takes its name from the resource; fields not set here keep the defaults of
// ResourceInfo.
ResourceInfo resourceOfType(const char* type, uint64_t bitWidth)
{
    ResourceInfo info;
    info.name = "value";
    info.type = type;
    info.bitWidth = bitWidth;
    return info;
}

uint64_t doubleBits(double value)
{
    uint64_t bits = 0;
    // memcpy keeps the bit pattern, where a cast would convert the number: 1.5 gives
    // 0x3FF8000000000000, not 1.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A word counts only up to bitWidth, and a signed type prints as sign and magnitude: 255 in 8 bits
// is -1, hence "-0x1", while 0x1FF as plain numeric loses its ninth bit and prints "0xFF". Width 0
// leaves nothing of the 5. An empty type prints as unsigned, and several words become a bracketed
// list. Floating point is decoded at 64 and 32 bits; at 16 bits the word itself is printed in hex.
TEST(RecordHelpers, NumericToStrByTypeAndWidth)
{
    const struct
    {
        const char* type;
        uint64_t bitWidth;
        Words words;
        const char* text;
    } cases[] = {
        {"numeric", 8, {}, "(no data)"},
        {"numericSigned", 8, {255}, "-0x1"},
        {"numericSigned", 8, {127}, "0x7F"},
        {"numericSigned", 0, {5}, "0x0"},
        {"numericSigned", 64, {~uint64_t(0) - 15}, "-0x10"},
        {"numericSigned", 64, {0x8000000000000000ull}, "-0x8000000000000000"},
        {"numeric", 8, {0x1FF}, "0xFF"},
        {"", 64, {0xDEADBEEF}, "0xDEADBEEF"},
        {"numeric", 8, {1, 255}, "[0x1, 0xFF]"},
        {"numericFp", 64, {doubleBits(1.5)}, "1.5"},
        {"numericFp", 32, {0x3FC00000}, "1.5"},
        {"numericFp", 16, {0x3C00}, "0x3C00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourceOfType(c.type, c.bitWidth).numericToStr(c.words), c.text) << c.type << " " << c.bitWidth;
}

EnumElementInfo enumElementOf(const QuentaValue& value, const char* symbol)
{
    EnumElementInfo element;
    element.value = value;
    element.symbol = symbol;
    return element;
}

TEST(RecordHelpers, NumericToStrNamesTheFirstMatchingEnum)
{
    ResourceInfo state = resourceOfType("numeric", 8);
    // Both elements equal 3, one as text and one as an integer, so the symbol that is printed
    // tells which position wins.
    state.enums = {enumElementOf(QuentaValue("0x3"), "RUNNING"), enumElementOf(QuentaValue(uint64_t(3)), "LATER")};
    EXPECT_EQ(state.numericToStr({3}), "0x3 (RUNNING)");
    EXPECT_EQ(state.numericToStr({0x103}), "0x3") << "the unreduced word is compared";
    // An element's value is turned into an integer before it is compared. Fractions round to the
    // nearest, halves upward here: "2.6" and 2.5 both match 3. Text may carry spaces, an exponent
    // or a hex float, so "0x1p3" is 8. What has no unsigned reading counts as 0: "7x" misses word
    // 7 but names word 0, and so do a decimal beyond 64 bits, -4.0 and null. The integer -1
    // differs: it matches the word with all bits set.
    const struct
    {
        QuentaValue value;
        uint64_t word;
        const char* text;
    } cases[] = {
        {QuentaValue("2.6"), 3, "0x3 (IT)"},
        {QuentaValue(" 7 "), 7, "0x7 (IT)"},
        {QuentaValue("1e1"), 10, "0xA (IT)"},
        {QuentaValue("0x1p3"), 8, "0x8 (IT)"},
        {QuentaValue(2.5), 3, "0x3 (IT)"},
        {QuentaValue(true), 1, "0x1 (IT)"},
        {QuentaValue(int64_t(-1)), ~uint64_t(0), "0xFFFFFFFFFFFFFFFF (IT)"},
        {QuentaValue("7x"), 7, "0x7"},
        {QuentaValue("7x"), 0, "0x0 (IT)"},
        {QuentaValue("99999999999999999999"), 0, "0x0 (IT)"},
        {QuentaValue(-4.0), 0, "0x0 (IT)"},
        {QuentaValue(), 0, "0x0 (IT)"},
    };
    for (const auto& c : cases) {
        // At 64 bits none of these words is shortened, so a missing symbol comes from the
        // comparison and not from the width.
        ResourceInfo info = resourceOfType("numeric", 64);
        info.enums = {enumElementOf(c.value, "IT")};
        EXPECT_EQ(info.numericToStr({c.word}), c.text) << c.value;
    }
}

// `words` is a copy that strToNumeric appends to, so the result holds the words passed in followed
// by the new ones.
Words appendedWords(const char* type, uint64_t bitWidth, const std::string& text, Words words = {})
{
    resourceOfType(type, bitWidth).strToNumeric(text, words);
    return words;
}

// The text is read as JSON and the result has as many 64-bit words as bitWidth needs: 72 bits take
// two, 128 bits also two. Surplus array elements are dropped, as the 3 in "[1, 2, 3]", and absent
// ones are filled with 0, as after "[5]".
TEST(RecordHelpers, StrToNumericKeepsTheWidth)
{
    // A signed value is sign-extended through the whole word and not left as 0xFF. By the same
    // rule 200, which is 0xC8 in 8 bits, comes out as -56.
    EXPECT_EQ(appendedWords("numericSigned", 8, "-1"), Words{~uint64_t(0)});
    EXPECT_EQ(appendedWords("numericSigned", 8, "200"), Words{uint64_t(-56)}) << "out of range is not refused";
    EXPECT_EQ(appendedWords("numeric", 8, "0x1FF"), Words{0xFF});
    EXPECT_EQ(appendedWords("numeric", 0, "7"), Words{0});
    EXPECT_EQ(appendedWords("numeric", 72, "[1, 2, 3]"), (Words{1, 2}));
    // 72 bits leave 72 - 64 = 8 bits for the second word, so 258, which is 0x102, is cut to 2.
    EXPECT_EQ(appendedWords("numeric", 72, "[1, 258]"), (Words{1, 2})) << "the last word keeps 8 bits";
    EXPECT_EQ(appendedWords("numeric", 128, "[5]"), (Words{5, 0}));
    // The width picks the encoding: at 32 bits the word holds the single precision pattern of 1.5,
    // at 64 bits the double precision one.
    EXPECT_EQ(appendedWords("numericFp", 32, "1.5"), Words{0x3FC00000});
    EXPECT_EQ(appendedWords("numericFp", 64, "true"), Words{doubleBits(1.0)});
    EXPECT_EQ(appendedWords("numeric", 8, "3", {9, 9}), (Words{9, 9, 3})) << "words already there stay in front";
}

// What is refused depends on the kind of the JSON value and the resource's type, not on the width:
// 1.0 is refused for an unsigned resource although it is a whole number, and 18446744073709551615
// for a signed one because it exceeds the largest signed 64-bit integer.
TEST(RecordHelpers, StrToNumericRefusals)
{
    const struct
    {
        const char* type;
        uint64_t bitWidth;
        const char* text;
        const char* failure;
    } cases[] = {
        {"numeric", 8, "-1", "QuentaErrorTypeMismatch: Not implicitly converting negative integer to NumberU64."},
        {"numeric", 8, "1.0", "QuentaErrorTypeMismatch: Not implicitly converting NumberDouble to NumberU64."},
        {"numeric", 8, "null", "QuentaErrorTypeMismatch: Not implicitly converting Null to NumberU64."},
        {"numericSigned", 8, "18446744073709551615",
         "QuentaErrorTypeMismatch: Not implicitly converting high positive integer to NumberS64."},
        {"numericSigned", 8, "\"x\"", "QuentaErrorTypeMismatch: Not implicitly converting String to NumberS64."},
        {"numericFp", 64, "\"x\"", "QuentaErrorTypeMismatch: Not implicitly converting String to NumberDouble."},
        {"numericFp", 16, "1.5",
         "QuentaErrorExceptionString: floating point value with non 32/64-bit bitWidth not supported"},
        {"string", 0, "1", "QuentaInternalError: strToNumeric must not be called for string resources"},
    };
    for (const auto& c : cases) {
        // The list starts with one word, so a refusal that had already appended something, or had
        // cleared the list, would show in the comparison below.
        Words words{4};
        EXPECT_EQ(quenta_test::failureOf([&] { resourceOfType(c.type, c.bitWidth).strToNumeric(c.text, words); }),
                  c.failure)
            << c.type << " " << c.text;
        EXPECT_EQ(words, Words{4}) << "nothing appendedWords";
    }
    Words words;
    // Only the fact of a failure is checked here, not its text. A plain number does for widths up
    // to 64 bits, but 72 bits need two words.
    EXPECT_NE(quenta_test::failureOf([&] { resourceOfType("numeric", 72).strToNumeric("5", words); }), "no exception")
        << "a wide value needs an array";
}

// The words set from `text`, or "invalid"; the name is set in either case.
std::string parameterWordsFrom(const std::string& text, const ResourceInfo& info)
{
    InstantiationParameterValue parameter;
    // A recognisable value is stored first, so that a failed conversion can be seen to leave it
    // alone.
    parameter.value = QuentaValue("before");
    const QuentaErrorCode code = parameter.setFromStringAndInfo(text, info);
    EXPECT_EQ(parameter.name, info.name);
    if (code == E_invalid_numeric_value) {
        EXPECT_EQ(parameter.value, QuentaValue("before")) << "kept on failure";
        return "invalid";
    }
    EXPECT_EQ(code, E_ok);
    // Text is put in quotes and words in brackets, which keeps the two kinds of value apart in the
    // expected results.
    if (parameter.value.getType() == QuentaValueType::String)
        return "'" + parameter.value.getString() + "'";
    std::string words;
    // The words are joined in stored order, the least significant first. A null value yields no
    // words and so becomes "[]".
    for (uint64_t word : parameter.value.getVectorU64())
        words += (words.empty() ? "" : ",") + std::to_string(word);
    return "[" + words + "]";
}

// Suffixes multiply by powers of 1024: "4k" is 4 * 1024 = 4096 and "1p" is 2 to the 50th. A
// leading 0 means octal, so "010" is 8 and "08" has a digit that octal lacks. Numbers beyond 64
// bits continue in a second word: 2 to the 64th gives [0,1]. The 32-bit width is no limit, as
// -4294967296 is accepted and sign-extended to 64 bits. Empty text reads as 0.
TEST(RecordHelpers, SetFromStringReadsIntegersOfAnySize)
{
    const ResourceInfo unsignedInfo = resourceOfType("numeric", 32);
    // The signed type is what admits a minus sign: "-5" is invalid for the unsigned resource.
    const ResourceInfo signedInfo = resourceOfType("numericSigned", 32);
    // A flag's text as the simulator's parameters give it.
    const ResourceInfo flagInfo = resourceOfType("", 1);
    const struct
    {
        // The cases refer to the infos declared above and do not copy them, so those must outlive
        // the table.
        const ResourceInfo& info;
        const char* text;
        const char* result;
    } cases[] = {
        {unsignedInfo, "4k", "[4096]"},
        {unsignedInfo, "3M", "[3145728]"},
        {unsignedInfo, "1p", "[1125899906842624]"},
        {unsignedInfo, "0x10", "[16]"},
        {unsignedInfo, "0b101", "[5]"},
        {unsignedInfo, "010", "[8]"},
        {unsignedInfo, "08", "invalid"},
        {unsignedInfo, "0k", "invalid"},
        {unsignedInfo, " 12 \t", "[12]"},
        {unsignedInfo, "+7", "[7]"},
        {unsignedInfo, "", "[0]"},
        {unsignedInfo, "-5", "invalid"},
        {unsignedInfo, "12 3", "invalid"},
        {unsignedInfo, "18446744073709551616", "[0,1]"},
        {unsignedInfo, "0x123456789ABCDEF0123", "[5001117282205630755,291]"},
        {signedInfo, "-1", "[18446744073709551615]"},
        {signedInfo, "-2147483648", "[18446744071562067968]"},
        {signedInfo, "-4294967296", "[18446744069414584320]"},
        {signedInfo, "-0", "[0]"},
        {flagInfo, "true", "[1]"},
        {flagInfo, "false", "[0]"},
        {flagInfo, "1", "[1]"},
        {unsignedInfo, "true", "invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parameterWordsFrom(c.text, c.info), c.result) << c.info.type << " '" << c.text << "'";
}

TEST(RecordHelpers, SetFromStringByEnumStringAndFloat)
{
    ResourceInfo mode = resourceOfType("numeric", 8);
    // A symbol is replaced by its element's value in that value's own type: FAST gives the word 2,
    // SLOW stays a string, ON gives 1 and NONE a null without words.
    mode.enums = {enumElementOf(QuentaValue(uint64_t(2)), "FAST"), enumElementOf(QuentaValue("slow"), "SLOW"),
                  enumElementOf(QuentaValue(true), "ON"), enumElementOf(QuentaValue(), "NONE")};
    EXPECT_EQ(parameterWordsFrom("FAST", mode), "[2]");
    EXPECT_EQ(parameterWordsFrom("SLOW", mode), "'slow'");
    EXPECT_EQ(parameterWordsFrom("ON", mode), "[1]");
    EXPECT_EQ(parameterWordsFrom("NONE", mode), "[]");
    EXPECT_EQ(parameterWordsFrom("fast", mode), "invalid") << "symbols match exactly";
    EXPECT_EQ(parameterWordsFrom("a b", resourceOfType("string", 0)), "'a b'");
    // A parameter keeps the double precision pattern even for a 32-bit resource, unlike
    // strToNumeric, which gives 0x3FC00000 for the same text.
    EXPECT_EQ(parameterWordsFrom("1.5", resourceOfType("numericFp", 32)), "[" + std::to_string(doubleBits(1.5)) + "]");
    EXPECT_EQ(parameterWordsFrom("", resourceOfType("numericFp", 64)), "[0]");
    EXPECT_EQ(parameterWordsFrom("1.5x", resourceOfType("numericFp", 64)), "invalid");
}

TEST(RecordHelpers, ErrorCodeStringOfAResource)
{
    ResourceReadResult result;
    // The list holds pairs of a resource id and its error code: resource 5 failed with 0xE101,
    // resource 7 has code 0, which has no name to show, and the closing 9 lacks its code. A
    // resource that is not listed, such as 3, also gives an empty string.
    result.error = {5, 0xE101, 7, 0, 9};
    EXPECT_EQ(result.getErrorCodeString(5), "E_unknown_resource_id");
    EXPECT_EQ(result.getErrorCodeString(7), "");
    EXPECT_EQ(result.getErrorCodeString(9), "") << "half a pair";
    EXPECT_EQ(result.getErrorCodeString(3), "");
}

// A null pointer leaves the property out altogether, which is a different case from a property
// that is present and false.
InstanceInfo filteredInstance(uint64_t instId, const char* name, const QuentaValue* executesSoftware = nullptr)
{
    InstanceInfo info{instId, name, {}};
    if (executesSoftware)
        info.properties["executesSoftware"] = *executesSoftware;
    return info;
}

// The ids are joined in the order given, so the result also shows how the filter sorted its
// matches.
std::string idsFiltered(const std::vector<InstanceInfo>& infos)
{
    std::string ids;
    for (const InstanceInfo& info : infos)
        ids += (ids.empty() ? "" : ",") + std::to_string(info.instId);
    return ids;
}

// Matches come out term by term, and within a term in list order; an instance matched earlier is
// not repeated, so "0x10,components" gives 16 and then 3, 5, 18. The names behind "components"
// must start with "component.", which leaves out 17, and "cores" leaves it out too although its
// property is true. "core" stops at the first core. A pattern must fit the whole name, so "cpu*"
// finds nothing, and neither does an empty filter.
TEST(RecordHelpers, FilterTermsAndTheirOrder)
{
    const QuentaValue yes(true);
    const QuentaValue no(uint64_t(0));
    const QuentaValue text("yes");
    const std::vector<InstanceInfo> infos = {
        filteredInstance(0, "framework.GlobalInstance"), filteredInstance(3, "component.board"),
        filteredInstance(5, "component.cpu0", &yes),     filteredInstance(16, "component.cpu1", &text),
        filteredInstance(17, "components.x", &yes),      filteredInstance(18, "component.timer", &no),
    };
    const struct
    {
        const char* filter;
        const char* ids;
    } cases[] = {
        {"0x10", "16"},
        {"components", "3,5,16,18"},
        {"core", "5"},
        {"cores", "5,16"},
        {"core,cores", "5,16"},
        {"cores,core", "5,16"},
        {"core,core", "5"},
        {"cpu*", ""},
        {"component.cpu*", "5,16"},
        {"", ""},
        {"all,all", "0,3,5,16,17,18"},
        {"17, 3", "17,3"},
        {"0x10,components", "16,3,5,18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsFiltered(filterInstanceInfos(infos, c.filter)), c.ids) << "'" << c.filter << "'";
    // infos[3] is the instance with id 16, a core because its property is the text "yes".
    EXPECT_TRUE(infos[3].matchesFilter(" 16")) << "white space before a number";
    EXPECT_FALSE(infos[3].matchesFilter("16 "));
    EXPECT_TRUE(infos[3].matchesFilter("core")) << "one instance asked: like cores";
    EXPECT_FALSE(infos[3].matchesFilter("16,17")) << "no splitting";
}

// Numbers count as true unless they are zero, with 0.5 not truncated first; arrays and objects
// count as true unless they are empty. Unknown text such as "maybe" counts as false and raises no
// error.
TEST(RecordHelpers, ExecutesSoftwareByValueType)
{
    QuentaValue emptyArray = jsonToQuentaValue("[]");
    QuentaValue fullArray = jsonToQuentaValue("[1]");
    QuentaValue emptyObject = jsonToQuentaValue("{}");
    QuentaValue fullObject = jsonToQuentaValue("{\"a\":1}");
    const struct
    {
        QuentaValue value;
        bool core;
    } cases[] = {
        {QuentaValue(), false},
        {QuentaValue(false), false},
        {QuentaValue(int64_t(-2)), true},
        {QuentaValue(0.0), false},
        {QuentaValue(-0.0), false},
        {QuentaValue(0.5), true},
        {QuentaValue("true"), true},
        {QuentaValue("false"), false},
        {QuentaValue("maybe"), false},
        {emptyArray, false},
        {fullArray, true},
        {emptyObject, false},
        {fullObject, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filteredInstance(2, "component.x", &c.value).matchesFilter("cores"), c.core) << c.value;
}

}  // namespace
