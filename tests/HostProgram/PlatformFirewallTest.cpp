// The host firewall on the platform as guest software meets it: host core 0 turns off the
// region of a page that core 1 holds a direct-memory grant of, and core 1's next read
// through that grant is refused; the guest program checks it and ends the run with what
// it found (host_firewall.s).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoRun.h"
#include "support/TestPaths.h"

using halvane_test::buildPath;

namespace {

// The demo's arguments with the firewall program in the host program's place.
std::vector<std::string> firewallArguments()
{
    std::vector<std::string> arguments = demoArguments();
    const std::string host = "--application=host.cluster0.cpu0=";
    for (std::string& argument : arguments)
        if (argument.rfind(host, 0) == 0)
            argument.replace(argument.size() - std::string("host.hctp").size(), std::string::npos,
                             "host_firewall.hctp");
    return arguments;
}

TEST(PlatformFirewall, AReadThroughTheGrantOfARegionTurnedOffIsRefused)
{
    const std::vector<std::string> arguments = firewallArguments();
    ASSERT_FALSE(arguments.empty()) << "no arguments in " + buildPath("DEMO_ARGUMENTS");
    const Scratch folder("halvane-firewall");
    const HostRun run = runLauncher(folder, arguments);
    // 2: the read went through the old grant; 1: the page could not be read before.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Core 1: the revoked page was refused\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("IoT_Halvane_2400.host.cluster0.cpu1: software exited with code 0\n"), std::string::npos)
        << run.output;
}

}  // namespace
