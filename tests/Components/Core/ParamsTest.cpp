/*
 * Pins down how a set of named texts is written, read back as typed values, sliced by prefix and
 * expanded into other text. Most tests build a set with make(), act on it through a ParamRef, a
 * ConstParamRef or a method of Params, and compare the whole result with entriesOf(), so a stray
 * or missing entry fails as well as a wrong one. Values are kept as text, and the reading type
 * decides what a text means: "yes" is true as a bool but 0 as an integer. Many cases sit in tables
 * whose rows are independent, each with its own set or sharing a constant one.
 */
#include "Framework/Components/Core/FABParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fab::Params;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Stores through the write handle, one entry at a time, so the order given does not matter unless
// a name is repeated.
Params make(const Entries& entries)
{
    Params params;
    for (const auto& entry : entries)
        Params::ParamRef(params, entry.first) = entry.second;
    return params;
}

// Keeps the set's own iteration order, so comparisons check the ordering too. Expected lists must
// therefore be written sorted by name.
Entries entriesOf(const Params& params) { return Entries(params.begin(), params.end()); }

Params single(const std::string& value) { return make({{"p", value}}); }

// Only "", "0" and "false" in any letter case read as false. The match covers the whole text, so
// "false " with its trailing space is true.
TEST(ParamsReads, TruthValues)
{
    const struct
    {
        const char* value;
        bool expected;
    } cases[] = {
        {"TRUE", true}, {"yes", true}, {"1", true},     {"false ", true}, {"2", true},
        {"0", false},   {"", false},   {"false", false}, {"FaLsE", false},
    };
    for (const auto& c : cases) {
        const Params params = single(c.value);
        const Params::ConstParamRef ref(params, "p");
        // Starts as the opposite of the expected value, so a read that reports success without
        // writing fails the test.
        bool out = !c.expected;
        EXPECT_TRUE(ref.get_value(out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
        EXPECT_EQ(static_cast<bool>(ref), c.expected) << c.value;
    }
}

// The base follows the prefix: "0x10" is 16 and "010" is octal 8. Parsing stops at the first
// character that does not fit, so "12abc" gives 12 and "yes" gives 0, while "TRUE" is taken as 1.
// The table relies on long being 64 bits wide.
TEST(ParamsReads, SixtyFourBitIntegersWithAutomaticBase)
{
    const struct
    {
        const char* value;
        // Clamped to the signed range, so "0xFFFFFFFFFFFFFFFF" reads as LONG_MAX.
        long signedRead;                 // get_value(long)
        // Differs from get_value for large numbers: the result has the bits of the unsigned read.
        // "0xFFFFFFFFFFFFFFFF" therefore converts to -1, and so does "-99999999999999999999",
        // whose unsigned read saturates at ULLONG_MAX.
        long signedConversion;           // conversion to long
        unsigned long long unsignedRead;  // get_value(unsigned long long) and the conversion
    } cases[] = {
        {"TRUE", 1, 1, 1},
        {"yes", 0, 0, 0},
        {"false", 0, 0, 0},
        {"0x10", 16, 16, 16},
        {"0X1f", 31, 31, 31},
        {"010", 8, 8, 8},
        {" 12", 12, 12, 12},
        {"12abc", 12, 12, 12},
        {"-1", -1, -1, ULLONG_MAX},
        {"0xFFFFFFFFFFFFFFFF", LONG_MAX, -1, ULLONG_MAX},
        {"99999999999999999999", LONG_MAX, -1, ULLONG_MAX},
        {"-99999999999999999999", LONG_MIN, -1, ULLONG_MAX},
    };
    for (const auto& c : cases) {
        const Params params = single(c.value);
        const Params::ConstParamRef ref(params, "p");
        // No row expects 7, so an output left unwritten shows up.
        long asLong = 7;
        long long asLongLong = 7;
        unsigned long asUnsignedLong = 7;
        unsigned long long asUnsignedLongLong = 7;
        ASSERT_TRUE(ref.get_value(asLong));
        ASSERT_TRUE(ref.get_value(asLongLong));
        ASSERT_TRUE(ref.get_value(asUnsignedLong));
        ASSERT_TRUE(ref.get_value(asUnsignedLongLong));
        EXPECT_EQ(asLong, c.signedRead) << c.value;
        EXPECT_EQ(asLongLong, c.signedRead) << c.value;
        EXPECT_EQ(asUnsignedLong, c.unsignedRead) << c.value;
        EXPECT_EQ(asUnsignedLongLong, c.unsignedRead) << c.value;
        EXPECT_EQ(static_cast<long>(ref), c.signedConversion) << c.value;
        EXPECT_EQ(static_cast<long long>(ref), c.signedConversion) << c.value;
        EXPECT_EQ(static_cast<unsigned long>(ref), c.unsignedRead) << c.value;
        EXPECT_EQ(static_cast<unsigned long long>(ref), c.unsignedRead) << c.value;
    }
}

// Signed and unsigned reads accept the same span, from -2147483648 to 4294967295, and return the
// same 32 bits. "4294967295" read as int is thus -1, and "-1" read as unsigned is 0xFFFFFFFF.
TEST(ParamsReads, ThirtyTwoBitIntegersKeepTheirPatternWhenTheyFit)
{
    const struct
    {
        const char* value;
        unsigned int pattern;
    } cases[] = {
        {"TRUE", 1},
        {"0x10", 16},
        {"010", 8},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"-0", 0},
        {"7 items", 7},
    };
    for (const auto& c : cases) {
        const Params params = single(c.value);
        const Params::ConstParamRef ref(params, "p");
        int asInt = 0;
        unsigned int asUnsigned = 0;
        ASSERT_TRUE(ref.get_value(asInt));
        ASSERT_TRUE(ref.get_value(asUnsigned));
        EXPECT_EQ(asUnsigned, c.pattern) << c.value;
        EXPECT_EQ(asInt, static_cast<int>(c.pattern)) << c.value;
        EXPECT_EQ(static_cast<unsigned int>(ref), c.pattern) << c.value;
        EXPECT_EQ(static_cast<int>(ref), static_cast<int>(c.pattern)) << c.value;
        EXPECT_EQ(params.getWithDefault<unsigned int>("p", 99), c.pattern) << c.value;
    }
}

TEST(ParamsReads, ThirtyTwoBitReadOfALargerNumberIsARangeErrorNotTruncation)
{
    // Several of these would look plausible if cut to 32 bits: "4294967297" and "-4294967295"
    // would both become 1. "18446744073709551615" has the same 64-bit pattern as "-1", which is
    // accepted, so the check cannot rest on the converted bits alone.
    for (const char* value :
         {"4294967297", "0x100000000", "-2147483649", "-4294967295", "99999999999999999999", "18446744073709551615"}) {
        const Params params = single(value);
        const Params::ConstParamRef ref(params, "p");
        int asInt = 5;
        unsigned int asUnsigned = 5;
        EXPECT_THROW(ref.get_value(asInt), Params::OutOfRange) << value;
        EXPECT_THROW(ref.get_value(asUnsigned), Params::OutOfRange) << value;
        // The failed reads must not have stored a partial or truncated number.
        EXPECT_EQ(asInt, 5);
        EXPECT_EQ(asUnsigned, 5u);
        EXPECT_THROW(static_cast<void>(static_cast<unsigned int>(ref)), Params::OutOfRange) << value;
        EXPECT_THROW(static_cast<void>(static_cast<int>(ref)), Params::OutOfRange) << value;
        // The default covers an absent name only; a value that is present but too large still
        // throws.
        EXPECT_THROW(params.getWithDefault<int>("p", 1), Params::OutOfRange) << value;
    }
    try {
        single("4294967297").getWithDefault<unsigned int>("p", 0);
        FAIL() << "no range error";
    } catch (const Params::OutOfRange& error) {
        EXPECT_STREQ(error.what(), "parameter 'p': value is out of range: '4294967297' does not fit in 32 bits");
    }
}

TEST(ParamsReads, AbsentNameReadsAsNothingAndLeavesOutputsUntouched)
{
    const Params params = make({{"empty", ""}});
    // A handle may name an entry that does not exist. get_value then returns false, whereas the
    // conversions have no way to report it and give an empty text, false or 0.
    const Params::ConstParamRef absent(params, "missing");

    // None of these starting values equals what an absent name converts to, so an output that was
    // reset by mistake would be noticed.
    std::string text = "keep";
    bool flag = true;
    long asLong = 3;
    unsigned long long asUnsigned = 3;
    int asInt = 3;
    unsigned int asUnsignedInt = 3;
    EXPECT_FALSE(absent.get_value(text));
    EXPECT_FALSE(absent.get_value(flag));
    EXPECT_FALSE(absent.get_value(asLong));
    EXPECT_FALSE(absent.get_value(asUnsigned));
    EXPECT_FALSE(absent.get_value(asInt));
    EXPECT_FALSE(absent.get_value(asUnsignedInt));
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(flag);
    EXPECT_EQ(asLong, 3);
    EXPECT_EQ(asUnsigned, 3u);
    EXPECT_EQ(asInt, 3);
    EXPECT_EQ(asUnsignedInt, 3u);

    EXPECT_EQ(static_cast<std::string>(absent), "");
    EXPECT_FALSE(static_cast<bool>(absent));
    EXPECT_EQ(static_cast<long>(absent), 0);
    EXPECT_EQ(static_cast<unsigned int>(absent), 0u);

    // get() cannot tell an absent name from an empty value; get_value(text) can.
    EXPECT_EQ(params.get("missing"), "");
    EXPECT_EQ(params.get("empty"), "");
    EXPECT_TRUE(Params::ConstParamRef(params, "empty").get_value(text));
    EXPECT_EQ(text, "");

    // One empty text serves every set.
    EXPECT_EQ(&Params().get("x"), &params.get("missing"));
}

TEST(ParamsReads, HandleSeesLaterChanges)
{
    Params params;
    // The handle keeps the set and the name, not the value, and looks the entry up at each read.
    // It can be made before the entry exists, and the set has to outlive it.
    const Params::ConstParamRef ref(params, "late");
    EXPECT_EQ(ref.value(), "");
    Params::ParamRef(params, "late") = "now";
    EXPECT_EQ(ref.value(), "now");
}

// Numbers are stored in decimal and truth values as "1" and "0", not as words. LLONG_MIN and
// ULLONG_MAX check that neither sign nor width is lost on the way to text.
TEST(ParamsWrites, StoredTexts)
{
    Params params;
    Params::ParamRef(params, "neg") = -5;
    Params::ParamRef(params, "neg64") = static_cast<long long>(LLONG_MIN);
    Params::ParamRef(params, "long") = -7L;
    Params::ParamRef(params, "u32") = 4294967295u;
    Params::ParamRef(params, "u64") = static_cast<unsigned long long>(ULLONG_MAX);
    Params::ParamRef(params, "ulong") = 16UL;
    Params::ParamRef(params, "yes") = true;
    Params::ParamRef(params, "no") = false;
    // The explicit length is needed: built from the literal alone, the string would end at the
    // null byte and hold just "a". All three bytes must survive storage.
    Params::ParamRef(params, "text") = std::string("a\0b", 3);
    Params::ParamRef(params, "ctext") = "x y";
    const Entries expected = {
        {"ctext", "x y"},
        {"long", "-7"},
        {"neg", "-5"},
        {"neg64", "-9223372036854775808"},
        {"no", "0"},
        {"text", std::string("a\0b", 3)},
        {"u32", "4294967295"},
        {"u64", "18446744073709551615"},
        {"ulong", "16"},
        {"yes", "1"},
    };
    EXPECT_EQ(entriesOf(params), expected);
}

TEST(ParamsWrites, CopyingFromAReference)
{
    Params params = make({{"src", "v"}});
    Params::ParamRef(params, "fromPresent") = Params::ConstParamRef(params, "src");
    // Copying from an absent name creates the target with an empty value but does not create the
    // source, so "nothing" is missing from the expected list.
    Params::ParamRef(params, "fromAbsent") = Params::ConstParamRef(params, "nothing");
    Params::ParamRef target(params, "fromWriteHandle");
    // Assigning one write handle to another copies the value it refers to and does not rebind it.
    // The target keeps its own name, as the last check confirms.
    target = Params::ParamRef(params, "src");
    Params::ParamRef(params, "src") = Params::ConstParamRef(params, "src");  // onto itself
    const Entries expected = {{"fromAbsent", ""}, {"fromPresent", "v"}, {"fromWriteHandle", "v"}, {"src", "v"}};
    EXPECT_EQ(entriesOf(params), expected);
    EXPECT_EQ(target.name(), "fromWriteHandle");
}

// The failure has to come before the entry is touched. Otherwise "kept" could lose its value, or
// "new" could remain behind as an empty entry.
TEST(ParamsWrites, NullTextIsRejectedBeforeAnythingIsStored)
{
    Params params = make({{"kept", "1"}});
    const char* nullText = nullptr;
    EXPECT_THROW(Params::ParamRef(params, "kept") = nullText, std::logic_error);
    EXPECT_THROW(Params::ParamRef(params, "new") = nullText, std::logic_error);
    EXPECT_EQ(entriesOf(params), (Entries{{"kept", "1"}}));
}

// Comparing bytes as signed characters would put "\xff" ahead of "A"; as unsigned bytes it comes
// last. The empty name is allowed and sorts first.
TEST(ParamsMap, NamesAreOrderedByUnsignedBytes)
{
    const Params params = make({{"b", "1"}, {"\xff", "2"}, {"ab", "3"}, {"a", "4"}, {"", "5"}, {"A", "6"}});
    const Entries expected = {{"", "5"}, {"A", "6"}, {"a", "4"}, {"ab", "3"}, {"b", "1"}, {"\xff", "2"}};
    EXPECT_EQ(entriesOf(params), expected);
}

TEST(ParamsMap, CopyIsIndependentAndMoveEmptiesTheSource)
{
    Params original = make({{"a", "1"}});
    Params copy = original;
    Params::ParamRef(copy, "a") = "2";
    EXPECT_EQ(original.get("a"), "1");

    // Construction and assignment by move are tested separately, since each has to leave its
    // source empty.
    Params moved = std::move(original);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): the empty state is promised
    EXPECT_EQ(moved.get("a"), "1");

    Params assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.get("a"), "1");
}

// Selects names that begin with the child's name and a dot, and removes both. "a" itself and
// "ab.e" stay out, while "a." stays in with an empty name. "a-.g" sorts between "a" and "a.",
// because '-' comes before '.', so matching entries need not directly follow the child's own name.
TEST(ParamsSlices, ChildSlice)
{
    const Params params = make({{"a", "4"},
                                {"a.b.c", "1"},
                                {"a.d", "2"},
                                {"ab.e", "3"},
                                {".x", "5"},
                                {"a.", "6"},
                                {"b.a.f", "7"},
                                {"a-.g", "8"}});
    EXPECT_EQ(entriesOf(params.getParamsFor("a")), (Entries{{"", "6"}, {"b.c", "1"}, {"d", "2"}}));
    // Only the leading part is removed: "b.a.f" becomes "a.f", and an "a" further along a name
    // does not count for the slice of "a".
    EXPECT_EQ(entriesOf(params.getParamsFor("b")), (Entries{{"a.f", "7"}}));
    // The child must be a single, non-empty name. "a.b" finds nothing although "a.b.c" exists, and
    // "" finds nothing although ".x" exists.
    EXPECT_TRUE(params.getParamsFor("a.b").empty());
    EXPECT_TRUE(params.getParamsFor("").empty());
    EXPECT_TRUE(params.getParamsFor("c").empty());
}

// Unlike getParamsFor, this accepts a dotted prefix. "a.b.c" gives "c", but "a.bx.y" also matches
// and loses its 'x', leaving ".y". An entry equal to the prefix has nothing after it and is left
// out.
TEST(ParamsSlices, HierarchySliceDropsTheCharacterAfterThePrefix)
{
    const Params params = make({{"a.b.c", "1"}, {"a.bx.y", "2"}, {"a.b", "3"}, {"a.c", "4"}, {"z", "5"}});
    // The character after the prefix goes unexamined, dot or not.
    EXPECT_EQ(entriesOf(params.getParamsForHierarchy("a.b")), (Entries{{".y", "2"}, {"c", "1"}}));
    EXPECT_EQ(entriesOf(params.getParamsForHierarchy("q")), Entries{});
}

TEST(ParamsSlices, SetForAndAddOverwriteEqualNames)
{
    Params params = make({{"core.size", "1"}, {"keep", "k"}});
    // The names gain the "core." prefix on the way in. "core.size" goes from 1 to 64, and entries
    // not named by the incoming set remain.
    params.setParamsFor("core", make({{"size", "64"}, {"mode", "m"}}));
    params.add(make({{"keep", "K"}, {"new", "n"}}));
    const Entries expected = {{"core.mode", "m"}, {"core.size", "64"}, {"keep", "K"}, {"new", "n"}};
    EXPECT_EQ(entriesOf(params), expected);
}

// Splits at the first '=', so "a = b=c" stores "b=c". White space is trimmed at both ends of name
// and value but kept inside, as in "1 2". If either side is empty after trimming, the call returns
// false and stores nothing, so an empty value cannot be set by this route.
TEST(ParamsAssignmentText, StoresTrimmedNameAndValue)
{
    const struct
    {
        const char* assignment;
        bool stored;
        const char* name;
        const char* value;
    } cases[] = {
        {" name = value\n", true, "name", "value"},
        {"a = b=c", true, "a", "b=c"},
        {"\tx\t=\t1 2\t", true, "x", "1 2"},
        {"=v", false, "", ""},
        {"n=", false, "", ""},
        {" n = \n", false, "", ""},
        {"nv", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        Params params;
        EXPECT_EQ(params.set(c.assignment), c.stored) << c.assignment;
        const Entries expected = c.stored ? Entries{{c.name, c.value}} : Entries{};
        EXPECT_EQ(entriesOf(params), expected) << c.assignment;
    }
}

TEST(ParamsTypedHelpers, GetGetWithDefaultAndSet)
{
    Params params;
    // The type is spelled out because the argument is a literal, which would otherwise be deduced
    // as a character type and not as std::string.
    params.set<std::string>("mode", "forward");
    params.set("flag", "off");
    bool flag = true;
    std::string mode;
    EXPECT_TRUE(params.get("flag", flag));
    EXPECT_TRUE(flag);  // only "false", "0" and "" read as false
    EXPECT_TRUE(params.get("mode", mode));
    EXPECT_EQ(mode, "forward");
    EXPECT_FALSE(params.get("nothing", mode));
    EXPECT_EQ(params.getWithDefault<std::string>("nothing", "dflt"), "dflt");
    EXPECT_EQ(params.getWithDefault<std::string>("mode", "dflt"), "forward");
    // The default comes back as given, without passing through text or a range check on a stored
    // value.
    EXPECT_EQ(params.getWithDefault<int>("nothing", -3), -3);
    EXPECT_EQ(params.getWithDefault<bool>("nothing", true), true);
    EXPECT_EQ(params.getWithDefault<unsigned int>("mode", 9), 0u);  // present but without digits
}

// A reference is "$name" or "${name}", and "$$" stands for one dollar sign. What cannot be
// resolved stays in the text exactly as written and adds an error, so one bad reference does not
// stop later ones: "$m-$n" becomes "$m-4".
TEST(ParamsInterpolation, ReplacesReferencesAndRecordsTheUnresolved)
{
    constexpr std::size_t all = Params::NoLimit;
    const struct
    {
        const char* text;
        const char* expected;
        // Each error holds the name and the offset where it starts, after "$" or "${": 1 for "$m",
        // 2 for "${core". When no name could be read, as in "a$ b", it is empty and the offset
        // points just past the opening, here 2.
        Params::InterpolationErrors errors;
        // Text before this offset is copied unchanged, so "$n$n" with start 2 gives "$n4".
        std::size_t start;
        // Cuts a name short: "$nq" with limit 2 reads "n" and then copies "q", giving "4q". It
        // does not end the scan, since "ab $n" with limit 2 still expands the reference at offset
        // 3.
        std::size_t limit;
    } cases[] = {
        {"no references", "no references", {}, 0, all},
        {"x$n y", "x4 y", {}, 0, all},
        {"${core}_$n", "A_4", {}, 0, all},
        {"cost: $$5", "cost: $5", {}, 0, all},
        {"$$$n", "$4", {}, 0, all},
        {"$m-$n", "$m-4", {{"m", 1}}, 0, all},
        {"a$ b", "a$ b", {{"", 2}}, 0, all},
        {"${core", "${core", {{"core", 2}}, 0, all},
        {"abc$", "abc$", {{"", 4}}, 0, all},
        {"ab${", "ab${", {{"", 4}}, 0, all},
        {"${}$n", "${}4", {{"", 2}}, 0, all},
        {"${$}", "$", {}, 0, all},
        {"$x1", "$n", {}, 0, all},  // inserted values are not expanded again
        {"$e|", "|", {}, 0, all},
        {"$9n", "$9n", {{"", 1}}, 0, all},
        {"$n9", "$n9", {{"n9", 1}}, 0, all},
        // Positions count in the text as passed in, whether replacements
        // shortened or lengthened it.
        {"${core}$m", "A$m", {{"m", 8}}, 0, all},
        {"$long$m${q}", "LONGER$m${q}", {{"m", 6}, {"q", 9}}, 0, all},
        // Scanning starts at `start`; a start past the end changes nothing.
        {"$n$n", "$n4", {}, 2, all},
        {"$m", "$m", {}, 3, all},
        {"$m", "$m", {}, all, all},
        // A name stops at the limit; a "$" at or beyond it ignores the limit.
        {"$nq", "4q", {}, 0, 2},
        {"$", "$", {{"", 1}}, 0, 1},
        {"ab $n", "ab 4", {}, 0, 2},
    };
    // "x1" holds a reference as its value, to show that inserted text is not scanned again. "e" is
    // present but empty, so "$e" must vanish without an error, unlike the absent "m" and "q".
    const Params params = make({{"n", "4"}, {"core", "A"}, {"long", "LONGER"}, {"x1", "$n"}, {"e", ""}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Params::InterpolationErrors errors = {{"earlier", 99}};  // appended to, not replaced
        EXPECT_EQ(params.interpolate(c.text, errors, c.start, c.limit), c.expected);
        Params::InterpolationErrors expected = {{"earlier", 99}};
        expected.insert(expected.end(), c.errors.begin(), c.errors.end());
        EXPECT_EQ(errors, expected);
    }
}

}  // namespace
