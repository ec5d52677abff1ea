// Encoded words as JSON text and back: the producer's styles, the parser's dialect and
// the round trip between them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaValue.h"

namespace {

using namespace quenta::r0main;
using namespace quenta_test;

// The low byte is the length, 6, and the bytes above it hold the text with the first character
// lowest; the top byte is 0x20. The method name "m" has the same layout: 0x2000000000006D01.
const uint64_t instIdKey = 0x20644974736E6906;

// The word count is passed along with the pointer, so the producer can tell when a value ends
// before the data does, as for {7, 8}, and when a header claims more words than there are.
std::string render(const Words& words, JsonFormat format)
{
    std::ostringstream out;
    convertU64JsonToJson(format, words.data(), words.size(), out);
    return out.str();
}

// Exceptions of the parser pass through, which lets the error cases wrap this call in failureOf.
Words parsed(const std::string& text)
{
    QuentaU64JsonWriter writer;
    convertJsonToU64Json(text, writer);
    return contentOf(writer);
}

// The header has 0xE0 in its top byte and counts 8 words, itself included. Id 7, instance 3 and
// the method name follow, then a params object that counts its own 4 words: header, member count
// 1, key and value. The instance therefore stands twice, once as a fixed word and once as a
// parameter.
const Words request = {0xE020000000000008, 7, 3, 0x2000000000006D01, 0xB000000000000004, 1, instIdKey, 3};

TEST(JsonProducer, StylesOfOneValue)
{
    // A response holds the id, the instance, the error code and then the message. A code other
    // than 0 makes it an error: 0xE101 is 57601.
    const Words errorResponse = Words{0xE220000000000005, 7, 0, 0xE101} + encoded("no");
    // Integer objects split a value into 32-bit halves: 4294967296 gives high 1 and low 0, and
    // -2147483648 gives 4294967295 and 2147483648. Doubles take up to 17 digits, so that 0.1
    // survives being read back, and 1000.0 keeps its fraction to stay distinct from an integer.
    // NaN becomes null because JSON has no such number. A byte array shows its raw words, the
    // length 3 in the header and the bytes lowest first. Encoding errors are written into the text
    // at the point where the producer stops.
    const struct
    {
        Words words;
        JsonFormat format;
        std::string text;
    } cases[] = {
        {request, NoSpacingFormat, R"({"jsonrpc":"2.0","id":7,"method":"m","params":{"instId":3}})"},
        {request, IncorrectSingleLineFormat, R"({jsonrpc:"2.0", id:7, method:"m", params:{instId:3}})"},
        {request, ReadableFormat,
         "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": 7,\n    \"method\": \"m\",\n    \"params\": {\n        "
         "\"instId\": 3\n    }\n}"},
        {errorResponse, IncorrectSingleLineFormat,
         R"({jsonrpc:"2.0", id:7, error:{code:57601 /*E_unknown_resource_id*/, message:"no"}})"},
        {errorResponse, NoSpacingFormat, R"({"jsonrpc":"2.0","id":7,"error":{"code":57601,"message":"no"}})"},
        {{u64json::c_u64, 4294967296}, NoSpacingFormatIntegerObjects, R"({"__QuentaU64H":1,"__Quenta64L":0})"},
        {{u64json::c_u64, 4294967296}, NoSpacingFormat, "4294967296"},
        {{u64json::c_s64, uint64_t(-2147483648ll)}, NoSpacingFormatIntegerObjects,
         R"({"__QuentaS64H":4294967295,"__Quenta64L":2147483648})"},
        {{5}, IncorrectReadableFormat, "5"},
        {{255}, IncorrectSingleLineFormat, "255 /*0xffu*/"},
        {{0x1FFFFFFFFFFFFFFF}, NoSpacingFormat, "-1"},
        {{0x1FFFFFFFFFFFFFFF}, IncorrectSingleLineFormat, "-1 /*0xffffffffffffffff*/"},
        {{0xA000000000000002, 0}, NoSpacingFormat, "[]"},
        {{0xA000000000000002, 0}, ReadableFormat, "[\n]"},
        {{0x8000000000000002, 1, 16}, NoSpacingFormat, "[1,16]"},
        {{0x8000000000000002, 1, 16}, IncorrectSingleLineFormat, "[0x1, 0x10]"},
        {{0xCB00000000000003, 0x030201}, NoSpacingFormat, R"({"__u8a":[14627691589699371011,197121]})"},
        {{0xCB00000000000003, 0x030201}, IncorrectSingleLineFormat,
         "/*ByteArray[01 02 03]*/{__u8a:[0xcb00000000000003, 0x30201]}"},
        {encoded("\xC3\xA9\x01"), NoSpacingFormat, "\"\xC3\xA9\\u0001\""},
        {{0xE020000000000009, 7, 3}, NoSpacingFormat, "{(encoding error: message too long)"},
        {{u64json::c_invalid}, NoSpacingFormat, "(encoding error: unknown MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF)"},
        {{0xCA00000000000000, 0x3FB999999999999A}, NoSpacingFormat, "0.10000000000000001"},
        {encoded(1000.0), NoSpacingFormat, "1000.0"},
        {encoded(std::nan("")), NoSpacingFormat, "null"},
        {{7, 8}, NoSpacingFormat, "7(encoding error: not all data consumed)"},
        {{7}, JsonFormat(5), "(encoding error: invalid JSON format)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(c.words, c.format), c.text) << c.text;
    EXPECT_EQ(messageToString(nullptr, NoSpacingFormat), "(null)");
    // The top byte 0xD0 is no known kind of value. messageToString throws for it, whereas
    // convertU64JsonToJson puts such an error into its output.
    const uint64_t unknown = 0xD000000000000000;
    EXPECT_THROW(messageToString(&unknown, NoSpacingFormat), QuentaErrorU64JsonEncodingError);
    std::ostringstream dump;
    const uint64_t five = 5;
    debugDumpU64Json("X ", dump, &five);
    debugDumpHexU64(dump, Words{1, 255}.data(), 2);
    EXPECT_EQ(dump.str(), "X U64JSON: size=1, data=0x5\n0x1, 0xff");
}

TEST(JsonParser, DialectAndErrors)
{
    // An array of plain numbers is a header with the element count and then the values; a generic
    // array counts its words and has a separate element count. So "[1,2,3]" written with spaces
    // after the commas takes 4 words, while a space before the comma selects the generic form. The
    // id 4294967303 is 1 * 2^32 + 7, and the upper half, 1, becomes the instance of the response.
    // A request without an id turns into a notification with id word 0. Both get "instId" written
    // twice into params, hence member count 2 and 6 words.
    const struct
    {
        const char* text;
        Words words;  // empty: the error below
        const char* error;
    } cases[] = {
        {"  42  ", {42}, ""},
        {"42 x", {}, "unexpected text after end of JSON value ('x')"},
        {"  ", {}, "unexpected end of string or missing JSON value"},
        {"-1", {0x1FFFFFFFFFFFFFFF}, ""},
        {"-9223372036854775808", {u64json::c_s64, 0x8000000000000000}, ""},
        {"-9223372036854775809", {},
         "integer value out of range at '-9223372036854775809' (must be representable as uint64_t or int64_t)"},
        {"18446744073709551616", {},
         "integer value out of range at '18446744073709551616' (must be representable as uint64_t or int64_t)"},
        {"18446744073709551615", {~uint64_t(0)}, ""},
        {"-0", {0}, ""},
        {"0x10", {16}, ""},
        {"010", {8}, ""},
        {"1e400", {}, "floating point value out of range at '1e400' (must be representable as double)"},
        {".5", {}, "syntax error at '.5', expected JSON value"},
        {"[1, 2, 3]", {0x8000000000000003, 1, 2, 3}, ""},
        {"[1,2,]", {0x8000000000000002, 1, 2}, ""},
        {"[1,2, ]", {}, "syntax error at ']', expected JSON value"},
        {"[1 ,2]", {0xA000000000000004, 2, 1, 2}, ""},
        {"[]", {0xA000000000000002, 0}, ""},
        {"{a:1}", {0xB000000000000004, 1, 0x2000000000006101, 1}, ""},
        {"{a:1, }", {0xB000000000000004, 1, 0x2000000000006101, 1}, ""},
        {"{a:1,'b':2}", {}, "unexpected char in object at ''b':2}', expected member name"},
        {R"({"__QuentaU64H":1,"__Quenta64L":2})", {4294967298}, ""},
        {R"({"__QuentaS64H":4294967295,"__Quenta64L":4294967295})", {0x1FFFFFFFFFFFFFFF}, ""},
        {"'\\u00e9\"'", encoded("\xC3\xA9\""), ""},
        {R"("\ud83d\ude00")", encoded("\xF0\x9F\x98\x80"), ""},
        {R"("\q")", {}, "syntax error in string: unknown escape sequence '\\q'"},
        {R"("\u12")", {}, "syntax error in string: unexpected end of string in \\u espace"},
        {R"("\u12x4")", {}, "syntax error in string: syntax error in \\u espace '12x4'"},
        {R"("abc)", {}, "syntax error in string: missing closing quote (unexpected end of string)"},
        {R"({"jsonrpc":"2.0","method":"m","params":{"instId":5},"id":7})",
         {0xE02000000000000A, 7, 5, 0x2000000000006D01, 0xB000000000000006, 2, instIdKey, 5, instIdKey, 5}, ""},
        {R"({"jsonrpc": "2.0", "method": "m", "params": {"instId": 5}})",
         {0xE12000000000000A, 0, 5, 0x2000000000006D01, 0xB000000000000006, 2, instIdKey, 5, instIdKey, 5}, ""},
        {R"({"jsonrpc":"2.0","id":4294967303,"result":true})",
         {0xE220000000000005, 4294967303, 1, 0, u64json::c_true}, ""},
        {R"({"jsonrpc":"2.0","method":"m","params":[1]})", {}, "Expected object."},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":5}})", {}, "Unknown object member."},
    };
    for (const auto& c : cases) {
        if (c.words.empty()) {
            const std::string failure = failureOf([&] { parsed(c.text); });
            // The failure text starts with the exception's type name and ": ". The search must run
            // from the left, since messages such as "syntax error in string: ..." contain the same
            // separator.
            EXPECT_EQ(failure.substr(failure.find(": ") + 2), c.error) << c.text;
        } else {
            EXPECT_EQ(parsed(c.text), c.words) << c.text;
        }
    }
    // Not a message or integer: an extra member, another version, a string id, a low half alone.
    for (const char* plain : {R"({"__Quenta64L":2})", R"({"__QuentaU64H":4294967296,"__Quenta64L":2})",R"({"jsonrpc":"2.0","method":"m","x":1})", R"({"jsonrpc":"1.0","method":"m"})",
                              R"({"jsonrpc":"2.0","id":"1","result":1})"})
        EXPECT_EQ(parsed(plain)[0] >> 56, 0xB0u) << plain;
    // An error of code 0 (a fraction reads as 0 too) with data has no message form: as a
    // response it would read as a result with a value too many.
    for (const char* plain : {R"({"jsonrpc":"2.0","id":1,"error":{"code":0,"message":"m","data":{"a":1}}})",
                              R"({"jsonrpc":"2.0","id":1,"error":{"code":-0.76,"message":"m","data":2}})"}) {
        const Words words = parsed(plain);
        EXPECT_EQ(words[0] >> 56, 0xB0u) << plain;
        // The object has to survive another trip: its text is parsed and rendered again and must
        // come out the same.
        EXPECT_EQ(render(parsed(render(words, NoSpacingFormat)), NoSpacingFormat), render(words, NoSpacingFormat))
            << plain;
    }
    std::string deep(513, '[');
    // The limit is 512 levels of nesting, so one more must fail. The 26 characters compared are
    // the type name and its colon; the message is left open.
    EXPECT_EQ(failureOf([&] { parsed(deep + std::string(513, ']')); }).substr(0, 26), "QuentaErrorJsonParseError:");
    // Each of the 511 outer arrays takes a header and an element count. The innermost "[1]" is a
    // number array of header and value, which adds the last 2 words.
    EXPECT_EQ(parsed(std::string(512, '[') + "1" + std::string(512, ']')).size(), 2u * 511 + 2);
}

TEST(JsonText, RoundTripsThroughIntegerObjectsKeepValues)
{
    QuentaU64JsonWriter nested;
    {
        // The braces end the lives of the array and then of the object before contentOf reads the
        // writer.
        QuentaU64JsonWriter::Object outer(&nested);
        // The integers sit at the edges of the encoding: the largest unsigned value, the smallest
        // signed one, and 2^60, whose bare word would begin with the same hex digit as
        // 0x1FFFFFFFFFFFFFFF, the word for -1.
        outer.member("big", ~uint64_t(0));
        outer.member("low", std::numeric_limits<int64_t>::min());
        outer.member("mid", uint64_t(1) << 60);
        outer.member("tenth", 0.1);
        outer.member("text", std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
        outer.member("bytes", std::vector<uint8_t>{1, 2, 3});
        outer.key("inner");
        QuentaU64JsonWriter::Array inner(&nested);
        inner.element(-5);
        inner.element(true);
    }
    const Words words = contentOf(nested);
    const std::string text = render(words, NoSpacingFormatIntegerObjects);
    const Words back = parsed(text);
    // The readers work on pointers into the two vectors, so words and back must stay alive and
    // unchanged while they are in use.
    QuentaU64JsonReader original(words.data(), words.data() + words.size());
    QuentaU64JsonReader reread(back.data(), back.data() + back.size());
    QuentaU64JsonReader::Object a = original.openObject();
    QuentaU64JsonReader::Object b = reread.openObject();
    // A byte array comes back as an object holding a generic array: its tag word is no
    // plain integer.
    const QuentaU64StringConstant keys[] = {"big", "low", "mid", "tenth", "text", "inner"};
    for (const QuentaU64StringConstant& key : keys) {
        // find on the object leaves its underlying reader at the member's value, which the next
        // line reads from original and reread. Both lookups must succeed first, so a failure ends
        // the test here.
        ASSERT_TRUE(a.find(key) && b.find(key)) << key.getText() << " in " << text;
        EXPECT_EQ(QuentaValue(original), QuentaValue(reread)) << key.getText() << " in " << text;
    }
    // A request comes back with its "instId" once more, as the parser writes every request.
    EXPECT_EQ(parsed(render(request, NoSpacingFormatIntegerObjects)),
              (Words{0xE02000000000000A, 7, 3, 0x2000000000006D01, 0xB000000000000006, 2, instIdKey, 3, instIdKey, 3}));
}

}  // namespace
