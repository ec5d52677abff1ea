#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// Stands for a RAM device: 16 bytes that the debug space wraps over.
struct FakeRAM
{
    std::string getName() const { return "ram"; }
    uint64_t get_ram_contents_length() { return 16; }
    int debug_read(uint32_t, uint32_t, uint64_t offset, uint32_t count, uint64_t* values, bool,
                   fab::MemoryAccessContext*)
    {
        for (uint32_t i = 0; i < count; ++i)
            values[i] = bytes[(offset + i) % 16];
        return 0;
    }
    int debug_write(uint32_t, uint32_t, uint64_t offset, uint32_t count, const uint64_t* values, bool,
                    fab::MemoryAccessContext*)
    {
        for (uint32_t i = 0; i < count; ++i)
            bytes[(offset + i) % 16] = static_cast<uint8_t>(values[i]);
        return 0;
    }
    uint8_t bytes[16] = {1, 2, 3, 4};
};

using RAMTarget = ComponentVESK<FakeRAM, Component__RAMDevice_VESK_Traits>;

TEST(ComponentDebugClass, GetFeaturesAnswer)
{
    FakeRAM ram;
    RAMTarget target(&ram, nullptr);
    struct Case
    {
        uint32_t length;
        uint32_t responseSize;
        vadedi::VESKReturn_t status;
        const char* reply;
    };
    const Case cases[] = {
        {12, 32, vadedi::VESK_STATUS_OK, "::SCORRAGEN:"},
        {14, 5, vadedi::VESK_STATUS_OK, "::SC"},
        {11, 32, vadedi::VESK_STATUS_UnknownCommand, "xxxx"},
        {12, 0, vadedi::VESK_STATUS_IllegalArgument, "xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char response[32];
        std::memset(response, 'x', sizeof response);
        response[31] = '\0';
        EXPECT_EQ(target.VESKXfaceBypass(c.length, "GetFeatures\0\0", c.responseSize, response), c.status);
        EXPECT_EQ(std::string(response).substr(0, std::strlen(c.reply)), c.reply);
    }
}

TEST(ComponentDebugClass, MemoryDeviceFeaturesAndDebugSpace)
{
    FakeRAM ram;
    RAMTarget target(&ram, nullptr);
    vadedi::VESKTargetFeatures_t features;
    ASSERT_EQ(target.VESKXfaceGetFeatures(&features), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(features.targetName, "RAMDevice");
    EXPECT_STREQ(features.targetVersion, "1.0.0");
    EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
    EXPECT_EQ(target.getName(), "ram");

    vadedi::VESKMemSpaceInfo_t space{};
    uint32_t count = 0;
    ASSERT_EQ(target.VESKMemGetSpaces(0, 1, &count, &space), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(space.memSpaceName, "ram_contents");
    EXPECT_EQ(space.maxAddress, 15u);
    vadedi::VESKAddrComplete_t at{};
    uint8_t data[4] = {};
    EXPECT_EQ(target.VESKMemRead(at, 1, 4, data, &count, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(std::memcmp(data, ram.bytes, 4), 0);
    EXPECT_EQ(target.VESKMemRead(at, 1, 3, data, &count, 0), vadedi::VESK_STATUS_ArgNotSupported);
}

}  // namespace
