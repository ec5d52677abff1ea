// The external system, its harness and the SoC registers in the platform's own model
// library, driven by the host program as a process: the debugger reads the SoC registers
// through a host core and finds the new targets; the host releases the external core,
// which runs from the harness's flash (its image given as the flash loader's file), uses
// its SRAM, rings the host through the harness's unit and prints through uart0 to a real
// telnet client.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "HostRun.h"
#include "StreamedHost.h"
#include "Support/vantorctmodel/Program.h"
#include "support/TelnetClient.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

TEST(ExternalSystemPlatform, TheDebuggerReachesTheSocRegistersAndListsTheNewTargets)
{
    const HostRun run = runPlatformHost("instantiate extsys0.extsys_terminal.start_telnet=false targets "
                                        "mem host.cluster0.cpu0 0x40000ff8 4 mem host.cluster0.cpu0 0x40010058 4 "
                                        "release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* target : {" extsys0.cpu ", " soc.SCCRegs ", " extsys_harness0.extsys_flash ", " soc.IORegs ",
                               " extsys0 ", " extsys_harness0 "})
        EXPECT_NE(run.output.find(target), std::string::npos) << target << "\n" << run.output;
    // Little-endian bytes: SCC_AID 0x02100008, FPGAIO_GP_REG3 0xF00FF00F.
    EXPECT_NE(run.output.find("mem 08001002\nmem 0ff00ff0\n"), std::string::npos) << run.output;
}

TEST(ExternalSystemPlatform, TheLaunchersParameterListHoldsWhatTheUserMaySetOnly)
{
    const HostRun run = runHostCommand("env PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
                                       " timeout 120 " + buildPath("LAUNCHER_OF_PLATFORM") + " --list-params");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* listed : {"soc.stub_i2c.size=", "extsys_harness0.extsys_flashloader.fname=",
                               "extsys0.SRAM0_config=", "soc.SCCRegs.SCC_ID.AN="})
        EXPECT_NE(run.output.find(listed), std::string::npos) << listed;
    for (const char* hidden : {"extsys0.SRAM0.size=", "extsys0.cpu.WIC=", "extsys_harness0.extsys_to_host_mhu_s.NUM_CH=",
                               "soc.stub_i2c.fill1=", "soc.reservedMem.warning="})
        EXPECT_EQ(run.output.find(hidden), std::string::npos) << hidden;
}

// Runs from the flash at 0: keeps a word in SRAM0 and reads it back, rings channels 0 and
// 2 of the host-facing unit, then prints through uart0 and waits.
const char* const ExternalProgram = R"(
        .org 0
        mov r1, #0x20000000     ; SRAM0
        mov r2, #0x5AFE
        st4 r2, [r1]
        ld4 r3, [r1]
        cmp r3, r2
        bne stay
        mov r1, #0x40110000     ; the sender frame of extsys_to_host_mhu_s
        mov r2, #1
        st4 r2, [r1, #0xF88]    ; access_request
ready:  ld4 r6, [r1, #0xF8C]    ; access_ready
        cmp r6, #1
        bne ready
        mov r2, #5
        st4 r2, [r1, #0x0C]     ; ch_set
        mov r1, #0x40002000     ; uart0
        mov r2, #17
        st4 r2, [r1, #0x24]     ; UARTIBRD: 115200 baud from 32 MHz
        mov r2, #0
        st4 r2, [r1, #0x28]     ; UARTFBRD
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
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
sent:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x08       ; busy until the last byte is out
        cmp r5, #0
        bne sent
stay:   b stay
text:   .dword 0x65, 0x78, 0x74, 0x73, 0x79, 0x73, 0x30, 0x20, 0x73, 0x61, 0x79, 0x73, 0x20, 0x68, 0x65, 0x6C
        .dword 0x6C, 0x6F, 0x0D, 0x0A, -1
)";

// The program's bytes from address 0, as the flash holds them, and the address of its
// last loop.
struct FlashImage
{
    std::string path;
    std::string stay;
};

FlashImage writeFlashImage()
{
    vantorct::ProgramImage image;
    std::string error, listing;
    EXPECT_TRUE(vantorct::assemble(ExternalProgram, image, error, &listing)) << error;
    FlashImage flash{::testing::TempDir() + "extsys_flash_" + std::to_string(::getpid()) + ".bin", ""};
    std::ofstream file(flash.path, std::ios::binary);
    for (const vantorct::Segment& segment : image.segments) {
        EXPECT_EQ(segment.address, 0u);
        file.write(reinterpret_cast<const char*>(segment.bytes.data()), std::streamsize(segment.bytes.size()));
    }
    const std::size_t label = listing.find("  stay\n", listing.find("\nLabels:\n"));
    EXPECT_NE(label, std::string::npos) << listing;
    if (label != std::string::npos && label >= 16)
        flash.stay = "0x" + listing.substr(label - 16, 16);
    return flash;
}

TEST(ExternalSystemPlatform, TheReleasedExternalCoreRunsFromTheFlashRingsTheHostAndPrints)
{
    const FlashImage image = writeFlashImage();
    // The terminal takes a port the system gives it and says which: a port probed free
    // beforehand may be taken by another process before the terminal binds it. The
    // enclave's core idles, for one stopped by its empty boot ROM stops the simulation;
    // the run stops when the external core has sent its text and reached its last loop,
    // and ends once the case has read the terminal (the sign file), so its terminal is
    // still there for a client that connects late.
    const std::string readSign = image.path + ".read";
    StreamedHost host(hostCommandOn(buildPath("PLATFORM_MODEL"),
                                    "instantiate extsys_harness0.extsys_flashloader.fname=" + image.path +
                                        " extsys0.extsys_terminal.start_port=0" + idleEnclaveSteps() +
                                        " regw host.HostSysCtrlRegs EXT_SYS0_RST_CTRL 0 bpt extsys0.cpu " +
                                        image.stay + " run board wait-stop extsys0.cpu " + image.stay +
                                        " 240000 stop board mem host.cluster0.cpu0 0x1b010000 4"
                                        " mem host.cluster0.cpu0 0x1b010f90 4 mem extsys0.cpu 0x20000000 4"
                                        " wait-file " + readSign + " 240000 release-sim release-broker"));
    const uint16_t port = host.terminalPort("extsys_terminal", std::chrono::seconds(240));
    halvane_test::TelnetClient client;
    // The terminal holds what the core prints until a client connects.
    const bool connected = port != 0 && connectTelnet(client, port, std::chrono::seconds(30));
    std::string screen = client.screen();
    for (int wait = 0; connected && wait < 100 && screen.find("extsys0 says hello") == std::string::npos; ++wait)
        screen = client.screen(std::chrono::milliseconds(100));
    std::FILE* const sign = std::fopen(readSign.c_str(), "w");
    if (sign)
        std::fclose(sign);
    const HostRun run = host.finish();
    std::remove(readSign.c_str());
    std::remove(image.path.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(connected) << run.output;
    EXPECT_NE(screen.find("extsys0 says hello"), std::string::npos) << screen << "\n" << run.output;
    // ch_st of the harness's host-facing unit and its combined interrupt (int_st bit 2,
    // the line to the host's extsys0_to_host_mhu0_intr_rec_s), seen by the host; the word
    // kept in SRAM0.
    EXPECT_NE(run.output.find("mem 05000000\nmem 04000000\nmem fe5a0000\n"), std::string::npos) << run.output;
}

}  // namespace
