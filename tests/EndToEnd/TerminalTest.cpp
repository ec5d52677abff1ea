// The telnet terminal on a UART driven by a core: the real telnet client, in a
// pseudo-terminal, shows what the core writes, and what is typed reaches the core's
// UARTDR with no negotiation byte. The run is paced in slices of simulated time so that
// the client acts while the core polls.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Components/Visualisation/TelnetTerminal.h"
#include "EndToEnd/EndToEndRig.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/ExitInTime.h"
#include "support/TelnetClient.h"

namespace {

// Sends "hello from the core\r\n", then receives three bytes into RAM and exits with them
// as one little-endian word, unless a fourth byte follows within 120 ms of simulated time
// (then 0xFE). It polls every 30 us, so that the slices pass quickly in real time.
const char* const EchoThreeBytes = R"(
        .org 0
        mov r1, #0x52000000     ; the UART
        mov r2, #8
        st4 r2, [r1, #0x24]     ; UARTIBRD: 115200 baud from 14.7456 MHz
        mov r2, #0
        st4 r2, [r1, #0x28]     ; UARTFBRD
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART, transmit and receive enabled
        mov r3, #text
next:   ld8 r4, [r3]
        cmp r4, #-1
        beq receive
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r3, r3, #8
        b next
receive:
        mov r9, #0x8000         ; the bytes received
        mov r2, #0
        st4 r2, [r9]
        mov r6, #0
empty:  mov r7, #0              ; a pause of 30 us between polls
pause:  add r7, r7, #1
        cmp r7, #1000
        bne pause
        ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x10       ; receive FIFO empty
        cmp r5, #0
        bne empty
        ld4 r4, [r1]            ; UARTDR
        st1 r4, [r9]
        add r9, r9, #1
        add r6, r6, #1
        cmp r6, #3
        bne empty
        mov r6, #0
quiet:  mov r7, #0
still:  add r7, r7, #1
        cmp r7, #1000
        bne still
        ld4 r5, [r1, #0x18]
        and r5, r5, #0x10
        cmp r5, #0
        beq extra
        add r6, r6, #1
        cmp r6, #4000
        bne quiet
        mov r9, #0x8000
        ld4 r0, [r9]
        svc #0
extra:  mov r0, #0xFE
        svc #0
text:   .dword 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x66, 0x72, 0x6F, 0x6D, 0x20, 0x74, 0x68, 0x65
        .dword 0x20, 0x63, 0x6F, 0x72, 0x65, 0x0D, 0x0A, -1
)";

using halvane_test::TelnetClient;

TEST(Terminal, TheTelnetClientShowsWhatTheCoreWritesAndWhatIsTypedReachesTheCore)
{
    if (::access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "telnet is not installed (scripts/setup installs it)";
    IN_A_FRESH_PROCESS({
        TelnetTerminal* terminal = nullptr;
        TelnetClient client;
        bool typed = false;
        const auto betweenSlices = [&] {
            if (!client.started() && terminal->GetPort() != 0)
                client.start(terminal->GetPort());
            if (client.started() && !typed && client.screen().find("hello from the core") != std::string::npos) {
                client.type("ls\r");
                typed = true;
            }
            // The client and the terminal's threads act in real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };

        testing::internal::CaptureStdout();
        const e2e::RunResult run = e2e::runProgram(
            EchoThreeBytes,
            [&](e2e::TestTop& top) {
                fab::Params params;
                fab::Params::ParamRef(params, "start_telnet") = "false";
                fab::Params::ParamRef(params, "start_port") = "0";
                terminal =
                    static_cast<TelnetTerminal*>(&top.device("host_terminal_0", TelnetTerminal_GetFactory, params));
                fab::ComponentBase& uart = top.device("uart", IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory);
                uart.findPort("serial_out").connectTo(terminal->findPort("serial"), fab::EdgeLabelPtr());
                EXPECT_TRUE(top.clock("uartclk", 14745600) >> uart.findPort("clk_in_ref"));
                top.map(0x52000000, 0x1000, uart.findPort("pvbus"));
            },
            10000 * e2e::Millisecond, betweenSlices);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCodes, std::vector<int32_t>{0x000D736C}) << "l, s and carriage return, nothing more";
        EXPECT_NE(out.find("host_terminal_0: Listening for serial connection on port " +
                           std::to_string(terminal->GetPort()) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(client.screen().find("hello from the core\r\n"), std::string::npos) << client.screen();
    });
}

}  // namespace
