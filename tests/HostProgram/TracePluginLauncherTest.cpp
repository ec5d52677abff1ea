// Trace plug-ins through the platform's launcher, as real processes: the test plug-in
// named on the command line shows its parameters, receives a value set with -C and is
// registered with the running simulation, while plug-ins of the environment's list that
// cannot be loaded are reported (or, quiet, not) and the run goes on; one named on the
// command line that does not load ends the run before it starts.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/HostProgram/HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// The platform's launcher, in `folder` when one is given.
HostRun launch(const std::string& arguments, const std::string& environment = "", const Scratch* folder = nullptr)
{
    return runHostCommand((folder ? "cd " + folder->path() + " && " : std::string()) +
                          "env PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") + " " + environment +
                          " timeout 120 " + buildPath("LAUNCHER_OF_PLATFORM") + " " + arguments);
}

// In the whole listing, and in the listing of the plug-in's instance alone: a name after
// the option is looked up once the plug-in is loaded.
TEST(TracePluginLauncher, APluginOnTheCommandLineListsItsParameters)
{
    for (const char* instances : {"", " TRACE.tp"}) {
        const HostRun run = launch("--plugin tp=" + buildPath("TEST_TRACE_PLUGIN") + " --list-params" + instances);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const char* line : {"\nTRACE.tp.enable=0 ", "\nTRACE.tp.level=3 ", "\nTRACE.tp.label=none "})
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
        EXPECT_EQ(run.output.find("plug-in not loaded"), std::string::npos) << run.output;
    }
}

// The loader's reason is an error of the platform's: -q shows it, and the run, which goes
// on to its end without the plug-in, ends with status 1.
TEST(TracePluginLauncher, APluginRunsWithItsValueWhileUnloadablePluginsAreReported)
{
    const Scratch folder("halvane-trace-plugin");
    const HostRun run = launch("-a se.cpu=" + idleEnclaveProgram(folder) + " --plugin tp=" +
                               buildPath("TEST_TRACE_PLUGIN") +
                               " -C TRACE.tp.level=7 --simlimit 0.001 -q --stat",
                               "KV_PLUGINS_VERBOSE=1 KV_PLUGINS='/nonexistent/libfoo.so;<<quiet>>/nonexistent/libbar.so'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Error: plug-in loader: When loading plugin \"/nonexistent/libfoo.so\":\nError loading "
                              "plugin: /nonexistent/libfoo.so: cannot open shared object file"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Info: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("libbar"), std::string::npos) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\nTRACE\\.tp: level 7, [1-9][0-9]* trace components\n")))
        << run.output;
    // Registered in the phases 0, 1 and 8.
    EXPECT_EQ(occurrences(run.output, "Successfully registered plugin \"TRACE.tp\" with simulation.\n"), 3u)
        << run.output;
    EXPECT_NE(run.output.find("statistics: ----"), std::string::npos) << run.output;
}

// Plug-ins named on the command line as files in the current folder: the loader is handed
// the file the launcher checked, not a name to look for along the library path, so a
// plug-in loads and traces, and one that does not load says the file's own fault and
// ends the run with status 1 before the software runs (which would end it with 7).
TEST(TracePluginLauncher, APluginFileInTheCurrentFolderLoadsAndOneThatDoesNotEndsTheRunBeforeItStarts)
{
    const Scratch folder("halvane-plugin-files");
    const std::string program =
        assembledProgram(folder, "count",
                         "        .org 0x30000000\n        mov r1, #3\nloop:   sub r1, r1, #1\n        cmp r1, #0\n"
                         "        bne loop\n        mov r0, #7\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    const std::string copies = "cd " + folder.path() + " && cp " + buildPath("TEST_TRACE_PLUGIN") + " tp.so && cp " +
                               buildPath("SINGLETON_REGISTRY") + " registry.so";
    ASSERT_EQ(std::system(copies.c_str()), 0);
    const struct
    {
        std::string plugin;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"tp.so -C TRACE.tp.level=7", 7, {"\nTRACE.tp: level 7, ", "software exited with code 7"}},
        {"named=tp.so", 7, {"\nTRACE.named: level 3, "}},
        {"count.s", 1,
         {"When loading plugin \"./count.s\":\nError loading plugin: ./count.s: invalid ELF header\n",
          "halvane: 'count.s': plug-in did not load\n"}},
        {"R=registry.so", 1,
         {"When loading plugin \"./registry.so\":\nPlugin does not contain GetCAInterface or Quenta entry "
          "points.Is this really a valid plugin ?\n",
          "halvane: 'R=registry.so': plug-in did not load\n"}},
    };
    for (const auto& c : cases) {
        const HostRun run = launch("-C disable_visualisation=1 -a se.cpu=count.hctp --plugin " + c.plugin, "", &folder);
        EXPECT_EQ(run.exitCode, c.status) << c.plugin << "\n" << run.output;
        for (const std::string& text : c.said)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.plugin << ": " << text << "\n" << run.output;
        if (c.status == 1) {
            EXPECT_EQ(run.output.find("software exited"), std::string::npos) << c.plugin << "\n" << run.output;
        }
    }
}

// The instruction trace over the enclave's core, which counts down a loop and exits: the
// time stamps are simulated time (20 ns an instruction at 50 MHz) unless the instruction
// count is asked for, branches are traced when asked for, and each source that the cores
// cannot have is reported once; none that they have is missed.
TEST(TracePluginLauncher, TheInstructionTraceOfTheCoresFollowsItsSettings)
{
    const Scratch folder("halvane-korrin");
    const std::string program = assembledProgram(folder, "loop",
                                                 "        .org 0x30000000\n        mov r1, #2\n"
                                                 "loop:   sub r1, r1, #1\n        cmp r1, #0\n        bne loop\n"
                                                 "        mov r0, #0\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    const std::string traced = "-a se.cpu=" + program + " --plugin " + buildPath("KORRIN_TRACE_LIBRARY") + " ";
    const struct
    {
        const char* settings;
        std::vector<const char*> lines;
        const char* absent;
    } cases[] = {
        {"-C TRACE.libKorrinTrace.trace_branches=1",
         {"\n0 ps se.cpu IT (0) 30000000 ", "\n60000 ps se.cpu IT (3) 30000018 ",
          "\n60000 ps se.cpu FD (3) 30000018 30000008 ?\n"},
         " clk "},
        {"-C TRACE.libKorrinTrace.use_instr_cnt_as_timestamp=1",
         {"\n1 clk se.cpu IT (0) 30000000 ", "\n4 clk se.cpu IT (3) 30000018 "},
         " FD "},
    };
    for (const auto& c : cases) {
        const HostRun run = launch(traced + c.settings);
        ASSERT_EQ(run.exitCode, 0) << c.settings << "\n" << run.output;
        for (const char* line : c.lines)
            EXPECT_NE(run.output.find(line), std::string::npos) << c.settings << ": " << line << "\n" << run.output;
        EXPECT_EQ(run.output.find(c.absent), std::string::npos) << c.settings << "\n" << run.output;
        const std::regex missing("Warning: Could not find ([A-Z0-9_]+) source\n");
        std::map<std::string, unsigned> reported;
        for (std::sregex_iterator at(run.output.begin(), run.output.end(), missing), end; at != end; ++at)
            ++reported[(*at)[1].str()];
        for (const auto& source : reported)
            EXPECT_EQ(source.second, 1u) << source.first;
        for (const char* published :
             {"BRA_DIR", "EXCEPTION_RETURN", "EXCEPTION_END", "SPSR", "CORE_ENDIAN", "WFI_END", "SYNC"})
            EXPECT_EQ(reported.count(published), 0u) << published;
    }
}

// The stored traces of TheTraceOfAFixedProgramIsTheStoredTrace.
const char InstructionsOnly[] = R"(0 ps se.cpu IT (0) 30000000 00000102 O thread : mov r1, #0x50090000
20000 ps se.cpu IT (1) 30000008 00000202 O thread : mov r2, #17
40000 ps se.cpu IT (2) 30000010 0000123a O thread : st4 r2, [r1, #36]
60000 ps se.cpu IT (3) 30000018 00000102 O thread : mov r1, #3
80000 ps se.cpu IT (4) 30000020 00000302 O thread : mov r3, #0x30001000
100000 ps se.cpu IT (5) 30000028 0000313a O thread : st4 r1, [r3]
120000 ps se.cpu IT (6) 30000030 00003230 O thread : ld1 r2, [r3]
140000 ps se.cpu IT (7) 30000038 00103310 O thread : add r3, r3, #4
160000 ps se.cpu IT (8) 30000040 00101111 O thread : sub r1, r1, #1
180000 ps se.cpu IT (9) 30000048 00101018 O thread : cmp r1, #0
200000 ps se.cpu IT (10) 30000050 00200020 O thread : bne 0x30000028
220000 ps se.cpu IT (11) 30000028 0000313a O thread : st4 r1, [r3]
240000 ps se.cpu IT (12) 30000030 00003230 O thread : ld1 r2, [r3]
260000 ps se.cpu IT (13) 30000038 00103310 O thread : add r3, r3, #4
280000 ps se.cpu IT (14) 30000040 00101111 O thread : sub r1, r1, #1
300000 ps se.cpu IT (15) 30000048 00101018 O thread : cmp r1, #0
320000 ps se.cpu IT (16) 30000050 00200020 O thread : bne 0x30000028
340000 ps se.cpu IT (17) 30000028 0000313a O thread : st4 r1, [r3]
360000 ps se.cpu IT (18) 30000030 00003230 O thread : ld1 r2, [r3]
380000 ps se.cpu IT (19) 30000038 00103310 O thread : add r3, r3, #4
400000 ps se.cpu IT (20) 30000040 00101111 O thread : sub r1, r1, #1
420000 ps se.cpu IT (21) 30000048 00101018 O thread : cmp r1, #0
440000 ps se.cpu IS (22) 30000050 00200020 O thread : bne 0x30000028
460000 ps se.cpu IT (23) 30000058 00000002 O thread : mov r0, #0
480000 ps se.cpu IT (24) 30000060 00000041 O thread : svc #0
480000 ps VESK E simulation_stopped
)";
const char EveryRecordKind[] = R"(0 ps se.cpu IT (0) 30000000 00000102 O thread : mov r1, #0x50090000
0 ps se.cpu R r1 50090000
20000 ps se.cpu IT (1) 30000008 00000202 O thread : mov r2, #17
20000 ps se.cpu R r2 00000011
40000 ps se.cpu IT (2) 30000010 0000123a O thread : st4 r2, [r1, #36]
40000 ps se.cpu MW4 50090024 00000011
60000 ps se.cpu IT (3) 30000018 00000102 O thread : mov r1, #3
60000 ps se.cpu R r1 00000003
80000 ps se.cpu IT (4) 30000020 00000302 O thread : mov r3, #0x30001000
80000 ps se.cpu R r3 30001000
100000 ps se.cpu IT (5) 30000028 0000313a O thread : st4 r1, [r3]
100000 ps se.cpu MW4 30001000 00000003
120000 ps se.cpu IT (6) 30000030 00003230 O thread : ld1 r2, [r3]
120000 ps se.cpu MR1 30001000 03
120000 ps se.cpu R r2 00000003
140000 ps se.cpu IT (7) 30000038 00103310 O thread : add r3, r3, #4
140000 ps se.cpu R r3 30001004
160000 ps se.cpu IT (8) 30000040 00101111 O thread : sub r1, r1, #1
160000 ps se.cpu R r1 00000002
180000 ps se.cpu IT (9) 30000048 00101018 O thread : cmp r1, #0
180000 ps se.cpu R cpsr 20000000
200000 ps se.cpu IT (10) 30000050 00200020 O thread : bne 0x30000028
200000 ps se.cpu FD (10) 30000050 30000028 ?
220000 ps se.cpu IT (11) 30000028 0000313a O thread : st4 r1, [r3]
220000 ps se.cpu MW4 30001004 00000002
240000 ps se.cpu IT (12) 30000030 00003230 O thread : ld1 r2, [r3]
240000 ps se.cpu MR1 30001004 02
240000 ps se.cpu R r2 00000002
260000 ps se.cpu IT (13) 30000038 00103310 O thread : add r3, r3, #4
260000 ps se.cpu R r3 30001008
280000 ps se.cpu IT (14) 30000040 00101111 O thread : sub r1, r1, #1
280000 ps se.cpu R r1 00000001
300000 ps se.cpu IT (15) 30000048 00101018 O thread : cmp r1, #0
320000 ps se.cpu IT (16) 30000050 00200020 O thread : bne 0x30000028
320000 ps se.cpu FD (16) 30000050 30000028 ?
340000 ps se.cpu IT (17) 30000028 0000313a O thread : st4 r1, [r3]
340000 ps se.cpu MW4 30001008 00000001
360000 ps se.cpu IT (18) 30000030 00003230 O thread : ld1 r2, [r3]
360000 ps se.cpu MR1 30001008 01
360000 ps se.cpu R r2 00000001
380000 ps se.cpu IT (19) 30000038 00103310 O thread : add r3, r3, #4
380000 ps se.cpu R r3 3000100c
400000 ps se.cpu IT (20) 30000040 00101111 O thread : sub r1, r1, #1
400000 ps se.cpu R r1 00000000
420000 ps se.cpu IT (21) 30000048 00101018 O thread : cmp r1, #0
420000 ps se.cpu R cpsr 60000000
440000 ps se.cpu IS (22) 30000050 00200020 O thread : bne 0x30000028
460000 ps se.cpu IT (23) 30000058 00000002 O thread : mov r0, #0
460000 ps se.cpu R r0 00000000
480000 ps se.cpu IT (24) 30000060 00000041 O thread : svc #0
480000 ps VESK E simulation_stopped
)";
// The trace of a fixed program, byte for byte as stored: a device store, then a loop of a
// store, a byte load and arithmetic whose branch is finally not taken. One run, two
// instances: instruction records only, and every record kind the core has.
TEST(TracePluginLauncher, TheTraceOfAFixedProgramIsTheStoredTrace)
{
    const Scratch folder("halvane-korrin-golden");
    const std::string program = assembledProgram(folder, "loop",
                                                 "        .org 0x30000000\n        mov r1, #0x50090000\n"
                                                 "        mov r2, #17\n        st4 r2, [r1, #0x24]\n"
                                                 "        mov r1, #3\n        mov r3, #0x30001000\n"
                                                 "loop:   st4 r1, [r3]\n        ld1 r2, [r3]\n"
                                                 "        add r3, r3, #4\n        sub r1, r1, #1\n"
                                                 "        cmp r1, #0\n        bne loop\n"
                                                 "        mov r0, #0\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    const std::string library = buildPath("KORRIN_TRACE_LIBRARY");
    const HostRun run = launch("-C disable_visualisation=1 -a se.cpu=loop.hctp --plugin inst=" + library +
                                   " --plugin all=" + library +
                                   " -C TRACE.inst.trace-file=inst.trace -C TRACE.inst.trace_core_registers=0"
                                   " -C TRACE.inst.trace_loads_stores=0 -C TRACE.all.trace-file=all.trace"
                                   " -C TRACE.all.trace_branches=1 -C TRACE.all.trace_bus_accesses=1"
                                   " -C TRACE.all.trace_memory=1",
                               "", &folder);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(contentsOf(folder.path() + "/inst.trace"), InstructionsOnly);
    EXPECT_EQ(contentsOf(folder.path() + "/all.trace"), EveryRecordKind);
}

// The launcher in a scratch folder, standard output only.
HostRun launchForOutput(const Scratch& folder, const std::string& arguments)
{
    return runHostCommand("cd " + folder.path() + " && env PLINTOR_SINGLETON_REGISTRY=" +
                          buildPath("SINGLETON_REGISTRY") +
                          " timeout 120 " + buildPath("LAUNCHER_OF_PLATFORM") + " " + arguments + " 2>/dev/null");
}

// Without software the enclave's core meets an undefined word first thing, which ends the
// run: the preset reports it on standard output only when enabled.
TEST(TracePluginLauncher, EverySimulationHasTheUnpredictableBehaviourPresetOffByDefault)
{
    const Scratch folder("halvane-unpred");
    const HostRun listed = launchForOutput(folder, "--list-params");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("\nTRACE.UnpredArchMsg.enable=0 "), std::string::npos) << listed.output;

    const HostRun quiet = launchForOutput(folder, "--simlimit 0.001");
    EXPECT_EQ(quiet.exitCode, 1) << quiet.output;
    EXPECT_EQ(quiet.output.find("undefined_instruction"), std::string::npos) << quiet.output;

    const HostRun enabled = launchForOutput(folder, "-C TRACE.UnpredArchMsg.enable=1 --simlimit 0.001");
    EXPECT_EQ(enabled.exitCode, 1) << enabled.output;
    EXPECT_EQ(occurrences(enabled.output, "undefined_instruction: undefined instruction "), 1u) << enabled.output;
    EXPECT_TRUE(std::regex_search(enabled.output, std::regex("\nWarning: [^\n]*undefined_instruction: undefined "
                                                             "instruction 0xe800e800e7ff0010 at 0x0+\n")))
        << enabled.output;
}

}  // namespace
