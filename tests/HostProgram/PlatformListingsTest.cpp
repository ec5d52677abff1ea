// The platform's listings through its launcher: the register listing, with and without
// its consistency checks, runs through every instance of the platform and ends the run
// with exit status 0; a disabled crypto unit is listed under the name it gives itself.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

TEST(PlatformListings, TheRegistersOfEveryInstanceAreListedAndCheckedAndTheRunEndsWithStatus0)
{
    const Scratch folder("halvane-listings");
    // The names the listings are held to; the instance listing runs under the sanitizers
    // below, with the crypto unit disabled.
    const HostRun instances =
        runPlatformLauncher(folder, "--list-instances -o instances.txt", LauncherBuild::Release);
    ASSERT_EQ(instances.exitCode, 0) << instances.output;
    const std::vector<std::string> names = listedInstances(contentsOf(folder.path() + "/instances.txt"));
    ASSERT_GT(names.size(), 200u) << instances.output;

    for (const char* option : {"--list-regs", "--check-regs"}) {
        const HostRun run = runPlatformLauncher(folder, option + std::string(" -o registers.txt"));
        EXPECT_EQ(run.exitCode, 0) << option << "\n" << run.output;
        EXPECT_EQ(run.output.find("list register error"), std::string::npos) << option << "\n" << run.output;
        const std::string listing = contentsOf(folder.path() + "/registers.txt");
        for (const std::string& name : names)
            EXPECT_NE(listing.find("# Instance " + name + " ("), std::string::npos) << option << ": " << name;
        EXPECT_EQ(listing.substr(listing.size() - 96), "#" + std::string(94, '-') + "\n") << option;
    }
}

// The lines of an instance listing by instance name.
std::map<std::string, std::string> instanceLines(const std::string& listing)
{
    const std::regex line("# Instance +[0-9]+: (\\S+) +\\(SW: [^\n]*");
    std::map<std::string, std::string> lines;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
        lines[(*it)[1].str()] = (*it)[0].str();
    return lines;
}

TEST(PlatformListings, ADisabledCryptoUnitIsListedUnderItsDisabledNameAndEveryOtherTargetKeepsItsName)
{
    const Scratch folder("halvane-disabled-crypto");
    const std::string disabled = " -C se.vaultrix.DISABLE_DEVICE=1";
    // The listing the disabled unit's is held to.
    const HostRun plain = runPlatformLauncher(folder, "--list-instances -o plain.txt", LauncherBuild::Release);
    const HostRun off = runPlatformLauncher(folder, "--list-instances -o disabled.txt" + disabled);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    ASSERT_EQ(off.exitCode, 0) << off.output;
    std::map<std::string, std::string> expected = instanceLines(contentsOf(folder.path() + "/plain.txt"));
    const std::map<std::string, std::string> listed = instanceLines(contentsOf(folder.path() + "/disabled.txt"));
    const std::string unit = "IoT_Halvane_2400.se.vaultrix";
    ASSERT_EQ(expected.count(unit), 1u);
    const std::string name = "(SW: no ,Vaultrix520,";
    const std::size_t at = expected[unit].find(name);
    ASSERT_NE(at, std::string::npos) << expected[unit];
    expected[unit].replace(at, name.size(), "(SW: no ,Vaultrix520_IS_DISABLE,");
    EXPECT_EQ(listed, expected);

    // Under its other name the unit's root key stays as secret as before.
    const HostRun parameters =
        runPlatformLauncher(folder, "--list-params" + disabled + " -C se.vaultrix.KRTL_VAL=00112233445566778899aabbccddeeff");
    EXPECT_EQ(parameters.exitCode, 0) << parameters.output;
    EXPECT_NE(parameters.output.find("se.vaultrix.KRTL_VAL=[ hidden ]"), std::string::npos) << parameters.output;
    EXPECT_EQ(parameters.output.find("00112233445566778899"), std::string::npos) << parameters.output;
}

}  // namespace
