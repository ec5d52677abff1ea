// Files the user names on the launcher's command line, written onto a full device (a node
// of the kind /dev/full is, made by the test in its scratch folder) or a full file system
// (a small tmpfs mounted in a mount namespace of the run's own): nothing is lost without a
// word. The trace, the dump and the listings end the run with status 1 and one line naming
// the file and the cause; the UART warns once and the software's own status stands. Also
// the UART's text through the shell's own file named as a descriptor, and the trace options
// that would trace nothing, or to the end, without saying so.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/HostProgram/HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// Prints n=0 to n=9 on the enclave's UART (some 500 instructions, a trace of some 40 KB)
// and ends with exit code 7.
const char* const CountProgram = R"(        .org 0x30000000
start:  mov r1, #0x50090000
        mov r2, #0x301
        st4 r2, [r1, #0x30]
        mov r3, #0x30
        mov r6, #line
count:  st1 r3, [r6, #2]
        mov r7, r6
next:   ld1 r4, [r7]
        cmp r4, #0
        beq sent
full:   ld4 r5, [r1, #0x18]
        and r5, r5, #0x20
        cmp r5, #0
        bne full
        st4 r4, [r1]
        add r7, r7, #1
        b next
sent:   add r3, r3, #1
        cmp r3, #0x3A
        bne count
drain:  ld4 r5, [r1, #0x18]
        and r5, r5, #0x08
        cmp r5, #0
        bne drain
        mov r0, #7
        svc #0
line:   .asciz "n=?\n"
)";

const std::string NoSpace = "No space left on device";

// A character device that takes no byte ("No space left on device"), in `folder`; empty
// when this process may not make one.
std::string fullDevice(const Scratch& folder)
{
    const std::string path = folder.path() + "/full";
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0 ? path : "";
}

// The count program in `folder` with the trace plug-in loaded, the window closed and the
// terminal's telnet off; `arguments` follow.
std::string countRun(const Scratch& folder, const std::string& arguments)
{
    const std::string program = assembledProgram(folder, "count", CountProgram);
    EXPECT_FALSE(program.empty());
    return "-q -a " + program + " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 " + arguments;
}

std::string traced(const std::string& settings, LauncherBuild build = LauncherBuild::Instrumented)
{
    return "--plugin " + traceLibrary(build) + " " + settings;
}

TEST(FullDeviceLauncher, ATraceOntoAFullDeviceEndsTheRunWithStatus1NamingTheFileOnce)
{
    const Scratch folder("halvane-full-trace");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    for (const char* buffering : {"0", "1"}) {
        const HostRun run = runPlatformLauncher(
            folder, countRun(folder, traced("-C TRACE.libKorrinTrace.trace-file=" + full +
                                            " -C TRACE.libKorrinTrace.unbuffered=" + buffering)));
        EXPECT_EQ(run.exitCode, 1) << buffering << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Failed to write trace-file '" + full + "': " + NoSpace + "\n"), 1u)
            << buffering << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Error: "), 1u) << buffering << "\n" << run.output;
    }
}

// The file system fills in the middle of the trace: what fitted stays, and the run says
// that the rest is missing.
TEST(FullDeviceLauncher, ATraceOntoAFullFileSystemEndsTheRunWithStatus1)
{
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting a file system of the test's own needs root and mount namespaces";
    const Scratch folder("halvane-full-fs");
    const std::string mounted = folder.path() + "/small";
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    const std::string trace = mounted + "/trace.log";
    const std::string launcher = "env -u DISPLAY PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
                                 " timeout 300 " + buildPath("LAUNCHER_OF_PLATFORM") + " " +
                                 countRun(folder, traced("-C TRACE.libKorrinTrace.trace-file=" + trace));
    // The size the trace reached is printed from inside the namespace, where the mount is.
    const HostRun run = runHostCommand("unshare -m sh -c 'mount -t tmpfs -o size=24k tmpfs " + mounted + " && " +
                                       launcher + "; status=$?; echo size=$(stat -c %s " + trace +
                                       "); exit $status'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(occurrences(run.output, "Failed to write trace-file '" + trace + "': " + NoSpace + "\n"), 1u)
        << run.output;
    EXPECT_NE(run.output.find("size=24576\n"), std::string::npos) << run.output;
}

TEST(FullDeviceLauncher, ADumpOntoAFullDeviceEndsTheRunWithStatus1NamingTheFile)
{
    const Scratch folder("halvane-full-dump");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    // Smaller than the stream's buffer: only its last flush meets the full device.
    const HostRun run = runPlatformLauncher(folder, countRun(folder, "--dump se.cpu=" + full + "@0x30000000,0x100"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(occurrences(run.output, "Failed to write memory dump to file '" + full + "': " + NoSpace + "\n"), 1u)
        << run.output;
}

// The software's status stands: the UART's file is a copy of what it sent.
TEST(FullDeviceLauncher, AUartOutputFileOnAFullDeviceIsWarnedAboutOnce)
{
    const Scratch folder("halvane-full-uart");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    for (const char* buffering : {"0", "1"}) {
        const HostRun run = runPlatformLauncher(
            folder, countRun(folder, "-C se.uart0.out_file=" + full + " -C se.uart0.unbuffered_output=" + buffering));
        EXPECT_EQ(run.exitCode, 7) << buffering << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Warning: "), 1u) << buffering << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "uart0: cannot write output file <" + full + ">: " + NoSpace +
                                              "; nothing more is written to it\n"),
                  1u)
            << buffering << "\n" << run.output;
    }
}

// Named as /dev/stdout, the shell's file takes the UART's text where the shell left it,
// between the shell's own lines, and keeps them both.
TEST(FullDeviceLauncher, AUartOutputNamedAsTheShellsDescriptorWritesWhereItStands)
{
    const Scratch folder("halvane-uart-stdout");
    const HostRun run = runHostCommand(
        "cd " + folder.path() + " && (echo before; env -u DISPLAY PLINTOR_SINGLETON_REGISTRY=" +
        buildPath("SINGLETON_REGISTRY") + " timeout 300 " + buildPath("LAUNCHER_OF_PLATFORM") + " " +
        countRun(folder, "-C se.uart0.out_file=/dev/stdout") + "; echo status=$?) > out.txt");
    const std::string text = contentsOf(folder.path() + "/out.txt");
    EXPECT_EQ(text.compare(0, 11, "before\nn=0\n"), 0) << run.output << "\n" << text;
    EXPECT_NE(text.find("n=9\nstatus=7\n"), std::string::npos) << run.output << "\n" << text;
}

// On standard output and into the file of -o; and the help a parameter's value asks for,
// which is a listing as well. None of the text goes on to standard error instead.
TEST(FullDeviceLauncher, AParameterListingOntoAFullDeviceEndsWithStatus1)
{
    const Scratch folder("halvane-full-listing");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    const struct
    {
        std::string arguments;
        std::string message;
        std::string listed;  // a line of the listing's own
    } cases[] = {
        {"--list-params board > " + full, "halvane: --list-params: cannot write the listing to standard output: ",
         "# Parameters:"},
        {"--list-params board -o " + full, "halvane: --list-params: cannot write the listing to '" + full + "': ",
         "# Parameters:"},
        {"-C se.uart0.toggle_zivo=help -C disable_visualisation=1 > " + full,
         "Error: IoT_Halvane_2400: uart0: toggle_zivo: cannot write the help to standard output: ",
         "The configuration is JSON formatted."},
    };
    for (const auto& c : cases) {
        const HostRun run = runPlatformLauncher(folder, "-q " + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, c.message + NoSpace + "\n"), 1u) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find(c.listed), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

// The debug listings and the statistics on a full standard output: the listings are
// written there at once, as one, once the platform is built, and fail the run; the
// statistics at the end go to standard error, as every line after the failure does.
TEST(FullDeviceLauncher, TheListingsOntoAFullStandardOutputEndTheRunWithStatus1AndTheStatisticsMoveOn)
{
    const Scratch folder("halvane-full-stdout");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    const HostRun run =
        runPlatformLauncher(folder, countRun(folder, "--list-instances --list-memory --list-regs --stat > " + full));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(occurrences(run.output, std::string("Error: list instance error: Failed to write standard output: ") +
                                          NoSpace + "\n"),
              1u)
        << run.output;
    EXPECT_EQ(occurrences(run.output, std::string("Warning: standard output failed (") + NoSpace + ")"), 1u)
        << run.output;
    EXPECT_EQ(occurrences(run.output, " statistics: "), 1u) << run.output;
}

// The file system is full before the listings are written: each says why, and none leaves
// the new file it began beside its target.
TEST(FullDeviceLauncher, AListingOntoAFullFileSystemLeavesNoFileBehind)
{
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting a file system of the test's own needs root and mount namespaces";
    const Scratch folder("halvane-full-fs-listing");
    const std::string mounted = folder.path() + "/small";
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    const std::string launcher = "env -u DISPLAY PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY") +
                                 " timeout 300 " + buildPath("LAUNCHER_OF_PLATFORM") + " ";
    // What is left in the file system is printed from inside the namespace, where the mount is.
    const HostRun run = runHostCommand(
        "cd " + folder.path() + " && unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs small && "
        "head -c 16384 /dev/zero > small/filler 2>/dev/null; " +
        launcher + "-q --list-params -o small/params.txt; echo params=$?; " + launcher +
        countRun(folder, "--list-instances --list-memory -o small/instances.txt") +
        "; echo instances=$?; echo left: $(ls -A small)'");
    for (const std::string& message :
         {"halvane: --list-params: cannot write the listing to 'small/params.txt': " + NoSpace + "\n",
          "Error: list instance error: Failed to write output stream small/instances.txt: " + NoSpace + "\n",
          std::string("params=1\n"), std::string("instances=1\n"), std::string("left: filler\n")})
        EXPECT_EQ(occurrences(run.output, message), 1u) << message << "\n" << run.output;
}

// The debug listings share the file of -o and are written at once once the platform is
// built; the parameter log beside them. Each says why, and the run ends with status 1.
TEST(FullDeviceLauncher, EveryListingOntoAFullDeviceEndsTheRunWithStatus1)
{
    const Scratch folder("halvane-full-listings");
    const std::string full = fullDevice(folder);
    if (full.empty())
        GTEST_SKIP() << "this process may not make a device node";
    const HostRun run = runPlatformLauncher(
        folder, countRun(folder, "--list-instances --list-memory --list-regs -o " + full + " --list-set-params " + full));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& message :
         {"Error: list instance error: Failed to write output stream " + full + ": " + NoSpace + "\n",
          "Error: parameter log error: ParamsLogger: cannot write file '" + full + "': " + NoSpace + "\n"})
        EXPECT_EQ(occurrences(run.output, message), 1u) << message << "\n" << run.output;
}

// A stem that names no core traces nothing, with a warning that shows the cores there are;
// the run is not failed by it.
TEST(FullDeviceLauncher, ATraceStemThatNamesNoCoreIsWarnedAboutWithTheCores)
{
    const Scratch folder("halvane-trace-stem");
    const HostRun run =
        runPlatformLauncher(folder, countRun(folder, traced("-C TRACE.libKorrinTrace.trace-inst-stem=se.cpux")));
    EXPECT_EQ(run.exitCode, 7) << run.output;
    std::smatch warning;
    ASSERT_TRUE(std::regex_search(
        run.output, warning,
        std::regex("Warning: plug-in warning: TRACE\\.libKorrinTrace: No components found below trace-inst-stem "
                   "'se\\.cpux'; the cores are ([^\n]*)\\.\n")))
        << run.output;
    const std::string cores = warning[1].str();
    for (const char* core : {"IoT_Halvane_2400.se.cpu", "IoT_Halvane_2400.host.cluster0.cpu0"})
        EXPECT_NE(cores.find(core), std::string::npos) << core << "\n" << cores;
    EXPECT_EQ(run.output.find(" IT ("), std::string::npos) << run.output;
}

// An end at or below the start would trace to the end: refused before anything runs,
// naming both counts; 0 is no end.
TEST(FullDeviceLauncher, ATraceEndAtOrBelowItsStartIsRefusedBeforeTheRun)
{
    const Scratch folder("halvane-trace-window");
    const struct
    {
        const char* start;
        const char* end;
        int status;
        const char* error;
        // An end below the start is refused as one at it is: the release build's launcher.
        LauncherBuild build;
    } cases[] = {
        {"100", "100", 1,
         "Error: plug-in error: TRACE.libKorrinTrace: end-instruction-count 100 is not above start-instruction-count "
         "100",
         LauncherBuild::Instrumented},
        {"100", "50", 1,
         "Error: plug-in error: TRACE.libKorrinTrace: end-instruction-count 50 is not above start-instruction-count "
         "100",
         LauncherBuild::Release},
        {"100", "0", 7, nullptr, LauncherBuild::Instrumented},
    };
    for (const auto& c : cases) {
        const std::string window = std::string("-C TRACE.libKorrinTrace.start-instruction-count=") + c.start +
                                   " -C TRACE.libKorrinTrace.end-instruction-count=" + c.end;
        const std::string trace = folder.path() + "/trace.log";
        const HostRun run = runPlatformLauncher(
            folder,
            countRun(folder, traced(window + " -C TRACE.libKorrinTrace.trace-file=" + trace + " -C se.uart0.out_file=-",
                                    c.build)),
            c.build);
        EXPECT_EQ(run.exitCode, c.status) << window << "\n" << run.output;
        const std::string lines = contentsOf(trace);
        if (c.error) {
            EXPECT_EQ(occurrences(run.output, c.error), 1u) << window << "\n" << run.output;
            EXPECT_EQ(run.output.find("n=0"), std::string::npos) << window << "\n" << run.output;
            EXPECT_EQ(lines, "") << window;
        } else {
            EXPECT_NE(run.output.find("n=9"), std::string::npos) << window << "\n" << run.output;
            EXPECT_EQ(lines.find(" se.cpu IT (50) "), std::string::npos) << window;
            EXPECT_NE(lines.find(" se.cpu IT (100) "), std::string::npos) << window;
            EXPECT_NE(lines.find(" se.cpu IT (400) "), std::string::npos) << window;
        }
    }
}

}  // namespace
