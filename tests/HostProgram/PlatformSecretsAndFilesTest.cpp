// The platform's launcher with secrets and files: the enclave's root key shows in no log
// or listing, a link planted under a default file name is not followed, checkpoint files
// are as private as the umask makes them, and the parameter list replaces what stood under
// its name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <vector>

#include "HostRun.h"

namespace {

const std::string Key = "0x00112233445566778899AABBCCDDEEFF";
const std::string DefaultKey = "0x2B7E151628AED2A6ABF7158809CF4F3C";

// The platform's launcher of `build` in `folder`, `environment` before it, its enclave core
// waiting for interrupts.
HostRun runIn(const Scratch& folder, const std::string& arguments, const std::string& environment = "",
              LauncherBuild build = LauncherBuild::Instrumented)
{
    const std::string idle = idleEnclaveProgram(folder);
    return runHostCommand("cd " + folder.path() + " && " + platformLauncherCommand(build, environment) +
                          " -a se.cpu=" + idle + " " + arguments);
}

bool isLink(const std::string& path)
{
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST(PlatformSecretsAndFiles, TheRootKeyIsShownInNoLogOrListingWhereverItIsPublished)
{
    const Scratch folder("halvane-secrets");
    const std::string key = " -C se.vaultrix.KRTL_VAL=" + Key;
    struct Case
    {
        const char* what;
        std::string arguments;
        std::string environment;
        std::string file;  // where the text goes, empty for the output
        std::vector<std::string> hidden;
        // The listing -o writes is the one on the output, which hides the key under the
        // sanitizers; -o itself runs under them in Launcher.ListsTheParametersToTheByte.
        LauncherBuild build = LauncherBuild::Instrumented;
    } const cases[] = {
        {"parameter log", key + " --simlimit 0.00001", "PLINTOR_LOGPARAMS=1", "",
         {"vaultrix.KRTL_VAL: [ hidden ]", "\nKRTL_VAL: [ hidden ]"}},
        {"--list-set-params", key + " --list-set-params log.txt --simlimit 0.00001", "", "log.txt",
         {"vaultrix.KRTL_VAL: [ hidden ]", "\nKRTL_VAL: [ hidden ]"}},
        {"--list-params", key + " --list-params", "", "", {"se.vaultrix.KRTL_VAL=[ hidden ]  "}},
        {"-o", key + " --list-params -o listing.txt", "", "listing.txt", {"se.vaultrix.KRTL_VAL=[ hidden ]  "},
         LauncherBuild::Release},
        {"--dump-params", key + " --dump-params", "", "parameter_list.json", {"\"value\" : \"[ hidden ]\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = runIn(folder, c.arguments, c.environment, c.build);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string text = c.file.empty() ? run.output : contentsOf(folder.path() + "/" + c.file);
        for (const std::string& line : c.hidden)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        for (const std::string& secret : {Key, DefaultKey, Key.substr(2), DefaultKey.substr(2)})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
}

TEST(PlatformSecretsAndFiles, ALinkUnderTheNvmImagesDefaultNameIsRefusedAndItsTargetLeftAlone)
{
    const Scratch folder("halvane-nvm-link");
    ASSERT_EQ(std::system(("cd " + folder.path() + " && : > victim && ln -s victim nvm_image.bin").c_str()), 0);
    const HostRun run = runIn(folder, "--simlimit 0.00001");
    EXPECT_NE(run.output.find("nvm file 'nvm_image.bin' is a symbolic link, which the default image name never "
                              "follows"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(contentsOf(folder.path() + "/victim"), "");
    EXPECT_TRUE(isLink(folder.path() + "/nvm_image.bin"));
}

// A run in a folder its user cannot write (a root-owned folder, the run as nobody; for a user
// other than root, a folder without its write bit) cannot make the default NVM image there:
// its fatal line names both ways out, and each works.
TEST(PlatformSecretsAndFiles, ARunInAFolderItsUserCannotWriteNamesTheWayOut)
{
    const Scratch folder("halvane-nvm-unwritable");
    const std::string idle = idleEnclaveProgram(folder);
    ASSERT_FALSE(idle.empty());
    const std::string elsewhere = folder.path() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    const bool root = ::geteuid() == 0;
    if (root && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        GTEST_SKIP() << "as root the run needs setpriv to run as nobody, whom the folder refuses";
    ASSERT_EQ(::chmod(folder.path().c_str(), root ? 0755 : 0555), 0);
    const std::string user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    const auto run = [&](const std::string& arguments) {
        return runHostCommand("cd " + folder.path() + " && " +
                              platformLauncherCommand(LauncherBuild::Instrumented, "", user) + " -a se.cpu=" + idle +
                              " -q --simlimit 0.00001 -C se.secenc_terminal.start_telnet=0 "
                              "-C disable_visualisation=1 " +
                              arguments);
    };
    const HostRun refused = run("");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("se.nvm - Failed to open/create nvm file 'nvm_image.bin': Permission denied; keep "
                                  "the image elsewhere with -C se.nvm.raw_image=PATH, or the NVM in memory only with "
                                  "-C se.nvm.use_image_file=0\n"),
              std::string::npos)
        << refused.output;
    const HostRun inMemory = run("-C se.nvm.use_image_file=0");
    EXPECT_EQ(inMemory.exitCode, 0) << inMemory.output;
    const HostRun moved = run("-C se.nvm.raw_image=" + elsewhere + "/nvm.bin");
    EXPECT_EQ(moved.exitCode, 0) << moved.output;
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/nvm.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/nvm_image.bin"));
    ::chmod(folder.path().c_str(), 0700);
}

// The names in a folder, hidden ones included.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listed = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listed))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(listed);
    }
    return names;
}

// A save's files are made as the shell's `>` makes files, but never for other users, since
// they hold what the platform holds (the OTP's and the enclave SRAM's contents among it):
// under umask 077 every checkpoint file, the lock too, is readable by its owner only; under
// 027 the group reads them too, and under 002 others still do not. A default ACL of the
// folder gives them its mode instead, as it gives any file made there, whatever the umask.
// A second save over the first keeps each file's mode.
//
// The save asks one mode for every file and the kernel takes off the umask or applies the
// ACL: the other rows take the first one's path, and start the release build's launcher.
TEST(PlatformSecretsAndFiles, EveryCheckpointFileHasTheModeTheUmaskOrTheFoldersDefaultAclLeaves)
{
    const struct
    {
        mode_t mask;
        const char* defaultAcl;  // given to the folder with setfacl -d -m; empty for none
        mode_t mode;             // of every file of the save
    } cases[] = {
        {077, "", 0600},
        {027, "", 0640},
        {002, "", 0660},
        {077, "u::rwx,g::rwx,o::---", 0660},
        {022, "u::rwx,g::---,o::---", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.mask) + " default ACL " + c.defaultAcl);
        const Scratch folder("halvane-checkpoint-modes");
        const std::string saved = folder.path() + "/saved";
        ASSERT_EQ(::mkdir(saved.c_str(), 0700), 0);
        if (*c.defaultAcl) {
            if (std::system("command -v setfacl >/dev/null") != 0)
                GTEST_SKIP() << "setfacl (package acl) is missing to give the folder a default ACL";
            if (std::system(("setfacl -d -m " + std::string(c.defaultAcl) + " " + saved + " 2>/dev/null").c_str()) != 0)
                GTEST_SKIP() << "the file system of " << saved << " refuses ACLs";
        }
        for (int save = 0; save < 2; ++save) {
            SCOPED_TRACE(save == 0 ? "made" : "saved over");
            // The launcher's shell takes the umask of this process.
            const mode_t previous = ::umask(c.mask);
            const HostRun run = runIn(folder, "--simlimit 0.00001 -s saved", "",
                                      &c == cases ? LauncherBuild::Instrumented : LauncherBuild::Release);
            ::umask(previous);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const std::vector<std::string> files = namesIn(saved);
            bool otp = false;
            bool sram = false;
            for (const std::string& name : files) {
                otp = otp || name.find("nvm") != std::string::npos;
                sram = sram || name.find("se.trustedSRAM") != std::string::npos;
                struct stat status{};
                ASSERT_EQ(::stat((saved + "/" + name).c_str(), &status), 0) << name;
                EXPECT_EQ(status.st_mode & 07777, c.mode) << name;
            }
            EXPECT_TRUE(otp && sram) << files.size() << " files, the OTP's and the enclave SRAM's among them expected";
        }
    }
}

TEST(PlatformSecretsAndFiles, TheParameterListReplacesALinkUnderItsNameAndSaysWhereItWent)
{
    const Scratch folder("halvane-dump-params");
    ASSERT_EQ(std::system(("cd " + folder.path() + " && : > victim && ln -s victim parameter_list.json").c_str()), 0);
    const HostRun run = runIn(folder, "--dump-params");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "Parameter list written to " + folder.path() + "/parameter_list.json\n"), 1u)
        << run.output;
    EXPECT_EQ(contentsOf(folder.path() + "/victim"), "");
    EXPECT_FALSE(isLink(folder.path() + "/parameter_list.json"));
    EXPECT_NE(contentsOf(folder.path() + "/parameter_list.json").find("\"parameter_list\""), std::string::npos);
}

}  // namespace
