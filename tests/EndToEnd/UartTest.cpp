// The UART driven by a core's software: the text and the end-of-transmission byte end the
// simulation with shutdown_on_eot, and the output file holds what was sent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "EndToEnd/EndToEndRig.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/ExitInTime.h"

namespace {

// Enables the UART, sends the bytes of `text` (one per word, up to -1) as the transmit
// FIFO has room, then waits; it exits with 0xEE only if the simulation went on.
const char* const SendHelloAndEndOfTransmission = R"(
        .org 0
        mov r1, #0x52000000     ; the UART
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART, transmit and receive enabled
        mov r3, #text
next:   ld8 r4, [r3]
        cmp r4, #-1
        beq sent
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r3, r3, #8
        b next
sent:   mov r6, #0
idle:   add r6, r6, #1
        cmp r6, #1000
        bne idle
        mov r0, #0xEE
        svc #0
text:   .dword 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x0A, 0x04, -1
)";

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(Uart, TheCoreWritesHelloAndEndOfTransmissionAndTheRunEndsWithTheBytesInTheOutputFile)
{
    IN_A_FRESH_PROCESS({
        const std::string outFile = ::testing::TempDir() + "uart_out_" + std::to_string(::getpid()) + ".txt";
        const e2e::RunResult run = e2e::runProgram(SendHelloAndEndOfTransmission, [&](e2e::TestTop& top) {
            fab::Params params;
            fab::Params::ParamRef(params, "out_file") = outFile;
            fab::Params::ParamRef(params, "shutdown_on_eot") = "true";
            top.map(0x52000000, 0x1000,
                    top.device("uart", IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory, params).findPort("pvbus"));
        });
        EXPECT_TRUE(run.ended);
        EXPECT_TRUE(run.exitCodes.empty()) << "the software ran on after the end of transmission";
        EXPECT_EQ(contentsOf(outFile), "hello\n\x04");
        std::remove(outFile.c_str());
    });
}

}  // namespace
