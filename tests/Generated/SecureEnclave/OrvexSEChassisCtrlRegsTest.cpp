// The secure enclave's chassis control block: its register map, the host's CPU wait and
// reset request, the SoC reset with its syndrome, the interrupt status and masks, the
// clock registers, its resets and its factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Generated/OutputProbes.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/SecureEnclave/OrvexSEChassisCtrlRegs.h"
#include "support/DeviceTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using Texts = std::vector<std::string>;

using window_test::Clear;
using window_test::Set;

// The block with probes on its outputs, bound before the simulation starts it; the
// interrupt outputs probed are 3, 40, 95 and 100.
struct ChassisWindow : window_test::Window<Component__Orvex_SE_Chassis_CtrlRegs>
{
    // Input n belongs to bit n % 32 of collector word n / 32: 3 is bit 3 of word 0, 40 is bit 8 of
    // word 1, 95 is bit 31 of word 2, and 100 falls in the fourth word, which holds no status or
    // mask. The constructor binds every index listed here.
    static constexpr unsigned Probed[] = {3, 40, 95, 100};

    // With hostResetPeer false, host_reset_req has no probe bound. HOST_SYS_RST_ST depends on
    // that: after the same reset request it reads 6 instead of 4.
    explicit ChassisWindow(const fab::Params& params = fab::Params(), bool hostResetPeer = true)
        : Window(Orvex_SE_Chassis_CtrlRegs_GetFactory, params), outputs(*block)
    {
        outputs.signal("host_cpuwait");
        if (hostResetPeer)
            outputs.signal("host_reset_req");
        outputs.signal("soc_reset_out");
        outputs.signal("secenc_clken");
        outputs.value("secenc_clksel");
        outputs.rate("secenc_clkdiv");
        for (unsigned index : Probed) {
            outputs.signal("secenc_chs_intisr_out", int(index));
            // Probe and input signal share one index, so raising interrupts[40] is recorded as
            // secenc_chs_intisr_out[40]. Entries of the array outside Probed stay unbound, and
            // setting them would reach nothing.
            EXPECT_TRUE(interrupts[index] >> block->findPort("secenc_chs_intisr_input", int(index)));
        }
        EXPECT_TRUE(watchdog >> block->findPort("soc_watchdog_reset"));
        EXPECT_TRUE(resetIn >> block->findPort("reset_in"));
        block.reset();  // the control-port reset, now that the outputs have peers
        // Drops whatever was reported up to here, so message checks cover just the test's own
        // accesses. The probe records are kept, which is why most tests begin with outputs.take().
        takeMessages();
    }

    window_test::OutputProbes outputs;
    Signal_63 interrupts[Component__Orvex_SE_Chassis_CtrlRegs::InterruptCount];
    Signal_63 watchdog;
    Signal_63 resetIn;
};

TEST(OrvexSEChassisCtrlRegs, ResetDrivesTheLinesAndTheMapReadsItsResetValues)
{
    ChassisWindow window;
    // take() returns the recorded calls in the order they were driven and empties the record. The
    // divider is driven as a rate of 1/(field + 1): SECENCCLK_DIV resets with 1 in its low field,
    // hence 1/2.
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_clken=Set", "secenc_clksel=0x0", "secenc_clkdiv=1/2",
                                            "soc_reset_out=Clear", "host_cpuwait=Set", "host_reset_req=Clear"}));
    struct Case
    {
        uint32_t offset;
        uint32_t value;
    };
    // SECENCCLK_CTRL and SECENCCLK_DIV show their low field a second time higher up, at bit 8 and
    // at bit 16. A reset value of 1 therefore reads as 0x101 and 0x00010001.
    const Case cases[] = {
        {0x000, 0x1}, {0x004, 0}, {0x008, 0}, {0x00C, 0}, {0x010, 0}, {0x02C, 0}, {0x400, 0}, {0x404, 0},
        {0x800, 0x00000101}, {0x804, 0x00010001}, {0xA00, 0}, {0xA04, 0}, {0xA08, 0}, {0xA10, 0},
        {0xFF0, 0x0D}, {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1}, {0xFD4, 0}, {0xFEC, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window.read(c.offset), c.value) << std::hex << c.offset;
    EXPECT_TRUE(window.takeMessages().empty());

    // Starts nonzero, so the 0 expected below must have been stored by the read itself.
    uint64_t value = 7;
    EXPECT_EQ(window.read(0xFE1, 1, value), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(window.read(0x804, 2, value), pv::Tx_Result::OK);
    EXPECT_EQ(value, 1u);
    // Eight bytes, a halfword at an odd address and a halfword write are all aborted. None of them
    // leaves a message, as the list below shows, and the mask at 0x020 keeps its 0.
    EXPECT_EQ(window.read(0x804, 8, value), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x805, 2, value), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.bus.write(0x020, 0xFFFF, 2), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x020), 0u);
    // No register sits at 0xA0C. The read still succeeds with 0 but is reported, and being the
    // first reported access it heads the expected texts.
    EXPECT_EQ(window.read(0xA0C), 0u);
    // These offsets refuse a write with a message, whether a read-only register or the gap at
    // 0xA0C. The order of the loop is the order of the expected texts.
    for (const uint32_t offset : {0x004u, 0x018u, 0x01Cu, 0x404u, 0xA10u, 0xFE0u, 0xA0Cu})
        window.write(offset, 1);
    window.write(0x00C, 1);  // ignored without a word
    window.write(0x010, 1);
    window.write(0xA00, 1);
    EXPECT_EQ(window.takeTexts(), (Texts{at(": Read access error: Invalid address 0xa0c\n"),
                                         at(": Write access error: Invalid address 0x4\n"),
                                         at(": Write access error: Invalid address 0x18\n"),
                                         at(": Write access error: Invalid address 0x1c\n"),
                                         at(": Write access error: Invalid address 0x404\n"),
                                         at(": Write access error: Invalid address 0xa10\n"),
                                         at(": Write access error: Invalid address 0xfe0\n"),
                                         at(": Write access error: Invalid address 0xa0c\n")}));
    EXPECT_EQ(window.read(0x00C), 0u);
    EXPECT_EQ(window.read(0x010), 0u);
}

TEST(OrvexSEChassisCtrlRegs, FirmwareReleasesTheHostAndRequestsItsReset)
{
    ChassisWindow window;
    window.outputs.take();
    window.write(0x000, 0x0);
    // Each write drives the reset request first and the CPU wait second. The request line is
    // driven even when its value has not changed.
    EXPECT_EQ(window.outputs.take(), (Texts{"host_reset_req=Clear", "host_cpuwait=Clear"}));
    EXPECT_EQ(window.read(0x000), 0u);
    window.write(0x000, 0x1);
    // Once released, bit 0 is ignored: the wait line is not driven at all and the register keeps
    // reading 0, until a reset puts the wait back.
    EXPECT_EQ(window.outputs.take(), (Texts{"host_reset_req=Clear"})) << "CPU WAIT cannot be set again";
    EXPECT_EQ(window.read(0x000), 0u);

    window.write(0x000, 0x2);
    // Bit 1 raises the reset request. Bit 0 is 0 in this value, so the wait line is driven Clear
    // again although the host was released before.
    EXPECT_EQ(window.outputs.take(), (Texts{"host_reset_req=Set", "host_cpuwait=Clear"}));
    EXPECT_EQ(window.read(0x000), 0x2u);
    EXPECT_EQ(window.read(0x004), 4u);
    window.write(0x000, 0x0);
    EXPECT_EQ(window.read(0x004), 0u);

    ChassisWindow noPeer(fab::Params(), false);
    noPeer.write(0x000, 0x2);
    // Same write as above, but nothing is bound to host_reset_req, so bit 1 of the status is set
    // along with bit 2.
    EXPECT_EQ(noPeer.read(0x004), 6u);
}

TEST(OrvexSEChassisCtrlRegs, WithoutTheWriteEnableTheHostIsReleasedAtReset)
{
    ChassisWindow window(parameters({{"HOST_CPUWAIT_WEN", "false"}}));
    // Counts entries instead of comparing the whole list: just the wait line matters here, and the
    // reset must release it exactly once and at no time raise it.
    const Texts afterReset = window.outputs.take();
    EXPECT_EQ(std::count(afterReset.begin(), afterReset.end(), "host_cpuwait=Set"), 0);
    EXPECT_EQ(std::count(afterReset.begin(), afterReset.end(), "host_cpuwait=Clear"), 1);
    EXPECT_EQ(window.read(0x000), 0u);
    window.write(0x000, 0x0);
    window.write(0x000, 0x1);
    // Two writes give two drives of the request line and none of the wait line, so without the
    // write enable bit 0 has no effect in either direction.
    EXPECT_EQ(window.outputs.take(), (Texts{"host_reset_req=Clear", "host_reset_req=Clear"}));
    EXPECT_EQ(window.read(0x000), 0u);
}

TEST(OrvexSEChassisCtrlRegs, SocResetRequestsAndTheirSyndrome)
{
    ChassisWindow window;
    window.outputs.take();
    window.write(0x008, 0x2);
    window.write(0x008, 0x2);
    window.watchdog.setValue(Set);  // the request is already Set
    // Two register writes and a watchdog Set yield a single drive, because a request that is
    // already raised is not raised again. The syndrome then holds just the first cause, 0x1,
    // without the watchdog's 0x8.
    EXPECT_EQ(window.outputs.take(), (Texts{"soc_reset_out=Set"}));
    EXPECT_EQ(window.read(0x00C), 0x1u);
    EXPECT_EQ(window.read(0x008), 0x2u);
    window.write(0x008, 0x0);
    EXPECT_TRUE(window.outputs.take().empty()) << "writing 0 does not release the request";

    window.resetIn.setValue(Set);
    EXPECT_EQ(window.read(0x00C), 0x1u) << "the block's own reset keeps the syndrome";
    // Discards the drives of the block's own reset. That reset also ends the pending request,
    // without which the watchdog below could not raise a new one.
    window.outputs.take();
    window.watchdog.setValue(Clear);
    window.watchdog.setValue(Set);
    // The watchdog's bit is added to the cause kept across the reset: 0x1 | 0x8 = 0x9.
    EXPECT_EQ(window.read(0x00C), 0x9u);
    EXPECT_EQ(window.outputs.take(), (Texts{"soc_reset_out=Set"}));

    // Unlike reset_in, the control-port reset clears the syndrome as well.
    window.block.reset();
    EXPECT_EQ(window.read(0x00C), 0u);
}

TEST(OrvexSEChassisCtrlRegs, InterruptStatusAndMasks)
{
    ChassisWindow window;
    window.outputs.take();
    window.write(0x020, 0x8);  // masks input 3
    window.interrupts[3].setValue(Set);
    window.interrupts[40].setValue(Set);
    // The status words hold the raw inputs, so input 3 reads as pending although it is masked.
    // Input 40 is 32 + 8 and shows as 1 << 8 = 0x100 in the second word.
    EXPECT_EQ(window.read(0x010), 0x8u);
    EXPECT_EQ(window.read(0x014), 0x100u);
    // Output 3 is driven Clear twice: once when the mask is written, before any input is raised,
    // and once when the masked input goes Set.
    EXPECT_EQ(window.outputs.take(),
              (Texts{"secenc_chs_intisr_out[3]=Clear", "secenc_chs_intisr_out[3]=Clear",
                     "secenc_chs_intisr_out[40]=Set"}));
    // Unmasking drives the output from the stored status; the input does not have to change again.
    // Masking input 40 below works the same way in the other direction.
    window.write(0x020, 0x0);
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_chs_intisr_out[3]=Set"}));
    window.write(0x024, 0x100);
    EXPECT_EQ(window.outputs.take(), (Texts{"secenc_chs_intisr_out[40]=Clear"}));

    window.interrupts[95].setValue(Set);
    window.interrupts[95].setValue(Set);  // every call drives
    EXPECT_EQ(window.read(0x018), 0x80000000u);
    // Inputs 96 to 127 have no registers: they pass unmasked.
    window.interrupts[100].setValue(Set);
    window.write(0x02C, 0xFFFFFFFF);
    window.interrupts[100].setValue(Clear);
    EXPECT_EQ(window.read(0x01C), 0u);
    EXPECT_EQ(window.read(0x02C), 0u);
    EXPECT_EQ(window.outputs.take(),
              (Texts{"secenc_chs_intisr_out[95]=Set", "secenc_chs_intisr_out[95]=Set",
                     "secenc_chs_intisr_out[100]=Set", "secenc_chs_intisr_out[100]=Clear"}));

    // The block's own reset clears the masks but keeps the status, and drives no interrupt.
    window.write(0x020, 0x8);
    // With input 3 still pending, the mask write drives its output. That record has to go, or the
    // search for interrupt drives after the reset would find it.
    window.outputs.take();
    window.resetIn.setValue(Set);
    EXPECT_EQ(window.read(0x020), 0u);
    EXPECT_EQ(window.read(0x010), 0x8u);
    for (const std::string& call : window.outputs.take())
        EXPECT_EQ(call.find("intisr"), std::string::npos) << call;
}

TEST(OrvexSEChassisCtrlRegs, ClockRegisters)
{
    ChassisWindow window(parameters({{"diagnostics", "1"}}));
    window.outputs.take();
    // The select value 3 is copied to bits 8 and up, so 0x12000003 reads back as 0x12000303. The
    // top byte, 0x12, is the delay, printed in decimal as 18.
    window.write(0x800, 0x12000003);
    EXPECT_EQ(window.read(0x800), 0x12000303u);
    window.write(0x800, 0x0);
    EXPECT_EQ(window.read(0x800), 0u);
    // Five bits of the divider are kept: 0xFFFFFFFF & 0x1F = 0x1F, shown in both halves. The rate
    // is 1/(31 + 1) = 1/32, and the message prints that 32 in hexadecimal as 20.
    window.write(0x804, 0xFFFFFFFF);
    EXPECT_EQ(window.read(0x804), 0x001F001Fu);
    // Selecting a clock drives the enable and the selection; writing 0 gates it and drives the
    // enable alone. Select 3 arrives at the output as 0x1, where the reset value 1 gave 0x0.
    EXPECT_EQ(window.outputs.take(),
              (Texts{"secenc_clken=Set", "secenc_clksel=0x1", "secenc_clken=Clear", "secenc_clkdiv=1/32"}));
    const auto messages = window.takeMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].first, at(": SECENCCLK_CTRL set to 0x12000003 (clksel: 3, delay: 18)\n"));
    EXPECT_EQ(messages[0].second, 1);
    EXPECT_EQ(messages[1].first, at(": SECENCCLK_CTRL set to 0x0 (Gated, delay: 0)\n"));
    EXPECT_EQ(messages[2].first, at(": SECENCCLK_DIV set to 0xffffffff (divider: 20)\n"));

    window.write(0x400, 0x3F);
    window.write(0x400, 0x00);
    // Withdrawing the request does not take the state back: bits 2 to 5 of the 0x3F still read as
    // set after 0x00 was written, while bits 0 and 1 read 0.
    EXPECT_EQ(window.read(0x404), 0x3Cu);
    // Bit 0 alone is kept by the set register. The clear register removes the bits written as 1,
    // so 0x2 leaves the state as it is and 0x1 ends it.
    window.write(0xA04, 0x3);
    EXPECT_EQ(window.read(0xA00), 0x1u);
    window.write(0xA08, 0x2);
    EXPECT_EQ(window.read(0xA00), 0x1u);
    window.write(0xA08, 0x1);
    EXPECT_EQ(window.read(0xA00), 0u);
}

TEST(OrvexSEChassisCtrlRegs, ResetInputAndTrace)
{
    ChassisWindow window(parameters({{"diagnostics", "4"}}));
    window.write(0x400, 0x3C);
    // Raises the input before the capture starts, so the Set inside the capture repeats a level
    // instead of starting a reset.
    window.resetIn.setValue(Set);
    window.outputs.take();
    testing::internal::CaptureStdout();
    window.resetIn.setValue(Set);  // a repeated Set does nothing more
    window.resetIn.setValue(Clear);
    window.interrupts[3].setValue(Set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "host.block::reset_in(Set) enter\n"
                                                      "host.block::reset_in(Clear) enter\n"
                                                      "host.block::secenc_chs_intisr_input[3](Set) enter\n");
    EXPECT_EQ(window.read(0x404), 0x3Cu) << "the block's own reset keeps the power state";
    testing::internal::CaptureStdout();
    window.resetIn.setValue(Set);
    const std::string trace = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches at the start of the text only, so this pins the opening of the
    // trace. The check after it covers the closing lines, and what is traced in between is left
    // open.
    EXPECT_EQ(trace.rfind("host.block::reset_in(Set) enter\nhost.block::reset() enter\n"
                          "host.block::reset() about to trigger composition.reset()\n",
                          0),
              0u)
        << trace;
    EXPECT_NE(trace.find("host.block::host_reset() enter\nhost.block::host_reset_handler() enter\n"
                         "host.blockHOST_SYS_RST_CTRL set to 0x1\nhost.block::host_reset_handler() leave\n"
                         "host.block::host_reset() leave\nhost.block::reset() leave\n"),
              std::string::npos)
        << trace;
}

TEST(OrvexSEChassisCtrlRegs, DebuggerViewAndFactory)
{
    ChassisWindow window;
    const Texts names = {
        "HOST_SYS_RST_CTRL", "HOST_SYS_RST_ST", "SOC_RST_CTRL", "SOC_RST_SYN", "SEC_ENC_INT_COL_ST0",
        "SEC_ENC_INT_COL_ST1", "SEC_ENC_INT_COL_ST2", "SEC_ENC_INT_COL_ST3", "SEC_ENC_INT_COL_MSK0",
        "SEC_ENC_INT_COL_MSK1", "SEC_ENC_INT_COL_MSK2", "SEC_ENC_INT_COL_MSK3", "BSYS_PWR_REQ", "BSYS_PWR_ST",
        "SECENCCLK_CTRL", "SECENCCLK_DIV", "CLKFORCE_ST", "CLKFORCE_SET", "CLKFORCE_CLR", "SEC_ENC_PLL_ST",
        "PID4", "PID5", "PID6", "PID7", "PID0", "PID1", "PID2", "PID3", "CID0", "CID1", "CID2", "CID3", "ETFR"};
    EXPECT_EQ(window.debugRegisterNames(), names);
    window.outputs.take();
    // A debugger write has the same side effects as a bus write: both host lines are driven, in
    // the same order.
    window.debugWrite("HOST_SYS_RST_CTRL", 0);
    EXPECT_EQ(window.outputs.take(), (Texts{"host_reset_req=Clear", "host_cpuwait=Clear"}));
    window.debugWrite("SEC_ENC_INT_COL_ST0", 0xFF);
    window.debugWrite("SEC_ENC_INT_COL_MSK3", 0xFF);
    EXPECT_EQ(window.debugRead("SEC_ENC_INT_COL_ST0"), 0u);
    EXPECT_TRUE(window.takeMessages().empty());

    // The read-only ones are refused through the debug target: its register table lists
    // them read-only. Their write function warns in this block's own words.
    EXPECT_EQ(window.block->write_no_effect(0x00C, nullptr, false), 0);
    EXPECT_EQ(window.takeTexts(), (Texts{at(": Write access error: Read only register - 0xc\n")}));

    const window_test::OwnedFactory factory(Orvex_SE_Chassis_CtrlRegs_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(*own, {"Orvex_SE_Chassis_CtrlRegs", "unreleased",
                                           "Orvex Secure Enclave Chassis Control Registers", "Peripheral"});
    ASSERT_EQ(own->parameterCount, 2u);
    EXPECT_STREQ(own->parameterInfo[1].name, "HOST_CPUWAIT_WEN");
    EXPECT_EQ(own->parameterInfo[1].id, 0x100000AFu);
    window_test::expectNoSizeParameter(*factory);
}

}  // namespace
