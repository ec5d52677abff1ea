// The demo that scripts/halvane runs without arguments, run through the launcher with the
// arguments the script gives it: the enclave's firmware releases the host, host core 0
// greets on the terminal, and the run ends by itself with the program's exit code.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

const char* const HostApplication = "--application=host.cluster0.cpu0=";

// The launcher's arguments for the demo, one a line, as scripts/halvane reads them.
std::vector<std::string> demoArguments()
{
    std::ifstream file(DEMO_ARGUMENTS);
    std::vector<std::string> arguments;
    for (std::string line; std::getline(file, line);)
        arguments.push_back(line);
    return arguments;
}

std::string quoted(const std::string& argument)
{
    std::string text = "'";
    for (char c : argument)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The launcher on `arguments` without a display, so the window is off.
HostRun runLauncher(const Scratch& folder, const std::vector<std::string>& arguments)
{
    std::string command = "cd " + folder.path() + " && env -u DISPLAY PLINTOR_SINGLETON_REGISTRY=" SINGLETON_REGISTRY
                          " timeout 300 " LAUNCHER_OF_PLATFORM;
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    return runHostCommand(command);
}

TEST(Demo, TheEnclaveReleasesTheHostWhoseGreetingReachesTheTerminalAndTheRunEndsWithExitCode0)
{
    const std::vector<std::string> arguments = demoArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " DEMO_ARGUMENTS;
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
    const std::string source = folder.path() + "/exit3.s";
    const std::string program = folder.path() + "/exit3.hctp";
    std::ofstream(source) << "        .org 0x80000000\n        mov r0, #3\n        svc #0\n";
    ASSERT_EQ(std::system((CTASM " " + source + " " + program).c_str()), 0);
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

}  // namespace
