// The power policy unit with its P-Channel listener, read by a core: IDR0 in a word, and
// a half-word read refused.

#include <gtest/gtest.h>

#include "Components/PPU/PChannelListener.h"
#include "Components/PPU/PPUv1.h"
#include "EndToEnd/EndToEndRig.h"

namespace {

// Exits with IDR0; 1 when the word read was refused, 2 when the half-word one was not.
const char* const ReadIdentification = R"(
        .org 0
        mov r1, #0x55000000     ; the unit
        ld4 r0, [r1, #0xFB0]    ; IDR0
        bab refused
        ld2 r2, [r1, #0xFB0]
        bok accepted
        svc #0
refused:
        mov r0, #1
        svc #0
accepted:
        mov r0, #2
        svc #0
)";

TEST(PowerPolicyUnit, TheCoreReadsIdr0AndAHalfWordReadAborts)
{
    const e2e::RunResult run = e2e::runProgram(ReadIdentification, [](e2e::TestTop& top) {
        fab::ComponentBase& unit = top.device("ppu", PPUv1_GetFactory);
        fab::ComponentBase& listener = top.device("listener", PchannelListener_GetFactory);
        EXPECT_TRUE(unit.findPort("devpactive") >> listener.findPort("dev_pchannel_s"));
        top.map(0x55000000, 0x1000, unit.findPort("pvbus_s"));
    });
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x00030100});
}

}  // namespace
