// The external system, its harness and the SoC registers in the platform's own model
// library, driven by the host program as a process: the debugger reads the SoC registers
// through a host core and finds the new targets; the host releases the external core,
// which runs from the harness's flash (its image given as the flash loader's file), uses
// its SRAM, rings the host through the harness's unit and prints through uart0 to a real
// telnet client.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "HostRun.h"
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
        beq stay
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r3, r3, #8
        b next
stay:   b stay
text:   .dword 0x65, 0x78, 0x74, 0x73, 0x79, 0x73, 0x30, 0x20, 0x73, 0x61, 0x79, 0x73, 0x20, 0x68, 0x65, 0x6C
        .dword 0x6C, 0x6F, 0x0D, 0x0A, -1
)";

// The program's bytes from address 0, as the flash holds them.
std::string writeFlashImage()
{
    vantorct::ProgramImage image;
    std::string error;
    EXPECT_TRUE(vantorct::assemble(ExternalProgram, image, error)) << error;
    const std::string path = ::testing::TempDir() + "extsys_flash_" + std::to_string(::getpid()) + ".bin";
    std::ofstream file(path, std::ios::binary);
    for (const vantorct::Segment& segment : image.segments) {
        EXPECT_EQ(segment.address, 0u);
        file.write(reinterpret_cast<const char*>(segment.bytes.data()), std::streamsize(segment.bytes.size()));
    }
    return path;
}

// A TCP port nothing listens on just now.
uint16_t freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// What the telnet client shows once `expected` appears or the host has ended; it connects
// again until the terminal listens. The platform's start-up under the sanitizers on a
// loaded machine has taken over a minute, so the host's run sets the time.
std::string watch(halvane_test::TelnetClient& client, uint16_t port, const std::string& expected,
                  const std::future<HostRun>& host)
{
    const auto ended = [&] { return host.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    while (!ended() && client.screen().find(expected) == std::string::npos) {
        if (!client.started() || client.exited()) {
            client.stop();
            client.start(port);
        }
        client.screen(std::chrono::milliseconds(100));
    }
    return client.screen();
}

TEST(ExternalSystemPlatform, TheReleasedExternalCoreRunsFromTheFlashRingsTheHostAndPrints)
{
    const std::string image = writeFlashImage();
    const uint16_t port = freePort();
    const std::string steps = "instantiate extsys_harness0.extsys_flashloader.fname=" + image +
                              " extsys0.extsys_terminal.start_port=" + std::to_string(port) +
                              " regw host.HostSysCtrlRegs EXT_SYS0_RST_CTRL 0 run board sleep 4000 stop board "
                              "mem host.cluster0.cpu0 0x1b010000 4 mem host.cluster0.cpu0 0x1b010f90 4 mem extsys0.cpu 0x20000000 4 "
                              "release-sim release-broker";
    std::future<HostRun> host = std::async(std::launch::async, [&] { return runPlatformHost(steps); });
    halvane_test::TelnetClient client;
    const std::string screen = watch(client, port, "extsys0 says hello", host);
    const HostRun run = host.get();
    std::remove(image.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(screen.find("extsys0 says hello"), std::string::npos) << screen;
    // ch_st of the harness's host-facing unit and its combined interrupt (int_st bit 2,
    // the line to the host's extsys0_to_host_mhu0_intr_rec_s), seen by the host; the word
    // kept in SRAM0.
    EXPECT_NE(run.output.find("mem 05000000\nmem 04000000\nmem fe5a0000\n"), std::string::npos) << run.output;
}

}  // namespace
