// The outputs of a run beside the save folders it holds, through the real launcher: after a
// run killed mid-save, the next run settles the folder (removing what the killed save left)
// and opens every output it names, in a folder of its own or beside the save, none refused;
// and the names of a save's new files and of its journal are refused through a bind mount
// of the folder, or where the folder was moved while held, as they are in it, making
// nothing there.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"

namespace save_folder_outputs_launcher {

using save_launcher::exitingProgram;
using save_launcher::joined;
using save_launcher::Quiet;
using save_launcher::saveInto;
using save_launcher::shellWords;

const std::string Refused = "the file is in ";

// The launcher of the release build on `words`, run in `folder`, killed (SIGKILL) at its first
// open of an entry of the save folder `ck` that `wanted` accepts, told by the rename into
// `ck` seen last before it ("" for none). Its exit status; -1 where no process can be held
// at an open (HeldOpen::Unavailable).
template <class Wanted>
int killedAtOpen(const Scratch& folder, const std::string& ck, const std::string& words, Wanted wanted)
{
    FolderWatch renames(ck, IN_MOVED_TO);
    std::string renamed;
    HeldOpen held(
        ck,
        [&](const std::string& name) {
            for (std::string next; renames.next(next, 0);)
                renamed = next;
            return wanted(name, renamed);
        },
        [](int tid) { ::kill(HeldOpen::processOf(tid), SIGKILL); });
    if (!held.available())
        return -1;
    BackgroundLauncher launcher(folder, words, "", LauncherBuild::Release);
    const int status = launcher.exitCode();
    EXPECT_EQ(status, 128 + SIGKILL) << launcher.output();
    return status;
}

// Killed once its save's new files are staged, as it makes its journal, or once the new list
// is in place, as it opens its journal to remove it: the next run with -s removes the
// staging folder, or the journal, and every output it names (two in a folder of their own,
// two beside the save, as files of the user's) opens, none refused: their files may take the
// inodes the removed files had.
TEST(SaveFolderOutputsLauncher, ARunAfterOneKilledMidSaveOpensEveryOutput)
{
    const Scratch folder("halvane-save-outputs");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", out = folder.path() + "/out";
    const struct
    {
        const char* name;
        std::string left;  // what the killed save leaves in ck
        bool (*wanted)(const std::string& opened, const std::string& renamed);
    } cases[] = {
        {"killed as its new files are staged", ".checkpoint.new",
         [](const std::string& opened, const std::string&) { return opened == ".checkpoint.journal"; }},
        {"killed once its list is in place", ".checkpoint.journal",
         [](const std::string&, const std::string& renamed) { return renamed == "checkpoint"; }},
    };
    const std::vector<std::string> outputs = {"out/o1.txt", "out/o2.txt", "ck/uart1.txt", "ck/uart2.txt"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ck);
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        ASSERT_EQ(saveInto(folder, program, ck), 3);
        const int killed = killedAtOpen(folder, ck, shellWords(joined({"-a", program, "-s", ck}, Quiet)), c.wanted);
        if (killed < 0)
            GTEST_SKIP() << HeldOpen::Unavailable;
        ASSERT_EQ(killed, 128 + SIGKILL);
        ASSERT_TRUE(std::filesystem::exists(ck + "/" + c.left));

        const HostRun run = runLauncher(
            folder,
            joined({"-a", program, "-s", ck, "-C", "se.uart0.out_file=" + outputs[0], "-C",
                    "host.uart0.out_file=" + outputs[1], "-C", "host.uart1.out_file=" + outputs[2], "-C",
                    "extsys0.uart0.out_file=" + outputs[3]},
                   Quiet),
            LauncherBuild::Release);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_EQ(run.output.find(Refused), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(ck + "/" + c.left));
        for (const std::string& output : outputs)
            EXPECT_TRUE(std::filesystem::exists(folder.path() + "/" + output)) << output;
    }
}

// Mounted over another folder for as long as it lives: the same file system, reached by
// another path.
class BindMount
{
public:
    BindMount(const std::string& folder, const std::string& at) : at_(at)
    {
        std::filesystem::create_directory(at);
        mounted_ = ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Through a bind mount of the save folder, the journal's name and the staging folder's, not
// made yet, are refused as they are in the folder, before the run simulates: nothing is made
// there, and the next run saves into the folder.
TEST(SaveFolderOutputsLauncher, TheNamesOfASavesNewFilesAreRefusedThroughABindMount)
{
    const Scratch folder("halvane-save-bind");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, program, ck), 3);
    const BindMount bound(ck, folder.path() + "/bindck");
    if (!bound.mounted())
        GTEST_SKIP() << "a bind mount cannot be made here (it needs CAP_SYS_ADMIN)";
    for (const std::string name : {"bindck/.checkpoint.journal", "bindck//./.checkpoint.new"}) {
        SCOPED_TRACE(name);
        const HostRun run =
            runLauncher(folder, joined({"-a", program, "-s", ck, "-C", "se.uart0.out_file=" + name}, Quiet),
                        LauncherBuild::Release);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("could not open output file <" + name + "> for writing: " + Refused + ck +
                                  ", the folder of -s " + ck),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(ck + "/.checkpoint.journal"));
        EXPECT_FALSE(std::filesystem::exists(ck + "/.checkpoint.new"));
    }
    const HostRun next = runLauncher(folder, joined({"-r", ck, "-a", program, "-s", ck}, Quiet), LauncherBuild::Release);
    EXPECT_EQ(next.exitCode, 3) << next.output;
}

// The save folder moved while the run holds it, as the run opens its lock: the names of a
// save's new files and of its journal where the folder is now are refused to the UART's
// file, claimed as the platform is built, as they are in the folder: nothing is made there.
TEST(SaveFolderOutputsLauncher, TheNamesOfASavesNewFilesAreRefusedWhereTheHeldFolderWasMoved)
{
    const Scratch folder("halvane-save-moved");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", moved = folder.path() + "/moved";
    for (const std::string name : {".checkpoint.journal", ".checkpoint.new"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(moved);
        std::filesystem::create_directory(ck);
        HeldOpen held(
            ck, [](const std::string& opened) { return opened == save_launcher::HoldFile; },
            [&](int) { std::filesystem::rename(ck, moved); });
        if (!held.available())
            GTEST_SKIP() << HeldOpen::Unavailable;
        const HostRun run = runLauncher(
            folder, joined({"-a", program, "-s", ck, "-C", "se.uart0.out_file=moved/" + name}, Quiet),
            LauncherBuild::Release);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("could not open output file <moved/" + name + "> for writing: " + Refused + ck +
                                  ", the folder of -s " + ck),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(moved + "/" + name));
    }
}

}  // namespace save_folder_outputs_launcher
