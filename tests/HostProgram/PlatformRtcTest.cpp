// The host's real-time clock as guest software meets it: host core 0, released by the
// enclave as in the demo, starts the clock, keeps its first reading in DRAM and waits; the
// run ends at its time limit, and the launcher's dumps read that reading and the clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

using halvane_test::buildPath;

namespace {

uint32_t dumpedWord(const std::string& path)
{
    const std::string bytes = contentsOf(path);
    uint32_t word = 0;
    if (bytes.size() == sizeof word)
        std::memcpy(&word, bytes.data(), sizeof word);
    return word;
}

TEST(PlatformRtc, TheClockCountsOneASecondOfSimulatedTime)
{
    const Scratch folder("halvane-rtc");
    const std::string program = assembledProgram(folder, "rtc",
                                                 "        .org 0x80000000\n"
                                                 "start:  mov r1, #0x1A600000     ; the real-time clock\n"
                                                 "        mov r2, #1\n"
                                                 "        st4 r2, [r1, #0xC]      ; RTCCR: start it\n"
                                                 "        ld4 r2, [r1]            ; RTCDR\n"
                                                 "        mov r3, #0x80001000\n"
                                                 "        st4 r2, [r3]\n"
                                                 "idle:   wfi\n"
                                                 "        b idle\n");
    ASSERT_FALSE(program.empty());
    std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    const std::string host = "--application=host.cluster0.cpu0=";
    for (std::string& argument : arguments)
        if (argument.rfind(host, 0) == 0)
            argument = host + program;
    for (const char* extra : {"--simlimit", "2.5", "--dump", "host.cluster0.cpu0=first.bin@0x80001000,4", "--dump",
                              "host.cluster0.cpu0=last.bin@0x1A600000,4"})
        arguments.push_back(extra);
    const HostRun run = runLauncher(folder, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const uint32_t first = dumpedWord(folder.path() + "/first.bin");
    const uint32_t last = dumpedWord(folder.path() + "/last.bin");
    EXPECT_GT(first, 0u) << "the host's time is the reset value\n" << run.output;
    // Started at once, read again 2.5 simulated seconds later: two whole seconds passed.
    EXPECT_EQ(last - first, 2u) << first << " then " << last << "\n" << run.output;
}

}  // namespace
