// Opening a file an output names: written from the start, refused with the system's cause
// (a descriptor the program opened itself by "Bad file descriptor"), held by one output at
// a time (by name or link, or claimed before it is opened), the shell's own file written
// where standard output stands, a folder a run keeps refused to every output, and a FIFO
// that opens without a reader and waits for one at its first write, until the run is
// asked to end. Each case
// runs in a process of its own: the outputs' state is a process singleton, which the
// singleton registry's own cases must not find.

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Files/OutputStreams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "support/ExitInTime.h"
#include "tests/Base/CaseFiles.h"

namespace named_output_test {

using halvane_test::contents;
using halvane_test::scratchFolder;

TEST(NamedOutput, AFileIsWrittenFromTheStartOrRefusedWithTheSystemsCause)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        std::ofstream(folder + "/old.txt") << "the old, longer content\n";
        std::filesystem::create_directory(folder + "/adir");
        // Opened by the program itself, not given to it: written through no name.
        std::ofstream(folder + "/kept.txt") << "kept\n";
        const int own = ::open((folder + "/kept.txt").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(own, 0);
        struct Case
        {
            std::string name;
            const char* failure;
        };
        for (const Case& c : {Case{folder + "/old.txt", ""}, Case{folder + "/new.txt", ""},
                              Case{folder + "/adir", "Is a directory"},
                              Case{folder + "/nope/x.txt", "No such file or directory"},
                              Case{"/dev/fd/" + std::to_string(own), "Bad file descriptor"}}) {
            const fab::OutputStream opened = fab::openOutputStream(c.name, "test", nullptr);
            EXPECT_EQ(opened.failure, c.failure) << c.name;
            EXPECT_FALSE(opened.held) << c.name;
            EXPECT_EQ(opened.stream != nullptr, *c.failure == '\0') << c.name;
            if (!opened.stream)
                continue;
            EXPECT_EQ(std::fputs("new\n", opened.stream), 1) << c.name;
            EXPECT_EQ(std::fclose(opened.stream), 0) << c.name;
            EXPECT_EQ(contents(c.name), "new\n") << c.name;
        }
        ::close(own);
        EXPECT_EQ(contents(folder + "/kept.txt"), "kept\n");
        std::filesystem::remove_all(folder);
    });
}

// A second output naming the file, through a link too, is refused without touching it,
// until the first closes it.
TEST(NamedOutput, ARegularFileIsHeldByOneOutputAtATime)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        std::filesystem::create_symlink("same.txt", folder + "/link.txt");
        const fab::OutputStream first = fab::openOutputStream(folder + "/same.txt", "first", nullptr);
        ASSERT_TRUE(first.stream) << first.failure;
        std::fputs("first's\n", first.stream);
        std::fflush(first.stream);
        for (const char* name : {"same.txt", "link.txt"}) {
            const fab::OutputStream second = fab::openOutputStream(folder + "/" + name, "second", nullptr);
            EXPECT_FALSE(second.stream) << name;
            EXPECT_TRUE(second.held) << name;
            EXPECT_EQ(second.failure, "the file is written by first too") << name;
        }
        EXPECT_EQ(contents(folder + "/same.txt"), "first's\n");
        ASSERT_EQ(std::fclose(first.stream), 0);
        const fab::OutputStream later = fab::openOutputStream(folder + "/link.txt", "second", nullptr);
        ASSERT_TRUE(later.stream) << later.failure;
        EXPECT_EQ(std::fclose(later.stream), 0);
        EXPECT_EQ(contents(folder + "/same.txt"), "");
        std::filesystem::remove_all(folder);
    });
}

// A claim holds a file without touching it: past any number of held files, by a hard link
// and by the name of a file not made yet; the owner's own stream is let through, and a
// released claim lets another output have the file.
TEST(NamedOutput, AClaimHoldsTheFileBeforeItIsOpened)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        std::vector<FILE*> streams;
        for (int index = 0; index < 100; ++index) {
            const std::string name = folder + "/" + std::to_string(index) + ".txt";
            const fab::OutputStream opened = fab::openOutputStream(name, "output " + std::to_string(index), nullptr);
            ASSERT_TRUE(opened.stream) << opened.failure;
            streams.push_back(opened.stream);
        }
        std::filesystem::create_hard_link(folder + "/99.txt", folder + "/linked.txt");
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/linked.txt", "dump"), "the file is written by output 99 too");
        std::ofstream(folder + "/old.txt") << "old";
        fab::OutputClaim claim;
        EXPECT_EQ(claim.claim(folder + "/old.txt", "dump"), "");
        EXPECT_EQ(claim.claim(folder + "/old.txt", "dump"), "") << "claimed again";
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/./old.txt", "listing"), "the file is written by dump too");
        const fab::OutputStream refused = fab::openOutputStream(folder + "/old.txt", "uart", nullptr);
        EXPECT_TRUE(refused.held);
        EXPECT_EQ(contents(folder + "/old.txt"), "old");
        fab::OutputClaim listing;
        EXPECT_EQ(listing.claim(folder + "/new.txt", "listing"), "");
        EXPECT_FALSE(std::filesystem::exists(folder + "/new.txt"));
        EXPECT_EQ(fab::openOutputStream(folder + "/new.txt", "uart", nullptr).failure,
                  "the file is written by listing too");
        EXPECT_FALSE(std::filesystem::exists(folder + "/new.txt")) << "a refused stream makes no file";
        const fab::OutputStream own = fab::openOutputStream(folder + "/old.txt", "dump", nullptr);
        ASSERT_TRUE(own.stream) << own.failure;
        EXPECT_EQ(std::fclose(own.stream), 0);
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/old.txt", "listing"), "the file is written by dump too")
            << "the claim outlives its owner's stream";
        claim.release();
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/old.txt", "listing"), "");
        EXPECT_EQ(fab::OutputClaim().claim("/dev/null", "listing"), "");
        EXPECT_EQ(fab::OutputClaim().claim("/dev/null", "dump"), "") << "not a regular file";
        for (FILE* stream : streams)
            EXPECT_EQ(std::fclose(stream), 0);
        std::filesystem::remove_all(folder);
    });
}

// The shell's own file, named by its path, is written where standard output or error
// stands, between the lines the program writes there itself: never truncated, replaced or
// written at an offset of its own. Outputs that write onward share it; an image, written
// anywhere, is refused it.
TEST(NamedOutput, TheFileAStandardStreamWritesIsWrittenWhereItStands)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
            const std::string name = folder + "/shell" + std::to_string(standard) + ".txt";
            const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int kept = ::dup(standard);
            ASSERT_GE(file, 0);
            ASSERT_EQ(::dup2(file, standard), standard);
            ::close(file);
            struct stat before{};
            ASSERT_EQ(::stat(name.c_str(), &before), 0);
            const auto own = [&](const char* line) {
                EXPECT_TRUE(fab::writeAll(standard, line, std::strlen(line)));
            };

            own("the run's first line\n");
            const fab::OutputStream stream = fab::openOutputStream(name, "uart", nullptr);
            EXPECT_TRUE(stream.stream) << stream.failure;
            const fab::OutputStream second = fab::openOutputStream(name, "trace", nullptr);
            EXPECT_TRUE(second.stream) << "outputs share the file: " << second.failure;
            if (stream.stream && second.stream) {
                std::fputs("the uart's line\n", stream.stream);
                std::fflush(stream.stream);
                own("the run's second line\n");
                std::fputs("the trace's line\n", second.stream);
                std::fclose(second.stream);
            }
            fab::FileReplacement whole;
            EXPECT_TRUE(whole.openNamed(name, 0600)) << std::strerror(errno);
            EXPECT_EQ(whole.temporary(), "") << "not replaced";
            EXPECT_TRUE(fab::writeAll(whole.descriptor(), "the dump\n", 9));
            EXPECT_TRUE(whole.commit());
            own("the run's last line\n");
            EXPECT_EQ(fab::OutputClaim().claim(name, "listing"), "");
            fab::OutputClaim image;
            const std::string refusal = image.claim(name, "nvm", fab::OutputWrites::Anywhere);
            if (stream.stream)
                std::fclose(stream.stream);
            ::dup2(kept, standard);
            ::close(kept);

            EXPECT_EQ(refusal, standard == STDOUT_FILENO ? "the file is written by standard output too"
                                                         : "the file is written by standard error too");
            EXPECT_EQ(contents(name), "the run's first line\nthe uart's line\nthe run's second line\nthe trace's "
                                      "line\nthe dump\nthe run's last line\n");
            struct stat after{};
            EXPECT_EQ(::stat(name.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        std::filesystem::remove_all(folder);
    });
}

// A folder a run keeps for itself takes no output onto the names it keeps: a file there
// by such a name, through a link to the folder too, a file to be made and any file in its
// named subfolders, made before the hold or after it, a subfolder's own name, and a hard
// link anywhere to a file kept (there at the hold, or kept as it was made) is refused to a
// claim and to a stream, which make and cut nothing; a file of another name there, or
// beside the folder, is not.
TEST(NamedOutput, AHeldFolderTakesNoOutput)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string save = folder + "/ck";
        std::filesystem::create_directories(save + "/.checkpoint.journal");
        std::filesystem::create_directory_symlink("ck", folder + "/link");
        for (const char* name : {"/checkpoint", "/record-root", "/.checkpoint.journal/listing", "/../beside.txt"})
            std::ofstream(save + name) << "kept";
        const fab::HeldNames kept = [](const std::string& name) {
            return name == "checkpoint" || (name.size() > 5 && name.compare(name.size() - 5, 5, "-root") == 0);
        };
        std::filesystem::create_hard_link(save + "/record-root", folder + "/linked-record.txt");
        std::filesystem::create_hard_link(save + "/.checkpoint.journal/listing", folder + "/linked-listing.txt");
        fab::holdOutputFolder(save, "-s " + save, {".checkpoint.new", ".checkpoint.journal"}, kept);
        const std::string refusal = "the file is in " + save + ", the folder of -s " + save;
        EXPECT_EQ(fab::OutputClaim().claim(save + "/.checkpoint.new", "dump"), refusal) << "a subfolder's name";
        std::filesystem::create_directory(save + "/.checkpoint.new");
        // A file the holder makes after the hold, kept as it is made, and linked to since.
        std::ofstream(save + "/.checkpoint.new/made-root") << "made";
        const int folderFd = ::open(save.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int madeFd = ::open((save + "/.checkpoint.new/made-root").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        ASSERT_GE(madeFd, 0);
        fab::keepOutputsOffFolderFile(folderFd, madeFd);
        ::close(madeFd);
        ::close(folderFd);
        std::filesystem::create_hard_link(save + "/.checkpoint.new/made-root", folder + "/linked-made.txt");
        for (const std::string name :
             {save + "/checkpoint", folder + "/link/record-root", save + "/new-root",
              save + "/.checkpoint.journal/listing", save + "/.checkpoint.new/record-root",
              save + "/.checkpoint.journal/../checkpoint", folder + "/linked-record.txt",
              folder + "/./linked-listing.txt", folder + "/linked-made.txt"}) {
            EXPECT_EQ(fab::OutputClaim().claim(name, "dump"), refusal) << name;
            const fab::OutputStream stream = fab::openOutputStream(name, "uart", nullptr);
            EXPECT_FALSE(stream.stream) << name;
            EXPECT_TRUE(stream.held) << name;
            EXPECT_EQ(stream.failure, refusal) << name;
        }
        EXPECT_EQ(contents(save + "/checkpoint"), "kept");
        EXPECT_EQ(contents(save + "/record-root"), "kept");
        EXPECT_EQ(contents(folder + "/linked-made.txt"), "made");
        EXPECT_FALSE(std::filesystem::exists(save + "/new-root"));
        EXPECT_FALSE(std::filesystem::exists(save + "/.checkpoint.new/record-root"));
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/beside.txt", "dump"), "");
        EXPECT_EQ(fab::OutputClaim().claim(save + "/notes.txt", "dump"), "");
        EXPECT_EQ(fab::OutputClaim().claim(folder + "/link/image.bin", "nvm"), "");
        std::filesystem::remove_all(folder);
    });
}

// A held folder is known by what it is, and its files while they are its own: moved while
// held, its names and its subfolders' files are refused where it is now, and a folder made
// at its old path is any folder; a record moved out of it is any file again, while one
// still in it stays refused by its hard link.
TEST(NamedOutput, AHeldFolderIsKnownWhereverItIsAndKeepsOnlyItsOwnFiles)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string save = folder + "/ck", moved = folder + "/moved";
        std::filesystem::create_directory(save);
        for (const char* name : {"/checkpoint", "/record-root", "/other-root"})
            std::ofstream(save + name) << "kept";
        std::filesystem::create_hard_link(save + "/checkpoint", folder + "/linked-list.txt");
        const fab::HeldNames kept = [](const std::string& name) {
            return name == "checkpoint" || (name.size() > 5 && name.compare(name.size() - 5, 5, "-root") == 0);
        };
        fab::holdOutputFolder(save, "-s " + save, {".checkpoint.new", ".checkpoint.journal"}, kept);
        std::filesystem::rename(save, moved);
        std::filesystem::create_directory(moved + "/.checkpoint.new");
        std::filesystem::rename(moved + "/record-root", folder + "/moved-out.txt");
        std::filesystem::create_directories(save + "/.checkpoint.new");
        const std::string refusal = "the file is in " + save + ", the folder of -s " + save;
        const struct
        {
            std::string name;
            bool refused;
        } cases[] = {
            {moved + "/checkpoint", true},
            {moved + "/.checkpoint.journal", true},
            {moved + "/.checkpoint.new/x", true},
            {moved + "//./.checkpoint.new/other-root", true},
            {folder + "/linked-list.txt", true},
            {folder + "/moved-out.txt", false},
            {moved + "/notes.txt", false},
            {save + "/.checkpoint.journal", false},
            {save + "/.checkpoint.new/x", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const bool existed = std::filesystem::exists(c.name);
            EXPECT_EQ(fab::OutputClaim().claim(c.name, "dump"), c.refused ? refusal : "");
            {
                const fab::OutputStream stream = fab::openOutputStream(c.name, "uart", nullptr);
                EXPECT_EQ(stream.failure, c.refused ? refusal : "");
                if (stream.stream)
                    std::fclose(stream.stream);
            }
            EXPECT_EQ(std::filesystem::exists(c.name), existed || !c.refused);
        }
        EXPECT_EQ(contents(moved + "/checkpoint"), "kept");
        std::filesystem::remove_all(folder);
    });
}

// The reader comes while the first write waits (opened by the output's announcement).
TEST(NamedOutput, AFifoOpensWithoutAReaderAndItsFirstWriteWaitsForOne)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string fifo = folder + "/out.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int reader = -1;
        int announced = 0;
        std::string told;
        const fab::OutputStream opened = fab::openOutputStream(fifo, "test", [&](const std::string& text) {
            ++announced;
            told = text;
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        });
        ASSERT_TRUE(opened.stream) << opened.failure;
        EXPECT_EQ(announced, 0) << "nothing waits until something is written";
        ASSERT_EQ(std::fputs("line\n", opened.stream), 1);
        ASSERT_EQ(std::fflush(opened.stream), 0);
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(told, "waiting for a reader on FIFO '" + fifo + "'");
        ASSERT_GE(reader, 0);
        char bytes[16] = {};
        EXPECT_EQ(::read(reader, bytes, sizeof bytes), 5);
        EXPECT_STREQ(bytes, "line\n");
        EXPECT_EQ(std::fclose(opened.stream), 0);
        ::close(reader);
        std::filesystem::remove_all(folder);
    });
}

// Once the run is asked to end (for the rest of the process), a write that waits for a
// reader fails as a pipe without one does.
TEST(NamedOutput, AWriteThatWaitsForAReaderFailsOnceTheRunIsAskedToEnd)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string fifo = folder + "/out.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const fab::OutputStream opened = fab::openOutputStream(fifo, "test", [](const std::string&) { fab::askEndOfRun(); });
        ASSERT_TRUE(opened.stream) << opened.failure;
        EXPECT_FALSE(fab::endOfRunAsked());
        std::fputs("line\n", opened.stream);
        errno = 0;
        EXPECT_NE(std::fflush(opened.stream), 0);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_TRUE(fab::endOfRunAsked());
        std::fclose(opened.stream);
        std::filesystem::remove_all(folder);
    });
}

// A file the user names for a whole content (a dump, a listing) on a FIFO waits for its
// reader too, saying so, and gives the wait up once the run is asked to end.
TEST(NamedOutput, ANamedFilesFifoWaitsForAReaderUntilTheRunIsAskedToEnd)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string fifo = folder + "/dump.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string read;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(fifo);
            std::getline(in, read, '\0');
        });
        ::testing::internal::CaptureStderr();
        fab::FileReplacement written;
        const bool opened = written.openNamed(fifo, 0600);
        const std::string told = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << std::strerror(errno);
        EXPECT_NE(told.find("Warning: output: waiting for a reader on FIFO '" + fifo + "'\n"), std::string::npos)
            << told;
        EXPECT_EQ(::write(written.descriptor(), "x", 1), 1);
        EXPECT_TRUE(written.commit());
        reader.join();
        EXPECT_EQ(read, "x");

        fab::askEndOfRun();
        fab::FileReplacement refused;
        errno = 0;
        EXPECT_FALSE(refused.openNamed(fifo, 0600));
        EXPECT_EQ(errno, EPIPE);
        std::filesystem::remove_all(folder);
    });
}

}  // namespace named_output_test
