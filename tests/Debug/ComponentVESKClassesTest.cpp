#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "Framework/Debug/ComponentVESKClasses.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// Stands for a RAM device: bytes that the debug space wraps over, 16 unless given, its
// debug calls recorded as "write|read offset count". Calls at or past `refusedFrom` fail.
struct FakeRAM
{
    explicit FakeRAM(size_t length = 16) : bytes(length) { std::iota(bytes.begin(), bytes.begin() + 4, 1); }
    std::string getName() const { return "ram"; }
    uint64_t get_ram_contents_length() { return bytes.size(); }
    int debug_read(uint32_t, uint32_t, uint64_t offset, uint32_t count, uint64_t* values, bool,
                   fab::MemoryAccessContext*)
    {
        if (!record("read", offset, count))
            return 1;
        for (uint32_t i = 0; i < count; ++i)
            values[i] = bytes[(offset + i) % bytes.size()];
        return 0;
    }
    int debug_write(uint32_t, uint32_t, uint64_t offset, uint32_t count, const uint64_t* values, bool,
                    fab::MemoryAccessContext*)
    {
        if (!record("write", offset, count))
            return 1;
        for (uint32_t i = 0; i < count; ++i)
            bytes[(offset + i) % bytes.size()] = static_cast<uint8_t>(values[i]);
        return 0;
    }
    bool record(const char* kind, uint64_t offset, uint32_t count)
    {
        calls.push_back(std::string(kind) + " " + std::to_string(offset) + " " + std::to_string(count));
        return offset < refusedFrom;
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> calls;
    uint64_t refusedFrom = ~uint64_t(0);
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
    EXPECT_EQ(std::memcmp(data, ram.bytes.data(), 4), 0);
    EXPECT_EQ(target.VESKMemRead(at, 1, 3, data, &count, 0), vadedi::VESK_STATUS_ArgNotSupported);
}

vadedi::VESKAddrComplete_t contentsAt(uint64_t address)
{
    vadedi::VESKAddrComplete_t at{};
    at.location.addr = address;
    return at;
}

// A debugger's access of many units (a data file loaded, a memory view) reaches the device
// in calls of up to 4 KiB of whole units, not a call a unit; a unit that starts before the
// end wraps within the device as the device's own access does.
TEST(ComponentDebugClass, MemoryRunsReachTheDeviceInChunksOfWholeUnits)
{
    struct Case
    {
        uint64_t address;
        uint32_t units;
        uint32_t unitSize;
        std::vector<std::string> calls;  // of the write; the read makes the same ones
    };
    const Case cases[] = {
        {100, 10000, 1, {" 100 4096", " 4196 4096", " 8292 1808"}},
        {0, 600, 16, {" 0 4096", " 4096 4096", " 8192 1408"}},
        {0x3FF8, 2, 4, {" 16376 8"}},
        {0x3FFE, 1, 4, {" 16382 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FakeRAM ram(0x4000);
        RAMTarget target(&ram, nullptr);
        const uint32_t bytes = c.units * c.unitSize;
        std::vector<uint8_t> data(bytes);
        std::iota(data.begin(), data.end(), uint8_t(7));
        uint32_t done = 0;
        ASSERT_EQ(target.VESKMemWrite(contentsAt(c.address), c.units, c.unitSize, data.data(), &done, 0),
                  vadedi::VESK_STATUS_OK);
        EXPECT_EQ(done, c.units);
        for (uint32_t i = 0; i < bytes; ++i)
            ASSERT_EQ(ram.bytes[(c.address + i) % ram.bytes.size()], data[i]) << i;
        std::vector<std::string> expected;
        for (const std::string& call : c.calls)
            expected.push_back("write" + call);

        std::vector<uint8_t> back(bytes);
        ASSERT_EQ(target.VESKMemRead(contentsAt(c.address), c.units, c.unitSize, back.data(), &done, 0),
                  vadedi::VESK_STATUS_OK);
        EXPECT_EQ(done, c.units);
        EXPECT_EQ(back, data);
        for (const std::string& call : c.calls)
            expected.push_back("read" + call);
        EXPECT_EQ(ram.calls, expected);
    }
}

TEST(ComponentDebugClass, AMemoryRunStopsAtTheChunkTheDeviceRefuses)
{
    FakeRAM ram(0x4000);
    ram.refusedFrom = 4096;
    RAMTarget target(&ram, nullptr);
    std::vector<uint8_t> data(10000, 0x5A);
    uint32_t done = 0;
    EXPECT_EQ(target.VESKMemWrite(contentsAt(0), 10000, 1, data.data(), &done, 0), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(done, 4096u);
    EXPECT_EQ(target.VESKMemRead(contentsAt(0), 10000, 1, data.data(), &done, 0), vadedi::VESK_STATUS_GeneralError);
    EXPECT_EQ(done, 4096u);
    EXPECT_EQ(ram.calls, (std::vector<std::string>{"write 0 4096", "write 4096 4096", "read 0 4096", "read 4096 4096"}));
}

}  // namespace
