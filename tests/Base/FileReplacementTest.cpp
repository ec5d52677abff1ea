// Replacing a named file once its new content is whole: regular files and new names by a
// rename with the old mode (never a set-ID or sticky bit) or the one given, links followed
// to the file they name, devices and FIFOs in place or refused, folders refused, and
// nothing left behind. A file the user named is replaced only where that keeps it the same
// file in all but its content.

#include "Framework/Base/Files/FileReplacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"

namespace {

class Folder
{
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "replace-XXXXXX").string();
        path = ::mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            names.push_back(entry.path().string().substr(path.size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

mode_t modeOf(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(FileReplacement, RegularFilesAndNewNamesTakeTheNewContentWithTheirModeAndLinksStay)
{
    const struct
    {
        const char* what;
        void (*make)(const Folder&);
        const char* named;      // what the writer is given
        const char* written;    // the file that holds the new content
        mode_t mode;            // its mode afterwards
        std::vector<std::string> entries;
    } cases[] = {
        {"a new name", [](const Folder&) {}, "file", "file", 0640, {"file"}},
        {"a regular file keeps its mode",
         [](const Folder& f) {
             write(f / "file", "old");
             ::chmod((f / "file").c_str(), 0604);
         },
         "file", "file", 0604, {"file"}},
        {"a file with the set-ID and sticky bits keeps its permission bits only",
         [](const Folder& f) {
             write(f / "file", "old");
             ::chmod((f / "file").c_str(), 07755);
         },
         "file", "file", 0755, {"file"}},
        {"a chain of links",
         [](const Folder& f) {
             std::filesystem::create_directory(f / "sub");
             write(f / "sub/target", "old");
             ::chmod((f / "sub/target").c_str(), 0604);
             std::filesystem::create_symlink("sub/link2", f / "link");
             std::filesystem::create_symlink("target", f / "sub/link2");
         },
         "link", "sub/target", 0604, {"link", "sub", "sub/link2", "sub/target"}},
        {"a link that names nothing yet",
         [](const Folder& f) { std::filesystem::create_symlink("made", f / "link"); }, "link", "made", 0640,
         {"link", "made"}},
    };
    for (const auto& c : cases) {
        Folder folder;
        c.make(folder);
        const mode_t mask = ::umask(027);
        EXPECT_TRUE(fab::replaceFile(folder / c.named, "new", 0666)) << c.what << ": " << std::strerror(errno);
        ::umask(mask);
        EXPECT_EQ(read(folder / c.written), "new") << c.what;
        EXPECT_EQ(modeOf(folder / c.written), c.mode) << c.what;
        EXPECT_EQ(folder.entries(), c.entries) << c.what;
        if (std::string(c.named) != c.written) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / c.named)) << c.what;
        }
    }
}

// A replacement asked to take the mode given is made as a new file, whatever the old one's.
TEST(FileReplacement, AReplacementGivenItsModeTakesNoneOfTheOldFiles)
{
    Folder folder;
    write(folder / "file", "old");
    ASSERT_EQ(::chmod((folder / "file").c_str(), 06666), 0);
    const mode_t mask = ::umask(027);
    fab::FileReplacement file;
    const bool opened = file.open(folder / "file", 0660, false, fab::LinkAtName::Follow, fab::ReplacedMode::Given);
    ::umask(mask);
    ASSERT_TRUE(opened) << std::strerror(errno);
    ASSERT_TRUE(file.write(folder / "file", "new") && file.commit()) << std::strerror(errno);
    EXPECT_EQ(read(folder / "file"), "new");
    EXPECT_EQ(modeOf(folder / "file"), 0640u);
}

// A default name the program chose replaces a link planted under it, whose target is left.
TEST(FileReplacement, ALinkAtADefaultNameIsReplacedAndItsTargetLeftAlone)
{
    Folder folder;
    write(folder / "victim", "kept");
    std::filesystem::create_symlink("victim", folder / "default");
    EXPECT_TRUE(fab::replaceFile(folder / "default", "new", 0600, fab::LinkAtName::Replace));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "default"));
    EXPECT_EQ(read(folder / "default"), "new");
    EXPECT_EQ(modeOf(folder / "default"), 0600u);
    EXPECT_EQ(read(folder / "victim"), "kept");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"default", "victim"}));
}

TEST(FileReplacement, TheOldContentStaysUntilTheCommitAndADiscardLeavesNothing)
{
    Folder folder;
    write(folder / "file", "old");
    {
        fab::FileReplacement file;
        ASSERT_TRUE(file.open(folder / "file", 0600, false));
        ASSERT_EQ(::write(file.descriptor(), "new", 3), 3);
        EXPECT_EQ(read(folder / "file"), "old");
        EXPECT_EQ(folder.entries().size(), 2u) << "the new file beside the old";
        ASSERT_TRUE(file.complete());
        EXPECT_EQ(read(folder / "file"), "old");
    }
    EXPECT_EQ(read(folder / "file"), "old") << "never installed";
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"file"});
    fab::FileReplacement file;
    ASSERT_TRUE(file.open(folder / "file", 0600, false));
    ASSERT_EQ(::write(file.descriptor(), "new", 3), 3);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(read(folder / "file"), "new");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"file"});
    EXPECT_FALSE(file.install()) << "once";
}

// As the process ends by a signal, the new files not yet in place are removed and named
// (with whether their targets held a file), whatever their state; those replacements can no
// longer be put in place, and no new one is made. Run in a process of its own, since the
// end lasts for the process; the exit code is the number of the first check that failed.
int abandonedReplacements(const Folder& folder)
{
    write(folder / "held", "old");
    fab::FileReplacement held, made;
    if (!held.open(folder / "held", 0600, false) || ::write(held.descriptor(), "new", 3) != 3)
        return 1;
    if (!made.open(folder / "made", 0600, false) || !made.complete())
        return 2;
    std::vector<fab::AbandonedFile> files = fab::abandonReplacements();
    std::sort(files.begin(), files.end(),
              [](const fab::AbandonedFile& a, const fab::AbandonedFile& b) { return a.target < b.target; });
    if (files.size() != 2 || files[0].target != folder / "held" || !files[0].replaces ||
        files[1].target != folder / "made" || files[1].replaces)
        return 3;
    if (folder.entries() != std::vector<std::string>{"held"})
        return 4;
    if (held.commit() || errno != ECANCELED || made.install() || read(folder / "held") != "old")
        return 5;
    fab::FileReplacement late;
    if (late.open(folder / "late", 0600, false) || errno != ECANCELED)
        return 6;
    return folder.entries() == std::vector<std::string>{"held"} ? 0 : 7;
}

TEST(FileReplacementDeathTest, TheEndBySignalRemovesTheNewFilesNotYetInPlace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Folder folder;
    // The child ends without its destructors, so it takes its own folder away itself.
    EXPECT_EXIT(
        {
            const int failed = abandonedReplacements(folder);
            std::filesystem::remove_all(folder.path);
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// A process that ends by a signal while another thread replaces a file over and over, at
// whatever step of a replacement the end lands: its new file is removed or already in
// place, never left beside the file. The end's own exit follows the removal at once.
[[noreturn]] void endWhileReplacing(const Folder& folder)
{
    std::atomic<int> made{0};
    std::thread replacing([&] {
        for (;;) {
            fab::FileReplacement file;
            if (file.open(folder / "file", 0600, false) &&
                ::write(file.descriptor(), "whole", 5) == 5 && file.commit())
                ++made;
        }
    });
    replacing.detach();
    while (made.load() < 20)
        std::this_thread::yield();
    fab::abandonReplacements();
    std::_Exit(0);
}

// Forked as it stands, so that the folder is the test's: the test has no other thread.
TEST(FileReplacementDeathTest, AnEndDuringAReplacementLeavesNothingBesideTheFile)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    for (int round = 0; round < 5; ++round) {
        Folder folder;
        write(folder / "file", "whole");
        EXPECT_EXIT(endWhileReplacing(folder), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"file"});
        EXPECT_EQ(read(folder / "file"), "whole");
    }
}

// A checked file of a whole content: the named file takes it at a close with nothing
// failed; a write that fails, or an owner that gives up before the close, leaves the file
// as it was and nothing beside it.
TEST(CheckedWholeContent, TheFileTakesTheContentOnlyAtACloseWithNothingFailed)
{
    Folder folder;
    write(folder / "dump", "old");
    ::chmod((folder / "dump").c_str(), 0640);
    {
        fab::CheckedFile given(folder / "dump", fab::CheckedFile::WholeContent{});
        ASSERT_TRUE(given.write("abandoned"));
    }
    EXPECT_EQ(read(folder / "dump"), "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"dump"});

    fab::CheckedFile whole(folder / "dump", fab::CheckedFile::WholeContent{});
    ASSERT_TRUE(whole.write("new content"));
    ASSERT_TRUE(whole.flush());
    EXPECT_EQ(read(folder / "dump"), "old");
    EXPECT_TRUE(whole.close());
    EXPECT_EQ(read(folder / "dump"), "new content");
    EXPECT_EQ(modeOf(folder / "dump"), 0640u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"dump"});

    // A file size limit makes the writes past 4 bytes fail, as a full disk would.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4;
    void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    fab::CheckedFile cut(folder / "dump", fab::CheckedFile::WholeContent{});
    const bool wrote = cut.write("longer than the limit") && cut.flush();
    const bool closed = cut.close();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(wrote && closed);
    EXPECT_EQ(cut.cause(), std::strerror(EFBIG));
    EXPECT_EQ(read(folder / "dump"), "new content");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"dump"});
}

TEST(FileReplacement, AFifoOrDeviceIsWrittenInPlaceOrRefusedAndAFolderAlwaysRefused)
{
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    const bool device = ::geteuid() == 0 && ::mknod((folder / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const auto before = folder.entries();

    fab::FileReplacement refused;
    for (const char* name : {"fifo", "null"}) {
        if (std::string(name) == "null" && !device)
            continue;
        errno = 0;
        EXPECT_FALSE(refused.open(folder / name, 0600, false)) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    for (bool inPlace : {false, true}) {
        errno = 0;
        EXPECT_FALSE(refused.open(folder / "folder", 0600, inPlace));
        EXPECT_EQ(errno, EISDIR);
    }

    // A reader on the FIFO, so that opening it for writing does not wait.
    const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(fab::replaceFile(folder / "fifo", "through", 0600)) << std::strerror(errno);
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_EQ(std::string(got, 7), "through");
    ::close(reader);
    if (device) {
        EXPECT_TRUE(fab::replaceFile(folder / "null", "gone", 0600)) << std::strerror(errno);
    }

    EXPECT_EQ(folder.entries(), before);
    struct stat status{};
    ASSERT_EQ(::lstat((folder / "fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (device) {
        ASSERT_EQ(::lstat((folder / "null").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, makedev(1, 3));
    } else {
        GTEST_SKIP() << "the device node's rows: mknod needs root";
    }
}

namespace named {

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
};

Identity identityOf(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? Identity{status.st_dev, status.st_ino} : Identity{};
}

bool sameFile(const Identity& one, const Identity& other)
{
    return one.device == other.device && one.inode == other.inode;
}

// What the dump and the listings do with the file the user named.
bool writeNamed(const std::string& path, const std::string& text)
{
    fab::CheckedFile file(path, fab::CheckedFile::WholeContent{});
    return file.write(text) && file.close();
}

}  // namespace named

// Only a file that a rename leaves the same in all but its content is replaced; any other
// is the same file afterwards, truncated and written, with its other names seeing it.
TEST(NamedFile, OnlyAFileOfOneLinkOfThisUsersOwnIsReplaced)
{
    using namespace named;
    Folder folder;
    write(folder / "own", "old content");
    ::chmod((folder / "own").c_str(), 0640);
    write(folder / "linked", "old content");
    ASSERT_EQ(::link((folder / "linked").c_str(), (folder / "other name").c_str()), 0);
    write(folder / "target", "old content");
    ASSERT_EQ(::symlink("target", (folder / "symlink").c_str()), 0);
    const bool root = ::geteuid() == 0;
    struct stat status{};
    write(folder / "foreign", "old content");
    write(folder / "grouped", "old content");
    ::chmod((folder / "grouped").c_str(), 02750);
    if (root) {
        ASSERT_EQ(::chown((folder / "foreign").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((folder / "grouped").c_str(), uid_t(-1), 65534), 0);
        ::chmod((folder / "grouped").c_str(), 02750);
    }
    const gid_t group = ::stat((folder / "grouped").c_str(), &status) == 0 ? status.st_gid : 0;
    struct Case
    {
        const char* name;
        const char* holder;  // the file that takes the content
        bool replaced;
    };
    const Case cases[] = {
        {"own", "own", true},
        {"symlink", "target", true},
        {"linked", "other name", false},
        // Without root the file is this user's own.
        {"foreign", "foreign", !root},
        // Replaced in its group, with its permission bits but not its set-group-ID bit.
        {"grouped", "grouped", true},
    };
    for (const Case& c : cases) {
        const Identity before = identityOf(folder / c.holder);
        EXPECT_TRUE(writeNamed(folder / c.name, "new")) << c.name << ": " << std::strerror(errno);
        EXPECT_EQ(read(folder / c.holder), "new") << c.name;
        EXPECT_EQ(sameFile(identityOf(folder / c.holder), before), !c.replaced) << c.name;
    }
    EXPECT_EQ(modeOf(folder / "own"), 0640u);
    EXPECT_EQ(modeOf(folder / "grouped"), 0750u);
    ASSERT_EQ(::stat((folder / "grouped").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, group);
    ASSERT_EQ(::lstat((folder / "symlink").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat((folder / "foreign").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, root ? 65534u : ::geteuid());
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"foreign", "grouped", "linked", "other name", "own", "symlink", "target"}));
}

// A FIFO with its reader already there is opened without waiting and decided from what
// was opened; the writes then wait for the reader as a shell's do, so a content larger than
// the pipe arrives whole.
TEST(NamedFile, AFifoWithAReaderIsWrittenWholeThroughWritesThatWait)
{
    using namespace named;
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    // A writer of the test's own from before the reads until after the write: without one,
    // a read that comes before the write opens the FIFO finds no writer, an end of file.
    const int held = ::open((folder / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string content(1 << 18, 'f');
    std::string got;
    std::thread drain([&] {
        char buffer[4096];
        ssize_t read;
        while ((read = ::read(reader, buffer, sizeof buffer)) > 0)
            got.append(buffer, size_t(read));
    });
    EXPECT_TRUE(writeNamed(folder / "fifo", content)) << std::strerror(errno);
    ::close(held);
    drain.join();
    ::close(reader);
    EXPECT_EQ(got.size(), content.size());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"fifo"});
}

// A name for a descriptor writes through it only where the program was started with it
// open for writing (standard output here): one the program opened since, of the file
// or the pipe it names, or one not open, is refused as the shell refuses it, by any of
// its names, and nothing reaches it. The launcher's tests write through given ones.
TEST(NamedFile, ANameForADescriptorTheProgramWasNotStartedWithIsRefused)
{
    using namespace named;
    Folder folder;
    write(folder / "opened", "old");
    const int file = ::open((folder / "opened").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(file, 0);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    const int closed = ::dup(file);
    ASSERT_GE(closed, 0);
    ::close(closed);
    const std::string number = std::to_string(file);
    ASSERT_EQ(::symlink(("/dev/fd/" + number).c_str(), (folder / "link").c_str()), 0);
    for (const std::string& name :
         {"/dev/fd/" + number, "/proc/self/fd/" + number, "/proc/thread-self/fd/" + number, folder / "link",
          "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(pipe[1]), "/dev/fd/" + std::to_string(closed)}) {
        errno = 0;
        EXPECT_FALSE(writeNamed(name, "new")) << name;
        EXPECT_EQ(errno, EBADF) << name;
    }
    EXPECT_TRUE(writeNamed("/dev/stdout", "")) << std::strerror(errno);
    ::close(file);
    ::close(pipe[1]);
    char got[4] = {};
    EXPECT_EQ(::read(pipe[0], got, sizeof got), 0);
    ::close(pipe[0]);
    EXPECT_EQ(read(folder / "opened"), "old");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link", "opened"}));
}

}  // namespace
