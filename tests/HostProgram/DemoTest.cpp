// The demo that scripts/halvane runs without arguments, run through the launcher with the
// arguments the script gives it: the enclave's firmware releases the host, host core 0
// greets on the terminal, and the run ends by itself with the program's exit code.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

const char* const HostApplication = "--application=host.cluster0.cpu0=";

TEST(Demo, TheEnclaveReleasesTheHostWhoseGreetingReachesTheTerminalAndTheRunEndsWithExitCode0)
{
    const std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    const Scratch folder("halvane-demo");
    const HostRun run = runLauncher(folder, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::size_t released =
        run.output.find("Secure enclave: host core 0 starts at 0x80000000, releasing the host\n");
    const std::size_t greeted =
        run.output.find("Hello from host core 0 of the IoT_Halvane_2400, released by the secure enclave\n");
    ASSERT_NE(released, std::string::npos) << run.output;
    ASSERT_NE(greeted, std::string::npos) << run.output;
    EXPECT_LT(released, greeted) << run.output;
    EXPECT_NE(run.output.find("IoT_Halvane_2400.host.cluster0.cpu0: software exited with code 0\n", greeted),
              std::string::npos)
        << run.output;
}

// The demo's enclave with a host program that ends at once with exit code 3.
TEST(Demo, TheRunEndsWithTheExitCodeOfTheSoftwareThatEndedIt)
{
    const Scratch folder("halvane-demo");
    const std::string program =
        assembledProgram(folder, "exit3", "        .org 0x80000000\n        mov r0, #3\n        svc #0\n");
    ASSERT_FALSE(program.empty());
    std::vector<std::string> arguments = demoArguments();
    bool replaced = false;
    for (std::string& argument : arguments)
        if (argument.rfind(HostApplication, 0) == 0) {
            argument = HostApplication + program;
            replaced = true;
        }
    ASSERT_TRUE(replaced) << "the demo loads no program into host core 0";
    const HostRun run = runLauncher(folder, arguments);
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("host.cluster0.cpu0: software exited with code 3\n"), std::string::npos) << run.output;
}

// Quiet leaves the programs' own output, warnings and errors: no banner, no terminal's
// listening line, no informational report.
TEST(Demo, QuietLeavesOnlyTheProgramsOwnOutputWarningsAndErrors)
{
    std::vector<std::string> arguments = demoArguments();
    arguments.push_back("-q");
    const Scratch folder("halvane-demo");
    const HostRun run = runLauncher(folder, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Secure enclave: host core 0 starts at 0x80000000, releasing the host\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Hello from host core 0 of the IoT_Halvane_2400, released by the secure enclave\n"),
              std::string::npos)
        << run.output;
    for (const char* chatter : {"Copyright", "Listening for serial connection", "Info:", "software exited"})
        EXPECT_EQ(run.output.find(chatter), std::string::npos) << chatter << "\n" << run.output;
}

// Without a display and without the terminal program it names, the run says what went
// wrong and what to do, and the software's end is not called a stop by the user.
TEST(Demo, MessagesSayWhatHappenedAndWhatToDo)
{
    std::vector<std::string> arguments;
    for (const std::string& argument : demoArguments())
        if (argument.find("start_telnet=0") == std::string::npos)
            arguments.push_back(argument);
    arguments.push_back("--parameter=host.host_terminal_0.terminal_command=halvane-no-such-terminal %port");
    const Scratch folder("halvane-demo");
    const HostRun run = runLauncher(folder, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* told : {"there is no display (DISPLAY and WAYLAND_DISPLAY are not set); set DISPLAY, or leave "
                             "the window off with -C disable_visualisation=1\n",
                             "vis_dashboard:: Visualisation setup failed - the model will run with the Visualisation "
                             "window disabled\n",
                             "Warning: host_terminal_0: cannot start the terminal program "
                             "\"halvane-no-such-terminal\": No such file or directory; install it, name another in "
                             "this terminal's terminal_command parameter, or connect to port "})
        EXPECT_NE(run.output.find(told), std::string::npos) << told << "\n" << run.output;
    for (const char* misleading :
         {"Simulation stopped by user", "In file: (unknown):0", "XDG_RUNTIME_DIR", "terminal_command \"\""})
        EXPECT_EQ(run.output.find(misleading), std::string::npos) << misleading << "\n" << run.output;
}

}  // namespace
