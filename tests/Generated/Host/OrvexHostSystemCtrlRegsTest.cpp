// The host system control block: its register map and access paths, the clock registers,
// the resets with the syndrome, the external systems' reset and wait, core wake-up, the
// cluster and core configuration, the reset addresses and the locks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/OutputProbes.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using Texts = std::vector<std::string>;

struct ControlWindow : window_test::Window<Component__Orvex_Host_System_CtrlRegs>
{
    explicit ControlWindow(const fab::Params& params = fab::Params())
        : Window(Orvex_Host_System_CtrlRegs_GetFactory, params), outputs(*block)
    {
        EXPECT_TRUE(porDriver >> block->findPort("poreset"));
        EXPECT_TRUE(sysDriver >> block->findPort("sysresetreq"));
    }
    void poreset(fab::Signal::State state) { porDriver.setValue(state); }
    void sysresetreq(fab::Signal::State state) { sysDriver.setValue(state); }

    window_test::OutputProbes outputs;
    Signal_63 porDriver;
    Signal_63 sysDriver;
};

using window_test::Clear;
using window_test::Set;

TEST(OrvexHostSystemCtrlRegs, AfterTheControlPortResetTheMapReadsItsResetValuesAndTheDebuggerListsIt)
{
    ControlWindow window;
    struct Case
    {
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {0x300, 1},     {0x860, 0x101}, {0x800, 1},   {0x810, 1},    {0x820, 1},    {0x830, 1},   {0x840, 1},
        {0x850, 1},     {0x804, 0},     {0x000, 0},   {0x010, 0},    {0x308, 0},    {0x500, 0},   {0xA10, 0},
        {0xFF0, 0x0D},  {0xFF4, 0xF0},  {0xFF8, 0x05}, {0xFFC, 0xB1}, {0xFEC, 0},   {0x504, 0},   {0x508, 0},
        {0xA04, 0},     {0xA08, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window.read(c.offset), c.value) << std::hex << c.offset;
    EXPECT_EQ(window.read(0xFE8) & 0x8u, 0x8u) << "a JEDEC designer code";
    EXPECT_TRUE(window.takeMessages().empty());

    const Texts expected = {
        "CLUS_CFG", "PE0_CFG", "PE0_RVBARADDR_LW", "PE0_RVBARADDR_UP", "PE1_CFG", "PE1_RVBARADDR_LW",
        "PE1_RVBARADDR_UP", "PE2_CFG", "PE2_RVBARADDR_LW", "PE2_RVBARADDR_UP", "PE3_CFG", "PE3_RVBARADDR_LW",
        "PE3_RVBARADDR_UP", "HOST_RST_SYN", "HOST_CPU_BOOT_MSK", "HOST_CPU_CLUS_PWR_REQ", "HOST_CPU_WAKEUP",
        "EXT_SYS0_RST_CTRL", "EXT_SYS0_RST_ST", "EXT_SYS1_RST_CTRL", "EXT_SYS1_RST_ST", "EXT_SYS2_RST_CTRL",
        "EXT_SYS2_RST_ST", "EXT_SYS3_RST_CTRL", "EXT_SYS3_RST_ST", "BSYS_PWR_REQ", "BSYS_PWR_ST",
        "HOST_SYS_LCTRL_ST", "HOST_SYS_LCTRL_SET", "HOST_SYS_LCTRL_CLR", "HOSTCPUCLK_CTRL", "HOSTCPUCLK_DIV0",
        "HOSTCPUCLK_DIV1", "GICCLK_CTRL", "GICCLK_DIV0", "ACLK_CTRL", "ACLK_DIV0", "CTRLCLK_CTRL", "CTRLCLK_DIV0",
        "DBGCLK_CTRL", "DBGCLK_DIV0", "HOSTUARTCLK_CTRL", "HOSTUARTCLK_DIV0", "REFCLK_CTRL", "CLKFORCE_ST",
        "CLKFORCE_SET", "CLKFORCE_CLR", "PLL_ST", "HOST_PPU_INT_ST", "PID4", "PID5", "PID6", "PID7", "PID0", "PID1",
        "PID2", "PID3", "CID0", "CID1", "CID2", "CID3", "ETFR"};
    ASSERT_EQ(expected.size(), 62u);
    EXPECT_EQ(window.debugRegisterNames(), expected);
    EXPECT_EQ(window.debugRead("REFCLK_CTRL"), 0x101u);
}

TEST(OrvexHostSystemCtrlRegs, AccessShapesAndInvalidAddresses)
{
    ControlWindow window;
    uint64_t value = 0;
    EXPECT_EQ(window.read(0x300, 1, value), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x302, 4, value), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.bus.write(0x300, 0xF, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x1000, 4, value), pv::Tx_Result::ABORT) << "beyond the window";
    EXPECT_TRUE(window.takeMessages().empty());
    EXPECT_EQ(window.read(0x300), 1u);

    struct Case
    {
        bool write;
        uint32_t offset;
        const char* warning;
    };
    const Case cases[] = {
        {false, 0x0FC, ": Read access error: Invalid address 0xfc\n"},
        {false, 0xFD4, ": Read access error: Invalid address 0xfd4\n"},
        {false, 0xFDC, ": Read access error: Invalid address 0xfdc\n"},
        {true, 0x404, ": Write access error: Invalid address 0x404\n"},
        {true, 0xFF0, ": Write access error: Invalid address 0xff0\n"},
        {true, 0x0FC, ": Write access error: Invalid address 0xfc\n"},
    };
    for (const Case& c : cases) {
        value = 7;
        EXPECT_EQ(c.write ? window.bus.write(c.offset, 0xFF, 4) : window.read(c.offset, 4, value), pv::Tx_Result::OK);
        if (!c.write) {
            EXPECT_EQ(value, 0u);
        }
        const auto messages = window.takeMessages();
        ASSERT_EQ(messages.size(), 1u) << std::hex << c.offset;
        EXPECT_EQ(messages[0].first, at(c.warning));
        EXPECT_EQ(messages[0].second, 0);
    }
    EXPECT_EQ(window.read(0x404), 0u);
    EXPECT_EQ(window.read(0xFF0), 0x0Du);
    // Status registers ignore bus writes silently.
    for (const uint32_t status : {0x200u, 0x314u, 0x500u, 0xA00u, 0xA10u, 0xB00u})
        window.write(status, 0xFFFFFFFF);
    EXPECT_TRUE(window.takeMessages().empty());
    EXPECT_EQ(window.read(0x500), 0u);
}

TEST(OrvexHostSystemCtrlRegs, DebuggerWritesAreBusWritesOrRefusedAsEachRegisterSays)
{
    ControlWindow window(parameters({{"diagnostics", "4"}}));
    window.poreset(Set);
    window.takeMessages();
    window.debugWrite("HOST_RST_SYN", 5);
    window.debugWrite("PE0_RVBARADDR_UP", 0x7);
    window.debugWrite("CID1", 0);
    EXPECT_EQ(window.takeTexts(), (Texts{"host.blockWrite access error: Read only register - 0x200\n",
                                         "host.blockWrite access error: Read only register - 0x18\n",
                                         "host.blockWrite access error: Read only register - 0xff4\n"}));
    EXPECT_EQ(window.read(0x200), 1u);
    EXPECT_EQ(window.read(0x018), 0u);
    window.takeMessages();
    window.write(0x018, 0x7);
    EXPECT_EQ(window.read(0x018), 0x7u) << "the bus may";

    window.takeMessages();
    window.debugWrite("HOST_CPU_BOOT_MSK", 0x4);
    EXPECT_EQ(window.read(0x300), 0x5u) << "as the bus: bits are ORed in";
    window.debugWrite("BSYS_PWR_REQ", 0x1);
    EXPECT_EQ(window.takeTexts(), (Texts{at(": write of 0x4 to 0x300\n"), at(": write of 0x1 to 0x400\n")}));
}

TEST(OrvexHostSystemCtrlRegs, TheWriteTraceNeedsDiagnosticsFour)
{
    ControlWindow traced(parameters({{"diagnostics", "4"}}));
    traced.write(0x308, 0x1);
    traced.write(0xF00, 0x2);
    EXPECT_EQ(traced.takeTexts(), (Texts{at(": write of 0x1 to 0x308\n"), at(": write of 0x2 to 0xf00\n"),
                                         at(": Write access error: Invalid address 0xf00\n")}));
    ControlWindow quiet(parameters({{"diagnostics", "3"}}));
    quiet.write(0x308, 0x1);
    EXPECT_TRUE(quiet.takeMessages().empty());
}

TEST(OrvexHostSystemCtrlRegs, ClockRegistersStoreTheirFieldsAndDriveTheHostCpuAndUartClocks)
{
    struct Case
    {
        uint32_t offset;
        uint32_t written;
        uint32_t reads;
        Texts driven;
    };
    const Case sequence[] = {
        {0x804, 0x5, 0x00050005, {}},  // clkselect 0 after the reset: no divider
        {0x800, 0x2, 0x202, {"hostcpu_clken=Set", "hostcpu_clksel=0x1"}},
        {0x808, 0x3, 0x00030003, {"hostcpu_clkdiv0=1/4"}},
        {0x800, 0x4, 0x404, {"hostcpu_clken=Set", "hostcpu_clksel=0x2"}},
        {0x804, 0x21, 0x00010001, {"hostcpu_clkdiv1=1/2"}},
        {0x800, 0x7F, 0x707, {"hostcpu_clken=Set", "hostcpu_clksel=0x3"}},
        {0x808, 0x3, 0x00030003, {}},
        {0x800, 0x8, 0x0, {"hostcpu_clken=Clear"}},
        {0x810, 0x12345678, 0x12007878, {}},
        {0x824, 0xFFFFFFFF, 0x001F001F, {}},
        {0x850, 0x0, 0x0, {"uart_clken=Clear"}},
        {0x850, 0x3, 0x303, {"uart_clken=Set", "uart_clksel=0x1"}},
        {0x854, 0x2, 0x00020002, {}},
        {0x860, 0xFFFFFFFF, 0xFF000101, {}},
        {0x860, 0x0, 0xFF000101, {}},
        {0xA04, 0xFF, 0x0, {}},
        {0xA08, 0x2, 0x0, {}},
    };
    ControlWindow window;
    for (const char* name : {"hostcpu_clken", "uart_clken"})
        window.outputs.signal(name);
    for (const char* name : {"hostcpu_clksel", "uart_clksel"})
        window.outputs.value(name);
    for (const char* name : {"hostcpu_clkdiv0", "hostcpu_clkdiv1", "uart_clkdiv"})
        window.outputs.rate(name);
    window.block.reset();
    window.takeMessages();
    EXPECT_TRUE(window.outputs.take().empty()) << "the reset drives no clock";
    for (const Case& c : sequence) {
        SCOPED_TRACE(std::to_string(c.offset) + " <- " + std::to_string(c.written));
        window.write(c.offset, c.written);
        EXPECT_EQ(window.read(c.offset), c.reads);
        EXPECT_EQ(window.outputs.take(), c.driven);
    }
    EXPECT_EQ(window.read(0xA00), 0x5Cu);
    EXPECT_TRUE(window.takeMessages().empty()) << "diagnostics 0";

    window.poreset(Set);
    EXPECT_EQ(window.takeTexts(), Texts(4, "PE_RVBAR_LW not implemented for HOST_CPU_TYPE=1\n"));
    EXPECT_EQ(window.read(0x800), 1u);
    EXPECT_EQ(window.read(0x810), 1u);
    EXPECT_EQ(window.read(0x860), 0x101u);
    EXPECT_EQ(window.read(0xA00), 0u);
    EXPECT_EQ(window.read(0x808), 0x00030003u) << "dividers are kept";
    EXPECT_TRUE(window.outputs.take().empty());
}

TEST(OrvexHostSystemCtrlRegs, ClockMessagesWithDiagnostics)
{
    ControlWindow window(parameters({{"diagnostics", "1"}}));
    window.write(0x800, 0x2);
    window.write(0x804, 0x3);
    window.write(0x800, 0x0);
    window.write(0x810, 0x05000002);
    window.write(0x820, 0x0);
    window.write(0x814, 0xFF);
    window.write(0x850, 0x3);
    const auto messages = window.takeMessages();
    for (const auto& message : messages)
        EXPECT_EQ(message.second, 1);
    Texts texts;
    for (const auto& message : messages)
        texts.push_back(message.first);
    EXPECT_EQ(texts, (Texts{
                         at(": HOSTCPUCLK_CTRL set to 0x2 (new clkselect: 2)clksel: 2)\n"),
                         at(": HOSTCPUCLK_DIV0 set to 0x3 ( divider: 4)\n"),
                         at(": HOSTCPUCLK_CTRL set to 0x0 (new clkselect: 0)Gated)\n"),
                         at(": GICCLK_CTRL set to 0x5000002 (new clkselect: 2)\n"),
                         at(": GICCLK_CTRL set to 0x5000002 (new clkselect: 2)\nclkselect: 2delay: 5)\n"),
                         at(": ACLK_CTRL set to 0x0 (new clkselect: 0)\n"),
                         at(": ACLK_CTRL set to 0x0 (new clkselect: 0)\nGateddelay: 0)\n"),
                         at(": GICCLK_DIV0 set to 0xff ( divider: 32)\n"),
                     }));
}

TEST(OrvexHostSystemCtrlRegs, ResetInputsShareOneLevelAndRecordTheSyndrome)
{
    ControlWindow window;
    window.write(0x308, 0x1);
    window.write(0x400, 0x3F);
    EXPECT_EQ(window.read(0x404), 0x3Cu);

    window.poreset(Set);
    EXPECT_EQ(window.read(0x308), 0u) << "a register reset";
    EXPECT_EQ(window.read(0x200), 0x1u);
    EXPECT_EQ(window.read(0x400), 0x3Fu) << "kept";
    EXPECT_EQ(window.read(0x404), 0x3Cu) << "kept";
    window.write(0x308, 0x1);
    window.poreset(Set);
    EXPECT_EQ(window.read(0x308), 0x1u) << "no change of level, no reset";
    window.sysresetreq(Set);
    EXPECT_EQ(window.read(0x308), 0x1u);
    EXPECT_EQ(window.read(0x200), 0x1u) << "the level was Set already";
    window.sysresetreq(Clear);
    window.sysresetreq(Set);
    EXPECT_EQ(window.read(0x308), 0x0u);
    EXPECT_EQ(window.read(0x200), 0x9u);
    window.poreset(Clear);
    window.poreset(Set);
    EXPECT_EQ(window.read(0x200), 0x9u);

    window.block.reset();
    EXPECT_EQ(window.read(0x200), 0u);
    EXPECT_EQ(window.read(0x400), 0u);
    EXPECT_EQ(window.read(0x404), 0u);
    EXPECT_EQ(window.takeTexts(), Texts(4 * 4, "PE_RVBAR_LW not implemented for HOST_CPU_TYPE=1\n"))
        << "four resets, each for four cores";
}

TEST(OrvexHostSystemCtrlRegs, ExternalSystemResetAndWaitFollowTheStateTable)
{
    struct Step
    {
        int written;  // -1: the register reset
        uint32_t control, status;
        Texts driven;
    };
    const Step steps[] = {
        {-1, 1, 0, {"extsys_cpuwait[0]=Set", "extsys_reset_req[0]=Clear"}},
        {1, 1, 0, {"extsys_reset_req[0]=Clear"}},
        {0, 0, 0, {"extsys_reset_req[0]=Clear", "extsys_cpuwait[0]=Clear"}},
        {1, 0, 0, {"extsys_reset_req[0]=Clear"}},
        {2, 1, 4, {"extsys_reset_req[0]=Set", "extsys_cpuwait[0]=Set"}},
        {1, 1, 0, {"extsys_reset_req[0]=Clear"}},
        {3, 1, 4, {"extsys_reset_req[0]=Set", "extsys_cpuwait[0]=Set"}},
        {0, 0, 0, {"extsys_reset_req[0]=Clear", "extsys_cpuwait[0]=Clear"}},
    };
    ControlWindow window(parameters({{"num_extsys", "1"}}));
    window.outputs.signal("extsys_reset_req", 0);
    window.outputs.signal("extsys_cpuwait", 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.written);
        if (step.written < 0)
            window.poreset(Set);
        else
            window.write(0x310, uint32_t(step.written));
        EXPECT_EQ(window.read(0x310), step.control);
        EXPECT_EQ(window.read(0x314), step.status);
        EXPECT_EQ(window.outputs.take(), step.driven);
    }
    // Systems at or above num_extsys read 0 and ignore writes.
    window.write(0x318, 0x2);
    EXPECT_EQ(window.read(0x318), 0u);
    EXPECT_EQ(window.read(0x31C), 0u);
    EXPECT_TRUE(window.outputs.take().empty());
}

TEST(OrvexHostSystemCtrlRegs, AnUnconnectedResetRequestIsRecordedAndWithoutWriteEnableTheWaitIsReleasedAtReset)
{
    ControlWindow unconnected(parameters({{"num_extsys", "1"}}));
    unconnected.outputs.signal("extsys_cpuwait", 0);
    unconnected.block.reset();
    unconnected.outputs.take();
    unconnected.write(0x310, 0x2);
    EXPECT_EQ(unconnected.read(0x314), 6u);
    EXPECT_EQ(unconnected.read(0x310), 2u);
    EXPECT_EQ(unconnected.outputs.take(), Texts{"extsys_cpuwait[0]=Clear"});

    ControlWindow withoutEnable(parameters({{"num_extsys", "1"}, {"EXT_SYS0_CPUWAIT_WEN", "false"}}));
    withoutEnable.outputs.signal("extsys_reset_req", 0);
    withoutEnable.outputs.signal("extsys_cpuwait", 0);
    withoutEnable.block.reset();
    EXPECT_EQ(withoutEnable.read(0x310), 0u);
    EXPECT_EQ(withoutEnable.outputs.take(), (Texts{"extsys_cpuwait[0]=Clear", "extsys_reset_req[0]=Clear"}));
    withoutEnable.write(0x310, 0x2);
    EXPECT_EQ(withoutEnable.read(0x310), 1u);
    EXPECT_EQ(withoutEnable.read(0x314), 4u);
    withoutEnable.write(0x310, 0x1);
    EXPECT_EQ(withoutEnable.read(0x310), 0u);
    EXPECT_EQ(withoutEnable.outputs.take(), (Texts{"extsys_reset_req[0]=Set", "extsys_reset_req[0]=Clear"}))
        << "the wait never changes";
}

TEST(OrvexHostSystemCtrlRegs, EveryNewlySetWakeupBitWakesItsCoreHighestFirst)
{
    struct Step
    {
        uint32_t written;
        uint32_t reads;
        Texts woken;
    };
    const Step steps[] = {
        {0xC, 0xC, {"cpu_wakeup[3]=Clear", "cpu_wakeup[2]=Clear"}},
        {0x4, 0xC, {}},
        {0x0, 0xC, {}},
        {0x1, 0xD, {"cpu_wakeup[0]=Clear"}},
        {0x13, 0xF, {"cpu_wakeup[1]=Clear"}},
    };
    ControlWindow window(parameters({{"diagnostics", "4"}}));
    for (int core = 0; core < 4; ++core)
        window.outputs.signal("cpu_wakeup", core);
    for (const Step& step : steps) {
        window.write(0x308, step.written);
        EXPECT_EQ(window.read(0x308), step.reads);
        EXPECT_EQ(window.outputs.take(), step.woken);
    }
    window.poreset(Set);
    EXPECT_TRUE(window.outputs.take().empty()) << "the reset wakes no core";
    window.write(0x308, 0x4);
    EXPECT_EQ(window.outputs.take(), Texts{"cpu_wakeup[2]=Clear"}) << "woken once again after a reset";
}

TEST(OrvexHostSystemCtrlRegs, ClusterAndCoreConfigurationDriveTheirLinesUnlessLocked)
{
    ControlWindow typeZero(parameters({{"HOST_CPU_TYPE", "0"}}));
    typeZero.outputs.signal("cryptodisable");
    typeZero.write(0x000, 0x1);
    EXPECT_EQ(typeZero.read(0x000), 0u);
    EXPECT_TRUE(typeZero.outputs.take().empty());
    EXPECT_EQ(typeZero.takeMessages(),
              (std::vector<std::pair<std::string, int>>{{"CLUS_CFG not implemented for all HOST_CPU_TYPE\n", 1}}));

    ControlWindow window(parameters({{"HOST_CPU_TYPE", "2"}}));
    window.outputs.signal("cryptodisable");
    for (const char* line : {"aa64naa32", "vinithi", "cfgte", "cfgend"})
        window.outputs.signal(line, 2);
    window.write(0x000, 0xFF);
    EXPECT_EQ(window.read(0x000), 1u);
    window.write(0x030, 0x1D);
    EXPECT_EQ(window.read(0x030), 0xDu);
    EXPECT_EQ(window.outputs.take(), (Texts{"cryptodisable=Set", "aa64naa32[2]=Set", "vinithi[2]=Set",
                                           "cfgte[2]=Clear", "cfgend[2]=Set"}));

    window.write(0x504, 0x80);
    window.write(0x030, 0xF);
    window.write(0x000, 0x0);
    window.write(0x300, 0xF);
    window.write(0x034, 0x1000);
    EXPECT_EQ(window.read(0x030), 0xDu);
    EXPECT_EQ(window.read(0x000), 1u);
    EXPECT_EQ(window.read(0x300), 1u) << "ignored silently";
    EXPECT_EQ(window.read(0x034), 0x1000u) << "the lock leaves reset addresses alone";
    EXPECT_EQ(window.takeTexts(), (Texts{"HOST_LOCK is set, cannot write to PE_CFG2registers\n",
                                         "HOST_LOCK is set, cannot write to CLUS_CFG register\n",
                                         "PE_RVBAR_LW not implemented for HOST_CPU_TYPE=2\n"}))
        << "rvbaraddr[2] is unconnected";
}

TEST(OrvexHostSystemCtrlRegs, LockRegistersSetClearAndHoldTheirLines)
{
    ControlWindow window;
    for (const char* line : {"cfgsdisable", "interruptrouterlock", "firewall_lock"})
        window.outputs.signal(line);
    for (int core = 0; core < 4; ++core)
        window.outputs.signal("cp15sdisable", core);
    const Texts allClear = {"cfgsdisable=Clear",       "cp15sdisable[0]=Clear", "cp15sdisable[1]=Clear",
                            "cp15sdisable[2]=Clear",   "cp15sdisable[3]=Clear", "interruptrouterlock=Clear",
                            "firewall_lock=Clear"};

    window.write(0x504, 0x4);
    EXPECT_EQ(window.read(0x500), 0x4u);
    Texts expected = allClear;
    expected[1] = "cp15sdisable[0]=Set";
    EXPECT_EQ(window.outputs.take(), expected);
    window.write(0x508, 0x4);
    EXPECT_EQ(window.read(0x500), 0u);
    EXPECT_EQ(window.outputs.take(), allClear) << "clearing the bits releases the cores' lines";

    window.write(0x504, 0xFFFFFF01 & 0x80000001);
    EXPECT_EQ(window.read(0x500), 0x80000001u);
    expected = allClear;
    expected[6] = "firewall_lock=Set";
    EXPECT_EQ(window.outputs.take(), expected);
    window.write(0x508, 0x1);
    EXPECT_EQ(window.read(0x500), 0x80000001u) << "the clear lock holds";
    EXPECT_TRUE(window.outputs.take().empty());
    window.write(0x504, 0x42);
    EXPECT_EQ(window.read(0x500), 0x80000043u) << "bits may still be added";
    window.outputs.take();

    window.poreset(Set);
    EXPECT_EQ(window.read(0x500), 0u);
    EXPECT_EQ(window.outputs.take(), (Texts{"cp15sdisable[0]=Clear", "cp15sdisable[1]=Clear", "cp15sdisable[2]=Clear",
                                           "cp15sdisable[3]=Clear", "cfgsdisable=Clear", "interruptrouterlock=Clear",
                                           "firewall_lock=Clear"}));
}

TEST(OrvexHostSystemCtrlRegs, ResetAddressesAreDrivenByTypesTwoAndThreeAndOtherwiseReportedAtEveryReset)
{
    ControlWindow window(parameters({{"HOST_CPU_TYPE", "2"}}));
    window.outputs.wideValue("rvbaraddr", 1);
    window.write(0x024, 0x12345677);
    window.write(0x028, 0xABCDE);
    EXPECT_EQ(window.read(0x024), 0x12345674u);
    EXPECT_EQ(window.read(0x028), 0xCDEu);
    EXPECT_EQ(window.outputs.take(), (Texts{"rvbaraddr[1]=0x12345674", "rvbaraddr[1]=0xcde12345674"}));
    window.write(0x014, 0x8);
    EXPECT_EQ(window.takeTexts(), Texts{"PE_RVBAR_LW not implemented for HOST_CPU_TYPE=2\n"})
        << "rvbaraddr[0] is unconnected";

    ControlWindow typeOne(parameters({{"HOST_CPU_TYPE", "1"}, {"num_cores", "2"}}));
    typeOne.write(0x030, 0x5);
    typeOne.write(0x034, 0x100);
    typeOne.takeMessages();
    typeOne.block.reset();
    EXPECT_EQ(typeOne.takeTexts(), Texts(2, "PE_RVBAR_LW not implemented for HOST_CPU_TYPE=1\n"));
    EXPECT_EQ(typeOne.read(0x030), 0x5u) << "no reset touches cores beyond num_cores";
    EXPECT_EQ(typeOne.read(0x034), 0x100u);
    typeOne.write(0x030, 0x3);
    EXPECT_EQ(typeOne.read(0x030), 0x3u) << "their registers work";
}

TEST(OrvexHostSystemCtrlRegs, PowerPolicyUnitInterruptsShowInTheirStatusBits)
{
    ControlWindow window;
    Signal_63 lines[5];
    for (int unit = 0; unit < 5; ++unit)
        ASSERT_TRUE(lines[unit] >> window.block->findPort("host_ppu_intr_input", unit));
    lines[4].setValue(Set);
    EXPECT_EQ(window.read(0xB00), 0x80u);
    lines[0].setValue(Set);
    EXPECT_EQ(window.read(0xB00), 0x88u);
    window.poreset(Set);
    EXPECT_EQ(window.read(0xB00), 0x88u) << "the register reset leaves it";
    lines[4].setValue(Clear);
    lines[0].setValue(Clear);
    EXPECT_EQ(window.read(0xB00), 0u);
}

}  // namespace
