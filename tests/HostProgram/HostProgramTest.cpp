// The host program against the test platform's model library, as a process: what needs
// processor models (targets that execute software, run and stop, registers, memory),
// a platform that fails to build, and the processor-model library missing or of another
// release. What the platform itself does is in PlatformModelTest.cpp.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "HostRun.h"

namespace {

uint64_t registerValue(const std::string& output, std::size_t occurrence)
{
    const std::regex line("reg CYCLES ([0-9]+)");
    auto match = std::sregex_iterator(output.begin(), output.end(), line);
    for (std::size_t i = 0; i < occurrence && match != std::sregex_iterator(); ++i)
        ++match;
    return match == std::sregex_iterator() ? UINT64_MAX : std::stoull((*match)[1]);
}

TEST(HostProgram, AFullRunStartsStoppedAdvancesOnlyWhenRunAndEndsCleanly)
{
    const HostRun run = runHost("model",
                                "params instantiate targets reg 0 CYCLES sleep 100 reg 0 CYCLES run 0 sleep 200 "
                                "stop 0 reg 0 CYCLES memw 1 0x10 a1b2c3d4 mem 1 0x10 4 reg 1 R0 release-sim "
                                "release-broker threads");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string ids = parameterId(run.output, "cpu0.clock_period_ns") + parameterId(run.output, "cpu1.clock_period_ns");
    EXPECT_TRUE(ids == "01" || ids == "10") << run.output;
    EXPECT_NE(run.output.find("cpu0.clock_period_ns type=3 default=1000 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("target 0 cpu0 TestCore executesSoftware=1\ntarget 1 cpu1 TestCore "
                              "executesSoftware=1\nreg"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(registerValue(run.output, 0), registerValue(run.output, 1)) << "time passed while stopped\n"
                                                                         << run.output;
    EXPECT_GT(registerValue(run.output, 2), registerValue(run.output, 1)) << run.output;
    EXPECT_NE(run.output.find("mem a1b2c3d4\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("reg R0 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << run.output;
}

// Start-up never hangs: a platform that cannot be built after the go makes Instantiate
// answer null, and releasing the broker still ends the simulation thread.
TEST(HostProgram, APlatformThatFailsToBuildMakesInstantiateReturnNull)
{
    for (const char* failure : {"nothing", "throw"}) {
        const HostRun run = runHost("model", "instantiate release-broker threads",
                                    std::string("HOST_TEST_PLATFORM_FAILURE=") + failure);
        EXPECT_EQ(run.exitCode, 3) << failure << "\n" << run.output;
        EXPECT_NE(run.output.find("Simulation failed to start."), std::string::npos) << failure << "\n" << run.output;
        EXPECT_NE(run.output.find("instantiate null"), std::string::npos) << failure << "\n" << run.output;
        EXPECT_NE(run.output.find("threads 1\n"), std::string::npos) << failure << "\n" << run.output;
        EXPECT_LT(run.seconds, 30) << failure;
    }
}

// The stopped simulation thread wakes for each call, not at its next look round: with that
// period at 2 s, 100 reads within it show that none waited for it, however loaded the
// machine (a few milliseconds a read at worst).
TEST(HostProgram, DebugCallsWhileStoppedAreServedAtOnce)
{
    const HostRun run = runHost("model", "instantiate regs 0 R0 100 release-broker", "KV_ZAV_STOP_PERIOD=2000");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, std::regex("regs R0 100 in ([0-9]+) ms"))) << run.output;
    EXPECT_LT(std::stoi(match[1]), 2000) << run.output;
}

TEST(HostProgram, WithoutTheProcessorModelLibraryNoBrokerIsMade)
{
    const HostRun run = runHost("missing", "release-broker");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("broker null"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("libvantorctmodel.so"), std::string::npos) << run.output;
    EXPECT_LT(run.seconds, 30);
}

TEST(HostProgram, AProcessorModelLibraryOfAnotherReleaseIsRefusedUnlessTheCheckIsOff)
{
    const HostRun refused = runHost("mismatch", "release-broker");
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("Version mismatch between model and core. Expected: " HALVANE_RELEASE_TEXT
                                  " found: 9.8.7\n"),
              std::string::npos)
        << refused.output;

    const HostRun accepted =
        runHost("mismatch", "instantiate targets release-broker", "PLINTOR_DISABLE_VERSIONCHECK=true");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    EXPECT_NE(accepted.output.find("target 0 cpu0 TestCore"), std::string::npos) << accepted.output;
}

}  // namespace
