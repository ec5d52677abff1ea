/*
 * Holds the three JSON serialisers to exact trees, values and error texts. One run of field, start
 * and end calls describes a record, and the same run can go to a saver, which builds a JSON tree,
 * to a restorer, which fills the variables from a tree, or to a checker, which compares the
 * variables with a tree and reports differences through a callback. The start and end calls move a
 * current container, so their order decides whether a call is accepted. Misuse and unfit data come
 * out as an exception, whose text error_of returns so that tables of cases can compare it.
 */
#include "Framework/Components/Checkpoint/CPJSONSerialization.h"

#include "Framework/Base/Json/JSONReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fab::JSONValue;
using Save = cp::JSONSerialization<cp::OP_SAVE>;
using Restore = cp::JSONSerialization<cp::OP_RESTORE>;
using Check = cp::JSONSerialization<cp::OP_CHECK>;

// A text that does not parse marks the running test as failed but does not stop it, so the caller
// still gets a value to go on with.
JSONValue parse(const std::string& text)
{
    std::istringstream in(text);
    fab::JSONStreamReader reader(in);
    JSONValue value;
    EXPECT_TRUE(reader.read(value, false)) << text;
    return value;
}

// Keeps a copy of each text, so the list can be compared after the serialiser's call has returned.
struct Messages : cp::SerializationInterface::Callback
{
    void report_message(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The message of the serialisation error that `calls` throws, or "" when none.
std::string error_of(const std::function<void()>& calls)
{
    try {
        calls();
    } catch (const JSONValue::SerializationException& e) {
        // The text is copied into the returned string before the exception ends. An exception of
        // another type is not caught here and fails the test.
        return e.what();
    }
    return "";
}

TEST(CheckpointSerializationTest, SaveBuildsNamedMembersUnnamedElementsAndNestedObjects)
{
    Save save(nullptr);
    uint32_t a = 1, y = 2, z = 3, w = 4;
    // The saver learns the number of elements from the field calls themselves, so it leaves the
    // count passed in alone; 99 would show a write.
    uint64_t ignored_count = 99;
    save.field("a", a);
    save.start_array("b", &ignored_count);
    // Elements of an array are given a null name, and their order of calls is their index: y
    // becomes b[0] and z becomes b[1].
    save.field(nullptr, y);
    save.field(nullptr, z);
    save.end_array("b");
    save.start_object("c");
    save.field("d", w);
    save.end_object("c");
    // The two trees are compared, not two texts, so the layout of the JSON literal does not
    // matter.
    EXPECT_TRUE(save.get_value() == parse(R"({"a":1,"b":[2,3],"c":{"d":4}})"));
    EXPECT_EQ(ignored_count, 99u);
    EXPECT_TRUE(save.serializing());
}

TEST(CheckpointSerializationTest, EachTypeIsStoredAsTheTableSaysAndReadBackUnchanged)
{
    // The integers stand at an end of their type's range, where a detour through a narrower or a
    // signed type would change them.
    Save save(nullptr);
    uint8_t u8 = 255;
    uint16_t u16 = 65535;
    uint32_t u32 = 4294967295u;
    uint64_t u64 = std::numeric_limits<uint64_t>::max();
    int8_t i8 = -128;
    int16_t i16 = -32768;
    int32_t i32 = std::numeric_limits<int32_t>::min();
    int64_t i64 = std::numeric_limits<int64_t>::min();
    // -0.1 has no exact binary form, so it comes back equal only if no digits are dropped on the
    // way. 2.0 has no fraction and takes the path of the integers.
    double fraction = -0.1, integral = 2.0;
    bool flag = true;
    // A quote, a backslash, a tab, a control character and a byte that is not UTF-8 by itself. The
    // tree is passed on directly below, so this shows the string kept byte for byte, not how it is
    // escaped in a text.
    std::string text("a\"b\\\t\x01\xe9");
    // One description serves both directions, because field takes its variable by reference: the
    // saver reads it and the restorer writes it.
    auto describe = [&](cp::SerializationInterface& s) {
        s.field("u8", u8), s.field("u16", u16), s.field("u32", u32), s.field("u64", u64);
        s.field("i8", i8), s.field("i16", i16), s.field("i32", i32), s.field("i64", i64);
        s.field("fraction", fraction), s.field("integral", integral), s.field("flag", flag), s.field("text", text);
    };
    describe(save);
    JSONValue stored = save.get_value();
    // A double without a fraction is stored as an unsigned integer, so the stored type does not
    // tell that it was a double; the restorer has to turn it back.
    EXPECT_EQ(stored.obj_at("integral").get_type(), JSONValue::type_unsigned);
    EXPECT_EQ(stored.obj_at("i64").get_type(), JSONValue::type_negative);
    EXPECT_EQ(stored.obj_at("flag").get_type(), JSONValue::type_true);

    const uint64_t u64_saved = u64;
    const double fraction_saved = fraction;
    const std::string text_saved = text;
    // Cleared so that a field the restorer skipped would show: no expected value below is zero,
    // false or empty.
    u8 = 0, u16 = 0, u32 = 0, u64 = 0, i8 = 0, i16 = 0, i32 = 0, i64 = 0;
    fraction = 0, integral = 0, flag = false, text.clear();
    Restore restore(nullptr, stored);
    EXPECT_FALSE(restore.serializing());
    describe(restore);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_EQ(u64, u64_saved);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    // Compared for exact equality, not within a tolerance, since a checkpoint has to bring back
    // the same bits of the fraction.
    EXPECT_EQ(fraction, fraction_saved);
    EXPECT_EQ(integral, 2.0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, text_saved);
}

// One wrong use: the calls run in order on a new serialiser, and the last of them is the one that
// has to throw the message.
struct Misuse
{
    const char* title;
    std::function<void(cp::SerializationInterface&)> calls;
    const char* message;
};

TEST(CheckpointSerializationTest, SaveRefusesMisnamedMembersAndMismatchedClosingCalls)
{
    uint32_t v = 1;
    // Shared by the cases, which is harmless as a saver does not write the count.
    uint64_t n = 0;
    const Misuse cases[] = {
        {"named field in an array",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.field("x", v); },
         R"(field("x", ...) current container is an array, so cannot have named members)"},
        {"unnamed field in an object", [&](cp::SerializationInterface& s) { s.field(nullptr, v); },
         "field(...) current container is an object, so members must be named"},
        {"field named twice", [&](cp::SerializationInterface& s) { s.field("x", v), s.field("x", v); },
         R"(field "x" already exists)"},
        {"named object in an array",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.start_object("o"); },
         R"(start_object("o") current container is an array, so cannot have named members)"},
        {"named array in an array",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.start_array("b", &n); },
         R"(start_array("b") current container is an array, so cannot have named members)"},
        {"unnamed object in an object", [&](cp::SerializationInterface& s) { s.start_object(nullptr); },
         "start_object() current container is an object, so members must be named"},
        {"unnamed array in an object", [&](cp::SerializationInterface& s) { s.start_array(nullptr, &n); },
         "start_array() current container is an object, so members must be named"},
        {"object over a field", [&](cp::SerializationInterface& s) { s.field("x", v), s.start_object("x"); },
         R"(member "x" already exists)"},
        {"named close inside an array",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.start_object(nullptr), s.end_object("o"); },
         R"(end_object("o") current container is an array, so cannot have named members)"},
        {"unnamed close of an array in an object",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.end_array(nullptr); },
         "end_array() current container is an object, so members must be named"},
        {"array closed as an object",
         [&](cp::SerializationInterface& s) { s.start_array("a", &n), s.end_object("a"); },
         R"(end_object("a") current item is an array not an object)"},
        {"object closed as an array",
         [&](cp::SerializationInterface& s) { s.start_object("a"), s.end_array("a"); },
         R"(end_array("a") current item is an object not an array)"},
        {"object closed under another object's name",
         [&](cp::SerializationInterface& s) {
             // "b" is made and closed first, so the wrong close names an object that does exist.
             // What fails is that the open object is "a", not that the name is unknown.
             s.start_object("b"), s.end_object("b"), s.start_object("a"), s.end_object("b");
         },
         R"(end_object("b") does not match current object)"},
        {"close without an open object", [&](cp::SerializationInterface& s) { s.end_object("a"); },
         R"(end_object("a") without an open object)"},
    };
    // A new saver for each case, because the calls before a failure leave containers open, such as
    // the array "a", and the next case has to start at the root object.
    for (const Misuse& c : cases) {
        Save save(nullptr);
        // An accepted misuse gives "", which differs from every message in the table, so it fails
        // under its title.
        EXPECT_EQ(error_of([&] { c.calls(save); }), c.message) << c.title;
    }
}

TEST(CheckpointSerializationTest, SaveKeepsTheFirstOfTwoFieldsOfOneName)
{
    Save save(nullptr);
    uint32_t first = 1, second = 2;
    save.field("x", first);
    // The refusal has to come before the value is stored; otherwise the member would hold 2
    // although the caller was told of an error.
    EXPECT_NE(error_of([&] { save.field("x", second); }), "");
    JSONValue stored = save.get_value();
    EXPECT_TRUE(stored.obj_at("x") == 1ul);
}

TEST(CheckpointSerializationTest, RestoreFailuresNameTheProblemAndLeaveTheVariable)
{
    // One record that does not fit the calls: the stored text, the calls that read it into an
    // 8-bit variable, the error, and what the variable holds afterwards.
    struct Case
    {
        const char* title;
        const char* stored;
        std::function<void(cp::SerializationInterface&, uint8_t&)> calls;
        const char* message;
        uint8_t variable_after;  // 7 unless elements were read before the failure
    };
    uint64_t n = 0;
    // A failing read leaves its variable, but reads before it stand: with [1] stored, the first
    // element sets the variable to 1 and the second fails at index 1. The last case shows that
    // start_object accepts a stored array and that the mismatch comes out at end_object.
    const Case cases[] = {
        {"value too large", R"({"x":300})", [](cp::SerializationInterface& s, uint8_t& v) { s.field("x", v); },
         "Value 300 is too large for uint8", 7},
        {"negative value", R"({"x":-1})", [](cp::SerializationInterface& s, uint8_t& v) { s.field("x", v); },
         "Value -1 is too small for uint8", 7},
        {"missing member", R"({})", [](cp::SerializationInterface& s, uint8_t& v) { s.field("x", v); },
         R"(JSON object has no key "x")", 7},
        {"wrong kind", R"({"x":"abc"})", [](cp::SerializationInterface& s, uint8_t& v) { s.field("x", v); },
         "tried to access value of type string as integer", 7},
        {"element past the end", R"({"a":[1]})",
         [&](cp::SerializationInterface& s, uint8_t& v) { s.start_array("a", &n), s.field(nullptr, v), s.field(nullptr, v); },
         "JSON array index out of range (index 1 but array size 1)", 1},
        {"elements left unread", R"({"a":[1,2,3]})",
         [&](cp::SerializationInterface& s, uint8_t& v) {
             // Two of three elements are read, so the variable ends at 2, and the close throws
             // because one element is left. A restore therefore has to consume an array completely
             // before it closes it.
             s.start_array("a", &n), s.field(nullptr, v), s.field(nullptr, v), s.end_array("a");
         },
         R"(end_array("a") called before all elements were consumed. 2items consumed but array has 3 elements)",
         2},
        {"unnamed field in an object", R"({"x":1})",
         [](cp::SerializationInterface& s, uint8_t& v) { s.field(nullptr, v); },
         "field(...) current container is an object, so members must be named", 7},
        {"object where an array is stored", R"({"a":[1]})",
         [](cp::SerializationInterface& s, uint8_t&) { s.start_object("a"), s.end_object("a"); },
         R"(end_object("a") current item is an array not an object)", 7},
    };
    for (const Case& c : cases) {
        Restore restore(nullptr, parse(c.stored));
        // 7 fits the type and occurs in none of the stored texts, so finding it afterwards means
        // that nothing was written.
        uint8_t v = 7;
        EXPECT_EQ(error_of([&] { c.calls(restore, v); }), c.message) << c.title;
        EXPECT_EQ(v, c.variable_after) << c.title;
    }
}

TEST(CheckpointSerializationTest, RestoreTakesArrayElementsInOrderAndReportsTheirCount)
{
    Restore restore(nullptr, parse(R"({"b":[5,6],"o":{"d":1}})"));
    uint64_t count = 0;
    restore.start_array("b", &count);
    EXPECT_EQ(count, 2u);
    uint32_t first = 0, second = 0;
    // The restorer goes by position inside an array and accepts a name there, where the saver
    // throws for the same call.
    restore.field("names are ignored in arrays", first);
    restore.field(nullptr, second);
    restore.end_array("b");
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 6u);

    // "o" is stored as an object, so there is no number of elements to report, and start_array
    // returns without touching the count.
    uint64_t untouched = 42;
    restore.start_array("o", &untouched);
    EXPECT_EQ(untouched, 42u);
}

TEST(CheckpointSerializationTest, CheckReportsEachDifferenceWithItsPathAndChangesNothing)
{
    Messages messages;
    Check check(&messages, parse(R"({"version":[1,7,3],"zav::Scheduler":[{"global_quantum":10}]})"));
    EXPECT_TRUE(check.get_success());
    // A checker counts as serialising, since it reads the program's variables and does not fill
    // them.
    EXPECT_TRUE(check.serializing());
    uint32_t version[3] = {1, 9, 3};
    // The checker takes a null count, so a caller that knows its length need not provide a
    // variable.
    check.start_array("version", nullptr);
    for (uint32_t& number : version)
        check.field(nullptr, number);
    check.end_array("version");
    // Differs from the stored 10, and comes after the difference in version[1], so the two
    // messages below show that checking goes on after a mismatch.
    uint64_t quantum = 20;
    check.start_array("zav::Scheduler", nullptr);
    // An unnamed object inside an array appears in the path by its index, which gives
    // "zav::Scheduler[0]" before ".global_quantum".
    check.start_object(nullptr);
    check.field("global_quantum", quantum);
    check.end_object(nullptr);
    check.end_array("zav::Scheduler");

    EXPECT_FALSE(check.get_success());
    EXPECT_EQ(messages.texts, (std::vector<std::string>{
                                  "version[1] is inconsistent: Expected 7, found 9",
                                  "zav::Scheduler[0].global_quantum is inconsistent: Expected 10, found 20",
                              }));
    // The variables keep the found values; a checker that restored would have put 7 and 10 here.
    EXPECT_EQ(version[1], 9u);
    EXPECT_EQ(quantum, 20u);
}

TEST(CheckpointSerializationTest, CheckShowsValuesInDecimalAsOneOrZeroAndWithSixDigits)
{
    struct Case
    {
        std::function<void(cp::SerializationInterface&)> calls;
        const char* message;  // "" when the values agree
    };
    JSONValue stored = parse(R"({"i8":-3,"u8":200,"flag":true,"d":0.1234567,"same":2.5,"s":"ab"})");
    // Added to the tree by hand, because JSON text has no way to write a NaN.
    stored["nan"] = JSONValue(std::nan(""));
    // An 8-bit integer must be shown as a number; streamed as a character type it would print a
    // single character instead of -5.
    int8_t i8 = -5;
    uint8_t u8 = 7;
    bool flag = false;
    // Doubles are shown with six significant digits, so 0.1234567 appears as 0.123457 and 2.5
    // stays 2.5. A NaN is unequal to itself, so it is reported although both sides read "nan".
    double d = 2.5, same = 2.5, nan = std::nan("");
    std::string s = "cd";
    const Case cases[] = {
        {[&](cp::SerializationInterface& c) { c.field("i8", i8); }, "i8 is inconsistent: Expected -3, found -5"},
        {[&](cp::SerializationInterface& c) { c.field("u8", u8); }, "u8 is inconsistent: Expected 200, found 7"},
        {[&](cp::SerializationInterface& c) { c.field("flag", flag); }, "flag is inconsistent: Expected 1, found 0"},
        {[&](cp::SerializationInterface& c) { c.field("d", d); }, "d is inconsistent: Expected 0.123457, found 2.5"},
        {[&](cp::SerializationInterface& c) { c.field("s", s); }, "s is inconsistent: Expected ab, found cd"},
        {[&](cp::SerializationInterface& c) { c.field("nan", nan); }, "nan is inconsistent: Expected nan, found nan"},
        {[&](cp::SerializationInterface& c) { c.field("same", same); }, ""},
    };
    for (const Case& c : cases) {
        Messages messages;
        // A new checker for each case, since its success flag tells of all the fields it has seen,
        // not of the last one.
        Check check(&messages, stored);
        c.calls(check);
        const std::string expected = c.message;
        EXPECT_EQ(check.get_success(), expected.empty()) << expected;
        EXPECT_EQ(messages.texts, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
    }
}

TEST(CheckpointSerializationTest, FindNameLooksForTheMemberItselfNotAnEqualValue)
{
    // Both members hold 1, so a search by value could answer "a" for the second. The address of
    // the member decides.
    JSONValue object = parse(R"({"a":1,"b":1})");
    const JSONValue copy_of_b = object.obj_at("b");
    EXPECT_EQ(cp::find_name(object, &object.obj_at("b")), "b");
    // The copy equals "b" but lies outside the object, so no member has its address.
    EXPECT_EQ(cp::find_name(object, &copy_of_b), "<invalid>");
}

}  // namespace

// A member a record may lack (it was written before the member was kept): restore and
// check tell whether the current object holds it, where it stands, without reading it;
// a save always holds it.
TEST(CheckpointSerializationTest, HasFieldTellsWhetherTheCurrentObjectHoldsAMember)
{
    const JSONValue stored = parse(R"({"kept":1,"o":{"inner":2},"a":[3]})");
    Restore restore(nullptr, stored);
    Check check(nullptr, stored);
    // The casts give the list one element type, and the same questions then go to the restorer and
    // the checker.
    for (cp::SerializationInterface* s : {static_cast<cp::SerializationInterface*>(&restore),
                                          static_cast<cp::SerializationInterface*>(&check)}) {
        EXPECT_TRUE(s->has_field("kept"));
        EXPECT_FALSE(s->has_field("missing"));
        // The lookup covers the current object alone and does not go down into "o"; after
        // start_object("o") the answers for "inner" and "kept" swap.
        EXPECT_FALSE(s->has_field("inner")) << "a member of another object";
        s->start_object("o");
        EXPECT_TRUE(s->has_field("inner"));
        EXPECT_FALSE(s->has_field("kept"));
        s->end_object("o");
        uint64_t count = 0;
        s->start_array("a", &count);
        EXPECT_FALSE(s->has_field("kept")) << "an array holds no named members";
        // 3 here and 1 for "kept" below are the stored values, so the checker has no difference to
        // report through its null callback.
        uint32_t element = 3;
        // The element is read before the close, because a restorer throws on an array with
        // elements left.
        s->field(nullptr, element);
        s->end_array("a");
        uint32_t kept = 1;
        // The earlier has_field("kept") consumed nothing, so the member can still be read.
        s->field("kept", kept);
        EXPECT_EQ(kept, 1u);
    }
    Save save(nullptr);
    // A saver says yes even for a name it has not stored, so code that asks before describing an
    // optional member writes it in a save.
    EXPECT_TRUE(save.has_field("anything"));
}
