// The reader on crafted words: conversions, views, member lookup and every failure.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaUtils.h"

namespace {

using namespace quenta::r0main;
using namespace quenta_test;
using u64json::c_invalid;

const uint64_t c_u64 = u64json::c_u64;
const uint64_t c_s64 = u64json::c_s64;
const uint64_t c_double = u64json::c_double;

uint64_t bitsOf(double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

using Read = std::function<std::string(QuentaU64JsonReader&)>;

template <typename T>
Read reading()
{
    return [](QuentaU64JsonReader& reader) {
        T value{};
        reader.persist(value);
        std::ostringstream out;
        out << value;
        return out.str();
    };
}

const Read readU64 = reading<uint64_t>();
const Read readS64 = reading<int64_t>();
const Read readDouble = reading<double>();
const Read readBool = reading<bool>();
const Read readString = reading<std::string>();
const Read readMemberName = [](QuentaU64JsonReader& reader) {
    std::string name;
    reader.persist(name, true);
    return name;
};
const Read readWords = [](QuentaU64JsonReader& reader) {
    std::vector<uint64_t> words;
    reader.persist(words);
    return toHex(words, ",", false);
};
const Read readBytes = [](QuentaU64JsonReader& reader) {
    std::vector<uint8_t> bytes;
    reader.persist(bytes);
    return toHex(bytes, ",", false);
};
const Read openObject = [](QuentaU64JsonReader& reader) {
    return std::to_string(reader.openObject().getNumMembers());
};
const Read openArray = [](QuentaU64JsonReader& reader) {
    return std::to_string(reader.openArray().getNumElements());
};
const Read openRequest = [](QuentaU64JsonReader& reader) { return reader.openRequest().getMethod(); };
const Read skip = [](QuentaU64JsonReader& reader) {
    reader.skip();
    return std::string("skipped");
};

struct ReadCase
{
    const char* title;
    Words words;
    Read read;
    std::string expected;  // the value read, or "<type>: <message>"
};

const char* const OutOfData = "QuentaErrorU64JsonEncodingError: Out of data.";

std::string outcome(const ReadCase& c)
{
    QuentaU64JsonReader reader(c.words.data(), c.words.data() + c.words.size());
    std::string value;
    const std::string failure = failureOf([&] { value = c.read(reader); });
    return failure == "no exception" ? value : failure;
}

TEST(U64JsonReader, ConvertsEveryFormThatCanStandForTheType)
{
    const ReadCase cases[] = {
        {"inline unsigned", {7}, readU64, "7"},
        {"top-nibble F", {~uint64_t(0)}, readU64, "18446744073709551615"},
        {"c_u64", {c_u64, 1ull << 63}, readU64, "9223372036854775808"},
        {"c_s64 positive", {c_s64, 9}, readU64, "9"},
        {"true as unsigned", {u64json::c_true}, readU64, "1"},
        {"double 1.9", {c_double, bitsOf(1.9)}, readU64, "1"},
        {"double 2^64", {c_double, bitsOf(18446744073709551616.0)}, readU64, "18446744073709551615"},
        {"double NaN", {c_double, bitsOf(std::nan(""))}, readU64, "0"},
        {"double -0.0", {c_double, bitsOf(-0.0)}, readU64, "0"},
        {"inline -1 signed", {0x1FFFFFFFFFFFFFFF}, readS64, "-1"},
        {"-2^60", {0x1000000000000000}, readS64, "-1152921504606846976"},
        {"double -2^63", {c_double, bitsOf(-9223372036854775808.0)}, readS64, "-9223372036854775808"},
        {"inline -1 as double", {0x1FFFFFFFFFFFFFFF}, readDouble, "-1"},
        {"c_s64 as double", {c_s64, uint64_t(-4)}, readDouble, "-4"},
        {"0 and 1 as bool", {1}, readBool, "1"},
        {"c_false", {u64json::c_false}, readBool, "0"},
        {"short string", {0x2000000063626103}, readString, "abc"},
        {"long string", {0xCC00000000000003, 0x636261}, readString, "abc"},
        {"U64 array", {0x8000000000000002, 7, 9}, readWords, "7,9"},
        {"array of numbers in any form", {0xA000000000000005, 2, 1, c_u64, 1ull << 62}, readWords,
         "1,4000000000000000"},
        {"aligned byte array", {0xCB00000000000008, 0x0102030405060708}, readWords, "102030405060708"},
        {"byte array object as words",
         {0xB000000000000006, 1, 0x20006138755F5F05, 0x8000000000000002, 0xCB00000000000008, 42},
         readWords, "2A"},
        {"the array [1, 2] as bytes", {0xA000000000000004, 2, 1, 2}, readBytes, "1,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0"},
        {"U64 array as bytes", {0x8000000000000001, 0x0201}, readBytes, "1,2,0,0,0,0,0,0"},
        {"plain byte array", {0xCB00000000000003, 0x030201}, readBytes, "1,2,3"},
        {"byte array object", {0xB000000000000006, 1, 0x20006138755F5F05, 0x8000000000000002, 0xCB00000000000002, 0x0201},
         readBytes, "1,2"},
        {"empty object", {0xB000000000000002, 0}, openObject, "0"},
        {"empty array", {0xA000000000000002, 0}, openArray, "0"},
        {"skip a reserved value", {0x9000000000000001, 0}, skip, "skipped"},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(outcome(c), c.expected) << c.title;
}

TEST(U64JsonReader, FailuresNameTheirCause)
{
    const std::string mismatch = "QuentaErrorTypeMismatch: ";
    const std::string encoding = "QuentaErrorU64JsonEncodingError: ";
    const Words request = {0xE020000000000007, 5, 1, 0x2000000000006D01, 0xB000000000000002, 0, 0};
    const ReadCase cases[] = {
        {"c_invalid left in data", {c_invalid}, readU64, encoding + "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF."},
        {"c_invalid as object", {c_invalid, 0}, openObject, encoding + "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF."},
        {"c_invalid as string", {c_invalid}, readString, encoding + "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF."},
        {"reserved value read", {0x9000000000000001, 0}, readU64, encoding + "Invalid MSB4 in uint64_t 0x9000000000000001."},
        {"MSB4 D", {0xD000000000000000}, skip, encoding + "Invalid MSB4 in uint64_t 0xD000000000000000."},
        {"empty data", {}, readU64, OutOfData},
        {"c_u64 without its value", {c_u64}, readU64, OutOfData},
        {"-1 unsigned", {0x1FFFFFFFFFFFFFFF}, readU64, mismatch + "Cannot convert negative number to NumberU64."},
        {"c_s64 -1 unsigned", {c_s64, ~uint64_t(0)}, readU64, mismatch + "Cannot convert negative number to NumberU64."},
        {"double -0.5 unsigned", {c_double, bitsOf(-0.5)}, readU64,
         mismatch + "Double out of range when converting to NumberU64."},
        {"string as unsigned", {0x2000000063626103}, readU64, mismatch + "Cannot convert non-numeric type to Number."},
        {"top-nibble F signed", {~uint64_t(0)}, readS64,
         mismatch + "Cannot convert non-numeric type or high positive number to NumberS64."},
        {"c_u64 2^63 signed", {c_u64, 1ull << 63}, readS64, mismatch + "Cannot convert high positive number to NumberS64."},
        {"double 2^63 signed", {c_double, bitsOf(9223372036854775808.0)}, readS64,
         mismatch + "Double out of range when converting to NumberS64."},
        {"null as double", {u64json::c_null}, readDouble, mismatch + "Cannot convert non-numeric type to double."},
        {"2 as bool", {2}, readBool, mismatch + "Cannot convert value to bool."},
        {"true with low bits", {0xCF00000000000001}, readBool, mismatch + "Cannot convert value to bool."},
        {"number as string", {5}, readString, mismatch + "Value is not a string."},
        {"number as member name", {5}, readMemberName, encoding + "Member name is not a string."},
        {"cut short string", {0x2000000000000009}, readString, OutOfData},
        {"cut long string", {0xCC00000000000009, 0}, readString, OutOfData},
        {"12-byte array as words", {0xCB0000000000000C, 0, 0}, readWords,
         mismatch + "Expecting array of uint64_t and got ByteArray with unaligned size."},
        {"string as words", {0x2000000063626103}, readWords, mismatch + "Expected an array of uint64_t but got String."},
        {"cut U64 array", {0x8000000000000003, 1}, readWords, OutOfData},
        {"array with a string", {0xA000000000000003, 1, 0x2000000000000000}, readWords,
         mismatch + "Cannot convert non-numeric type to Number."},
        {"object as bytes", {0xB000000000000002, 0}, readBytes, mismatch + "Expected ByteArray but got Object."},
        {"cut byte array", {0xCB00000000000010, 0}, readBytes, OutOfData},
        {"array as object", {0xA000000000000002, 0}, openObject, mismatch + "Expected object."},
        {"object header alone", {0xB000000000000002}, openObject, OutOfData},
        {"object too long", {0xB000000000000003, 0}, openObject, encoding + "Object length exceeds data length."},
        {"object of length 1", {0xB000000000000001, 0}, openObject, encoding + "Malformatted object."},
        {"object as array", {0xB000000000000002, 0}, openArray, mismatch + "Expected array."},
        {"array too long", {0xA000000000000009, 0}, openArray, encoding + "Array length exceeds data length."},
        {"array of length 0", {0xA000000000000000, 0}, openArray, encoding + "Malformatted array."},
        {"three-word request", {0xE020000000000003, 0, 0}, openRequest, OutOfData},
        {"response as request", {0xE220000000000005, 0, 0, 0, u64json::c_null}, openRequest,
         mismatch + "Expected request."},
        {"version 0x21", {0xE021000000000004, 0, 0, 0x2000000000000000}, openRequest,
         encoding + "Unrecognised JSON-RPC version"},
        {"request too long", {0xE020000000000005, 0, 0, 0x2000000000000000}, openRequest,
         encoding + "Request length exceeds data length."},
        {"request of length 3", {0xE020000000000003, 0, 0, 0x2000000000000000}, openRequest,
         encoding + "Malformatted request."},
        {"method not a string", {0xE020000000000006, 0, 0, 5, 0xB000000000000002, 0}, openRequest,
         mismatch + "Value is not a string."},
        {"request", request, openRequest, "m"},
        {"skip past the end", {0xB000000000000005, 0}, skip, OutOfData},
        {"skip a zero-length object", {0xB000000000000000}, skip,
         encoding + "Invalid length in uint64_t 0xB000000000000000."},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(outcome(c), c.expected) << c.title;
}

TEST(U64JsonReader, MismatchesLeaveThePositionAtTheValue)
{
    const Words words = {0xA000000000000004, 2, 1, 0x2000000000000000};
    QuentaU64JsonReader reader(words.data(), words.data() + words.size());
    std::vector<uint64_t> numbers;
    EXPECT_THROW(reader.persist(numbers), QuentaErrorTypeMismatch);
    EXPECT_EQ(reader.getPosition(), words.data());
    bool flag = false;
    EXPECT_THROW(reader.persist(flag), QuentaErrorTypeMismatch);
    EXPECT_EQ(reader.getPosition(), words.data());

    const Words beyond = {0xB000000000000009, 0};
    QuentaU64JsonReader skipping(beyond.data(), beyond.data() + beyond.size());
    EXPECT_THROW(skipping.skip(), QuentaErrorU64JsonEncodingError);
    EXPECT_EQ(skipping.getPosition(), beyond.data() + beyond.size());
}

// {a: 1, "abcdef\x01": 2, a: "x", b: {c: true}}
Words sampleObject()
{
    const Words controlName = {0xCC00000000000007, 0x0001666564636261};
    const Words inner = {0xB000000000000004, 1, 0x2000000000006301, u64json::c_true};
    const Words content = Words{0x2000000000006101, 1} + controlName + Words{2} + Words{0x2000000000006101} +
                          encoded("x") + Words{0x2000000000006201} + inner;
    return Words{u64json::c_object | (content.size() + 2), 4} + content;
}

TEST(U64JsonReader, MembersAreFoundByTheirShortFormFirstOneWinning)
{
    const Words words = sampleObject();
    QuentaU64JsonReader reader(words.data(), words.data() + words.size());
    {
        QuentaU64JsonReader::Object object = reader.openObject();
        EXPECT_EQ(object.getNumMembers(), 4u);
        uint64_t a = 0;
        object.member("a", a);
        EXPECT_EQ(a, 1u);
        std::string missing = "unchanged";
        EXPECT_FALSE(object.memberOptional("zz", missing));
        EXPECT_EQ(missing, "unchanged");
        bool present = true;
        uint64_t fallback = 0;
        object.memberOptionalWithDefault("zz", fallback, present, 9u);
        EXPECT_FALSE(present);
        EXPECT_EQ(fallback, 9u);
        ASSERT_TRUE(object.find("b"));
        QuentaU64JsonReader::Object inner = reader.openObject();
        bool c = false;
        inner.member("c", c);
        EXPECT_TRUE(c);
    }
    EXPECT_EQ(reader.getPosition(), words.data() + words.size());

    const Words longName = {0xB000000000000005, 1, 0xCC00000000000001, 0x61, 1};
    QuentaU64JsonReader longReader(longName.data(), longName.data() + longName.size());
    EXPECT_FALSE(longReader.openObject().find("a"));
}

TEST(U64JsonReader, MemberFailuresCarryTheMemberName)
{
    const Words words = sampleObject();
    QuentaU64JsonReader reader(words.data(), words.data() + words.size());
    QuentaU64JsonReader::Object object = reader.openObject();
    try {
        uint64_t size = 0;
        object.member("size", size);
        ADD_FAILURE() << "absent member read";
    } catch (const QuentaErrorUnknownMember& error) {
        EXPECT_EQ(error.getData(), "{name:\"size\"}");
    }
    try {
        std::string b;
        object.member("b", b);
        ADD_FAILURE() << "object read as a string";
    } catch (const QuentaErrorTypeMismatch& error) {
        EXPECT_EQ(error.getMessage(), "Value is not a string.");
        EXPECT_EQ(error.getData(), "{name:\"b\"}");
    }
    const Words cut = {0xB000000000000004, 1, 0x2000000000006101, 0x2000000000000009};
    QuentaU64JsonReader cutReader(cut.data(), cut.data() + cut.size());
    QuentaU64JsonReader::Object cutObject = cutReader.openObject();
    EXPECT_EQ(failureOf([&] { cutObject.find("b"); }), OutOfData);
    const Words nameAtEnd = {0xB000000000000003, 1, 0x2000000000006101};
    QuentaU64JsonReader nameReader(nameAtEnd.data(), nameAtEnd.data() + nameAtEnd.size());
    QuentaU64JsonReader::Object nameObject = nameReader.openObject();
    EXPECT_EQ(failureOf([&] { nameObject.find("b"); }), OutOfData);
}

TEST(U64JsonReader, RequestsOpenWithMethodAndParams)
{
    const Words notification = {0xE120000000000008, 0, 5, 0x2000000000006D01, 0xB000000000000004, 1,
                                0x20644974736E6906, 5};
    QuentaU64JsonReader reader(notification.data(), notification.data() + notification.size());
    {
        QuentaU64JsonReader::Request request = reader.openRequest();
        EXPECT_EQ(request.getMethod(), "m");
        EXPECT_TRUE(request.isNotification());
        EXPECT_EQ(failureOf([&] { request.getRequestId(); }),
                  "QuentaInternalError: Tried to read request id from a notification");
        uint64_t instId = 0;
        request.getParams().member("instId", instId);
        EXPECT_EQ(instId, 5u);
    }
    EXPECT_EQ(reader.getPosition(), notification.data() + notification.size());
    EXPECT_EQ(QuentaU64JsonReader::getInstId(notification.data()), 5u);
    EXPECT_EQ(QuentaU64JsonReader::getRequestId(notification.data()), 0u);
    const Words notMessage = {7, 0, 0};
    EXPECT_EQ(failureOf([&] { QuentaU64JsonReader::getInstId(notMessage.data()); }), "QuentaErrorException: ");
}

TEST(U64JsonReader, SingleValueReadersEndAtTheValue)
{
    const Words words = {0x2000000063626103, 7};
    QuentaU64JsonReader all(words.data(), words.data() + words.size());
    QuentaU64JsonReader one;
    one.initToSingleValue(all);
    EXPECT_EQ(one.getEnd(), words.data() + 1);
    const Words cut = {0x2000000000000009};
    QuentaU64JsonReader cutAll(cut.data(), cut.data() + cut.size());
    EXPECT_EQ(failureOf([&] { one.initToSingleValue(cutAll); }), OutOfData);
}

}  // namespace
