/*
 * Checks the text that JSONStreamWriter and JSONCheckpointWriter produce, byte for byte in tables
 * and by reading it back with JSONStreamReader. The helpers object_of and array_of build the
 * values, and write runs one of the two writers on a value and returns the text. Further tests use
 * one writer twice and check what a write does to the caller's stream. The last test feeds random
 * trees from ValueGenerator through writer and reader and compares the result with the original.
 */
#include "Framework/Base/Json/JSONWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <limits>
#include <random>
#include <sstream>

#include "Framework/Base/Json/JSONReader.h"

using fab::JSONCheckpointWriter;
using fab::JSONStreamWriter;
using fab::JSONValue;

namespace {

// Members are set one by one through operator[], so a repeated name keeps its last value. The
// order of the list has no effect, since JSONValue sorts members by name.
JSONValue object_of(std::initializer_list<std::pair<const char*, JSONValue>> members)
{
    JSONValue object = JSONValue::new_object();
    for (const auto& member : members)
        object[member.first] = member.second;
    return object;
}

JSONValue array_of(std::initializer_list<JSONValue> elements)
{
    JSONValue array = JSONValue::new_array(0);
    for (const auto& element : elements)
        array.append(element);
    return array;
}

enum class Writer { stream, checkpoint };

// Builds a new writer for each call, so no state carries over from one row to the next. Both
// constructors take hexadecimal first and pretty second, two bools that the compiler would let you
// swap.
std::string write(const JSONValue& value, Writer kind, bool hexadecimal, bool pretty)
{
    std::ostringstream out;
    if (kind == Writer::stream)
        JSONStreamWriter(hexadecimal, pretty).write(out, value);
    else
        JSONCheckpointWriter(hexadecimal, pretty).write(out, value);
    return out.str();
}

TEST(JSONWriterTest, WritesTheDialectByteExactly)
{
    const JSONValue abc = object_of({{"a", JSONValue(1)},
                                     {"b", array_of({JSONValue(1), JSONValue(2)})},
                                     {"c", JSONValue::new_object()}});
    // Sorted by name this would be "a", "component", "version". The checkpoint writer puts
    // "component" first and "version" second, then the rest in name order, and it does the same in
    // nested objects.
    const JSONValue header = object_of({{"version", JSONValue(1)}, {"a", JSONValue(2)}, {"component", JSONValue("x")}});
    const struct
    {
        JSONValue value;
        // Decides the precision of doubles: the stream writer shortens 1234567.5 to 1.23457e+06,
        // while the checkpoint writer uses 17 digits and writes 0.1 as 0.10000000000000001. The
        // checkpoint writer also keeps the spaces around the colon when not pretty.
        Writer writer;
        // Affects only integers that are not negative: 255 becomes 0xff, but -5 stays decimal.
        bool hexadecimal;
        // Puts each member on its own line, indented by four spaces per level of objects. Arrays
        // stay on one line and add no indentation, and an empty object still gets a line break
        // between its braces.
        bool pretty;
        const char* expected;
    } cases[] = {
        {abc, Writer::stream, false, false, R"({"a":1,"b":[1,2],"c":{}})"},
        {abc, Writer::stream, false, true,
         "{\n    \"a\" : 1,\n    \"b\" : [1, 2],\n    \"c\" : {\n    }\n}"},
        {JSONValue(std::string("a\"b\\c\t\x01\xe9/\b\f\n\r\x7f\x1f", 15)), Writer::stream, false, false,
         R"("a\"b\\c\t\u0001\u00e9/\b\f\n\r\u007f\u001f")"},
        {JSONValue(std::string("\0", 1)), Writer::stream, false, false, R"("\u0000")"},
        {object_of({{"a\"b", JSONValue(1)}}), Writer::stream, false, false, R"({"a"b":1})"},
        {JSONValue(255u), Writer::stream, true, false, "0xff"},
        {JSONValue(0u), Writer::stream, true, false, "0x0"},
        {JSONValue(-5), Writer::stream, true, false, "-5"},
        {JSONValue(255u), Writer::stream, false, false, "255"},
        {JSONValue(std::numeric_limits<uint64_t>::max()), Writer::stream, true, false, "0xffffffffffffffff"},
        {JSONValue(std::numeric_limits<int64_t>::min()), Writer::stream, true, false, "-9223372036854775808"},
        {JSONValue(0.1), Writer::stream, false, false, "0.1"},
        {JSONValue(3.14159265), Writer::stream, false, false, "3.14159"},
        {JSONValue(1234567.5), Writer::stream, false, false, "1.23457e+06"},
        {JSONValue(1e-7), Writer::stream, false, false, "1e-07"},
        {JSONValue(true), Writer::stream, false, false, "true"},
        {JSONValue(false), Writer::stream, false, false, "false"},
        {JSONValue(), Writer::stream, false, false, "null"},
        {JSONValue::new_array(0), Writer::stream, false, true, "[]"},
        {JSONValue::new_object(), Writer::stream, false, true, "{\n}"},
        {JSONValue::new_object(), Writer::stream, false, false, "{}"},
        {array_of({object_of({{"a", JSONValue(1)}}), JSONValue(2)}), Writer::stream, false, true,
         "[{\n    \"a\" : 1\n}, 2]"},
        {object_of({{"o", object_of({{"p", JSONValue(1)}})}}), Writer::stream, true, true,
         "{\n    \"o\" : {\n        \"p\" : 0x1\n    }\n}"},
        {header, Writer::checkpoint, false, false, R"({"component" : "x","version" : 1,"a" : 2})"},
        {header, Writer::checkpoint, false, true,
         "{\n    \"component\" : \"x\",\n    \"version\" : 1,\n    \"a\" : 2\n}"},
        {object_of({{"version", JSONValue(1)}}), Writer::checkpoint, false, false, R"({"version" : 1})"},
        {object_of({{"component", JSONValue("x")}}), Writer::checkpoint, false, false, R"({"component" : "x"})"},
        {object_of({{"z", JSONValue(1)}, {"component", JSONValue("x")}}), Writer::checkpoint, false, false,
         R"({"component" : "x","z" : 1})"},
        {object_of({{"z", object_of({{"version", JSONValue(3)}, {"component", JSONValue("c")}})}}),
         Writer::checkpoint, true, false, R"({"z" : {"component" : "c","version" : 0x3}})"},
        {JSONValue::new_object(), Writer::checkpoint, false, true, "{\n}"},
        {array_of({JSONValue(1), JSONValue(2)}), Writer::checkpoint, false, true, "[1, 2]"},
        {JSONValue(0.1), Writer::checkpoint, false, false, "0.10000000000000001"},
        {JSONValue(1234567.5), Writer::checkpoint, false, false, "1234567.5"},
        {JSONValue(-1e19), Writer::checkpoint, false, false, "-1e+19"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(write(c.value, c.writer, c.hexadecimal, c.pretty), c.expected) << "case " << i;
    }
}

TEST(JSONWriterTest, OneWriterWritesDocumentsOneAfterTheOther)
{
    // Nested and written pretty, so that an indentation level left over from the first document
    // would show in the second.
    const JSONValue doc = object_of({{"a", object_of({{"b", JSONValue(1)}})}});
    for (const Writer kind : {Writer::stream, Writer::checkpoint}) {
        std::ostringstream out;
        // Holds either writer through the stream writer's type, so this also relies on
        // JSONCheckpointWriter deriving from it.
        std::unique_ptr<JSONStreamWriter> writer;
        if (kind == Writer::stream)
            writer.reset(new JSONStreamWriter(false, true));
        else
            writer.reset(new JSONCheckpointWriter(false, true));
        writer->write(out, doc);
        const std::string first = out.str();
        // The second text follows the first directly, as the writer puts no separator between
        // documents.
        writer->write(out, doc);
        EXPECT_EQ(out.str(), first + first);
    }
}

// Counts how often the stream is flushed.
class CountingBuffer : public std::stringbuf
{
public:
    int syncs = 0;

protected:
    // Reached through std::ostream::flush, and so by std::endl as well. The base class still
    // collects the text, so the buffer serves for both the count and the content.
    int sync() override
    {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(JSONWriterTest, RestoresTheStreamFormatAndFlushesOncePerDocument)
{
    const JSONValue doc = object_of({{"list", array_of({JSONValue(1.0 / 3), JSONValue(255u), JSONValue("s")})},
                                     {"nested", object_of({{"x", JSONValue(-1)}})}});
    const struct
    {
        Writer writer;
        bool hexadecimal;
        // The caller's precision of 3 shows in the stream writer's 0.333, and its uppercase flag
        // in the digits of 0xFF. The checkpoint writer sets its own precision, and no row shows a
        // plus sign or a base prefix on decimal numbers.
        const char* expected;
    } cases[] = {
        {Writer::stream, false, R"({"list":[0.333,255,"s"],"nested":{"x":-1}})"},
        {Writer::stream, true, R"({"list":[0.333,0xFF,"s"],"nested":{"x":-1}})"},
        {Writer::checkpoint, true, R"({"list" : [0.33333333333333331,0xFF,"s"],"nested" : {"x" : -1}})"},
    };
    for (const auto& c : cases) {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        // Flags a caller may have left on its stream; none may leak into the text.
        out << std::hex << std::uppercase << std::showbase << std::showpos << std::fixed << std::setprecision(3);
        const auto flags = out.flags();
        if (c.writer == Writer::stream)
            JSONStreamWriter(c.hexadecimal, false).write(out, doc);
        else
            JSONCheckpointWriter(c.hexadecimal, false).write(out, doc);
        // A flush for each line or value would raise this count above one.
        EXPECT_EQ(buffer.syncs, 1);
        EXPECT_EQ(out.flags(), flags);
        EXPECT_EQ(out.precision(), 3);
        EXPECT_EQ(buffer.str(), c.expected);
    }
}

// Deterministic generator of value trees with the awkward corners of every kind.
class ValueGenerator
{
public:
    explicit ValueGenerator(bool with_floating) : with_floating_(with_floating) {}

    // The depth bounds the recursion: at 0 only the first four cases can be drawn, which are all
    // scalars. A call with 4 therefore nests at most four containers.
    JSONValue tree(int depth)
    {
        switch (pick(depth > 0 ? 6 : 4)) {
        case 0: return integer();
        case 1: return string();
        case 2: return with_floating_ ? floating() : JSONValue(pick(2) == 0);
        case 3: return pick(2) == 0 ? JSONValue() : JSONValue(pick(2) == 0);
        case 4: {
            JSONValue array = JSONValue::new_array(0);
            for (unsigned n = pick(5); n > 0; --n)
                array.append(tree(depth - 1));
            return array;
        }
        default: {
            JSONValue object = JSONValue::new_object();
            // Draws zero to four members. Random names can repeat, and a later value then replaces
            // the earlier one, so the object may end up smaller than n.
            for (unsigned n = pick(5); n > 0; --n)
                object[name()] = tree(depth - 1);
            // These two names get special placement from the checkpoint writer, and name() cannot
            // produce them, so they are added here, each in about one object out of four.
            if (pick(4) == 0)
                object["component"] = string();
            if (pick(4) == 0)
                object["version"] = integer();
            return object;
        }
        }
    }

private:
    // Returns 0 to n - 1, as the distribution includes both bounds. n must be at least 1, because
    // 0 - 1 would wrap to the largest unsigned value.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

    JSONValue integer()
    {
        // Values on both sides of the byte limit and of 2^63, where a writer or reader could
        // change width or sign. Purely random 64-bit numbers would hardly ever hit them.
        static const uint64_t edges[] = {0, 1, 255, 256, (uint64_t(1) << 63) - 1, uint64_t(1) << 63, ~uint64_t(0)};
        static const int64_t negative_edges[] = {-1, -256, std::numeric_limits<int64_t>::min(),
                                                 std::numeric_limits<int64_t>::min() + 1};
        switch (pick(4)) {
        case 0: return JSONValue(edges[pick(sizeof edges / sizeof edges[0])]);
        case 1: return JSONValue(negative_edges[pick(sizeof negative_edges / sizeof negative_edges[0])]);
        case 2: return JSONValue(static_cast<unsigned long>(random_()));
        default: return JSONValue(static_cast<long>(random_()));
        }
    }

    JSONValue floating()
    {
        // Not all of these stay floating: -0.0 is stored as integer 0, and 1e16 + 0.5 rounds to
        // 1e16, since doubles are 2 apart there. The smallest subnormal, 5e-324, and DBL_MAX test
        // both ends of the range.
        static const double edges[] = {0.1, -2.5, 1e-300, 5e-324, DBL_MAX, -DBL_MAX, DBL_MIN, 1.0 / 3, -1e19, 3.7e19,
                                       -0.0, 1e16 + 0.5};
        if (pick(2) == 0)
            return JSONValue(edges[pick(sizeof edges / sizeof edges[0])]);
        // Random bit patterns cover all magnitudes, unlike a uniform range, which would yield
        // mostly large numbers. Infinities and NaN are drawn again, since JSON has no notation for
        // them and NaN would not compare equal after reading.
        for (;;) {
            const uint64_t bits = random_();
            double x;
            std::memcpy(&x, &bits, sizeof x);
            if (std::isfinite(x))
                return JSONValue(x);
        }
    }

    // Up to 11 bytes of any value, including zero, quotes and control characters, so the escapes
    // are tried in both directions.
    JSONValue string()
    {
        std::string text;
        for (unsigned n = pick(12); n > 0; --n)
            text.push_back(static_cast<char>(pick(256)));
        return JSONValue(std::move(text));
    }

    // Names are written unescaped, so they hold no quote and no backslash.
    std::string name()
    {
        // Includes brackets, braces and the colon, which the reader must take as part of a name
        // and not as structure. The draw below leaves out the array's terminating zero, and names
        // have at least one character.
        static const char letters[] = "abcXYZ_09 .:-{}[]";
        std::string text;
        for (unsigned n = 1 + pick(6); n > 0; --n)
            text.push_back(letters[pick(sizeof letters - 1)]);
        return text;
    }

    bool with_floating_;
    // The fixed seed gives each new generator the same sequence, so a failing tree comes up again
    // on the next run.
    std::mt19937_64 random_{20240611};
};

TEST(JSONWriterTest, WrittenValuesReadBackEqual)
{
    // The stream writer keeps its six significant digits, so doubles go only through
    // the checkpoint writer.
    const struct
    {
        Writer writer;
        bool hexadecimal;
        bool pretty;
    } writers[] = {
        {Writer::stream, false, false},     {Writer::stream, true, true},      {Writer::checkpoint, false, false},
        {Writer::checkpoint, false, true},  {Writer::checkpoint, true, false}, {Writer::checkpoint, true, true},
    };
    for (const auto& w : writers) {
        // Created anew for each row, so all checkpoint rows see the same 200 trees and differ only
        // in how they are written.
        ValueGenerator generate(w.writer == Writer::checkpoint);
        for (int i = 0; i < 200; ++i) {
            const JSONValue original = generate.tree(4);
            const std::string text = write(original, w.writer, w.hexadecimal, w.pretty);
            std::istringstream in(text);
            fab::JSONStreamReader reader(in);
            JSONValue restored;
            ASSERT_TRUE(reader.read(restored, false)) << text << "\n" << reader.error_text();
            // The original stands on the right, so its kind decides how the values are compared. A
            // string read back as an integer would throw WrongType, which fails the test too.
            ASSERT_TRUE(restored == original) << text;
            // A successful read can still leave a message, so the error text is searched as well.
            ASSERT_EQ(reader.error_text().find("Non-whitespace"), std::string::npos) << text;
        }
    }
}

}  // namespace
