// The Ethernet controller on the platform, driven by the host program as a process: a
// host core's accesses reach its window at 0x40100000, a frame sent in loopback comes
// back and raises the host's interrupt router input 63 (the router's diagnostics print
// each change of an input), and the debugger finds the controller's registers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "HostRun.h"

namespace {

const std::string Core = " host.cluster0.cpu0 ";

std::string write(uint32_t address, const std::string& hex)
{
    char text[64];
    std::snprintf(text, sizeof text, " memw%s0x%08x %s", Core.c_str(), address, hex.c_str());
    return text;
}

std::string read(uint32_t address, unsigned bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, " mem%s0x%08x %u", Core.c_str(), address, bytes);
    return text;
}

// A 60-byte frame sent with loopback on: allocate, status and byte count, the frame
// through DATA four bytes at a time, pad and control, enqueue.
std::string loopedBackFrame()
{
    std::string steps = write(0x4010000E, "0000") + write(0x40100000, "0120");  // TCR: loopback, transmit
    steps += write(0x4010000E, "0200") + write(0x4010000D, "01");                // receive interrupt unmasked
    steps += write(0x40100000, "20") + write(0x40100006, "0040") + write(0x40100008, "00004200");
    for (unsigned byte = 0; byte < 60; byte += 4) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x", byte, byte + 1, byte + 2, byte + 3);
        steps += write(0x40100008, word);
    }
    return steps + write(0x40100008, "0000") + write(0x40100000, "c0");
}

TEST(EthernetPlatform, HostCoreReachesTheRegistersAndALoopedBackFrameRaisesRouterInput63)
{
    const HostRun run = runPlatformHost(
        "instantiate board.smsc_91c111.enabled=1 extsys0.extsys_terminal.start_telnet=false "
        "host.HostIntrRouter.diagnostics=4" +
        idleEnclaveSteps() + write(0x4010000E, "0300") + read(0x4010000A, 2) + " regcount board.smsc_91c111 reg board.smsc_91c111 REVISION" +
        loopedBackFrame() + " run board sleep 1000 stop board" + read(0x4010000C, 1) + read(0x40100005, 1) +
        " release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("mem 9133\nregisters 32\nreg REVISION 13201\n"), std::string::npos) << run.output;
    // The frame comes back once the simulation runs, after the steps that sent it.
    const std::string raised = "Interrupt Num: 63, Interrupt Route: 0xf, Signal State: Set";
    const std::size_t sent = run.output.find("reg REVISION 13201\n");
    ASSERT_NE(sent, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(raised, sent), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(raised), run.output.find(raised, sent)) << "not before it was sent";
    // Receive, transmit-completion and allocation status; packet 1 heads the receive FIFO.
    EXPECT_NE(run.output.find("stop status=0\nmem 0b\nmem 01\n"), std::string::npos) << run.output;
}

TEST(EthernetPlatform, WithTheControllerDisabledEveryReadIsZero)
{
    const HostRun run = runPlatformHost("instantiate extsys0.extsys_terminal.start_telnet=false" +
                                        write(0x4010000E, "0300") + read(0x4010000A, 2) + read(0x4010000C, 4) +
                                        read(0x40100000, 4) + read(0x40100ffc, 4) + " release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("mem 0000\nmem 00000000\nmem 00000000\nmem 00000000\n"), std::string::npos)
        << run.output;
}

}  // namespace
