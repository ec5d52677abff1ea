// The secure enclave on the platform, through the host program against the platform's
// own model library: what the host sees of its parameters and debug targets, and its
// one-time-programmable memory's image file across runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "HostRun.h"

namespace {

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
}

TEST(PlatformEnclave, TheBrokerListsTheEnclaveAndItsChildren)
{
    const HostRun run = runPlatformHost("instantiate targets release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* target : {" se Orvex_SE ", " se.cpu ", " se.nvm NVM_OTP ", " se.ChassisCtrlRegs "})
        EXPECT_NE(run.output.find(target), std::string::npos) << target << "\n" << run.output;
}

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The memory's image is made in the working directory on the first run and keeps what
// a debugger wrote into it for the next.
TEST(PlatformEnclave, TheNvmImageIsMadeZeroedAndKeepsADebuggerWrite)
{
    char folder[] = "/tmp/enclave-nvmXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const auto hostIn = [&](const std::string& steps) {
        return runHostCommand(std::string("cd ") + folder + " && env PLINTOR_SINGLETON_REGISTRY=" SINGLETON_REGISTRY
                              " timeout 60 " HOST_PROGRAM " " PLATFORM_MODEL " " + steps);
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

}  // namespace
