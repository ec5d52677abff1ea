// The secure enclave's system control block: its register map and access shapes, the
// build configuration, the reset requests with their syndrome, and its factory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Generated/OutputProbes.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/SecureEnclave/OrvexSESystemCtrlRegs.h"
#include "support/DeviceTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using Texts = std::vector<std::string>;

using window_test::Clear;
using window_test::Set;

// The system control block with its two reset inputs connected and, if wanted, a probe on its
// reset output. No reset is made here, so a test that compares output calls first drops those
// recorded at start-up with outputs.take().
struct SystemWindow : window_test::Window<Component__Orvex_SE_System_CtrlRegs>
{
    // outputConnected false leaves secenc_reset_out without a peer, to show that a reset request
    // does its register work regardless.
    explicit SystemWindow(const fab::Params& params = fab::Params(), bool outputConnected = true)
        : Window(Orvex_SE_System_CtrlRegs_GetFactory, params), outputs(*block)
    {
        EXPECT_TRUE(processorReset >> block->findPort("secenc_reset"));
        EXPECT_TRUE(watchdogReset >> block->findPort("secenc_watchdog_reset"));
        if (outputConnected)
            outputs.signal("secenc_reset_out");
    }

    window_test::OutputProbes outputs;
    Signal_63 processorReset;
    Signal_63 watchdogReset;
};

TEST(OrvexSESystemCtrlRegs, RegisterMap)
{
    SystemWindow window;
    struct Case
    {
        uint32_t offset;
        uint32_t written;
        uint32_t readBack;
    };
    // The rows run in order on one window. Writable registers keep just their implemented bits:
    // SE_CLK_DIV takes five and shows them in both halves, so 0x25 & 0x1F = 5 reads as 0x00050005.
    const Case cases[] = {
        {0x000, 0xFFFFFFFF, 0},           // SE_RST_SYN: writes ignored
        {0x004, 0xFFFFFFFF, 0x4},         // SE_RST_MSK
        {0x008, 0xFFFFFFFF, 0x1},         // SE_PWR_CTRL
        {0x014, 0x12345678, 0x12345678},  // SE_GP0..3
        {0x018, 0xFFFFFFFF, 0xFFFFFFFF}, {0x01C, 0xA5A5A5A5, 0xA5A5A5A5}, {0x020, 1, 1},
        {0x030, 0xFFFFFFFF, 0x001F001F},  // SE_CLK_DIV
        {0x030, 0x25, 0x00050005},
        {0x0F8, 0, 0x00800020},           // SE_BLD_CFG: writes ignored
        {0xFF0, 0, 0x0D}, {0xFF4, 0, 0xF0}, {0xFF8, 0, 0x05}, {0xFFC, 0, 0xB1}, {0xFEC, 0, 0},
    };
    for (const Case& c : cases) {
        // Writes to the identification registers are reported, which would upset the check for an
        // empty message list below. They are therefore only read here, and one such write is
        // tested separately.
        const bool identification = c.offset >= 0xFD0;
        if (!identification)
            window.write(c.offset, c.written);
        EXPECT_EQ(window.read(c.offset), c.readBack) << std::hex << c.offset;
    }
    EXPECT_EQ(window.read(0xFE8) & 0x8u, 0x8u);
    EXPECT_TRUE(window.takeMessages().empty()) << "the ignored writes report nothing";

    window.write(0xFE0, 1);
    uint64_t value = 7;
    EXPECT_EQ(window.read(0x00C, 4, value), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u);
    // A halfword read at 0x00E is reported as 0xc: the message names the word that contains the
    // access, not the address used.
    EXPECT_EQ(window.read(0x00E, 2, value), pv::Tx_Result::OK);
    window.write(0x00C, 1);
    EXPECT_EQ(window.takeTexts(), (Texts{at(": Write access error: Invalid address 0xfe0\n"),
                                         at(": Read access error: Invalid address 0xc\n"),
                                         at(": Read access error: Invalid address 0xc\n"),
                                         at(": Write access error: Invalid address 0xc\n")}));

    // The control-port reset: everything back, SE_CLK_DIV to 1.
    window.block.reset();
    for (const uint32_t offset : {0x004u, 0x008u, 0x014u, 0x018u})
        EXPECT_EQ(window.read(offset), 0u) << std::hex << offset;
    // After the reset the copy in the upper half is 0 too. It appears once a divider is written,
    // so this reads 1 and not 0x00010001.
    EXPECT_EQ(window.read(0x030), 1u);
}

TEST(OrvexSESystemCtrlRegs, AccessShapes)
{
    SystemWindow window;
    window.write(0x014, 0x11223344);
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        pv::Tx_Result result;
        uint64_t value;
    };
    // Narrow reads take their bytes out of the little-endian word. SE_BLD_CFG is 0x00800020, so
    // byte 2 is 0x80 and the upper halfword 0x0080; byte 1 of 0x11223344 is 0x33.
    const Case reads[] = {
        {0x0FA, 1, pv::Tx_Result::OK, 0x80},   {0x0FA, 2, pv::Tx_Result::OK, 0x0080},
        {0x015, 1, pv::Tx_Result::OK, 0x33},   {0x0F9, 2, pv::Tx_Result::ABORT, 0},
        {0x000, 8, pv::Tx_Result::ABORT, 0},
    };
    for (const Case& c : reads) {
        uint64_t value = 0;
        EXPECT_EQ(window.read(c.offset, c.bytes, value), c.result) << std::hex << c.offset << "/" << c.bytes;
        // The value counts only for a read that succeeded; the 0 in the aborted rows is a filler.
        if (c.result == pv::Tx_Result::OK) {
            EXPECT_EQ(value, c.value) << std::hex << c.offset << "/" << c.bytes;
        }
    }
    // Writes are stricter than reads: bytes and halfwords are aborted even when aligned, and so is
    // a word at a halfword address. The register must keep its old value, with nothing reported.
    EXPECT_EQ(window.bus.write(0x014, 0xFF, 1), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.bus.write(0x014, 0xFFFF, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.bus.write(0x016, 0xFFFFFFFF, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x014), 0x11223344u);
    EXPECT_TRUE(window.takeMessages().empty());
}

TEST(OrvexSESystemCtrlRegs, BuildConfigurationFollowsTheSizeCodes)
{
    struct Case
    {
        const char* bootRom;
        const char* sram;
        uint32_t value;
    };
    // The boot ROM code gives the low half as 16 << code and the SRAM code the upper half as 8 <<
    // code. For codes 1 and 4 that is 0x20 and 0x80, together 0x00800020, which is also the
    // default.
    for (const Case& c : {Case{"1", "4", 0x00800020}, Case{"0", "0", 0x00080010}, Case{"4", "7", 0x04000100}}) {
        SystemWindow window(parameters({{"BootROM_config", c.bootRom}, {"trustedSRAM_config", c.sram}}));
        EXPECT_EQ(window.read(0x0F8), c.value) << c.bootRom << "/" << c.sram;
    }
    SystemWindow window;
    const int64_t larger = 2;
    // A parameter changed after construction shows in the register at once: code 2 turns the low
    // half into 16 << 2 = 0x40 and leaves the upper half alone.
    EXPECT_EQ(window.block->parameter_write_func(0x100000AD, &larger), 0);
    EXPECT_EQ(window.read(0x0F8), 0x00800040u);
}

TEST(OrvexSESystemCtrlRegs, ResetRequestsRecordTheirCauseAndRaiseTheOutput)
{
    SystemWindow window;
    // Every register gets a value that differs from its reset value, so the checks below can tell
    // what the request resets from what it keeps.
    window.write(0x004, 0x4);
    window.write(0x008, 0x1);
    window.write(0x014, 0xCAFE);
    window.write(0x030, 0x7);
    window.outputs.take();

    window.processorReset.setValue(Set);
    EXPECT_EQ(window.read(0x000), 1u);
    EXPECT_EQ(window.read(0x008), 0u);
    EXPECT_EQ(window.read(0x030), 1u);
    EXPECT_EQ(window.read(0x004), 0x4u) << "the mask is kept";
    EXPECT_EQ(window.read(0x014), 0xCAFEu) << "the general-purpose words are kept";
    // The reset drives the output Clear first, and the request then raises it. The order matters,
    // since the other way round the output would end up Clear.
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_reset_out=Clear", "secenc_reset_out=Set"}));

    // One level for both inputs: a Set while the other is Set is no new request.
    window.processorReset.setValue(Set);
    window.watchdogReset.setValue(Set);
    // The watchdog's Set is not recorded as a cause either, so the syndrome stays at 1.
    EXPECT_EQ(window.read(0x000), 1u);
    EXPECT_TRUE(window.outputs.take().empty());

    // A Clear on either input lowers the shared level, even though processorReset is still Set.
    // The next Set is then a new request and adds its bit: 1 | 2 = 3.
    window.watchdogReset.setValue(Clear);
    window.watchdogReset.setValue(Set);
    EXPECT_EQ(window.read(0x000), 3u);
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_reset_out=Clear", "secenc_reset_out=Set"}));

    window.block.reset();
    EXPECT_EQ(window.read(0x000), 0u) << "only the control-port reset clears the syndrome";
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_reset_out=Clear"}));

    // Without a peer on the output the request still resets and records.
    SystemWindow unconnected(fab::Params(), false);
    unconnected.write(0x008, 1);
    unconnected.processorReset.setValue(Set);
    EXPECT_EQ(unconnected.read(0x000), 1u);
    EXPECT_EQ(unconnected.read(0x008), 0u);
}

TEST(OrvexSESystemCtrlRegs, ResetTraceAtTheHighestDiagnostics)
{
    SystemWindow window(parameters({{"diagnostics", "4"}}));
    testing::internal::CaptureStdout();
    window.processorReset.setValue(Set);
    // The whole output is compared, so one request must run exactly one reset, and an extra trace
    // line on that path fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "host.block::reset() enter\n"
                                                      "host.block::reset() about to trigger composition.reset()\n"
                                                      "host.block::reset() leave\n");
}

TEST(OrvexSESystemCtrlRegs, DebuggerViewAndFactory)
{
    SystemWindow window;
    const Texts names = {"SE_RST_SYN", "SE_RST_MSK", "SE_PWR_CTRL", "SE_GP0", "SE_GP1", "SE_GP2", "SE_GP3",
                         "SE_CLK_DIV", "SE_BLD_CFG", "PID4", "PID0", "PID1", "PID2", "PID3",
                         "CID0", "CID1", "CID2", "CID3", "ETFR"};
    EXPECT_EQ(window.debugRegisterNames(), names);
    window.debugWrite("SE_PWR_CTRL", 0xFF);
    // Dropped without a message, as on the bus. SE_BLD_CFG below differs: a bus write to it is
    // silent, while a debugger write is reported.
    window.debugWrite("SE_RST_SYN", 0xFF);
    EXPECT_EQ(window.debugRead("SE_PWR_CTRL"), 1u);
    EXPECT_EQ(window.debugRead("SE_RST_SYN"), 0u);
    EXPECT_EQ(window.debugRead("SE_BLD_CFG"), 0x00800020u);
    EXPECT_TRUE(window.takeMessages().empty());
    window.debugWrite("SE_BLD_CFG", 0);
    window.debugWrite("CID0", 0);
    // These texts start without the colon and space that open the bus error messages.
    EXPECT_EQ(window.takeTexts(), (Texts{at("Write access error: Read only register - 0xf8\n"),
                                         at("Write access error: Read only register - 0xff0\n")}));
    EXPECT_EQ(window.read(0xFF0), 0x0Du);

    const window_test::OwnedFactory factory(Orvex_SE_System_CtrlRegs_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(*own, {"Orvex_SE_System_CtrlRegs", "unreleased",
                                           "Orvex Secure Enclave System Control Registers", "Peripheral"});
    ASSERT_EQ(own->parameterCount, 3u);
    EXPECT_STREQ(own->parameterInfo[1].name, "BootROM_config");
    EXPECT_EQ(own->parameterInfo[2].maxValue, 7);
    window_test::expectNoSizeParameter(*factory);
}

}  // namespace
