/*
 * Checks how fab::JSONValue picks a type tag on construction, which reads it refuses and with what
 * message, how objects, arrays and copies behave, and what equality means. The scalar cases are
 * tables of rows run through one loop, while the container tests build a value step by step and
 * check it after each change. Reads that may fail go through outcome, which turns either a value
 * or an exception into text, so one string comparison covers both; print_double supplies the text
 * for doubles. The tests share only constants and these two helpers, so they can run in any order.
 */
#include "Framework/Base/Json/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <type_traits>

using fab::JSONValue;

namespace {

constexpr uint64_t uint64_max = std::numeric_limits<uint64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
// One more than int64_max, so the first unsigned value that get_int64 must refuse. Its bit pattern
// is also that of int64_min, which makes it useful for catching comparisons that look at the bits
// and forget the sign.
constexpr uint64_t two_to_63 = uint64_t(1) << 63;
// Up to this value every integer has an exact double. The next one, 9007199254740993, has none and
// would round, which is what the floating point getter is tested against.
constexpr uint64_t two_to_53 = uint64_t(1) << 53;

// Checked at compile time, so a change to the exception hierarchy stops the build before any test
// runs.
static_assert(std::is_base_of<std::exception, JSONValue::SerializationException>::value, "");
static_assert(std::is_base_of<JSONValue::SerializationException, JSONValue::WrongType>::value, "");
static_assert(std::is_base_of<JSONValue::SerializationException, JSONValue::Overflow>::value, "");
static_assert(std::is_base_of<JSONValue::SerializationException, JSONValue::Underflow>::value, "");
static_assert(std::is_base_of<JSONValue::SerializationException, JSONValue::OutOfRange>::value, "");

// Seventeen significant digits are enough to tell any two different doubles apart. The default
// notation drops trailing zeros, so 2.5 stays "2.5", while int64_min as a double becomes
// "-9.2233720368547758e+18".
std::string print_double(double x)
{
    std::ostringstream text;
    text.precision(17);
    text << x;
    return text.str();
}

// What a read gives: the value as text, or the exception's class and message.
std::string outcome(const std::function<std::string()>& read)
{
    // The class name in front of the message makes a wrong exception class fail the comparison
    // even where the message would match. Exceptions of other classes pass through, and GoogleTest
    // then reports the test as failed.
    try {
        return read();
    } catch (const JSONValue::Overflow& e) {
        return std::string("Overflow: ") + e.what();
    } catch (const JSONValue::Underflow& e) {
        return std::string("Underflow: ") + e.what();
    } catch (const JSONValue::WrongType& e) {
        return std::string("WrongType: ") + e.what();
    } catch (const JSONValue::OutOfRange& e) {
        return std::string("OutOfRange: ") + e.what();
    }
}

// A double without a fraction becomes an integer if it fits: 3.0 is stored as unsigned and -3.0 as
// negative, and -0.0 loses its sign and becomes unsigned 0. The range ends at -2^63 below and at
// 2^64 above, where 2^64 itself is one too large and is stored as uint64_max. Whole numbers beyond
// that, such as -1e19, 3.7e19 and 1e300, stay floating, as do fractions, infinities and NaN.
TEST(JSONValueTest, DoubleConstructionTurnsIntegralValuesIntoIntegers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double x;
        JSONValue::Type type;
        // Negative payloads are held as their two's complement pattern: uint64_t(-3) is 2^64 - 3,
        // and the cast to int64_t in the loop gives -3 back. In the floating rows the 0 is a
        // filler that is not compared.
        uint64_t bits;  // the integer payload, for integer types
    } cases[] = {
        {3.0, JSONValue::type_unsigned, 3},
        {-3.0, JSONValue::type_negative, uint64_t(-3)},
        {-0.0, JSONValue::type_unsigned, 0},
        {18446744073709551616.0, JSONValue::type_unsigned, uint64_max},  // 2^64 saturates
        {9223372036854775808.0, JSONValue::type_unsigned, two_to_63},
        {-9223372036854775808.0, JSONValue::type_negative, two_to_63},
        {2.5, JSONValue::type_floating, 0},
        {1e300, JSONValue::type_floating, 0},
        {-1e19, JSONValue::type_floating, 0},
        {3.7e19, JSONValue::type_floating, 0},
        {inf, JSONValue::type_floating, 0},
        {-inf, JSONValue::type_floating, 0},
        {std::nan(""), JSONValue::type_floating, 0},
    };
    for (const auto& c : cases) {
        // All rows share the same expectations, so a failure needs the input value to show which
        // row it came from.
        SCOPED_TRACE(print_double(c.x));
        const JSONValue v(c.x);
        EXPECT_EQ(v.get_type(), c.type);
        // The expected type chooses the getter, because a getter of the wrong kind would throw.
        // NaN needs its own branch since it compares unequal even to itself.
        if (c.type == JSONValue::type_unsigned)
            EXPECT_EQ(v.get_uint64(), c.bits);
        else if (c.type == JSONValue::type_negative)
            EXPECT_EQ(v.get_int64(), static_cast<int64_t>(c.bits));
        else if (std::isnan(c.x))
            EXPECT_TRUE(std::isnan(v.get_double()));
        else
            EXPECT_EQ(v.get_double(), c.x);
    }
}

// For integers the tag follows the sign of the value and not the C++ type: the signed 0 is tagged
// unsigned, just like 7u, and only values below zero are tagged negative. Booleans have no common
// tag, as true and false each have their own.
TEST(JSONValueTest, ConstructorsSetTheTypeTag)
{
    const struct
    {
        JSONValue value;
        JSONValue::Type type;
    } cases[] = {
        {JSONValue(), JSONValue::type_null},
        {JSONValue(true), JSONValue::type_true},
        {JSONValue(false), JSONValue::type_false},
        {JSONValue(0), JSONValue::type_unsigned},
        {JSONValue(-1), JSONValue::type_negative},
        {JSONValue(int64_min), JSONValue::type_negative},
        {JSONValue(7u), JSONValue::type_unsigned},
        {JSONValue(uint64_max), JSONValue::type_unsigned},
        {JSONValue("text"), JSONValue::type_string},
        {JSONValue(std::string("a\0b", 3)), JSONValue::type_string},
        {JSONValue::new_object(), JSONValue::type_object},
        {JSONValue::new_array(2), JSONValue::type_array},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.get_type(), c.type) << JSONValue::WrongType::type_name(c.type);
    // The explicit length keeps the zero byte inside the string. Storage that treated the text as
    // zero-terminated would give a size of 1 here.
    EXPECT_EQ(JSONValue(std::string("a\0b", 3)).get_string().size(), 3u);
}

// Integer getters accept a value of either integer tag as long as it fits the requested width, and
// otherwise throw Overflow or Underflow by the side on which it falls out. A value of another kind
// gives WrongType whatever its content. The messages are compared in full, so rewording one in
// JSONValue means changing its rows here.
TEST(JSONValueTest, CheckedGettersEnforceKindAndRange)
{
    using Read = std::function<std::string(const JSONValue&)>;
    // std::to_string has no overload for 8-bit types, so the result is promoted to int and printed
    // as a number, not as a character.
    const Read u8 = [](const JSONValue& v) { return std::to_string(v.get_uint8()); };
    const Read u16 = [](const JSONValue& v) { return std::to_string(v.get_uint16()); };
    const Read u32 = [](const JSONValue& v) { return std::to_string(v.get_uint32()); };
    const Read u64 = [](const JSONValue& v) { return std::to_string(v.get_uint64()); };
    const Read i8 = [](const JSONValue& v) { return std::to_string(v.get_int8()); };
    const Read i16 = [](const JSONValue& v) { return std::to_string(v.get_int16()); };
    const Read i32 = [](const JSONValue& v) { return std::to_string(v.get_int32()); };
    const Read i64 = [](const JSONValue& v) { return std::to_string(v.get_int64()); };
    const Read dbl = [](const JSONValue& v) { return print_double(v.get_double()); };
    // There is no tag for "boolean", so a refused get_bool names the tag for true as the requested
    // one. That is why the row for null expects "type null as true".
    const Read boolean = [](const JSONValue& v) { return std::string(v.get_bool() ? "true" : "false"); };
    const Read str = [](const JSONValue& v) { return v.get_string(); };
    const Read size = [](const JSONValue& v) { return std::to_string(v.arr_size()); };
    const Read members = [](const JSONValue& v) { return std::to_string(v.obj_size()); };

    // Signed widths are tried at their last accepted value and one step beyond, such as -128 and
    // -129 for int8. The floating point getter accepts an integer only if the double is exact:
    // 2^53 passes, 2^53 + 1 is refused as WrongType, and so is uint64_max, which would round to
    // 2^64. int64_min passes because -2^63 is a power of two and therefore exact.
    const struct
    {
        JSONValue value;
        // Points at one of the readers declared above, which live until the end of the test and so
        // outlast the table.
        const Read* read;
        const char* expected;
    } cases[] = {
        {JSONValue(255u), &u8, "255"},
        {JSONValue(300u), &u8, "Overflow: Value 300 is too large for uint8"},
        {JSONValue(-1), &u8, "Underflow: Value -1 is too small for uint8"},
        {JSONValue(65535u), &u16, "65535"},
        {JSONValue(65536u), &u16, "Overflow: Value 65536 is too large for uint16"},
        {JSONValue(4294967295u), &u32, "4294967295"},
        {JSONValue(4294967296ul), &u32, "Overflow: Value 4294967296 is too large for uint32"},
        {JSONValue(-5), &u32, "Underflow: Value -5 is too small for uint32"},
        {JSONValue(uint64_max), &u64, "18446744073709551615"},
        {JSONValue(-1), &u64, "Underflow: Value -1 is too small for uint64"},
        {JSONValue(-1), &i8, "-1"},
        {JSONValue(-128), &i8, "-128"},
        {JSONValue(127), &i8, "127"},
        {JSONValue(128u), &i8, "Overflow: Value 128 is too large for int8"},
        {JSONValue(-129), &i8, "Underflow: Value -129 is too small for int8"},
        {JSONValue(-32768), &i16, "-32768"},
        {JSONValue(32768), &i16, "Overflow: Value 32768 is too large for int16"},
        {JSONValue(-32769), &i16, "Underflow: Value -32769 is too small for int16"},
        {JSONValue(-2147483648L), &i32, "-2147483648"},
        {JSONValue(2147483648L), &i32, "Overflow: Value 2147483648 is too large for int32"},
        {JSONValue(-2147483649L), &i32, "Underflow: Value -2147483649 is too small for int32"},
        {JSONValue(int64_min), &i64, "-9223372036854775808"},
        {JSONValue(int64_max), &i64, "9223372036854775807"},
        {JSONValue(two_to_63), &i64, "Overflow: Value 9223372036854775808 is too large for int64"},
        {JSONValue(2.5), &u8, "WrongType: tried to access value of type floating point as integer"},
        {JSONValue("abc"), &u8, "WrongType: tried to access value of type string as integer"},
        {JSONValue(), &i64, "WrongType: tried to access value of type null as integer"},
        {JSONValue(2.5), &dbl, "2.5"},
        {JSONValue(two_to_53), &dbl, "9007199254740992"},
        {JSONValue(two_to_53 + 1), &dbl, "WrongType: tried to access value of type integer as floating point"},
        {JSONValue(-static_cast<long>(two_to_53) - 1), &dbl,
         "WrongType: tried to access value of type integer as floating point"},
        {JSONValue(uint64_max), &dbl, "WrongType: tried to access value of type integer as floating point"},
        {JSONValue(int64_min), &dbl, "-9.2233720368547758e+18"},
        {JSONValue(true), &dbl, "WrongType: tried to access value of type true as floating point"},
        {JSONValue(true), &boolean, "true"},
        {JSONValue(false), &boolean, "false"},
        {JSONValue(), &boolean, "WrongType: tried to access value of type null as true"},
        {JSONValue(5), &str, "WrongType: tried to access value of type integer as string"},
        {JSONValue::new_object(), &size, "WrongType: tried to access value of type object as array"},
        {JSONValue::new_array(1), &members, "WrongType: tried to access value of type array as object"},
    };
    // The getter has to be called inside the lambda, so that it throws within the try block of
    // outcome and not while the arguments are being built.
    for (const auto& c : cases)
        EXPECT_EQ(outcome([&] { return (*c.read)(c.value); }), c.expected);
}

// The position in this table is the numeric value of the tag, so reordering or adding tags in
// JSONValue::Type requires the same change here. The two integer tags share one name, which is why
// messages do not tell unsigned from negative.
TEST(JSONValueTest, TypeNamesCoverEveryTag)
{
    const char* const names[] = {"string", "integer", "integer", "floating point", "object",
                                 "array",  "true",    "false",   "null"};
    for (int32_t tag = 0; tag < 9; ++tag)
        EXPECT_STREQ(JSONValue::WrongType::type_name(static_cast<JSONValue::Type>(tag)), names[tag]);
    // The values just outside both ends, 9 and -1, must give a name as well.
    EXPECT_STREQ(JSONValue::WrongType::type_name(static_cast<JSONValue::Type>(9)), "invalid");
    EXPECT_STREQ(JSONValue::WrongType::type_name(static_cast<JSONValue::Type>(-1)), "invalid");

    // The requested type comes first and the actual one second. Two different types are used so
    // that swapping them would be noticed.
    const JSONValue::WrongType error(JSONValue::type_string, JSONValue::type_array);
    EXPECT_EQ(error.requested(), JSONValue::type_string);
    EXPECT_EQ(error.actual(), JSONValue::type_array);
}

// Follows one object through a chain of changes, so the sizes expected further down depend on the
// steps before them.
TEST(JSONValueTest, ObjectMembersAreOrderedByNameAndLookedUpChecked)
{
    JSONValue object = JSONValue::new_object();
    // operator[] creates a missing member and returns a reference to it, which the assignment then
    // fills. Names may be given as a C string or as a std::string.
    object["b"] = JSONValue(2);
    object[std::string("a")] = JSONValue(1);
    object["B"] = JSONValue(3);

    // Upper case letters sort before lower case ones in ASCII, so "B" (0x42) comes before "a"
    // (0x61) and "b" (0x62), although it was added last.
    std::string order;
    for (auto member = object.obj_begin(); member != object.obj_end(); ++member)
        order += member->first;
    EXPECT_EQ(order, "Bab");  // byte-wise, not insertion order

    EXPECT_TRUE(object.has_member("a"));
    EXPECT_FALSE(object.has_member(std::string("x")));
    // obj_at refuses an unknown name and adds nothing, as the size of 3 right after it shows.
    EXPECT_EQ(outcome([&] { return std::to_string(object.obj_at("x").get_uint8()); }),
              "OutOfRange: JSON object has no key \"x\"");
    EXPECT_EQ(object.obj_size(), 3u);
    // Merely reading through operator[] adds the missing member as null, so the size goes from 3
    // to 4. Use has_member or obj_at where a lookup must leave the object as it is.
    EXPECT_EQ(object["x"].get_type(), JSONValue::type_null);
    EXPECT_EQ(object.obj_size(), 4u);

    // obj_insert does not overwrite. For a name already present it returns false with an iterator
    // to the existing member, so "a" keeps 1 and the 2 is dropped.
    const auto kept = object.obj_insert("a", JSONValue(2));
    EXPECT_FALSE(kept.second);
    EXPECT_EQ(kept.first->first, "a");
    EXPECT_EQ(object.obj_at("a").get_uint8(), 1);
    EXPECT_TRUE(object.obj_insert("c", JSONValue(9)).second);
    EXPECT_EQ(object.obj_at("c").get_uint8(), 9);

    // Every member operation checks the kind first: on an array, operator[], has_member and
    // obj_insert all throw and do not turn the array into an object.
    JSONValue array = JSONValue::new_array(0);
    EXPECT_EQ(outcome([&] { return std::to_string(array["a"].get_uint8()); }),
              "WrongType: tried to access value of type array as object");
    EXPECT_EQ(outcome([&] { return std::to_string(array.has_member("a")); }),
              "WrongType: tried to access value of type array as object");
    EXPECT_EQ(outcome([&] { return std::to_string(array.obj_insert("a", JSONValue()).second); }),
              "WrongType: tried to access value of type array as object");
    EXPECT_EQ(outcome([&] {
                  object.append(JSONValue());
                  return std::string("appended");
              }),
              "WrongType: tried to access value of type object as array");
    // The five are "a", "b" and "B" from the assignments, "x" from the read through operator[],
    // and "c" from obj_insert.
    EXPECT_EQ(object.obj_size(), 5u);  // a failed call changes nothing
}

TEST(JSONValueTest, ArrayElementsKeepTheirOrderAndIndexIsChecked)
{
    // An array created with a size starts out filled with nulls, so it equals one to which two
    // nulls were appended.
    EXPECT_TRUE(JSONValue::new_array(2) == [] {
        JSONValue nulls = JSONValue::new_array(0);
        nulls.append(JSONValue());
        nulls.append(JSONValue());
        return nulls;
    }());
    EXPECT_EQ(JSONValue::new_array(0).arr_size(), 0u);
    EXPECT_EQ(JSONValue::new_object().obj_size(), 0u);

    JSONValue array = JSONValue::new_array(0);
    for (unsigned i = 0; i < 3; ++i)
        array.append(JSONValue(i));
    EXPECT_EQ(array.arr_at(2).get_uint32(), 2u);
    EXPECT_EQ(array.get_vector().size(), 3u);
    EXPECT_EQ(array.arr_end() - array.arr_begin(), 3);
    // Valid indexes end at size - 1, so 3 is the first one refused in an array of three, and the
    // message reports both numbers.
    EXPECT_EQ(outcome([&] { return std::to_string(array.arr_at(3).get_uint8()); }),
              "OutOfRange: JSON array index out of range (index 3 but array size 3)");
    // On a value that is no array the kind is what gets reported, not the index.
    EXPECT_EQ(outcome([] { return std::to_string(JSONValue(1).arr_at(0).get_uint8()); }),
              "WrongType: tried to access value of type integer as array");
}

// A copy shares nothing with its source, and an assignment must work even if its source lies
// inside its target.
TEST(JSONValueTest, CopiesAreDeepAndAssignmentSurvivesAliasing)
{
    JSONValue original = JSONValue::new_object();
    original["list"] = JSONValue::new_array(1);
    original["list"].arr_at(0) = JSONValue("x");

    // Both changes are made one level down, in the nested list. A copy that duplicated only the
    // outer object would show them in the original too.
    JSONValue copy(original);
    copy["list"].append(JSONValue(1));
    copy["list"].arr_at(0) = JSONValue("y");
    EXPECT_EQ(original["list"].arr_size(), 1u);
    EXPECT_TRUE(original["list"].arr_at(0) == "x");

    // Self-assignment must leave the tree intact: the list still holds "y" and 1 afterwards.
    JSONValue& self = copy;
    copy = self;
    EXPECT_EQ(copy["list"].arr_size(), 2u);

    // Assigning a part of a tree to the tree itself frees the tree only after copying.
    copy = copy["list"];
    EXPECT_EQ(copy.arr_size(), 2u);
    EXPECT_TRUE(copy.arr_at(0) == "y");
    // The source is an element of the array being replaced. Its content has to be taken out before
    // the array is freed, or the move would read released memory.
    copy = std::move(copy.arr_at(0));
    EXPECT_TRUE(copy == "y");

    // The constructor takes over the content of the string. The check for an empty source asks for
    // more than the standard promises, which leaves a moved-from string valid but unspecified.
    std::string text = "moved";
    const JSONValue moved(std::move(text));
    EXPECT_TRUE(moved == "moved");
    EXPECT_TRUE(text.empty());
}

// Comparing with a plain C++ value gives false on a kind mismatch and does not throw, so
// JSONValue(5) == "5" is simply false. Integers compare by value and not by bits: -5 differs from
// the unsigned long with the same pattern, and 2^63 differs from int64_min. Against a double, 5
// equals 5.0 but not 5.5. Strings compare by length too, so "abc" plus a zero byte is not "abc".
TEST(JSONValueTest, ScalarComparisonsRespectKindAndSign)
{
    const struct
    {
        JSONValue value;
        // A function and not a plain operand, because the static type of the right-hand side
        // selects the overload of operator== under test.
        std::function<bool(const JSONValue&)> compare;
        bool expected;
    } cases[] = {
        {JSONValue("abc"), [](const JSONValue& v) { return v == "abc"; }, true},
        {JSONValue(std::string("abc\0", 4)), [](const JSONValue& v) { return v == "abc"; }, false},
        {JSONValue(5), [](const JSONValue& v) { return v == "5"; }, false},
        {JSONValue(5u), [](const JSONValue& v) { return v == 5ul; }, true},
        {JSONValue(-5), [](const JSONValue& v) { return v == static_cast<unsigned long>(-5); }, false},
        {JSONValue(-5), [](const JSONValue& v) { return v == -5L; }, true},
        {JSONValue(5u), [](const JSONValue& v) { return v == 5L; }, true},
        {JSONValue(two_to_63), [](const JSONValue& v) { return v == int64_min; }, false},
        {JSONValue(2.5), [](const JSONValue& v) { return v == 2L; }, false},
        {JSONValue(5), [](const JSONValue& v) { return v == 5.0; }, true},
        {JSONValue(-1), [](const JSONValue& v) { return v == 5.0; }, false},
        {JSONValue(-1), [](const JSONValue& v) { return v == -1.0; }, true},
        {JSONValue(5), [](const JSONValue& v) { return v == 5.5; }, false},
        {JSONValue(uint64_max), [](const JSONValue& v) { return v == 1e30; }, false},
        {JSONValue(2.5), [](const JSONValue& v) { return v == 2.5; }, true},
        {JSONValue(std::nan("")), [](const JSONValue& v) { return v == std::nan(""); }, false},
        {JSONValue("5"), [](const JSONValue& v) { return v == 5.0; }, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].compare(cases[i].value), cases[i].expected) << "case " << i;
}

// With two JSONValues a kind mismatch either throws or gives unequal, depending on the right side.
// A string or integer on the right throws WrongType against the other kind, as 5 against "5" does,
// while a floating, null, object or array on the right gives unequal in these rows. Members match
// by name whatever their order of insertion, elements match by position, and a mismatch inside an
// array throws out of the whole comparison.
TEST(JSONValueTest, ValueEqualityIsDecidedByTheRightHandKind)
{
    auto object_of = [](std::initializer_list<std::pair<const char*, JSONValue>> members) {
        JSONValue object = JSONValue::new_object();
        for (const auto& member : members)
            object[member.first] = member.second;
        return object;
    };
    auto array_of = [](std::initializer_list<JSONValue> elements) {
        JSONValue array = JSONValue::new_array(0);
        for (const auto& element : elements)
            array.append(element);
        return array;
    };
    // Throwing is a third expected result of its own, so a row can tell it from plain inequality.
    enum Result { unequal, equal, throws };
    const struct
    {
        JSONValue left;
        JSONValue right;
        Result expected;
    } cases[] = {
        {JSONValue(5), JSONValue(5u), equal},
        {JSONValue(-1), JSONValue(uint64_max), unequal},
        {JSONValue(5), JSONValue("5"), throws},
        {JSONValue("5"), JSONValue(5), throws},
        {JSONValue("a"), JSONValue("a"), equal},
        {JSONValue(std::string("a\0b", 3)), JSONValue(std::string("a\0c", 3)), unequal},
        {JSONValue(2.5), JSONValue(2.5), equal},
        {JSONValue(2), JSONValue(2.5), unequal},
        {JSONValue("a"), JSONValue(2.5), unequal},
        {JSONValue(true), JSONValue(true), equal},
        {JSONValue(true), JSONValue(false), unequal},
        {JSONValue(1), JSONValue(), unequal},
        {JSONValue(), JSONValue(), equal},
        {object_of({{"a", JSONValue(1)}, {"b", JSONValue("x")}}), object_of({{"b", JSONValue("x")}, {"a", JSONValue(1)}}),
         equal},
        {object_of({{"a", JSONValue(1)}}), object_of({{"a", JSONValue(1)}, {"b", JSONValue(2)}}), unequal},
        {object_of({{"a", JSONValue(1)}}), object_of({{"b", JSONValue(1)}}), unequal},
        {object_of({{"a", JSONValue(1)}}), object_of({{"a", JSONValue(2)}}), unequal},
        {JSONValue::new_array(0), object_of({}), unequal},
        {array_of({JSONValue(1), JSONValue("x")}), array_of({JSONValue(1), JSONValue("x")}), equal},
        {array_of({JSONValue(1), JSONValue("x")}), array_of({JSONValue("x"), JSONValue(1)}), throws},
        {array_of({JSONValue(1)}), array_of({JSONValue(1), JSONValue(1)}), unequal},
        {object_of({}), JSONValue::new_array(0), unequal},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Set either by the comparison or by the handler, so it has a value whenever the check
        // below is reached.
        Result result;
        try {
            result = cases[i].left == cases[i].right ? equal : unequal;
        } catch (const JSONValue::WrongType&) {
            result = throws;
        }
        EXPECT_EQ(result, cases[i].expected) << "case " << i;
    }
}

}  // namespace
