// The launcher under a file-size limit (ulimit -f) below what its run writes: a write past
// the limit is told with the limit named, and the run ends with status 1, never by SIGXFSZ.
// The NVM image is made whole or not at all, so the next run without the limit finds it
// whole; a save past the limit leaves the folder's previous save as it was. The call log,
// the flash image and the SD card's padding, stopped by the limit, are told in one line
// each, the run fails, and no cut file is left for a later run or tool to read; so are a
// memory dump and the parameter listing.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"

namespace file_size_limit_launcher {

using save_launcher::joined;

constexpr off_t NvmImageBytes = 8192;

// The size of the file `path`, or -1 where there is none.
off_t fileSize(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Under 1 KiB the NVM image cannot be made; under 8 KiB it can, but not the save's memories.
TEST(FileSizeLimitLauncher, AWritePastTheLimitIsToldAndLeavesNoShortImage)
{
    const Scratch folder("halvane-file-size-limit");
    ASSERT_FALSE(folder.path().empty());
    const std::string image = folder.path() + "/nvm_image.bin";
    const std::string save = folder.path() + "/ck";
    ASSERT_EQ(::mkdir(save.c_str(), 0700), 0);
    const std::vector<std::string> demo = joined(demoArguments(), {"-C", "disable_visualisation=1", "-q"});
    const HostRun saved = runLauncher(folder, joined(demo, {"-s", save}), LauncherBuild::Release);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const std::string listing = contentsOf(save + "/checkpoint");
    ASSERT_FALSE(listing.empty());

    const struct
    {
        const char* kibibytes;
        bool saving;
        int status;  // 0: nothing passes the limit
    } cases[] = {{"1", false, 1}, {"1", true, 1}, {"8", false, 0}, {"8", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ulimit -f ") + c.kibibytes + (c.saving ? ", with -s" : ""));
        ::unlink(image.c_str());
        const std::vector<std::string> arguments = c.saving ? joined(demo, {"-s", save}) : demo;
        // sh's `ulimit -f` counts blocks of 512 bytes, as POSIX gives it (bash counts KiB).
        const std::string blocks = std::to_string(2 * std::stoi(c.kibibytes));
        const HostRun run = runHostCommand("cd " + folder.path() + " && ulimit -f " + blocks + " && " +
                                           platformLauncherCommand(LauncherBuild::Release) + quotedWords(arguments));
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        if (c.status != 0) {
            const std::string named = "file-size limit (ulimit -f) is " + std::to_string(1024 * std::stoi(c.kibibytes));
            EXPECT_NE(run.output.find(named), std::string::npos) << run.output;
        }
        const off_t left = fileSize(image);
        EXPECT_TRUE(left == -1 || left == NvmImageBytes) << "an NVM image of " << left << " bytes is left";
        EXPECT_EQ(contentsOf(save + "/checkpoint"), listing) << "the previous save was not kept";

        const HostRun next = runLauncher(folder, demo, LauncherBuild::Release);
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(next.output.find("smaller than the device"), std::string::npos) << next.output;
        EXPECT_EQ(fileSize(image), NvmImageBytes);
    }
}

// The demo under `ulimit -f` of `kibibytes` (bash counts KiB, sh blocks of 512 bytes),
// without its NVM image, which has its own case above.
HostRun limitedDemo(const Scratch& folder, int kibibytes, const std::vector<std::string>& more)
{
    const std::vector<std::string> demo =
        joined(demoArguments(), {"-C", "disable_visualisation=1", "-C", "se.nvm.use_image_file=0", "-q"});
    return runHostCommand("cd " + folder.path() + " && ulimit -f " + std::to_string(2 * kibibytes) + " && " +
                          platformLauncherCommand(LauncherBuild::Release) + quotedWords(joined(demo, more)));
}

// The call log's files in `folder`.
std::vector<std::string> callLogFiles(const Scratch& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().rfind("VESKlog-", 0) == 0)
            files.push_back(entry.path().filename().string());
    return files;
}

// At 1 KiB every log's first call goes past the limit: one line for them all, naming the
// limit and the count, status 1, and each file is the whole document it was before, so the
// guide's check passes in the folder, also beside the files of a run without the limit.
TEST(FileSizeLimitLauncher, TheCallLogAtTheLimitIsOneLineAndLeavesNoCutFile)
{
    const Scratch folder("halvane-file-size-call-log");
    ASSERT_FALSE(folder.path().empty());
    const HostRun run = limitedDemo(folder, 1, {"-L"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(occurrences(run.output, " files could not be written whole"), 1u) << run.output;
    EXPECT_EQ(occurrences(run.output, "file-size limit (ulimit -f) is 1024 bytes"), 1u) << run.output;
    EXPECT_EQ(occurrences(run.output, "VESKlog-"), 0u) << "no line for each file\n" << run.output;
    ASSERT_FALSE(callLogFiles(folder).empty());

    const HostRun next = runLauncher(folder, joined(demoArguments(), {"-C", "disable_visualisation=1", "-C",
                                                                      "se.nvm.use_image_file=0", "-q", "-L"}),
                                     LauncherBuild::Release);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    const HostRun check =
        runHostCommand("cd " + folder.path() + " && xmllint --noout VESKlog-IoT_Halvane_2400.se.cpu-*.xml VESKlog-*.xml");
    EXPECT_EQ(check.exitCode, 0) << check.output.substr(0, 2000);
}

// An output the user asked for that a limit keeps from being made is an error that names
// the limit, and the run fails, leaving no part of it: the flash image at the run's end
// (its compressed flashes take more than 1 KiB), the SD card's padding at its start, which
// leaves the image as it was, a memory dump and the parameter listing of --dump-params.
TEST(FileSizeLimitLauncher, AnOutputTheLimitStopsFailsTheRunNamingIt)
{
    const Scratch folder("halvane-file-size-outputs");
    ASSERT_FALSE(folder.path().empty());
    const std::string card = folder.path() + "/card.img";
    const struct
    {
        const char* title;
        int kibibytes;
        std::vector<std::string> arguments;
        const char* line;
        const char* unmade;  // the file that must not be left
    } cases[] = {
        {"a flash image", 1, {"-C", "board.flashloader0.fnameWrite=flash.gz"},
         "FlashLoader: Error while writing file 'flash.gz': File too large: this process's file-size limit "
         "(ulimit -f) is 1024 bytes",
         "flash.gz"},
        {"the SD card's padding", 1000,
         {"-C", "board.msd_mmc.p_mmc_file=" + card, "-C", "board.msd_mmc.support_unpadded_images=1"},
         "image padding failed: it needs 1048576 bytes and this process's file-size limit (ulimit -f) is 1024000",
         nullptr},
        {"a memory dump", 8, {"--dump", "se.cpu=dump.bin@0x30000000,65536"},
         "Failed to write memory dump to file 'dump.bin': File too large: this process's file-size limit (ulimit -f) "
         "is 8192 bytes",
         "dump.bin"},
        {"--dump-params", 1, {"--dump-params"},
         "parameter_list.json: File too large: this process's file-size limit (ulimit -f) is 1024 bytes",
         "parameter_list.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::ofstream(card, std::ios::binary | std::ios::trunc) << std::string(1000000, '\0');
        const HostRun run = limitedDemo(folder, c.kibibytes, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(occurrences(run.output, c.line), 1u) << run.output;
        if (c.unmade) {
            EXPECT_EQ(fileSize(folder.path() + "/" + c.unmade), -1) << "part of it is left";
        }
        EXPECT_EQ(fileSize(card), 1000000) << "the card's image keeps its size";
    }
}

}  // namespace file_size_limit_launcher
