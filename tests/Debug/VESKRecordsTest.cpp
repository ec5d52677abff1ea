#include "Framework/Debug/VESKRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace vadedi;

namespace {

// True when every byte of `text` from `from` to the end is zero.
bool zeroFrom(const char* text, std::size_t from, std::size_t size)
{
    for (std::size_t i = from; i < size; ++i)
        if (text[i] != 0)
            return false;
    return true;
}

TEST(AssignString, StoresAtMostSizeMinusOneCharactersAndZeroFillsTheRest)
{
    const std::string exact(1023, 'n');
    const std::string full(1024, 'f');
    const std::string longer(5000, 'l');
    struct Case
    {
        const char* source;
        std::size_t storedLength;
    } cases[] = {
        {nullptr, 0}, {"", 0}, {"cluster0", 8}, {exact.c_str(), 1023}, {full.c_str(), 1023}, {longer.c_str(), 1023},
    };
    for (const Case& c : cases) {
        char text[VESK_TEXT_SIZE];
        std::memset(text, 'x', sizeof text);  // stale bytes must not survive
        AssignString(text, c.source, sizeof text);
        SCOPED_TRACE(c.storedLength);
        EXPECT_EQ(std::string(text, c.storedLength), std::string(c.source ? c.source : "", c.storedLength));
        EXPECT_TRUE(zeroFrom(text, c.storedLength, sizeof text));
    }
}

TEST(AssignString, HonoursSmallAndZeroSizes)
{
    char text[4] = {'a', 'b', 'c', 'd'};
    AssignString(text, "xyz", 0);
    EXPECT_EQ(std::string(text, 4), "abcd");
    AssignString(text, "xyz", 1);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'b');  // nothing beyond the given size is touched
}

TEST(CopyOutString, AlwaysTerminatesAndReportsCutTextsAsTheBufferSize)
{
    struct Case
    {
        const char* source;
        uint32_t size;
        const char* stored;
        uint32_t reported;
    } cases[] = {
        {"Error in VESK: x", 64, "Error in VESK: x", 16},
        {"abcd", 5, "abcd", 4},  // fits exactly with its terminator
        {"abcde", 5, "abcd", 5},  // one too long: cut and terminated
        {"abcdefgh", 5, "abcd", 5},
        {"", 5, "", 0},
        {nullptr, 5, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(CopyOutString(buffer, c.source, c.size), c.reported);
        EXPECT_STREQ(buffer, c.stored);
        EXPECT_TRUE(zeroFrom(buffer, std::strlen(c.stored), c.size));
        EXPECT_EQ(buffer[c.size], 'x');
    }
}

TEST(DebugRecords, ConstructorsFillEveryFieldAndCutLongTexts)
{
    const std::string longName(1500, 'p');
    const VESKParameterInfo_t param(0x10000001, longName.c_str(), VESK_PARAM_INT, nullptr, 1, -5, 5, 2, "0x2");
    EXPECT_EQ(param.id, 0x10000001u);
    EXPECT_EQ(std::string(param.name), longName.substr(0, 1023));
    EXPECT_EQ(param.dataType, VESK_PARAM_INT);
    EXPECT_STREQ(param.description, "");
    EXPECT_TRUE(zeroFrom(param.description, 0, sizeof param.description));
    EXPECT_EQ(param.isRunTime, 1u);
    EXPECT_EQ(param.minValue, -5);
    EXPECT_EQ(param.maxValue, 5);
    EXPECT_EQ(param.defaultValue, 2);
    EXPECT_STREQ(param.defaultString, "0x2");

    const VESKTargetInfo_t target(0, "TOLVAR_Board", "", "11.24", "The board", "Board", 5, true, 1, "sys", 7,
                                  "system", true);
    EXPECT_STREQ(target.targetName, "TOLVAR_Board");
    EXPECT_STREQ(target.instanceName, "");
    EXPECT_STREQ(target.version, "11.24");
    EXPECT_STREQ(target.description, "The board");
    EXPECT_STREQ(target.componentType, "Board");
    EXPECT_EQ(target.numberOfParameters, 5u);
    EXPECT_TRUE(target.executesSoftware);
    EXPECT_EQ(target.isHardwareModel, 1u);
    EXPECT_STREQ(target.systemName, "sys");
    EXPECT_EQ(target.systemID, 7u);
    EXPECT_STREQ(target.systemDescription, "system");
    EXPECT_TRUE(target.canRunInBackground);

    // Default construction leaves no byte set, padding included, so whole records can be
    // compared and sent as they are.
    const VESKTargetInfo_t empty;
    const VESKParameterInfo_t emptyParam;
    EXPECT_TRUE(zeroFrom(reinterpret_cast<const char*>(&empty), 0, sizeof empty));
    EXPECT_TRUE(zeroFrom(reinterpret_cast<const char*>(&emptyParam), 0, sizeof emptyParam));
}

TEST(DebugRecords, HandledBreakpointBitsFollowTheBreakpointTypes)
{
    EXPECT_EQ(VESK_TARGET_FEATURE_BPT_PROGRAM | VESK_TARGET_FEATURE_BPT_MEMORY, 0x0003);
    EXPECT_EQ(VESK_TARGET_FEATURE_BPT_EXCEPTION, 0x20);
}

}  // namespace
