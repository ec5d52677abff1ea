// The prefetch plug-ins through the platform's launcher, as real processes with the
// script-driven cores: the instruction prefetcher that every simulation loads, and the
// data prefetcher a user names, whose handlers report when the cores terminate.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/HostProgram/HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

const std::string DataPrefetch = " --plugin 'DP=<<internal><DataPrefetch>>'";

HostRun launch(const Scratch& folder, const std::string& arguments, const std::string& environment = "")
{
    return runHostCommand("cd " + folder.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY PLINTOR_SINGLETON_REGISTRY=" +
                          buildPath("SINGLETON_REGISTRY") + " " + environment + " timeout 300 " +
                          buildPath("LAUNCHER_OF_PLATFORM") + " " +
                          arguments);
}

TEST(PrefetchLauncher, TheInstructionPrefetcherRegistersWithEverySimulationUnlessTranslationIsOff)
{
    const Scratch folder("halvane-inst-prefetch");
    const std::string idle = "-a se.cpu=" + idleEnclaveProgram(folder) + " --simlimit 0.001";
    for (bool disabled : {false, true}) {
        const HostRun run =
            launch(folder, idle, std::string("KV_PLUGINS_VERBOSE=1") + (disabled ? " PLINTOR_DISABLE_TA=1" : ""));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const char* line : {"Registering plug-in 'InstPrefetch.InstPrefetch'.\n",
                                 "Successfully registered plugin \"InstPrefetch.InstPrefetch\" with simulation.\n"})
            EXPECT_EQ(run.output.find(line) == std::string::npos, disabled) << line << run.output;
        EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    }
}

TEST(PrefetchLauncher, TheDataPrefetcherNamedOnTheCommandLineListsItsParameters)
{
    const Scratch folder("halvane-data-prefetch");
    const HostRun run = launch(folder, DataPrefetch + " --list-params");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "\nDataPrefetch.DP."), 11u) << run.output;
    for (const char* line :
         {"history_length=12 ", "history_threshold=3 ", "lfb_entries=8 ", "pf_count=4 ", "pf_tracker_count=100 ",
          "pf_initial_number=4 ", "mbs_expire=256 ", "prefetch_all_levels=0 ", "cluster=0 ", "subcluster=0 ",
          "cores=65535 "})
        EXPECT_NE(run.output.find(std::string("\nDataPrefetch.DP.") + line), std::string::npos) << line;
}

// The demo's arguments, as scripts/halvane gives them, each quoted for the shell; the
// host application replaced by `hostProgram` unless it is empty.
std::string demoLauncherWords(const std::string& hostProgram = "")
{
    const std::string hostApplication = "--application=host.cluster0.cpu0=";
    std::ifstream file(buildPath("DEMO_ARGUMENTS"));
    std::string arguments;
    for (std::string line; std::getline(file, line);) {
        if (!hostProgram.empty() && line.rfind(hostApplication, 0) == 0)
            line = hostApplication + hostProgram;
        std::string quoted = "'";
        for (char c : line)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        arguments += " " + quoted + "'";
    }
    return arguments;
}

// The statistics pairs of the data prefetch handlers, in order: prefetches and hits.
std::vector<std::pair<unsigned, unsigned>> statistics(const std::string& output)
{
    const std::regex pair("DataPrefetch\\.DP: ([0-9]+) prefetches issued\nDataPrefetch\\.DP: ([0-9]+) hits detected on "
                          "recent prefetches\n");
    std::vector<std::pair<unsigned, unsigned>> pairs;
    for (auto match = std::sregex_iterator(output.begin(), output.end(), pair); match != std::sregex_iterator();
         ++match)
        pairs.emplace_back(std::stoul((*match)[1]), std::stoul((*match)[2]));
    return pairs;
}

// The demo's host cores load and store; each has a handler, which reports at the end.
TEST(PrefetchLauncher, EveryHostCoreOfTheDemoHasADataPrefetcherThatReportsAtTheEnd)
{
    const Scratch folder("halvane-data-prefetch");
    const HostRun run = launch(folder, demoLauncherWords() + DataPrefetch);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(statistics(run.output).size(), 4u) << run.output;
    EXPECT_EQ(occurrences(run.output, "prefetches issued\n"), 4u) << run.output;
    EXPECT_NE(run.output.find("Hello from host core 0 of the IoT_Halvane_2400"), std::string::npos) << run.output;
}

// Host core 0 walks through memory a line at a time, reading each line five times: the
// stride is found, and the lines prefetched ahead are then hit.
TEST(PrefetchLauncher, AStridedWalkOnAHostCoreIsPrefetchedAhead)
{
    const Scratch folder("halvane-data-prefetch");
    const std::string program = assembledProgram(folder, "stride",
                                                 "        .org 0x80000000\n"
                                                 "        mov r1, #0x80100000\n"
                                                 "        mov r2, #0\n"
                                                 "walk:   ld8 r3, [r1]\n"
                                                 "        ld8 r3, [r1]\n"
                                                 "        ld8 r3, [r1]\n"
                                                 "        ld8 r3, [r1]\n"
                                                 "        ld8 r3, [r1]\n"
                                                 "        add r1, r1, #64\n"
                                                 "        add r2, r2, #1\n"
                                                 "        cmp r2, #40\n"
                                                 "        bne walk\n"
                                                 "        mov r0, #0\n"
                                                 "        svc #0\n");
    ASSERT_FALSE(program.empty());
    const HostRun run = launch(folder, demoLauncherWords(program) + DataPrefetch);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto pairs = statistics(run.output);
    ASSERT_EQ(pairs.size(), 4u) << run.output;
    unsigned prefetches = 0, hits = 0;
    for (const auto& pair : pairs) {
        prefetches += pair.first;
        hits += pair.second;
    }
    EXPECT_GT(prefetches, 10u) << run.output;
    EXPECT_GT(hits, 10u) << run.output;
}

}  // namespace
