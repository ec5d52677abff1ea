// The CPI-per-class plug-in through the platform's launcher and through a debugger's
// host, as real processes with the script-driven cores: "--cpi-file" loads it, every
// core asks it for a handler, and the cycles a core reports follow its CPIs.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/HostProgram/HostRun.h"

namespace {

// The cores of the platform: instance path and model name.
const char* const Cores[][2] = {{"IoT_Halvane_2400.host.cluster0.cpu0", "VANTOR_Pellix-A48"},
                                {"IoT_Halvane_2400.host.cluster0.cpu3", "VANTOR_Pellix-A48"},
                                {"IoT_Halvane_2400.se.cpu", "VANTOR_Pellix-M2+"},
                                {"IoT_Halvane_2400.extsys0.cpu", "VANTOR_Pellix-M6"}};

HostRun launchWithCpiFile(const Scratch& folder, const std::string& contents)
{
    std::ofstream(folder.path() + "/ex.cpi") << contents;
    return runPlatformLauncher(folder, "-a se.cpu=" + idleEnclaveProgram(folder) + " --cpi-file ex.cpi --simlimit 0.001");
}

TEST(CpiLauncher, EveryCoreTakesAHandlerFromTheLoadedFile)
{
    const Scratch folder("halvane-cpi");
    const HostRun run = launchWithCpiFile(folder, "Defaults ISet=* Cpi=2.0\n"
                                                  "DefineCpuType Big ISets=A64\n"
                                                  "MapCpu *cluster0.cpu3 ToCpuType=Big\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "CPIPerClassPlugin: constructed - CPI file loaded correctly\n"), 1u)
        << run.output;
    for (const auto& core : Cores)
        EXPECT_EQ(occurrences(run.output, std::string("CPIPerClassPlugin: create() returns a interface\n"
                                                      "CPIPerClassPlugin: Requested Core Perfomance Profile for "
                                                      "Instance:\"") +
                                              core[0] + "\" of Type:\"" + core[1] + "\"\n"),
                  1u)
            << core[0] << run.output;
    EXPECT_NE(run.output.find("CPIPerClassPlugin:IoT_Halvane_2400.host.cluster0.cpu3 matched *cluster0.cpu3 "
                              "(mapped to Big)\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

// A file that does not load ends the run before it simulates: the cores would run
// without the CPIs asked for.
TEST(CpiLauncher, ABrokenFileIsReportedAndEndsTheRunWithStatus1)
{
    const Scratch folder("halvane-cpi");
    const HostRun run = launchWithCpiFile(folder, "Defaults ISet=* Cpi=0\n");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("ERROR [ex.cpi, Line:1] \"Defaults ISet=* Cpi=0\" Cpi needs to be a positive non-zero "
                              "number\nERROR [ex.cpi, Line:1] \"Defaults ISet=* Cpi=0\" Line Contains Errors\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("CPIPerClassPlugin: ERROR - the CPI file 'ex.cpi' did not load (see above)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("constructed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Requested Core"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Simulated time has been exceeded"), std::string::npos) << run.output;
}

// The enclave's core, run for a while by a debugger's host with the plug-in requested
// (or not) and then asked for its instruction and cycle counts.
struct CoreCounts
{
    unsigned long long instructions = 0;
    unsigned long long cycles = 0;
};

CoreCounts countsAfterARun(const std::string& environment)
{
    const HostRun run = runPlatformHost("instantiate" + idleEnclaveSteps() +
                                            " run board sleep 200 stop board cycles se.cpu release-sim release-broker",
                                        environment);
    std::smatch match;
    const std::regex counts("cycles instructions=([0-9]+) cycles=([0-9]+)\n");
    EXPECT_TRUE(std::regex_search(run.output, match, counts)) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    if (match.empty())
        return {};
    return {std::stoull(match[1].str()), std::stoull(match[2].str())};
}

TEST(CpiLauncher, ACoreReportsTheCyclesItsCpiGivesToADebugger)
{
    const Scratch folder("halvane-cpi");
    const std::string file = folder.path() + "/two.cpi";
    std::ofstream(file) << "Defaults ISet=* Cpi=2.0\n";
    const CoreCounts withCpi = countsAfterARun("KV_PLUGINS='|cpi_file=" + file + "|CPIPerClass=<<internal><CPIPerClass>>'");
    EXPECT_GT(withCpi.instructions, 0u);
    EXPECT_EQ(withCpi.cycles, 2 * withCpi.instructions);

    const CoreCounts without = countsAfterARun("");
    EXPECT_GT(without.instructions, 0u);
    EXPECT_EQ(without.cycles, without.instructions);
}

}  // namespace
