// The external system, its harness and the SoC registers on the platform's top: the
// external processor's bus reaches the harness, the power-on reset reaches the SoC
// registers, and the platform publishes what the user may set and nothing the
// containers fix.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "support/TestScheduler.h"

namespace {

using IoT_Halvane_2400_NMS::Component__IoT_Halvane_2400;

struct Platform
{
    Platform() : top(IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory, scheduler, "IoT_Halvane_2400")
    {
        top.start();
        top->control_port__populateVESKMap(targets, "");
    }
    ~Platform() { top.terminate(); }

    vadedi::VESK* target(const std::string& path)
    {
        const auto found = targets.find("IoT_Halvane_2400." + path);
        if (found == targets.end()) {
            ADD_FAILURE() << "no debug target " << path;
            return nullptr;
        }
        return static_cast<vadedi::VESK*>(found->second->ObtainInterface("vadedi.VESK2", 0, nullptr));
    }
    uint32_t read(const std::string& path, uint64_t address)
    {
        uint32_t value = 0;
        uint32_t count = 0;
        EXPECT_EQ(target(path)->VESKMemRead(vadedi::VESKAddrComplete_t{0, {0, address}}, 1, 4,
                                           reinterpret_cast<uint8_t*>(&value), &count, 0),
                  vadedi::VESK_STATUS_OK)
            << path << " 0x" << std::hex << address;
        return value;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top;
    fab::VESKMap targets;
};

TEST(PlatformExternalSystem, TheExternalProcessorReachesItsHarness)
{
    Platform platform;
    // The sender frames of the harness's units answer with their identification.
    const uint32_t toHost = platform.read("extsys0.cpu", 0x40110FFC);
    EXPECT_NE(toHost, 0u);
    EXPECT_EQ(platform.read("extsys0.cpu", 0x40150FFC), toHost);
    EXPECT_EQ(platform.read("extsys0.cpu", 0x20000000), 0xDFDFDFCFu) << "its own SRAM0";
}

TEST(PlatformExternalSystem, TheHostReachesTheSocRegistersTheBoardAndTheHarness)
{
    Platform platform;
    const std::string host = "host.cluster0.cpu0";
    EXPECT_EQ(platform.read(host, 0x40000FF8), 0x02100008u) << "SCC_AID";
    EXPECT_EQ(platform.read(host, 0x40010058), 0xF00FF00Fu) << "FPGAIO_GP_REG3";
    EXPECT_EQ(platform.read(host, 0x80000000), 0xDFDFDFCFu) << "the board's DRAM, through the SoC";
    // The harness's host-facing unit: its receiver frame (64 KiB, through the host's
    // bridge) and its sender frame (the external processor's) carry one identification.
    EXPECT_EQ(platform.read(host, 0x1B010FFC), platform.read("extsys0.cpu", 0x40110FFC));
    EXPECT_NE(platform.read(host, 0x1B010FFC), 0u);
    platform.read(host, 0x1B01F000);
}

TEST(PlatformExternalSystem, ThePowerOnResetReachesTheSocRegisters)
{
    Platform platform;
    vadedi::VESK* scc = platform.target("soc.SCCRegs");
    ASSERT_NE(scc, nullptr);
    vadedi::VESKReg_t reg{};
    reg.regNumber = window_test::debugRegisterNumber(*scc, "CFG_REG1");
    const uint64_t written = 0xCAFE;
    std::memcpy(reg.bytes, &written, sizeof written);
    uint32_t done = 0;
    ASSERT_EQ(scc->VESKRegWrite(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    platform.top->vis_poreset_in.setValue(fab::Signal::Set);
    std::memset(reg.bytes, 0xFF, sizeof reg.bytes);
    ASSERT_EQ(scc->VESKRegRead(1, &reg, &done, true), vadedi::VESK_STATUS_OK);
    uint64_t value = 0;
    std::memcpy(&value, reg.bytes, sizeof value);
    EXPECT_EQ(value, 0u);
}

TEST(PlatformExternalSystem, TheParametersTheContainersFixAreNotPublished)
{
    const window_test::OwnedFactory factory(IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory());
    const std::set<std::string> names = window_test::publishedParameters(*factory);
    auto listed = [&](const std::string& name) { return names.count(name) != 0; };
    for (const char* shown : {"soc.stub_i2c.size", "extsys_harness0.extsys_flashloader.fname", "extsys0.SRAM0_config",
                              "soc.SCCRegs.cpuwait"})
        EXPECT_TRUE(listed(shown)) << shown;
    for (const char* hidden : {"extsys0.SRAM0.size", "extsys0.cpu.WIC", "extsys_harness0.extsys_to_host_mhu_s.NUM_CH",
                               "soc.stub_i2c.fill1", "soc.reservedMem.warning"})
        EXPECT_FALSE(listed(hidden)) << hidden;
}

}  // namespace
