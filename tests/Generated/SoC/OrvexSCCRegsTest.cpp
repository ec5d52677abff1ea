// The SoC's serial-communication-control block: its register map, the identification
// words from the parameters, the CPU-wait bit and its output, the debugger's view and its
// reset input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/OutputProbes.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/SoC/OrvexSCCRegs.h"
#include "support/DeviceTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using Texts = std::vector<std::string>;

// Set up before the block starts, so that init's drive of the output is seen.
struct SccWindow
{
    explicit SccWindow(const fab::Params& params = fab::Params(), bool outputConnected = true)
        : block(Orvex_SCCRegs_GetFactory, scheduler, window_test::BlockName, params),
          bus(block->findPort("pvbus_s")),
          outputs(*block)
    {
        EXPECT_TRUE(resetLine >> block->findPort("scc_reset_in"));
        if (outputConnected)
            outputs.signal("cpuwait_out");
        block.start();
    }
    ~SccWindow() { block.terminate(); }

    uint32_t read(uint64_t offset) { return bus.read32(offset); }
    void write(uint64_t offset, uint32_t value) { bus.write32(offset, value); }
    Texts takeTexts()
    {
        Texts texts;
        for (const auto& entry : block.messages)
            texts.push_back(entry.first);
        block.messages.clear();
        return texts;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_SCCRegs> block;
    register_test::BusMaster bus;
    window_test::OutputProbes outputs;
    Signal_63 resetLine;
};

std::string invalidAddress(uint32_t offset)
{
    char text[80];
    std::snprintf(text, sizeof text, ": Write access error: Invalid address 0x%x\n", offset);
    return at(text);
}

TEST(OrvexSCCRegs, DefaultsAndRegisterMap)
{
    SccWindow window;
    EXPECT_EQ(window.read(0xFF8), 0x02100008u);
    EXPECT_EQ(window.read(0xFFC), (SccDesignerCode << 24) | (4u << 16) | (SccApplicationNote << 4));
    struct Case
    {
        uint32_t offset;
        uint32_t written;
        uint32_t readBack;
        bool warns;
    };
    const Case cases[] = {
        {0x000, 0xFFFFFFFF, 0, false},           // CFG_REG0
        {0x004, 0xFFFFFFFF, 0xFFFFFFFF, false},  // CFG_REG1
        {0x008, 0xFFFFFFFF, 1, false},           // CFG_REG2
        {0x00C, 0xFFFFFFFF, 0, false},
        {0x010, 0xFFFFFFFF, 2, false},           // CFG_REG4
        {0x014, 0x1234, 0x1234, false},          // CFG_REG5
        {0x01C, 0xFFFFFFFF, 1, false},           // CFG_REG7
        {0x0A0, 0xFFFFFFFF, 0, true},            // SYS_CFGDATA_RTN, _OUT
        {0x0A4, 0xFFFFFFFF, 0, true},
        {0xFF8, 0, 0x02100008, true},            // SCC_AID
        {0x020, 0xFFFFFFFF, 0, true},            // no register
    };
    for (const Case& c : cases) {
        if (c.offset == 0x014) {
            EXPECT_EQ(window.read(0x014), 32000000u) << "CFG_REG5 after init";
        }
        window.write(c.offset, c.written);
        EXPECT_EQ(window.read(c.offset), c.readBack) << std::hex << c.offset;
        EXPECT_EQ(window.takeTexts(), c.warns ? Texts{invalidAddress(c.offset)} : Texts{}) << std::hex << c.offset;
    }
    uint64_t value = 0;
    EXPECT_EQ(window.bus.read(0xFFF, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(value, SccDesignerCode);
    EXPECT_EQ(window.bus.read(0xFF8, value, 2), pv::Tx_Result::OK);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(window.bus.read(0xFF9, value, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.bus.write(0x004, 1, 2), pv::Tx_Result::ABORT);
}

TEST(OrvexSCCRegs, IdentificationFollowsTheParameters)
{
    struct Case
    {
        const char* registers;
        const char* architecture;
        const char* note;
        uint32_t aid;
        uint32_t idLow;  // bits 23:0 of SCC_ID
    };
    const Case cases[] = {
        {"30", "9", "5000", 0x02100015, 0x080000 | (4095u << 4)},  // clamped
        {"0", "0", "1", 0x02100000, 0x000010},
    };
    for (const Case& c : cases) {
        SccWindow window(parameters({{"CFGREGNUM", c.registers}, {"IP_ARCH", c.architecture}, {"SCC_ID.AN", c.note}}));
        EXPECT_EQ(window.read(0xFF8), c.aid) << c.registers;
        EXPECT_EQ(window.read(0xFFC) & 0xFFFFFF, c.idLow) << c.architecture << "/" << c.note;
    }
    // A new value takes effect at the next reset, not at once.
    SccWindow window;
    const int64_t count = 12;
    EXPECT_EQ(window.block->parameter_write_func(0x100000C4, &count), 0);
    EXPECT_EQ(window.read(0xFF8), 0x02100008u);
    window.resetLine.setValue(fab::Signal::Set);
    EXPECT_EQ(window.read(0xFF8), 0x0210000Cu);
}

TEST(OrvexSCCRegs, CpuWaitDrivesItsOutputOnChangesOnly)
{
    SccWindow window;
    EXPECT_TRUE(window.outputs.take().empty()) << "cpuwait false drives nothing at init";
    window.write(0x018, 1);
    window.write(0x018, 1);
    EXPECT_EQ(window.read(0x018), 1u);
    window.write(0x018, 0);
    EXPECT_EQ(window.outputs.take(), (Texts{"cpuwait_out=Set", "cpuwait_out=Clear"}));
    window.write(0x018, 0xFFFFFFFE);
    EXPECT_EQ(window.read(0x018), 0u);
    EXPECT_TRUE(window.outputs.take().empty());

    SccWindow unconnected(fab::Params(), false);
    unconnected.write(0x018, 1);
    EXPECT_EQ(unconnected.read(0x018), 1u);
}

TEST(OrvexSCCRegs, CpuWaitParameterHoldsAtInitAndEachControlPortReset)
{
    SccWindow window(parameters({{"cpuwait", "true"}}));
    // Init, then the reset that starts the simulation.
    EXPECT_EQ(window.outputs.take(), (Texts{"cpuwait_out=Set", "cpuwait_out=Set"}));
    EXPECT_EQ(window.read(0x018), 1u);
    for (int reset = 0; reset < 2; ++reset) {
        window.block.reset();
        EXPECT_EQ(window.outputs.take(), (Texts{"cpuwait_out=Set"})) << reset;
        EXPECT_EQ(window.read(0x018), 1u);
    }
    // The reset input does not clear the bit first: nothing to drive.
    window.resetLine.setValue(fab::Signal::Set);
    EXPECT_TRUE(window.outputs.take().empty());
    // Software releases the wait; the next reset of either kind holds again.
    window.write(0x018, 0);
    window.resetLine.setValue(fab::Signal::Clear);
    window.resetLine.setValue(fab::Signal::Set);
    EXPECT_EQ(window.outputs.take(), (Texts{"cpuwait_out=Clear", "cpuwait_out=Set"}));
}

TEST(OrvexSCCRegs, ResetInputRestoresTheConfiguration)
{
    SccWindow window;
    window.write(0x004, 0xCAFE);
    window.write(0x014, 7);
    window.write(0x008, 1);
    window.resetLine.setValue(fab::Signal::Set);
    EXPECT_EQ(window.read(0x004), 0u);
    EXPECT_EQ(window.read(0x014), 32000000u);
    EXPECT_EQ(window.read(0x008), 0u);
    window.write(0x004, 1);
    window.resetLine.setValue(fab::Signal::Set);
    EXPECT_EQ(window.read(0x004), 1u) << "a repeated Set is no new reset";
}

TEST(OrvexSCCRegs, DebuggerView)
{
    window_test::Window<Component__Orvex_SCCRegs> view(Orvex_SCCRegs_GetFactory);
    EXPECT_EQ(view.debugRegisterNames(),
              (Texts{"CFG_REG0", "CFG_REG1", "CFG_REG2", "CFG_REG4", "CFG_REG5", "CFG_REG6", "CFG_REG7",
                     "SYS_CFGDATA_RTN", "SYS_CFGDATA_OUT", "SCC_AID", "SCC_ID", "ETFR"}));
    view.debugWrite("CFG_REG0", 5);
    view.debugWrite("CFG_REG1", 0x55);
    EXPECT_EQ(view.debugRead("CFG_REG1"), 0x55u);
    EXPECT_TRUE(view.takeMessages().empty());
    view.debugWrite("CFG_REG4", 0);
    view.debugWrite("SCC_ID", 0);
    view.debugWrite("SYS_CFGDATA_OUT", 1);
    EXPECT_EQ(view.takeTexts(), (Texts{at("Write access error: Read only register - 0x10\n"),
                                       at("Write access error: Read only register - 0xffc\n"),
                                       invalidAddress(0xA4)}));
    EXPECT_EQ(view.debugRead("CFG_REG4"), 2u);
    view.debugWrite("CFG_REG6", 1);
    EXPECT_EQ(view.read(0x018), 1u);

    const window_test::OwnedFactory factory(Orvex_SCCRegs_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(
        *own, {"Orvex_SCCRegs", "unreleased", "Orvex SMM Serial Communication Control(SCC) Registers", "Peripheral"});
    const char* const names[] = {"cpuwait", "diagnostics", "SCC_ID.AN", "IP_ARCH", "CFGREGNUM"};
    ASSERT_EQ(own->parameterCount, 5u);
    for (unsigned index = 0; index < 5; ++index)
        EXPECT_STREQ(own->parameterInfo[index].name, names[index]);
    window_test::expectNoSizeParameter(*factory);
}

}  // namespace
