// The writer: growth, message views, copies of encoded values and member setting.

#include <gtest/gtest.h>

#include <string>

#include "QuentaTestWords.h"
#include "Quenta/Core/QuentaU64JsonReader.h"

namespace {

using namespace quenta::r0main;
using namespace quenta_test;

const uint64_t instIdKey = 0x20644974736E6906;
const uint64_t nameA = 0x2000000000006101;
const uint64_t nameB = 0x2000000000006201;

TEST(U64JsonWriter, GrowsByNeedPlusTwiceTheContentPlusTwenty)
{
    QuentaU64JsonWriter writer;
    EXPECT_EQ(writer.getCapacity(), 0u);
    writer.append(10);
    EXPECT_EQ(writer.getCapacity(), 30u);
    writer.append(20);
    EXPECT_EQ(writer.getCapacity(), 30u);

    QuentaU64JsonWriter ten;
    ten.increaseCapacity(10);
    for (uint64_t i = 0; i < 10; ++i)
        ten.appendWord(i);
    ten.increaseCapacity(3);
    EXPECT_EQ(ten.getCapacity(), 43u);
    EXPECT_EQ(contentOf(ten), (Words{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(U64JsonWriter, RequestsCloseWithBothHeadersPatched)
{
    QuentaU64JsonWriter writer;
    {
        QuentaU64JsonWriter::Request request(&writer, "m", 5);
    }
    const Words notification = {0xE120000000000008, 0, 5, 0x2000000000006D01, 0xB000000000000004, 1, instIdKey, 5};
    EXPECT_EQ(contentOf(writer), notification);
    writer.clear();
    {
        QuentaU64JsonWriter::Request request(&writer, "m", 5);
        request.setNotification(false);
    }
    EXPECT_EQ(contentOf(writer), Words{0xE020000000000008} + Words(notification.begin() + 1, notification.end()));

    writer.clear();
    {
        QuentaU64JsonWriter::Request request(&writer, QuentaU64StringConstant("m"), 5);
        request.setNotification(false);
        request.member("a", true);
        request.makeConsistent();
        EXPECT_EQ(writer[0], 0xE02000000000000Au);
        request.member("b", uint64_t(1) << 60);
    }
    EXPECT_EQ(contentOf(writer), (Words{0xE02000000000000D, 0, 5, 0x2000000000006D01, 0xB000000000000009, 3, instIdKey,
                                        5, nameA, u64json::c_true, nameB, u64json::c_u64, uint64_t(1) << 60}));

    QuentaU64JsonWriter response;
    {
        QuentaU64JsonWriter::Response view(&response, 7);
    }
    EXPECT_EQ(contentOf(response), (Words{0xE220000000000005, ~uint64_t(0), 7, 0, u64json::c_null}));
}

TEST(U64JsonWriter, AttachedRequestsContinueWhatOthersBuilt)
{
    QuentaU64JsonWriter built;
    {
        QuentaU64JsonWriter::Request request(&built, "m", 5);
    }
    QuentaU64JsonWriter scratch;
    {
        QuentaU64JsonWriter::Request view(&scratch, "unused", 1);
        view.attach(&built);
        EXPECT_TRUE(view.isNotification());
        view.member("a", 1);
    }
    EXPECT_EQ(contentOf(built),
              (Words{0xE12000000000000A, 0, 5, 0x2000000000006D01, 0xB000000000000006, 2, instIdKey, 5, nameA, 1}));

    QuentaU64JsonWriter response;
    {
        QuentaU64JsonWriter::Response view(&response, 7);
    }
    response.appendWord(9);
    const Words before = contentOf(response);
    {
        QuentaU64JsonWriter::Request view(&scratch, "x", 1);
        view.attach(&response);
    }
    EXPECT_EQ(contentOf(response), before);
}

TEST(U64JsonWriter, CopiesEncodedValuesWordForWord)
{
    const Words value = {0xA000000000000004, 2, 1, 0x2000000000000000};
    QuentaU64JsonWriter writer;
    writer.appendWord(3);
    const uint64_t* copy = writer.persistU64JsonValue(value.data());
    EXPECT_EQ(copy, writer.getStart() + 1);
    EXPECT_EQ(contentOf(writer), Words{3} + value);
    const uint64_t invalid = u64json::c_invalid;
    EXPECT_EQ(failureOf([&] { writer.persistU64JsonValue(&invalid); }),
              "QuentaErrorU64JsonEncodingError: Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF.");
    EXPECT_EQ(writer.size(), 5u);
}

TEST(U64JsonWriter, CopiedRequestsGetTheirNewTarget)
{
    const Words oneWord = {0xE020000000000008, 0x500000001, 5, 0x2000000000006D01, 0xB000000000000004, 1, instIdKey, 5};
    QuentaU64JsonWriter writer;
    writer.copyRequestAndModifyInstId(oneWord.data(), 9);
    EXPECT_EQ(contentOf(writer),
              (Words{0xE020000000000008, 0x500000001, 9, 0x2000000000006D01, 0xB000000000000004, 1, instIdKey, 9}));
    EXPECT_GE(writer.getCapacity(), 28u);

    const Words twoWords = {0xE020000000000009, 1, 5, 0x2000000000006D01, 0xB000000000000005, 1, instIdKey,
                            u64json::c_u64, 5};
    writer.copyRequestAndModifyInstId(twoWords.data(), 9);
    Words expected = twoWords;
    expected[2] = 9;
    EXPECT_EQ(contentOf(writer), expected);

    // A params object claiming more than the message: only the copied words are scanned.
    const Words overlong = {0xE020000000000006, 1, 5, 0x2000000000006D01, 0xB0000000000000FF, 1};
    writer.copyRequestAndModifyInstId(overlong.data(), 9);
    EXPECT_EQ(writer.size(), 6u);
    EXPECT_EQ(writer[2], 9u);
}

// The words of `source` with the member at `path` set to the number 42.
Words withMemberSet(const Words& source, const std::string& path)
{
    QuentaU64JsonWriter value;
    value.persist(42);
    QuentaU64JsonWriter out;
    QuentaU64JsonReader reader(source.data(), source.data() + source.size());
    out.setObjectMember(reader, path, value);
    EXPECT_EQ(reader.getPosition(), source.data() + source.size()) << path;
    return contentOf(out);
}

TEST(U64JsonWriter, SettingMembersAtDottedPaths)
{
    EXPECT_EQ(withMemberSet({7}, "a.b"),
              (Words{0xB000000000000007, 1, nameA, 0xB000000000000004, 1, nameB, 42}));
    EXPECT_EQ(withMemberSet({7}, ""), Words{42});
    const Words twice = {0xB000000000000008, 3, nameA, 1, nameB, 2, nameA, 3};
    EXPECT_EQ(withMemberSet(twice, "a"), (Words{0xB000000000000008, 3, nameA, 42, nameB, 2, nameA, 42}));
    EXPECT_EQ(withMemberSet({0xB000000000000004, 1, nameB, 2}, "a"),
              (Words{0xB000000000000006, 2, nameB, 2, nameA, 42}));
    // A byte array in object form is a value, not an object to descend into.
    const Words bytes = encoded(std::vector<uint8_t>{1});
    EXPECT_EQ(withMemberSet(bytes, "a"), (Words{0xB000000000000004, 1, nameA, 42}));
    EXPECT_EQ(withMemberSet({}, "a"), (Words{0xB000000000000004, 1, nameA, 42}));
}

TEST(U64JsonWriter, SettingMembersInDamagedWordsFails)
{
    const struct
    {
        Words source;
        std::string failure;
    } cases[] = {
        {{0xB000000000000002}, "Out of data."},
        {{0xB000000000000009, 0}, "Object length exceeds data length."},
        {{0xB000000000000001, 0}, "Malformatted object."},
        {{0xB000000000000004, 1, 5, 1}, "Member name is not a string."},
        {{0xB000000000000004, 1, nameB, u64json::c_invalid}, "Invalid MSB8 in uint64_t 0xC9FFFFFFFFFFFFFF."},
        {{0xB000000000000004, 1, nameB, 0x2000000000000010}, "Out of data."},
    };
    for (const auto& c : cases) {
        QuentaU64JsonWriter value;
        value.persist(1);
        QuentaU64JsonWriter out;
        QuentaU64JsonReader reader(c.source.data(), c.source.data() + c.source.size());
        EXPECT_EQ(failureOf([&] { out.setObjectMember(reader, "a", value); }),
                  "QuentaErrorU64JsonEncodingError: " + c.failure);
    }
}

}  // namespace
