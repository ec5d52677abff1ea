// The secure enclave on the platform, through the host program against the platform's
// own model library: what the host sees of its parameters and debug targets, its
// one-time-programmable memory's image file across runs, and enclave firmware that
// prints to a real telnet client and then lets the host go.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "HostRun.h"
#include "StreamedHost.h"
#include "support/TelnetClient.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

TEST(PlatformEnclave, TheHostSeesTheEnclavesOwnParametersAndWhatItLeavesOpen)
{
    const HostRun run = runPlatformHost("params release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* listed : {
             " se.diagnostics type=3 default=0 text=0 min=0 max=4\n",
             " se.BootROM_config type=3 default=1 text=1 min=0 max=3\n",
             " se.trustedSRAM_config type=3 default=4 text=4 min=0 max=7\n",
             " se.monitor_clocks type=2 default=0 text=false ",
             " se.SECENC_FW_BYPASS type=2 default=1 text=true ",
             " se.HOST_CPUWAIT_WEN type=2 default=1 text=true ",
             " se.cpu.VTOR type=2 default=1 text=true ",
             " se.vaultrix.OTP_ADDR_WIDTH_DEF type=3 default=11 text=0xb min=6 max=11\n",
             " se.nvm.use_image_file ",
         })
        EXPECT_NE(run.output.find(listed), std::string::npos) << listed << "\n" << run.output;
    for (const char* hidden : {" se.nvm.size ", " se.firewall.NUM_FC ", " se.uart0.revision ", " se.cpu.WIC ",
                               " se.trustedSRAM.size ", " se.secenc2ap_mhu_s.product_id "})
        EXPECT_EQ(run.output.find(hidden), std::string::npos) << hidden << "\n" << run.output;

    // The launcher's list shows the same.
    const HostRun listed = runHostCommand("env PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
                                          " timeout 300 " + buildPath("LAUNCHER_OF_PLATFORM") + " --list-params");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const char* line : {"\nse.cpu.VTOR=1 ", "\nse.vaultrix.OTP_ADDR_WIDTH_DEF=11 ", "\nse.BootROM_config=1 "})
        EXPECT_NE(listed.output.find(line), std::string::npos) << line << "\n" << listed.output;
    for (const char* hidden : {"\nse.nvm.size=", "\nse.firewall.NUM_FC=", "\nse.uart0.revision="})
        EXPECT_EQ(listed.output.find(hidden), std::string::npos) << hidden;
}

TEST(PlatformEnclave, TheBrokerListsTheEnclaveAndItsChildren)
{
    const HostRun run = runPlatformHost("instantiate targets release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* target : {" se Orvex_SE ", " se.cpu ", " se.nvm NVM_OTP ", " se.ChassisCtrlRegs "})
        EXPECT_NE(run.output.find(target), std::string::npos) << target << "\n" << run.output;
}

// The memory's image is made in the working directory on the first run and keeps what
// a debugger wrote into it for the next.
TEST(PlatformEnclave, TheNvmImageIsMadeZeroedAndKeepsADebuggerWrite)
{
    char folder[] = "/tmp/enclave-nvmXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const auto hostIn = [&](const std::string& steps) {
        return runHostCommand(std::string("cd ") + folder + " && env PLINTOR_SINGLETON_REGISTRY=" +
                              buildPath("SINGLETON_REGISTRY") +
                              " timeout 300 " + buildPath("HOST_PROGRAM") + " " + buildPath("PLATFORM_MODEL") + " " +
                              steps);
    };
    const HostRun first = hostIn("instantiate release-sim release-broker");
    const std::string image = contentsOf(std::string(folder) + "/nvm_image.bin");
    const HostRun written = hostIn("instantiate memw se.nvm 0x100 a5 release-sim release-broker");
    const HostRun next = hostIn("instantiate mem se.nvm 0x100 1 release-sim release-broker");
    std::system(("rm -rf " + std::string(folder)).c_str());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(image, std::string(8192, '\0'));
    ASSERT_EQ(written.exitCode, 0) << written.output;
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_NE(next.output.find("mem a5\n"), std::string::npos) << next.output;
}

// Enclave firmware, run from the SRAM: reads SE_BLD_CFG, keeps it in the SRAM and reads
// it back, prints whether it is the expected value through uart0, then (unless held)
// releases the host from its CPU wait through HOST_SYS_RST_CTRL.
std::string enclaveFirmware(uint32_t expectedBuildConfiguration, bool releaseHost)
{
    return R"(
        .org 0x30000000
start:  mov r1, #0x50080000
        ld4 r2, [r1, #0xF8]     ; SE_BLD_CFG
        mov r3, #0x30001000
        st4 r2, [r3]
        ld4 r4, [r3]
        mov r5, #)" + std::to_string(expectedBuildConfiguration) + R"(
        cmp r4, r5
        mov r6, #good
        beq print
        mov r6, #bad
print:  mov r1, #0x50090000     ; uart0
        mov r2, #17
        st4 r2, [r1, #0x24]     ; UARTIBRD: 115200 baud from 32 MHz
        mov r2, #23
        st4 r2, [r1, #0x28]     ; UARTFBRD
        mov r2, #0x70
        st4 r2, [r1, #0x2C]     ; UARTLCR_H: 8 bits, FIFOs on
        mov r2, #0x301
        st4 r2, [r1, #0x30]     ; UARTCR: UART and transmit enabled
next:   ld8 r4, [r6]
        cmp r4, #-1
        beq release
full:   ld4 r5, [r1, #0x18]     ; UARTFR
        and r5, r5, #0x20       ; transmit FIFO full
        cmp r5, #0
        bne full
        st4 r4, [r1]            ; UARTDR
        add r6, r6, #8
        b next
release:
        mov r1, #0x5008E000
        mov r2, #0
        )" + (releaseHost ? "st4 r2, [r1]            ; HOST_SYS_RST_CTRL: the host may go" : "nop") + R"(
idle:   wfi
        b idle
good:   .dword 0x65, 0x6E, 0x63, 0x6C, 0x61, 0x76, 0x65, 0x20, 0x6F, 0x6B, 0x0D, 0x0A, -1
bad:    .dword 0x62, 0x61, 0x64, 0x0D, 0x0A, -1
)";
}

// The bytes of a one-segment program, assembled, as the host program's hex text.
std::string assembledHex(const std::string& folder, const std::string& source)
{
    std::ofstream(folder + "/firmware.s") << source;
    if (std::system((buildPath("CTASM") + " " + folder + "/firmware.s " + folder + "/firmware.hctp").c_str()) != 0)
        return "";
    const std::string program = contentsOf(folder + "/firmware.hctp");
    constexpr std::size_t SegmentHeader = 32;  // magic, version, entry, vectors, count, padding
    uint32_t segments = 0;
    uint64_t length = 0;
    if (program.size() < SegmentHeader + 16 || program.compare(0, 4, "HCTP") != 0)
        return "";
    std::memcpy(&segments, program.data() + 24, 4);
    std::memcpy(&length, program.data() + SegmentHeader + 8, 8);
    if (segments != 1 || program.size() < SegmentHeader + 16 + length)
        return "";
    std::string hex;
    char digits[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", uint8_t(program[SegmentHeader + 16 + i]));
        hex += digits;
    }
    return hex;
}

struct FirmwareCase
{
    std::string settings;
    uint32_t buildConfiguration;
    bool releaseHost;
};

// The firmware is placed in the SRAM and started by a debugger; the host program waits
// before the run until the telnet client, started once the terminal listens, is
// connected (or gave up), so that it is there when the firmware prints.
TEST(PlatformEnclave, FirmwarePrintsToATelnetClientAndOnlyItsWriteEndsTheHostsCpuWait)
{
    if (::access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "telnet is not installed (scripts/setup installs it)";
    const FirmwareCase cases[] = {
        {"", 0x00800020, true},
        {" se.BootROM_config=0 se.trustedSRAM_config=7", 0x04000010, true},
        {"", 0x00800020, false},
    };
    for (const FirmwareCase& firmware : cases) {
        char folder[] = "/tmp/enclave-firmwareXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string hex = assembledHex(folder, enclaveFirmware(firmware.buildConfiguration, firmware.releaseHost));
        ASSERT_FALSE(hex.empty());
        StreamedHost host(std::string("cd ") + folder + " && env PLINTOR_SINGLETON_REGISTRY=" +
                          buildPath("SINGLETON_REGISTRY") +
                          " timeout 90 " + buildPath("HOST_PROGRAM") + " " + buildPath("PLATFORM_MODEL") +
                          " instantiate host.diagnostics=1" +
                          firmware.settings +
                          " se.secenc_terminal.start_telnet=0 se.secenc_terminal.start_port=0"
                          " memw se.trustedSRAM 0 " + hex +
                          " regw se.cpu PC 0x30000000 wait-file connected 60000 run se sleep 1000 stop se"
                          " release-sim release-broker");
        const uint16_t port = host.terminalPort("secenc_terminal", std::chrono::seconds(240));
        halvane_test::TelnetClient client;
        const bool connected = port != 0 && connectTelnet(client, port, std::chrono::seconds(30));
        std::ofstream(std::string(folder) + "/connected").flush();
        const HostRun run = host.finish();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string screen = client.screen();
        std::system(("rm -rf " + std::string(folder)).c_str());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(connected) << run.output;
        EXPECT_NE(screen.find("enclave ok\r\n"), std::string::npos) << firmware.settings << "\n" << screen;
        // What the simulation prints once running may come before the run's own status.
        const std::size_t ran = run.output.rfind("regw status=0\n");
        ASSERT_NE(ran, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("host::cpuwait(Clear) enter", ran) != std::string::npos, firmware.releaseHost)
            << firmware.settings << "\n" << run.output;
        EXPECT_EQ(run.output.find("host::cpuwait(Clear) enter"), run.output.find("host::cpuwait(Clear) enter", ran))
            << "released before the firmware ran\n" << run.output;
    }
}

// Firmware that asks for a SoC reset through SOC_RST_CTRL. The request releases itself
// while the enclave's children are reset, inside the enclave's own reset: the platform is
// reset once, and the enclave ends with its peripherals and chassis registers released.
TEST(PlatformEnclave, ASocResetRequestResetsThePlatformOnceAndLeavesNoEnclavePeripheralInReset)
{
    char folder[] = "/tmp/enclave-socresetXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string hex = assembledHex(folder, R"(
        .org 0x30000000
        mov r1, #0x5008E000
        mov r2, #2
        st4 r2, [r1, #8]        ; SOC_RST_CTRL: reset the SoC
idle:   wfi
        b idle
)");
    ASSERT_FALSE(hex.empty());
    const HostRun run = runHostCommand(std::string("cd ") + folder + " && env PLINTOR_SINGLETON_REGISTRY=" +
                                       buildPath("SINGLETON_REGISTRY") +
                                       " timeout 300 " + buildPath("HOST_PROGRAM") + " " + buildPath("PLATFORM_MODEL") +
                                       " instantiate host.diagnostics=1 se.diagnostics=1"
                                       " se.secenc_terminal.start_telnet=0 se.secenc_terminal.quiet=1"
                                       " memw se.trustedSRAM 0 " + hex +
                                       " regw se.cpu PC 0x30000000 run se sleep 1000 stop se"
                                       " reg se.ChassisCtrlRegs HOST_SYS_RST_CTRL release-sim release-broker");
    std::system(("rm -rf " + std::string(folder)).c_str());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // What the simulation prints once running may come before the run's own status.
    const std::size_t ran = run.output.rfind("regw status=0\n");
    ASSERT_NE(ran, std::string::npos) << run.output;
    const std::string during = run.output.substr(ran);
    std::size_t hostResets = 0;
    for (std::size_t at = during.find("host::poreset(Set) enter"); at != std::string::npos;
         at = during.find("host::poreset(Set) enter", at + 1))
        ++hostResets;
    EXPECT_EQ(hostResets, 1u) << run.output;
    const std::size_t lastPeripheralsReset = during.rfind("se::secenc_peripherals_reset(");
    ASSERT_NE(lastPeripheralsReset, std::string::npos) << run.output;
    EXPECT_EQ(during.compare(lastPeripheralsReset, 38, "se::secenc_peripherals_reset(Clear) en"), 0) << run.output;
    EXPECT_NE(during.find("reg HOST_SYS_RST_CTRL 1\n"), std::string::npos) << run.output;
}

}  // namespace
