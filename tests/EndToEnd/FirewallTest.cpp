// A firewall component between a core and a RAM, programmed by the core itself: without
// the bypass the load aborts; with a region and an MPE for the core's stream ID, and
// protection enabled, it returns what the RAM holds.

#include <gtest/gtest.h>

#include "Components/firewall/Firewall.h"
#include "EndToEnd/EndToEndRig.h"
#include "firewall/FirewallTestSupport.h"
#include "support/ExitInTime.h"

namespace {

// Exit codes: 1 the first load was not refused, 2 the programmed load was, otherwise the
// value it read (the RAM holds 0x5A, written past the firewall).
const char* const ProgramTheFirewallAndLoad = R"(
        .org 0
        mov r1, #0x61000000     ; the RAM, direct
        mov r2, #0x5A
        st4 r2, [r1, #0x10]
        mov r3, #0x60000000     ; the same RAM through component 1
        ld4 r4, [r3, #0x10]
        bok open
        mov r5, #0x54010000     ; component 1's registers
        mov r2, #1
        st4 r2, [r5, #0x10C]    ; RWE_CTRL: region 1
        mov r2, #12
        st4 r2, [r5, #0x128]    ; RGN_SIZE: 4 KiB
        mov r2, #0
        st4 r2, [r5, #0x120]    ; RGN_CFG0: base 0
        mov r2, #0x2A
        st4 r2, [r5, #0x140]    ; RGN_MID0: the core's stream ID
        mov r2, #0xFFF
        st4 r2, [r5, #0x144]    ; RGN_MPL0: every kind of access
        mov r2, #2
        st4 r2, [r5, #0x114]    ; RGN_CTRL1: MPE 0 enabled
        mov r2, #1
        st4 r2, [r5, #0x110]    ; RGN_CTRL0: region enabled
        mov r2, #0x80000000
        st4 r2, [r5, #0x100]    ; PE_CTRL: protection enabled
        ld4 r4, [r3, #0x10]
        bab refused
        mov r0, r4
        svc #0
open:   mov r0, #1
        svc #0
refused:
        mov r0, #2
        svc #0
)";

TEST(Firewall, WithoutBypassTheLoadAbortsUntilTheCoreProgramsARegionForItsStream)
{
    IN_A_FRESH_PROCESS({
        static_assert(e2e::CoreStreamId == 0x2A, "the program's RGN_MID0");
        const e2e::RunResult run = e2e::runProgram(ProgramTheFirewallAndLoad, [](e2e::TestTop& top) {
            const fab::Params params = firewall_test::firewallParams({{"PE_LVL", "0x0,0x2"},
                                                                      {"ME_LVL", "0x0,0x2"},
                                                                      {"TE_LVL", "0x0,0x2"},
                                                                      {"MXRS", "0x0C,0x20"},
                                                                      {"BYPASS_IF_ST", "0"}});
            fab::ComponentBase& firewall = top.device("firewall", Firewall_GetFactory, params);
            top.map(0x54000000, 0x20000, firewall.findPort("pvbus_program_iface"));
            fab::Port& ram = top.memory("protected", 0x1000);
            top.map(0x60000000, 0x1000, firewall.findPort("pvbus_s1"));
            EXPECT_TRUE(firewall.findPort("pvbus_m1") >> ram);
            top.map(0x61000000, 0x1000, ram);
        });
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x5A});
    });
}

}  // namespace
