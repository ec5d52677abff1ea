// The host system control and identity blocks as a core's software sees them.

#include <gtest/gtest.h>

#include "EndToEnd/EndToEndRig.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/Host/OrvexHostSystemId.h"
#include "support/ExitInTime.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

// Exits with HOST_CPU_BOOT_MSK × 16 + BSYS_CFG[0], or 0xFF when a read is refused.
const char* const ReadBootMaskAndBaseConfiguration = R"(
        .org 0
        mov r1, #0x50000000     ; host system control
        ld4 r2, [r1, #0x300]    ; HOST_CPU_BOOT_MSK
        bab fail
        mov r1, #0x50010000     ; host system identity
        ld4 r3, [r1]            ; BSYS_CFG[0]
        bab fail
        add r0, r2, r2
        add r0, r0, r0
        add r0, r0, r0
        add r0, r0, r0
        add r0, r0, r3
        svc #0
fail:   mov r0, #0xFF
        svc #0
)";

// The exit code packs both reads into one number: the four doublings turn a boot mask of 1 into
// 0x10, and a base configuration of 4 brings it to 0x14. A refused read branches to fail and gives
// 0xFF, so it can't be mistaken for the expected value.
TEST(HostControlRegisters, TheCoreReadsTheBootMaskAndTheBaseSystemConfiguration)
{
    IN_A_FRESH_PROCESS({
        const e2e::RunResult run = e2e::runProgram(ReadBootMaskAndBaseConfiguration, [](e2e::TestTop& top) {
            // Both bases must match the addresses that the program loads into r1; its read at
            // offset 0x300 falls inside this 0x1000-byte window.
            top.map(0x50000000, 0x1000, top.device("ctrl", Orvex_Host_System_CtrlRegs_GetFactory).findPort("pvbus_s"));
            top.map(0x50010000, 0x1000, top.device("id", Orvex_Host_System_Id_GetFactory).findPort("pvbus_s"));
        });
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x14});
    });
}

}  // namespace
