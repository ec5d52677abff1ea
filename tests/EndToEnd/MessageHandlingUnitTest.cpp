// The message handling unit between a core's sender and receiver frames: the access
// handshake, a doorbell on channel 0, the receiver's combined interrupt taken by the core
// and the doorbell cleared in its handler.

#include <gtest/gtest.h>

#include "Components/mhu/MHUv2.h"
#include "EndToEnd/EndToEndRig.h"
#include "support/ExitInTime.h"

namespace {

// Exits with the receiver's ch_st as the handler read it; 0xFF when ch_st did not read 0
// after the handler cleared it.
const char* const RingChannelZero = R"(
        .org 0
        b start
        .org 0x80               ; vector 16: the interrupt input 0
        b doorbell
start:  mov r1, #0x51000000     ; sender frame
        mov r2, #0x51010000     ; receiver frame
        mov r7, #0              ; the handler ran
        mov r5, #1
        st4 r5, [r1, #0xF88]    ; access_request
ready:  ld4 r6, [r1, #0xF8C]    ; access_ready
        cmp r6, #1
        bne ready
        mov r5, #5
        st4 r5, [r1, #0x0C]     ; ch_set of channel 0
wait:   cmp r7, #0
        bne taken
        wfi
        b wait
taken:  ld4 r3, [r2]            ; ch_st once cleared
        cmp r3, #0
        bne fail
        mov r0, r8
        svc #0
fail:   mov r0, #0xFF
        svc #0
doorbell:
        ld4 r8, [r2]            ; ch_st
        st4 r8, [r2, #0x08]     ; ch_clr
        mov r7, #1
        eret
)";

TEST(MessageHandlingUnit, TheCoreRingsChannelZeroTakesTheCombinedInterruptAndClearsIt)
{
    IN_A_FRESH_PROCESS({
        const e2e::RunResult run = e2e::runProgram(RingChannelZero, [](e2e::TestTop& top) {
            fab::ComponentBase& unit = top.device("mhu", MessageHandlingUnitV2_GetFactory);
            top.map(0x51000000, 0x1000, unit.findPort("pvbus_s_snd"));
            top.map(0x51010000, 0x1000, unit.findPort("pvbus_s_rec"));
            EXPECT_TRUE(unit.findPort("mhu_combined_irq") >> top.interruptInput(0));
        });
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x5});
    });
}

}  // namespace
