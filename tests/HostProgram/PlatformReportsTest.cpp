// What the platform's launcher tells the user of: a help that a parameter asks for, and
// the SD card's image, each told once and never after the fault that ends the run.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "HostRun.h"

namespace {

// A help the user asks for is shown whether or not the run is quiet.
TEST(PlatformReports, TheUartsToggleHelpIsPrintedAlsoWhenQuiet)
{
    const Scratch folder("halvane-toggle-help");
    for (const char* quiet : {"", " -q"}) {
        const HostRun run =
            runPlatformLauncher(folder, std::string("-C se.uart0.toggle_zivo=help -C disable_visualisation=1") + quiet);
        EXPECT_EQ(run.exitCode, 0) << quiet << "\n" << run.output;
        EXPECT_NE(run.output.find("IoT_Halvane_2400.se.uart0\nThe configuration is JSON formatted.\n"),
                  std::string::npos)
            << quiet << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "Shutting simulation down as parameter IoT_Halvane_2400.se.uart0.toggle_zivo "
                                          "== help\n"),
                  1u)
            << quiet << "\n" << run.output;
    }
}

// Each image is told of once, at every reset alike; a FIFO is never opened, so the run
// does not wait for a writer.
TEST(PlatformReports, TheCardsImageIsToldOfOnceAndNothingFollowsItsFatalError)
{
    const Scratch folder("halvane-card-image");
    const std::string path = folder.path() + "/";
    std::ofstream(path + "odd.img", std::ios::binary) << std::string(10000, '\0');
    std::ofstream(path + "small.img", std::ios::binary) << std::string(1024, '\0');
    std::ofstream(path + "empty.img", std::ios::binary).flush();
    std::ofstream(path + "big.img", std::ios::binary).flush();
    ASSERT_EQ(::truncate((path + "big.img").c_str(), off_t(3) << 30), 0);  // sparse
    ASSERT_EQ(::mkdir((path + "dir.img").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((path + "fifo.img").c_str(), 0600), 0);
    const std::string idle = idleEnclaveProgram(folder);
    constexpr LauncherBuild INSTRUMENTED = LauncherBuild::Instrumented;
    // An image that cannot be opened is told of as the directory is, whatever the reason;
    // the backing store's tests check each reason under the sanitizers.
    constexpr LauncherBuild RELEASE = LauncherBuild::Release;
    const struct
    {
        const char* arguments;
        int exitCode;
        const char* told;
        LauncherBuild build;
    } cases[] = {
        {"-C board.msd_mmc.card_type=SD -C board.msd_mmc.p_mmc_file=odd.img", 0,
         "Warning: IoT_Halvane_2400: msd_mmc: Backing store size (8192) adjusted to 9728!\n", INSTRUMENTED},
        {"-C board.msd_mmc.p_mmc_file=small.img", 1,
         "Fatal: IoT_Halvane_2400: board.msd_mmc: Backing store is 1024 bytes long; we need it to be at least 2048 "
         "bytes\n",
         INSTRUMENTED},
        {"-C board.msd_mmc.card_type=SD -C board.msd_mmc.p_mmc_file=big.img", 1,
         "Fatal: IoT_Halvane_2400: board.msd_mmc: Backing store is too big (3.0 gigabytes) for an SD card;\n",
         INSTRUMENTED},
        {"-C board.msd_mmc.p_mmc_file=dir.img", 0,
         "Warning: IoT_Halvane_2400: board.msd_mmc backing store (dir.img): cannot open the image: is a directory\n",
         INSTRUMENTED},
        {"-C board.msd_mmc.p_mmc_file=fifo.img", 0,
         "Warning: IoT_Halvane_2400: board.msd_mmc backing store (fifo.img): cannot open the image: is not a regular "
         "file\n",
         RELEASE},
        {"-C board.msd_mmc.p_mmc_file=empty.img", 0,
         "Warning: IoT_Halvane_2400: board.msd_mmc backing store (empty.img): cannot open the image: is empty\n",
         RELEASE},
        {"-C board.msd_mmc.p_mmc_file=missing.img", 0,
         "Warning: IoT_Halvane_2400: board.msd_mmc backing store (missing.img): cannot open the image: No such file "
         "or directory\n",
         RELEASE},
    };
    for (const auto& c : cases) {
        const HostRun run = runPlatformLauncher(
            folder, "-a se.cpu=" + idle + " -C disable_visualisation=1 " + c.arguments + " --simlimit 0.001", c.build);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, c.told), 1u) << c.arguments << "\n" << run.output;
        EXPECT_EQ(occurrences(run.output, "msd_mmc"), 1u) << c.arguments << "\n" << run.output;
    }
}

}  // namespace
