// The open files a run takes for its save (-s) as it is about to start are given back as
// the run ends, also where it ends before it ran: the host goes on without them, and so do
// the children it forks.

#include <sys/stat.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "HostRun.h"

namespace save_reserve_release {

// The descriptors a save takes beyond those its run holds (zav::SaveDescriptors).
constexpr long SaveDescriptors = 5;

// How many descriptors the host could open once its broker was released, or -1.
long descriptorsLeft(const HostRun& run)
{
    std::smatch match;
    return std::regex_search(run.output, match, std::regex("descriptors filled ([0-9]+)")) ? std::stol(match[1])
                                                                                          : -1;
}

// Two UARTs named onto one file: the platform asks for its end as it starts, after the save's
// files were taken, and the run ends before it simulates anything.
TEST(SaveReserveRelease, ARunThatEndsBeforeItRanGivesTheSavesFilesBack)
{
    const Scratch folder("halvane-save-reserve");
    ASSERT_FALSE(folder.path().empty());
    const std::string save = folder.path() + "/ck";
    ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
    const std::string shared = folder.path() + "/uart.txt";
    const std::string steps = "configure" + quotedWords(demoArguments()) +
                              " -C disable_visualisation=1 -q -C se.nvm.use_image_file=0 -C host.uart0.out_file=" +
                              shared + " -C se.uart0.out_file=" + shared;
    const std::string after = " -- instantiate release-broker fill-descriptors 0";
    const HostRun unsaved = runPlatformHost(steps + after);
    const HostRun saving = runPlatformHost(steps + " -s " + save + after);
    ASSERT_NE(descriptorsLeft(unsaved), -1) << unsaved.output;
    ASSERT_NE(descriptorsLeft(saving), -1) << saving.output;
    // The hold of the save folder (the folder and its lock) lasts to the host's exit; the
    // reserve does not.
    EXPECT_LT(descriptorsLeft(unsaved) - descriptorsLeft(saving), SaveDescriptors) << saving.output;
}

}  // namespace save_reserve_release
