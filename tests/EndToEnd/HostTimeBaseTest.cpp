// A generic timer on the system counter, programmed by a core: its interrupt line goes Set
// when the count reaches the compare value, and the core takes it.

#include <gtest/gtest.h>

#include "Components/counter/MemoryMappedCounterModule.h"
#include "EndToEnd/EndToEndRig.h"
#include "Platform/Generated/Host/MemoryMappedGenericTimer.h"
#include "support/ExitInTime.h"

namespace {

// Opens frame 0 (CNTACR0), sets TVAL to 100 counts and enables the timer; the handler of
// the timer's line exits with the CTL it read (enable and the status bit: 5) after
// disabling the timer. 0xFF: the line was never taken.
const char* const ArmTimerFrameZero = R"(
        .org 0
        b start
        .org 0x80               ; vector 16: the interrupt input 0
        b expired
start:  mov r1, #0x53000000     ; CNTCTLBase
        mov r2, #0x3F
        st4 r2, [r1, #0x40]     ; CNTACR0: full access to frame 0
        mov r1, #0x53010000     ; frame 0
        mov r2, #100
        st4 r2, [r1, #0x28]     ; CNTP_TVAL
        mov r2, #1
        st4 r2, [r1, #0x2C]     ; CNTP_CTL: enabled
        mov r6, #0
wait:   wfi
        add r6, r6, #1
        cmp r6, #100
        bne wait
        mov r0, #0xFF
        svc #0
expired:
        ld4 r0, [r1, #0x2C]     ; CNTP_CTL
        mov r2, #0
        st4 r2, [r1, #0x2C]     ; disabled: the line goes Clear
        svc #0
)";

TEST(HostTimeBase, TheCoreArmsATimerOnTheCounterAndTakesItsInterrupt)
{
    IN_A_FRESH_PROCESS({
        const e2e::RunResult run = e2e::runProgram(ArmTimerFrameZero, [](e2e::TestTop& top) {
            fab::Params started;
            started.set("non_arch_start_at_default=true");
            fab::ComponentBase& counter = top.device("counter", MemoryMappedCounterModule_GetFactory, started);
            EXPECT_TRUE(top.clock("refclk", 1000000) >> counter.findPort("clk_in"));
            fab::Params oneTimer;
            oneTimer.set("num_timers=1");
            fab::ComponentBase& timer =
                top.device("timer", IoT_Halvane_2400_NMS::MemoryMappedGenericTimer_GetFactory, oneTimer);
            EXPECT_TRUE(counter.findPort("cntvalueb") >> timer.findPort("cntvalueb"));
            top.map(0x53000000, 0x1000, timer.findPort("pvbus_ctlbase_s"));
            top.map(0x53010000, 0x1000, timer.findPort("pvbus_base_s", 0));
            EXPECT_TRUE(timer.findPort("cntpsirq", 0) >> top.interruptInput(0));
        });
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x5});
        // 100 counts of 1 MHz after the timer was armed.
        EXPECT_GE(run.endTime, 100u * 1000000u);
        EXPECT_LT(run.endTime, 200u * 1000000u);
    });
}

}  // namespace
