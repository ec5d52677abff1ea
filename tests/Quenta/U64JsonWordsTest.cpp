// The word forms of values: what the writer appends, and that the reader takes it back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaU64JsonReader.h"

namespace {

using namespace quenta::r0main;
using namespace quenta_test;

struct WordForm
{
    const char* title;
    std::function<void(QuentaU64JsonWriter&)> write;
    Words expected;
};

std::string repeated(size_t count, char c)
{
    return std::string(count, c);
}

TEST(U64JsonWords, ValuesTakeTheirPrescribedForms)
{
    const std::string sevenWithControl = std::string("abcdef") + '\x01';
    const std::string eightWithControl = sevenWithControl + 'h';
    const WordForm forms[] = {
        {"abc", [](QuentaU64JsonWriter& w) { w.persist("abc"); }, {0x2000000063626103}},
        {"instId", [](QuentaU64JsonWriter& w) { w.persist("instId"); }, {0x20644974736E6906}},
        {"abcdefg fills one word", [](QuentaU64JsonWriter& w) { w.persist("abcdefg"); }, {0x6766656463626107}},
        {"resource_write", [](QuentaU64JsonWriter& w) { w.persist("resource_write"); },
         {0x6372756F7365720E, 0x0065746972775F65}},
        {"empty string", [](QuentaU64JsonWriter& w) { w.persist(""); }, {0x2000000000000000}},
        {"seven bytes, the seventh 0x01", [&](QuentaU64JsonWriter& w) { w.persist(sevenWithControl); },
         {0xCC00000000000007, 0x0001666564636261}},
        {"eight bytes, the seventh 0x01", [&](QuentaU64JsonWriter& w) { w.persist(eightWithControl); },
         {0xCC00000000000008, 0x6801666564636261}},
        {"2^60 - 1", [](QuentaU64JsonWriter& w) { w.persist(uint64_t(0x0FFFFFFFFFFFFFFF)); }, {0x0FFFFFFFFFFFFFFF}},
        {"unsigned 2^60", [](QuentaU64JsonWriter& w) { w.persist(uint64_t(1) << 60); },
         {0xC000000000000000, 0x1000000000000000}},
        {"0xEFFFFFFFFFFFFFFF", [](QuentaU64JsonWriter& w) { w.persist(uint64_t(0xEFFFFFFFFFFFFFFF)); },
         {0xC000000000000000, 0xEFFFFFFFFFFFFFFF}},
        {"0xF000000000000000", [](QuentaU64JsonWriter& w) { w.persist(uint64_t(0xF000000000000000)); },
         {0xF000000000000000}},
        {"all ones", [](QuentaU64JsonWriter& w) { w.persist(~uint64_t(0)); }, {0xFFFFFFFFFFFFFFFF}},
        {"-1", [](QuentaU64JsonWriter& w) { w.persist(int64_t(-1)); }, {0x1FFFFFFFFFFFFFFF}},
        {"-2^60", [](QuentaU64JsonWriter& w) { w.persist(-(int64_t(1) << 60)); }, {0x1000000000000000}},
        {"-2^60 - 1", [](QuentaU64JsonWriter& w) { w.persist(-(int64_t(1) << 60) - 1); },
         {0xC100000000000000, 0xEFFFFFFFFFFFFFFF}},
        {"signed 2^60", [](QuentaU64JsonWriter& w) { w.persist(int64_t(1) << 60); },
         {0xC100000000000000, 0x1000000000000000}},
        {"signed 5", [](QuentaU64JsonWriter& w) { w.persist(int64_t(5)); }, {5}},
        {"1.5", [](QuentaU64JsonWriter& w) { w.persist(1.5); }, {0xCA00000000000000, 0x3FF8000000000000}},
        {"true and false", [](QuentaU64JsonWriter& w) { w.persist(true), w.persist(false); },
         {0xCF00000000000000, 0xCE00000000000000}},
        {"empty byte array", [](QuentaU64JsonWriter& w) { w.persist(std::vector<uint8_t>()); },
         {0xB000000000000005, 1, 0x20006138755F5F05, 0x8000000000000001, 0xCB00000000000000}},
        {"three bytes", [](QuentaU64JsonWriter& w) { w.persist(std::vector<uint8_t>{1, 2, 3}); },
         {0xB000000000000006, 1, 0x20006138755F5F05, 0x8000000000000002, 0xCB00000000000003, 0x030201}},
        {"empty U64 array", [](QuentaU64JsonWriter& w) { w.persist(Words()); }, {0x8000000000000000}},
        {"empty object", [](QuentaU64JsonWriter& w) { QuentaU64JsonWriter::Object o(&w); },
         {0xB000000000000002, 0}},
        {"empty array", [](QuentaU64JsonWriter& w) { QuentaU64JsonWriter::Array a(&w); }, {0xA000000000000002, 0}},
        {"object {a: [7]}",
         [](QuentaU64JsonWriter& w) {
             QuentaU64JsonWriter::Object o(&w);
             o.key("a");
             QuentaU64JsonWriter::Array a(&w);
             a.element(7);
         },
         {0xB000000000000006, 1, 0x2000000000006101, 0xA000000000000003, 1, 7}},
    };
    for (const WordForm& form : forms) {
        QuentaU64JsonWriter writer;
        form.write(writer);
        EXPECT_EQ(contentOf(writer), form.expected) << form.title;
    }
}

TEST(U64JsonWords, StringFormsFollowLengthAndSeventhByte)
{
    struct Case
    {
        std::string text;
        size_t words;
        bool longForm;
    };
    const Case cases[] = {
        {"abcdef", 1, false},
        {repeated(255, 'a'), 32, false},
        {repeated(256, 'a'), 33, true},
        {"abcdef" + std::string(1, '\x7F') + "x", 2, false},
        {"abcdef" + std::string(1, '\x80'), 2, true},
        {"abcdef" + std::string(1, '\x1F'), 2, true},
    };
    for (const Case& c : cases) {
        const Words words = encoded(c.text);
        EXPECT_EQ(words.size(), c.words) << c.text.size();
        EXPECT_EQ(words[0] >> 56 == 0xCC, c.longForm) << c.text.size();
        if (!c.longForm && c.text.size() <= 6) {
            EXPECT_EQ(words[0] >> 56, 0x20u);
        }
        QuentaU64JsonReader reader(words.data(), words.data() + words.size());
        std::string back;
        reader.persist(back);
        EXPECT_EQ(back, c.text);
        EXPECT_EQ(reader.getPosition(), words.data() + words.size());
    }
}

TEST(U64JsonWords, NumbersReadBackInEveryForm)
{
    for (uint64_t v : {uint64_t(0), uint64_t(1) << 60, uint64_t(0xEFFFFFFFFFFFFFFF), ~uint64_t(0)}) {
        const Words words = encoded(v);
        QuentaU64JsonReader reader(words.data(), words.data() + words.size());
        uint64_t back = 0;
        reader.persist(back);
        EXPECT_EQ(back, v);
    }
    for (int64_t v : {int64_t(-1), -(int64_t(1) << 60) - 1, std::numeric_limits<int64_t>::min(), int64_t(1) << 60}) {
        const Words words = encoded(v);
        QuentaU64JsonReader reader(words.data(), words.data() + words.size());
        int64_t back = 0;
        reader.persist(back);
        EXPECT_EQ(back, v);
    }
    const Words half = encoded(-0.5);
    QuentaU64JsonReader reader(half.data(), half.data() + half.size());
    double back = 0;
    reader.persist(back);
    EXPECT_EQ(back, -0.5);
}

TEST(U64JsonWords, NameConstantsAreTheShortFormOfTheirText)
{
    constexpr QuentaU64StringConstant instId("instId");
    constexpr QuentaU64StringConstant method("instance_ping");
    constexpr QuentaU64StringConstant longest("abcdefghijklmnopqrstuvw");
    EXPECT_EQ(Words(instId.getWords(), instId.getWords() + instId.getNumWords()), encoded("instId"));
    EXPECT_EQ(Words(method.getWords(), method.getWords() + method.getNumWords()), encoded("instance_ping"));
    EXPECT_EQ(Words(longest.getWords(), longest.getWords() + longest.getNumWords()),
              encoded("abcdefghijklmnopqrstuvw"));
    EXPECT_EQ(longest.getNumWords(), 3u);
    EXPECT_EQ(method.getText(), "instance_ping");
    EXPECT_EQ(QuentaU64StringConstant("__u8a").getWords()[0], u64json::c_byteArrayMemberStr);
}

struct TagCase
{
    uint64_t word;
    const char* type;  // the name, or the error text
    uint64_t size;     // 0: sizing fails
};

TEST(U64JsonWords, TagWordsClassifyAndSizeSeparately)
{
    const TagCase cases[] = {
        {0x0000000000000007, "NumberU64", 1},
        {0xFFFFFFFFFFFFFFFF, "NumberU64", 1},
        {0x1FFFFFFFFFFFFFFF, "NumberS64", 1},
        {0x2000000000000000, "String", 1},
        {0x6766656463626107, "String", 1},
        {0x2000000000000008, "String", 2},
        {0x8000000000000003, "U64Array", 4},
        {0x8100000000000003, "Invalid MSB8 in uint64_t 0x8100000000000003.", 4},
        {0x9000000000000009, "Invalid MSB4 in uint64_t 0x9000000000000009.", 3},
        {0xA000000000000002, "Array", 2},
        {0xA100000000000002, "Invalid MSB8 in uint64_t 0xA100000000000002.", 2},
        {0xB000000000000004, "Object", 4},
        {0xBF00000000000004, "Invalid MSB8 in uint64_t 0xBF00000000000004.", 4},
        {0xC000000000000000, "NumberU64", 2},
        {0xC100000000000000, "NumberS64", 2},
        {0xC200000000000000, "Invalid MSB8 in uint64_t 0xC200000000000000.", 0},
        {u64json::c_invalid, "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF.", 0},
        {0xCA00000000000000, "NumberDouble", 2},
        {0xCB00000000000009, "ByteArray", 3},
        {0xCC00000000000008, "String", 2},
        {0xCD00000000000000, "Null", 1},
        {0xCE00000000000000, "Boolean", 1},
        {0xCF00000000000000, "Boolean", 1},
        {0xD000000000000000, "Invalid MSB4 in uint64_t 0xD000000000000000.", 0},
        {0xE020000000000009, "Message", 9},
        {0xE300000000000007, "Message", 7},
    };
    for (const TagCase& c : cases) {
        std::string type;
        try {
            type = QuentaU64JsonReader::getTypeStr(c.word);
        } catch (const QuentaErrorU64JsonEncodingError& error) {
            type = error.getMessage();
        }
        EXPECT_EQ(type, c.type) << std::hex << c.word;
        uint64_t size = 0;
        try {
            size = QuentaU64JsonReader::getSizeOfValue(&c.word);
        } catch (const QuentaErrorU64JsonEncodingError& error) {
            EXPECT_EQ(error.getMessage(), c.type) << std::hex << c.word;
        }
        EXPECT_EQ(size, c.size) << std::hex << c.word;
    }
    EXPECT_STREQ(quentaValueTypeName(QuentaValueType(11)), "(invalid type)");
}

}  // namespace
