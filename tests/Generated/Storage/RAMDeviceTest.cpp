// The RAM device built from its factory on the real bus slave: the fill pattern seen by
// bus reads and by the debugger's "ram_contents", debug writes, wrapping at the end, the
// debugger's runs of units, reset leaving software's data alone, and the slave's size
// hidden from the published parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Framework/Debug/VESKBase.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Storage/RAMDevice.h"

namespace {

using IoT_Halvane_2400_NMS::Component__RAMDevice;
using IoT_Halvane_2400_NMS::RAMDevice_GetFactory;

constexpr uint64_t Ram32MiB = 0x2000000;

// Further settings are given as "name=value" strings and applied after the size.
fab::Params ramParams(uint64_t size, const std::vector<std::string>& more = {})
{
    fab::Params params;
    fab::Params::ParamRef(params, "size") = static_cast<unsigned long>(size);
    for (const std::string& setting : more)
        params.set(setting);
    return params;
}

struct Ram
{
    explicit Ram(const fab::Params& params) : ram(RAMDevice_GetFactory, scheduler, "platform.board.sram", params)
    {
        ram.start();
    }
    // Ends the simulation of the device while the scheduler and the bus master still exist; the
    // members are destroyed only after this body.
    ~Ram() { ram.terminate(); }

    std::vector<uint64_t> debugRead(uint64_t address, uint32_t bytes)
    {
        // The debugger interface returns one byte in each 64-bit element. 0xAAAA is no byte value,
        // so an element that was not filled in stands out.
        std::vector<uint64_t> values(bytes, 0xAAAA);
        EXPECT_EQ(ram->debug_read(0, 0, address, bytes, values.data(), false, nullptr), 0);
        return values;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__RAMDevice> ram;
    register_test::BusMaster bus{ram->findPort("pvbus")};
};

uint64_t busRead(Ram& ram, uint64_t address, uint32_t bytes)
{
    uint64_t value = 0;
    EXPECT_EQ(ram.bus.read(address, value, bytes), pv::Tx_Result::OK);
    return value;
}

TEST(RAMDevice, UnwrittenMemoryShowsTheFillPatternToTheBusAndTheDebugger)
{
    Ram ram(ramParams(Ram32MiB));
    // The pattern is eight bytes long, cf, six times df, cf, and starts over at each multiple of
    // 8. Read little-endian, the word at 0 ends in cf and the word at 4 begins with it.
    EXPECT_EQ(busRead(ram, 0, 4), 0xdfdfdfcfu);
    EXPECT_EQ(busRead(ram, 4, 4), 0xcfdfdfdfu);
    EXPECT_EQ(busRead(ram, 8, 8), 0xcfdfdfdfdfdfdfcfull);
    EXPECT_EQ(ram.debugRead(0x100, 8), (std::vector<uint64_t>{0xcf, 0xdf, 0xdf, 0xdf, 0xdf, 0xdf, 0xdf, 0xcf}));

    Ram zeroFilled(ramParams(Ram32MiB, {"fill1=0", "fill2=0"}));
    EXPECT_EQ(busRead(zeroFilled, 0x40, 8), 0u);
}

TEST(RAMDevice, DebugWritesReachTheBusAndAccessesWrapAtTheEnd)
{
    Ram ram(ramParams(Ram32MiB));
    const std::vector<uint64_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                         0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
    // Eight bytes before the end: the rest goes on at address 0.
    ASSERT_EQ(ram.ram->debug_write(0, 0, Ram32MiB - 8, 16, bytes.data(), false, nullptr), 0);
    // The first eight bytes fill the top of the memory, the lowest address in the lowest byte;
    // 0x99 is the first one to land at address 0.
    EXPECT_EQ(busRead(ram, Ram32MiB - 8, 8), 0x8877665544332211ull);
    EXPECT_EQ(busRead(ram, 0, 8), 0x01F0EEDDCCBBAA99ull);
    EXPECT_EQ(ram.debugRead(Ram32MiB - 8, 16), bytes);

    // A count of 0 touches nothing.
    std::vector<uint64_t> untouched(4, 0xAAAA);
    EXPECT_EQ(ram.ram->debug_read(0, 0, 0, 0, untouched.data(), false, nullptr), 0);
    EXPECT_EQ(untouched, std::vector<uint64_t>(4, 0xAAAA));
}

// As the launcher's --data writes a file: many one-byte units over page boundaries, through
// the device's debug target, over a page the bus has read already.
TEST(RAMDevice, TheDebuggersRunOfUnitsIsSeenByTheBusAndByTheDebugger)
{
    Ram ram(ramParams(Ram32MiB));
    fab::VESKBase* target = ram.ram->getDebugTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(busRead(ram, 0x2000, 4), 0xdfdfdfcfu);
    // The run covers 0xFF0 to 0x36FF (0xFF0 + 10000 = 0x3700), so it crosses 0x1000, 0x2000 and
    // 0x3000 and includes the word read above.
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    vadedi::VESKAddrComplete_t at{};
    at.location.addr = 0xFF0;
    uint32_t done = 0;
    ASSERT_EQ(target->VESKMemWrite(at, uint32_t(data.size()), 1, data.data(), &done, 0), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(done, data.size());
    // The start of the run, the last word before 0x1000, the page the bus read before the write,
    // and a word close to the end.
    for (const uint64_t address : {0xFF0ull, 0xFFCull, 0x2000ull, 0x36F8ull}) {
        SCOPED_TRACE(address);
        uint32_t expected = 0;
        std::memcpy(&expected, &data[address - 0xFF0], 4);
        EXPECT_EQ(busRead(ram, address, 4), expected);
    }
    // 0x3700 is a multiple of 8, so the first word of the fill pattern is expected there.
    EXPECT_EQ(busRead(ram, 0xFF0 + data.size(), 4), 0xdfdfdfcfu) << "the fill goes on after the run";

    std::vector<uint8_t> back(data.size() / 4 * 4);
    ASSERT_EQ(target->VESKMemRead(at, uint32_t(back.size() / 4), 4, back.data(), &done, 0), vadedi::VESK_STATUS_OK);
    // The count is in units, not bytes: 2500 units of 4 bytes, while the write above counted 10000
    // units of 1.
    EXPECT_EQ(done, back.size() / 4);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

TEST(RAMDevice, ResetLeavesWhatSoftwareWrote)
{
    Ram ram(ramParams(Ram32MiB));
    ASSERT_EQ(ram.bus.write(0x1000, 0x12345678, 4), pv::Tx_Result::OK);
    // Resets the component without terminating it, so the storage has to come through unchanged.
    ram.ram.reset();
    EXPECT_EQ(busRead(ram, 0x1000, 4), 0x12345678u);
}

TEST(RAMDevice, TheDebuggerSeesOneSpaceOfTheDevicesSize)
{
    Ram ram(ramParams(0x80000000));
    fab::VESKBase* target = ram.ram->getDebugTarget();
    ASSERT_NE(target, nullptr);
    // Room for two spaces, so that a second one would show in the count.
    vadedi::VESKMemSpaceInfo_t spaces[2];
    uint32_t count = 0;
    ASSERT_EQ(target->VESKMemGetSpaces(0, 2, &count, spaces), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(spaces[0].memSpaceName, "ram_contents");
    // The last address is the size less one: 0x80000000 - 1.
    EXPECT_EQ(spaces[0].maxAddress, 0x7FFFFFFFu);
    EXPECT_NE(target->ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
}

TEST(RAMDevice, OnlyTheDevicesOwnSizeIsPublished)
{
    fab::ComponentFactory* factory = RAMDevice_GetFactory();
    // Goes through every target the factory lists, subcomponents included; the one "size" found
    // must belong to the device itself, whose instance name is empty.
    unsigned sizes = 0;
    for (unsigned index = 0; index < factory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = factory->getTargetInfo(index);
        for (uint32_t i = 0; i < target->parameterCount; ++i)
            if (std::string(target->parameterInfo[i].name) == "size") {
                EXPECT_EQ(target->instanceName, "");
                ++sizes;
            }
    }
    EXPECT_EQ(sizes, 1u);
    const fab::TargetInfo* own = factory->getTargetInfo("");
    // Checks the pointer first, so a missing target fails the test instead of crashing it.
    EXPECT_TRUE(own && own->parameterCount == 4);
    // Gives back the reference to the factory; the checks above are EXPECTs, so a failed one does
    // not skip this.
    factory->dereference();
}

}  // namespace
