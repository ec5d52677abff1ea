// The launcher under a file-size limit (ulimit -f) below what its run writes: a write past
// the limit is told with the limit named, and the run ends with status 1, never by SIGXFSZ.
// The NVM image is made whole or not at all, so the next run without the limit finds it
// whole; a save past the limit leaves the folder's previous save as it was.

#include <sys/stat.h>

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

}  // namespace file_size_limit_launcher
