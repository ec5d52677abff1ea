// Files the user names for the launcher's listings, dumps and flash images, written as the
// shell's `>` writes them: through a pipe or the shell's own file named as /dev/stdout or
// /dev/fd/N, in place into a file of two names or of another owner, refused with the
// system's cause where `>` refuses them, which also names why any other could not be opened.
// A name for a descriptor the shell did not give open for writing is refused as the shell
// refuses it, whatever the run itself has open there; each one it gave is written, however
// many. Another host that states none gives only its standard descriptors as they were.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/HostProgram/HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// The platform's launcher as $L in `script`, run by the shell in `folder`; `asUser` comes
// before the launcher to run it as another user.
HostRun runPlatformScript(const Scratch& folder, const std::string& script, const std::string& asUser = "")
{
    const std::string launcher = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER PLINTOR_SINGLETON_REGISTRY=" +
                                 buildPath("SINGLETON_REGISTRY") + " timeout 300 " + asUser +
                                 buildPath("LAUNCHER_OF_PLATFORM");
    return runHostCommand("cd " + folder.path() + " && L='" + launcher + "' && " + script);
}

struct stat statusOf(const std::string& path)
{
    struct stat status{};
    ::stat(path.c_str(), &status);
    return status;
}

const std::string ListingRun = "$L -q --list-params host.uart0";
const std::string Listed = "host.uart0.out_file=";

// A descriptor named as a file is written where it stands, after what the shell wrote to
// it and before what it writes next; a file of two names or of another owner stays the
// same file, every name seeing the listing.
TEST(NamedFileLauncher, AFileARenameWouldChangeIsWrittenInPlace)
{
    const Scratch folder("halvane-named");
    const std::string out = folder.path() + "/out.txt";
    std::ofstream(folder.path() + "/linked.txt") << "old";
    ASSERT_EQ(::link((folder.path() + "/linked.txt").c_str(), (folder.path() + "/other.txt").c_str()), 0);
    std::ofstream(folder.path() + "/foreign.txt") << "old";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((folder.path() + "/foreign.txt").c_str(), 65534, 65534), 0);
    }
    struct Case
    {
        const char* what;
        std::string script;
        std::string file;  // what takes the listing
        std::string before, after;
    };
    const Case cases[] = {
        {"/dev/stdout into a pipe", "(" + ListingRun + " -o /dev/stdout; echo status=$?) | cat > out.txt", out, "",
         "status=0\n"},
        {"/dev/stdout into the shell's file", "(echo before; " + ListingRun + " -o /dev/stdout; echo after) > out.txt",
         out, "before\n", "after\n"},
        {"/dev/fd/N", "exec 3> out.txt; " + ListingRun + " -o /dev/fd/3; echo status=$? >&3", out, "", "status=0\n"},
        {"a file of two names", ListingRun + " -o linked.txt", folder.path() + "/other.txt", "", ""},
        {"a file of another owner", ListingRun + " -o foreign.txt", folder.path() + "/foreign.txt", "", ""},
    };
    for (const Case& c : cases) {
        const HostRun run = runPlatformScript(folder, c.script);
        EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
        const std::string text = contentsOf(c.file);
        EXPECT_EQ(text.compare(0, c.before.size() + 12, c.before + "# Parameters"), 0) << c.what << "\n" << text;
        EXPECT_NE(text.find(Listed), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.size() > c.after.size() ? text.substr(text.size() - c.after.size()) : "", c.after)
            << c.what << "\n" << text;
    }
    EXPECT_EQ(statusOf(folder.path() + "/linked.txt").st_nlink, 2u);
    EXPECT_EQ(statusOf(folder.path() + "/foreign.txt").st_uid, root ? 65534u : ::geteuid());
}

// Root may write any file, so it runs the launcher as nobody in a folder of nobody's own.
// A file of mode 444 there is refused as `>` refuses it and keeps its content; a file the
// user may write in a folder it may not write is written in place; every output that
// cannot be opened says why.
TEST(NamedFileLauncher, AnOutputThatCannotBeOpenedSaysWhy)
{
    const Scratch folder("halvane-named");
    std::string asUser;
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "root writes every file, and setpriv is missing to run the launcher as nobody";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string program = idleEnclaveProgram(folder);
    ASSERT_FALSE(program.empty());
    const std::string path = folder.path();
    for (const char* file : {"keep.txt", "keep.bin", "keep.gz"}) {
        std::ofstream(path + "/" + file) << "keep";
        ASSERT_EQ(::chmod((path + "/" + file).c_str(), 0444), 0);
    }
    ASSERT_EQ(::mkdir((path + "/adir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((path + "/closed").c_str(), 0755), 0);
    std::ofstream(path + "/closed/open.bin") << "old";
    ASSERT_EQ(::chmod((path + "/closed/open.bin").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((path + "/closed").c_str(), 0555), 0);
    if (!asUser.empty()) {
        ASSERT_EQ(std::system(("chown 65534:65534 " + path + " " + path + "/keep.*").c_str()), 0);
    }
    const ino_t openInode = statusOf(path + "/closed/open.bin").st_ino;

    const std::string run = " -q -a " + program +
                            " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 --simlimit 0.0001";
    const std::string dump = " --dump se.cpu=";
    const std::string dumpError = "Error: memory dump error: file '";
    const std::string flashError = ": FlashLoader: Error while writing file '";
    const struct
    {
        std::string arguments;
        std::vector<std::string> messages;
    } cases[] = {
        {"--list-params host.uart0 -o keep.txt",
         {"halvane: --output: cannot open file for writing 'keep.txt': Permission denied\n"}},
        {"--list-params host.uart0 -o adir", {"halvane: --output: cannot open file for writing 'adir': Is a directory\n"}},
        // Written at the end of the run.
        {run + dump + "keep.bin@0x30000000,16" + dump + "nope/x.bin@0x30000000,16" + dump +
             "adir@0x30000000,16" + dump + "closed/open.bin@0x30000000,16 -C board.flashloader0.fnameWrite=keep.gz" +
             " -C board.se_flashloader.fnameWrite=nope/f.gz -C se.uart0.out_file=keep.txt",
         {dumpError + "keep.bin' cannot be opened for writing: Permission denied\n",
          "uart0: could not open output file <keep.txt> for writing: Permission denied\n",
          dumpError + "nope/x.bin' cannot be opened for writing: No such file or directory\n",
          dumpError + "adir' cannot be opened for writing: Is a directory\n",
          flashError + "keep.gz': Permission denied\n", flashError + "nope/f.gz': No such file or directory\n"}},
        // Written once the platform is built.
        {run + " --list-instances -o adir --list-set-params nope/p.txt",
         {"Error: list instance error: Fatal Error: Failed to open output stream adir: Is a directory\n",
          "Error: parameter log error: ParamsLogger: Unable to open file 'nope/p.txt': No such file or directory; "
          "the log went to standard output\n"}}};
    for (const auto& c : cases) {
        const HostRun result = runPlatformScript(folder, "$L " + c.arguments, asUser);
        EXPECT_EQ(result.exitCode, 1) << c.arguments << "\n" << result.output;
        for (const std::string& message : c.messages)
            EXPECT_EQ(occurrences(result.output, message), 1u) << message << "\n" << result.output;
    }
    for (const char* file : {"keep.txt", "keep.bin", "keep.gz"})
        EXPECT_EQ(contentsOf(path + "/" + file), "keep") << file;
    EXPECT_EQ(contentsOf(path + "/closed/open.bin").size(), 16u);
    EXPECT_EQ(statusOf(path + "/closed/open.bin").st_ino, openInode);
}

// Descriptors 3, 7 and 8 are closed when the launcher starts; the run opens files of its
// own (the NVM image, the save folder's lock) at low numbers. Each name is refused before
// anything is written through it (a dump's before the run, since it writes only at the
// end), and the files stay as they were.
TEST(NamedFileLauncher, ADescriptorTheShellDidNotGiveForWritingIsRefused)
{
    const Scratch folder("halvane-named-fd");
    const std::string program = idleEnclaveProgram(folder);
    ASSERT_FALSE(program.empty());
    const std::string path = folder.path();
    const std::string image(8192, 'Z');
    std::ofstream(path + "/nvm_image.bin") << image;
    std::ofstream(path + "/kept.txt") << "kept";
    ASSERT_EQ(::mkdir((path + "/saved").c_str(), 0755), 0);
    const std::string run = "$L -q -a " + program +
                            " -C se.secenc_terminal.start_telnet=0 -C disable_visualisation=1 --simlimit 0.0001 ";
    const std::string closed = " 3>&- 7>&- 8>&-";
    const std::string uartError = ": could not open output file <";
    const struct
    {
        std::string script;
        std::vector<std::string> messages;
    } cases[] = {
        {run + "-s saved -C se.uart0.out_file=/dev/fd/3 -C host.uart0.out_file=/dev/fd/7"
               " -C host.uart1.out_file=/proc/thread-self/fd/8 -C board.flashloader0.fnameWrite=/dev/fd/7" + closed,
         {"uart0" + uartError + "/dev/fd/3> for writing: Bad file descriptor\n",
          "uart0" + uartError + "/dev/fd/7> for writing: Bad file descriptor\n",
          "uart1" + uartError + "/proc/thread-self/fd/8> for writing: Bad file descriptor\n",
          "FlashLoader: cannot save to file '/dev/fd/7': Bad file descriptor\n"}},
        // Written at the end of the run, refused before it.
        {run + "--dump se.cpu=/dev/fd/7@0x30000000,64 --list-set-params /dev/fd/8" + closed,
         {"halvane: --dump se.cpu=/dev/fd/7@0x30000000,64: cannot write '/dev/fd/7': Bad file descriptor.\n",
          "halvane: --list-set-params /dev/fd/8: cannot write '/dev/fd/8': Bad file descriptor.\n"}},
        {ListingRun + " -o /dev/fd/3 3<kept.txt", {"halvane: -o /dev/fd/3: cannot write '/dev/fd/3': Bad file descriptor.\n"}},
    };
    for (const auto& c : cases) {
        const HostRun result = runPlatformScript(folder, c.script);
        EXPECT_EQ(result.exitCode, 1) << c.script << "\n" << result.output;
        for (const std::string& message : c.messages)
            EXPECT_EQ(occurrences(result.output, message), 1u) << message << "\n" << result.output;
    }
    EXPECT_EQ(contentsOf(path + "/nvm_image.bin"), image);
    EXPECT_EQ(contentsOf(path + "/saved/.checkpoint.lock"), "");
    EXPECT_EQ(contentsOf(path + "/kept.txt"), "kept");
}

// A host that states no descriptors gives the model library only its standard ones as
// they were when it loaded the library: neither a file it had open for writing before
// (here one the shell gave it, as a host's own log) nor its standard output once it put
// another file there, which then takes the platform's messages.
TEST(NamedFileLauncher, AHostThatStatesNoneGivesOnlyItsStandardDescriptorsAsTheyWere)
{
    const Scratch folder("halvane-named-host");
    const struct
    {
        std::string what;
        std::string before;  // the host's steps before it instantiates the platform
        std::string redirection;
        std::string name;
        bool refused;
    } cases[] = {
        {"a file the host had open for writing", "", " 3> log.txt", "/dev/fd/3", true},
        {"standard output as it was", "", "", "/dev/stdout", false},
        {"standard output with another file put there", "redirect 1 other.txt ", "", "/dev/stdout", true},
    };
    for (const auto& c : cases) {
        const HostRun run = runHostCommand("cd " + folder.path() + " && " +
                                           hostCommandOn(buildPath("PLATFORM_MODEL"),
                                                         c.before + "instantiate host.uart0.out_file=" + c.name +
                                                             " release-sim release-broker") +
                                           c.redirection);
        const std::string output = run.output + contentsOf(folder.path() + "/other.txt");
        EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << output;
        EXPECT_NE(output.find("instantiate ok"), std::string::npos) << c.what << "\n" << output;
        const std::string refusal = "uart0: could not open output file <" + c.name + "> for writing: Bad file descriptor";
        EXPECT_EQ(output.find(refusal) != std::string::npos, c.refused) << c.what << "\n" << output;
    }
    EXPECT_EQ(contentsOf(folder.path() + "/log.txt"), "");
}

// Every descriptor the launcher was started with is given, however many: of 300 files,
// open for writing and inherited from this process, the first, one past 256 and the last.
TEST(NamedFileLauncher, EveryDescriptorTheLauncherWasStartedWithIsGiven)
{
    constexpr int Count = 300;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < rlim_t(Count + 64))
        GTEST_SKIP() << "the launcher may open only " << limit.rlim_cur << " descriptors";
    const Scratch folder("halvane-named-many");
    std::vector<int> descriptors;
    for (int index = 0; index < Count; ++index)
        descriptors.push_back(::open((folder.path() + "/f" + std::to_string(index) + ".txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_EQ(std::count(descriptors.begin(), descriptors.end(), -1), 0);
    const std::vector<int> named = {0, 257, Count - 1};
    std::string script = "L='" + platformLauncherCommand(LauncherBuild::Release) + "'";
    for (const int index : named)
        script += " && " + ListingRun + " -o /dev/fd/" + std::to_string(descriptors[std::size_t(index)]);
    const HostRun run = runHostCommand("cd " + folder.path() + " && " + script, descriptors);
    for (const int descriptor : descriptors)
        ::close(descriptor);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const int index : named) {
        const std::string text = contentsOf(folder.path() + "/f" + std::to_string(index) + ".txt");
        EXPECT_NE(text.find(Listed), std::string::npos) << index << "\n" << text;
    }
}

}  // namespace
