// The platform's listings through its launcher: the register listing, with and without
// its consistency checks, runs through every instance of the platform and ends the run
// with exit status 0.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

TEST(PlatformListings, TheRegistersOfEveryInstanceAreListedAndCheckedAndTheRunEndsWithStatus0)
{
    const Scratch folder("halvane-listings");
    const HostRun instances = runPlatformLauncher(folder, "--list-instances -o instances.txt");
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

}  // namespace
