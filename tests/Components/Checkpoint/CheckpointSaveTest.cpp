// A whole save through the file store: nothing of it is in place before its commit, a
// save that fails or is given up leaves the folder as it was, the listing written last
// names every record, it is read only in the form a save writes it, and a restore given
// that listing refuses a record of another save and restores the bytes it checked. A
// switch of saves killed at any step is settled to one whole save, and a folder is held
// by one process at a time.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"

#include "Components/Checkpoint/SaveFolderSupport.h"
#include "Components/CheckpointTestSupport.h"
#include "support/ExitInTime.h"
#include "support/KilledAtStep.h"
#include "support/OtherUserEntries.h"
#include "support/SyscallFilter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using halvane_test::read_file;
using halvane_test::ScratchDirectory;
using halvane_test::write_file;
using halvane_test::ChildRun;
using halvane_test::killedAtStep;
using halvane_test::contents;
using halvane_test::makeLockFile;
using halvane_test::savePrevious;
using halvane_test::writeStream;
using halvane_test::read_listing;
using halvane_test::settleToRead;

std::string readStream(zav::ZAVStreamInterface& store, const char* name)
{
    const int handle = store.openStream(name, cp::StreamInterface::MODE_READ);
    char buffer[64];
    const int got = store.readBuf(handle, buffer, sizeof buffer);
    store.closeStream(handle);
    return got < 0 ? "(refused)" : std::string(buffer, size_t(got));
}

// The listing of the folder's save, as a restore reads it.
zav::SaveListing listingOf(const ScratchDirectory& directory)
{
    zav::SaveListing listing;
    std::string problem;
    EXPECT_TRUE(read_listing(directory.path(), listing, problem)) << problem;
    return listing;
}

TEST(CheckpointSave, RecordsArePutInPlaceAtTheCommitAndTheListingNamesEachWithItsChecksum)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    zav::CheckpointSave save(directory.path());
    {
        zav::ZAVStreamInterface a(save, "a");
        ASSERT_TRUE(writeStream(a, "root", "new a"));
        ASSERT_TRUE(writeStream(a, "data", ""));
    }
    // Until the commit, in the save's own hidden folder.
    EXPECT_EQ(directory.entries(), std::vector<std::string>{".checkpoint.new"});
    ASSERT_TRUE(save.commit());
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08lx", ::crc32(0, reinterpret_cast<const Bytef*>("new a"), 5));
    // An empty file's checksum is 0.
    EXPECT_EQ(contents(directory),
              (std::map<std::string, std::string>{
                  {"a-data", ""},
                  {"a-root", "new a"},
                  {"checkpoint",
                   "halvane checkpoint 2\n0 00000000 a-data\n5 " + std::string(checksum) + " a-root\nend\n"}}));
    EXPECT_TRUE(reports.reports().empty());
}

TEST(CheckpointSave, ASaveThatFailsOrIsGivenUpLeavesTheFolderAsItWas)
{
    const struct
    {
        const char* what;
        // Damages the folder before the new save, or gives it up; the new save's result.
        void (*before)(const ScratchDirectory&);
        bool abandon;
        const char* error;  // the error id reported
        const char* cause;  // after the record's name
        bool overASave = true;  // else in a folder that held none
    } cases[] = {
        {"a record's name taken by a folder",
         [](const ScratchDirectory& d) { std::filesystem::create_directory(d.file("b-root")); }, false,
         "cannot create checkpoint file", ": Is a directory"},
        {"a record's name taken by a FIFO", [](const ScratchDirectory& d) { ::mkfifo(d.file("b-root").c_str(), 0600); },
         false, "cannot create checkpoint file", " is not a regular file"},
        {"a record's name taken by a folder, where no save was",
         [](const ScratchDirectory& d) { std::filesystem::create_directory(d.file("b-root")); }, false,
         "cannot create checkpoint file", ": Is a directory", false},
        {"given up from another thread", [](const ScratchDirectory&) {}, true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ScratchDirectory directory;
        halvane_test::StoreReports reports;
        if (c.overASave)
            savePrevious(directory);
        if (!c.abandon && c.overASave)
            std::filesystem::remove(directory.file("b-root"));
        c.before(directory);
        const auto before = contents(directory);
        {
            zav::CheckpointSave save(directory.path());
            zav::ZAVStreamInterface a(save, "a");
            EXPECT_TRUE(writeStream(a, "root", "new a")) << c.what;
            EXPECT_TRUE(writeStream(a, "data", "new data")) << c.what;
            const int open = a.openStream("extra", cp::StreamInterface::MODE_WRITE);
            EXPECT_EQ(a.writeBuf(open, "x", 1), 1);
            if (c.abandon) {
                EXPECT_EQ(zav::CheckpointSave::abandon(), directory.path());
            }
            zav::ZAVStreamInterface b(save, "b");
            EXPECT_FALSE(writeStream(b, "root", "new b")) << c.what;
            EXPECT_FALSE(save.commit()) << c.what;
            a.closeStream(open);
            if (c.abandon) {
                // What it wrote went as it was given up, before the stores let it go.
                EXPECT_EQ(contents(directory), before) << c.what;
                EXPECT_EQ(zav::CheckpointSave::abandon(), "") << "given up once";
            }
        }
        EXPECT_EQ(contents(directory), before) << c.what;
        if (c.error)
            EXPECT_EQ(reports.errors(c.error), std::vector<std::string>{directory.file("b-root") + c.cause}) << c.what;
        else
            EXPECT_EQ(reports.errors("cannot create checkpoint file"), std::vector<std::string>{})
                << c.what << ": a file refused as the save was given up is no error of its own";
        // Given up, the process ends and its signal thread says so.
        const std::string kept = c.overASave ? " keeps the checkpoint it held before" : " holds no checkpoint, as before";
        EXPECT_EQ(reports.errors(zav::CheckpointSave::IncompleteId),
                  c.abandon ? std::vector<std::string>{} : std::vector<std::string>{directory.path() + kept})
            << c.what;
    }
    EXPECT_EQ(zav::CheckpointSave::abandon(), "") << "no save in progress";
}

// A save over the previous one whose records' store `a` meets `fault` cannot be committed:
// the folder keeps the previous save, and the reports give the fault under `id` (`cause`,
// of the folder) and then what the folder keeps.
void expectAFailedSaveKeepsThePrevious(const std::function<void(zav::ZAVStreamInterface& a)>& fault, const char* id,
                                       const std::function<std::string(const ScratchDirectory&)>& cause)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const auto before = contents(directory);
    {
        zav::CheckpointSave save(directory.path());
        zav::ZAVStreamInterface a(save, "a");
        fault(a);
        EXPECT_FALSE(save.commit());
    }
    EXPECT_EQ(contents(directory), before);
    EXPECT_EQ(reports.errors(id), std::vector<std::string>{cause(directory)});
    EXPECT_EQ(reports.errors(zav::CheckpointSave::IncompleteId),
              std::vector<std::string>{directory.path() + " keeps the checkpoint it held before"});
}

// Appending writes to the file where it lies, past the save's own folder and its list: in
// a whole save it is refused, and the save cannot be committed.
TEST(CheckpointSave, AStreamAppendedToInAWholeSaveIsRefusedAndFailsTheSave)
{
    expectAFailedSaveKeepsThePrevious(
        [](zav::ZAVStreamInterface& a) {
            EXPECT_TRUE(writeStream(a, "root", "new a"));
            EXPECT_EQ(a.openStream("data", cp::StreamInterface::MODE_APPEND), -1);
        },
        "checkpoint stream refused",
        [](const ScratchDirectory&) { return "stream \"data\" cannot be appended to in a whole save"; });
}

// A save that begins after the signal ending the process has said what became of its saves
// is given up at once: it writes nothing, reports no refused file, and says its own fate
// straight to standard error, as the process ends without showing its reports.
TEST(CheckpointSave, ASaveBegunAsTheProcessEndsBySignalIsGivenUpAndSaysSo)
{
    ScratchDirectory directory;
    savePrevious(directory);
    const auto before = contents(directory);
    const auto begunAfterTheEnd = [&] {
        halvane_test::StoreReports reports;
        zav::CheckpointSave::fateAtSignal(SIGTERM, false);
        {
            zav::CheckpointSave save(directory.path());
            EXPECT_TRUE(save.givenUp());
            zav::ZAVStreamInterface a(save, "a");
            EXPECT_FALSE(writeStream(a, "root", "new a"));
            EXPECT_FALSE(save.commit());
        }
        EXPECT_EQ(contents(directory), before);
        EXPECT_TRUE(reports.reports().empty());
    };
    EXPECT_EXIT_IN_TIME(halvane_test::exitAfter(begunAfterTheEnd), ::testing::ExitedWithCode(0),
                        "Error: Checkpoint save did not complete: interrupted by signal 15; " + directory.path() +
                            " keeps the checkpoint it held before\n");
}

// A second signal that ends the process while its save is due says the save given up; the
// save, begun after that by the ending thread, says nothing more: its fate is said once,
// whichever thread comes first.
TEST(CheckpointSave, ASaveDueThatTheSignalSaidGivenUpSaysNoMoreAsItBegins)
{
    ScratchDirectory directory;
    savePrevious(directory);
    const std::string line =
        "Error: Checkpoint save did not complete: interrupted by signal 15; " + directory.path() +
        " keeps the checkpoint it held before\n";
    const auto dueThenBegun = [&] {
        halvane_test::StoreReports reports;
        // The process's saves before this run's (the one just made) are done with: a save
        // begun and left uncommitted says nothing and leaves the folder as it was.
        { const zav::CheckpointSave earlier(directory.path()); }
        const int folder = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        zav::CheckpointSave::expect(folder, directory.path());
        ::close(folder);
        const zav::CheckpointSave::Fate fate = zav::CheckpointSave::fateAtSignal(SIGTERM, true);
        EXPECT_FALSE(fate.saved);
        // As the signal thread says it.
        std::fprintf(stderr, "Error: %s: %s\n", fate.id, fate.text.c_str());
        {
            zav::CheckpointSave save(directory.path());
            EXPECT_TRUE(save.givenUp());
            EXPECT_FALSE(save.commit());
        }
        EXPECT_TRUE(zav::CheckpointSave::fateAtSignal(SIGTERM, true).text.empty());
        EXPECT_TRUE(reports.reports().empty());
    };
    EXPECT_EXIT_IN_TIME(halvane_test::exitAfter(dueThenBegun), ::testing::ExitedWithCode(0),
                        halvane_test::exactly(line));
}

TEST(CheckpointSave, ARestoreOfTheListedSaveRefusesARecordOfAnotherSave)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const zav::SaveListing listing = listingOf(directory);
    {
        zav::ZAVStreamInterface a(directory.path(), "a", &listing);
        EXPECT_EQ(readStream(a, "root"), "old a");
        EXPECT_EQ(readStream(a, "data"), "old data");
    }
    // Of the same length, other bytes; a file the save never wrote; one that is gone.
    write_file(directory.file("a-root"), "new a");
    write_file(directory.file("a-more"), "x");
    std::filesystem::remove(directory.file("a-data"));
    zav::ZAVStreamInterface a(directory.path(), "a", &listing);
    EXPECT_EQ(readStream(a, "root"), "(refused)");
    EXPECT_EQ(readStream(a, "more"), "(refused)");
    EXPECT_EQ(readStream(a, "data"), "(refused)");
    EXPECT_EQ(a.restore_failure(nullptr), directory.file("a-data") + " is missing; " + directory.file("a-root") +
                                              " is not as the save that " + directory.file("checkpoint") +
                                              " lists wrote it; " + directory.file("a-more") + " is not in the list " +
                                              directory.file("checkpoint"));
    // Without the listing (a folder saved one instance at a time), the file is read as it is.
    zav::ZAVStreamInterface unlisted(directory.path(), "a");
    EXPECT_EQ(readStream(unlisted, "root"), "new a");
}

// Of the form an earlier release wrote, without the closing line, and of this release's.
TEST(CheckpointSave, AListingIsReadOnlyInTheFormASaveWritesIt)
{
    const std::string header = "halvane checkpoint 1\n", closed = "halvane checkpoint 2\n";
    const std::string cut = " is cut short, so the records it lists cannot be checked";
    const std::string damaged = " is damaged";
    const std::string none = " is no list of a save's records";
    const struct
    {
        std::string text;
        std::string problem;  // after the listing's name; empty when it reads
        zav::SavedRecord record;  // of a-root, when it reads and names it
    } cases[] = {
        {header, "", {}},
        {header + "5 0a0b0c0d a-root\n", "", {5, 0x0a0b0c0d}},
        {header + "0 00000000 a-data\n18446744073709551615 ffffffff a-root\n", "", {UINT64_MAX, 0xffffffff}},
        // Cut anywhere but at a line's end.
        {"", cut, {}},
        {"halvane check", cut, {}},
        {"halvane checkpoint 1", cut, {}},
        {header + "1", cut, {}},
        {header + "0 ", cut, {}},
        {header + "5 0a0b", cut, {}},
        {header + "5 0a0b0c0d", cut, {}},
        {header + "5 0a0b0c0d ", cut, {}},
        {header + "0 00000000 a-data\n5 0a0b0c0d a-ro", cut, {}},
        // Lines a save never writes.
        {header + "5 a-root\n", damaged, {}},
        {header + "five 0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0a0b0c0d \n", damaged, {}},
        {header + "\n5 0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0a0b0c0d a-root\n\n", damaged, {}},
        {header + "-18446744073709551144 0a0b0c0d a-root\n", damaged, {}},
        {header + "+5 0a0b0c0d a-root\n", damaged, {}},
        {header + "05 0a0b0c0d a-root\n", damaged, {}},
        {header + "18446744073709551616 0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0x0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0x0a0b0c a-root\n", damaged, {}},
        {header + "5 0A0B0C0D a-root\n", damaged, {}},
        {header + "5 a0b0c0d a-root\n", damaged, {}},
        {header + "5 0a0b0c0d0 a-root\n", damaged, {}},
        {header + " 5 0a0b0c0d a-root\n", damaged, {}},
        {header + "5  0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0a0b0c0d a/root\n", damaged, {}},
        {header + "5 0a0b0c0d ..\n", damaged, {}},
        {header + "5 0a0b0c0d " + std::string(256, 'a') + "\n", damaged, {}},
        {header + "5 0a0b0c0d b-root\n5 0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0a0b0c0d a-root\n5 0a0b0c0d a-root\n", damaged, {}},
        {header + "5 0x", damaged, {}},
        {"{\"component\": 1}\n", none, {}},
        {"halvane checkpoint 1 \n", none, {}},
        {"halvane checkpoint 3\n", none, {}},
        // Closed by its last line.
        {closed + "end\n", "", {}},
        {closed + "5 0a0b0c0d a-root\nend\n", "", {5, 0x0a0b0c0d}},
        {closed + "5 0a0b0c0d a-root\n", cut, {}},
        {closed + "5 0a0b0c0d a-root\nen", cut, {}},
        {closed + "5 0a0b0c0d a-root\nend", cut, {}},
        {closed + "end\n5 0a0b0c0d a-root\nend\n", damaged, {}},
        {closed + "5 0a0b0c0d a-root\nend\nend\n", damaged, {}},
        {closed + "5 0a0b0c0d a-root\nend \n", damaged, {}},
        {closed + "5 0a0b0c0d a-root\nended\n", damaged, {}},
        {header + "5 0a0b0c0d a-root\nend\n", damaged, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        ScratchDirectory directory;
        write_file(directory.file("checkpoint"), c.text);
        zav::SaveListing listing;
        std::string problem;
        EXPECT_EQ(read_listing(directory.path(), listing, problem), c.problem.empty());
        EXPECT_EQ(problem, c.problem.empty() ? "" : directory.file("checkpoint") + c.problem);
        if (c.problem.empty() && c.text.find("a-root") != std::string::npos) {
            EXPECT_EQ(listing.at("a-root"), c.record);
        }
        if (!c.problem.empty()) {
            EXPECT_TRUE(listing.empty());
        }
    }
    ScratchDirectory empty;
    zav::SaveListing listing;
    std::string problem;
    EXPECT_FALSE(read_listing(empty.path(), listing, problem));
    EXPECT_EQ(problem, "") << "no listing: a folder saved one instance at a time";
}

// A list a save wrote, cut at any byte (a copy or a transfer cut short), is told as cut
// short, never read as the list of fewer records.
TEST(CheckpointSave, AListCutAtAnyByteIsToldAsCutShort)
{
    ScratchDirectory directory;
    savePrevious(directory);
    const std::string whole = read_file(directory.file("checkpoint"));
    zav::SaveListing listing;
    std::string problem;
    ASSERT_TRUE(read_listing(directory.path(), listing, problem)) << problem;
    ASSERT_EQ(listing.size(), 3u);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(::testing::PrintToString(whole.substr(0, cut)));
        write_file(directory.file("checkpoint"), whole.substr(0, cut));
        EXPECT_FALSE(read_listing(directory.path(), listing, problem));
        EXPECT_EQ(problem, directory.file("checkpoint") + " is cut short, so the records it lists cannot be checked");
        EXPECT_TRUE(listing.empty());
    }
}

// A list longer than any a save writes is refused without being read in.
TEST(CheckpointSave, AListLongerThanAnySaveWritesIsRefused)
{
    ScratchDirectory directory;
    savePrevious(directory);
    ASSERT_EQ(::truncate(directory.file("checkpoint").c_str(), zav::LongestSaveListing + 1), 0);
    zav::SaveListing listing;
    std::string problem;
    EXPECT_FALSE(read_listing(directory.path(), listing, problem));
    EXPECT_EQ(problem, directory.file("checkpoint") + " is longer than any list a save writes (16 MiB)");
}

// Anything under the listing's name or a record's is taken as it: what is not a regular
// file is refused at once, naming it, neither waited on (a FIFO without a writer) nor read
// without end (a device); a link is refused as the list, and as a record of the folder the
// run took, whose records are read never through a link. A store given the folder by its
// path (a debugger's restore) follows a record's link.
TEST(CheckpointSave, AListingOrRecordThatIsNoRegularFileIsRefusedAtOnce)
{
    const struct
    {
        const char* what;
        void (*make)(const std::string& path);
        const char* problem;  // after the file's name, of the list and of a record of the folder taken
        const char* byPath;   // of a record read by its path
    } kinds[] = {
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, " is not a regular file",
         " is not a regular file"},
        {"a link to a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         " is a link", " is not a regular file"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is not a regular file", " is not a regular file"},
        {"a link to nothing", [](const std::string& path) { std::filesystem::create_symlink("gone", path); },
         " is a link", " is missing"},
        {"a link to a regular file",
         [](const std::string& path) {
             write_file(path + ".target", "x");
             std::filesystem::create_symlink(path + ".target", path);
         },
         " is a link", ""},
    };
    // In a process of its own, which ends in time however long a read would wait.
    const auto refused = [&] {
        halvane_test::StoreReports reports;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.what);
            ScratchDirectory directory;
            kind.make(directory.file("checkpoint"));
            zav::SaveListing listing;
            std::string problem;
            EXPECT_FALSE(read_listing(directory.path(), listing, problem));
            EXPECT_EQ(problem, directory.file("checkpoint") + kind.problem);

            // The same as a record, of a listed save and of a folder saved one instance at
            // a time.
            for (const std::string name : {"checkpoint", "checkpoint.target"})
                std::filesystem::remove_all(directory.file(name));
            kind.make(directory.file("a-root"));
            write_file(directory.file("checkpoint"), "halvane checkpoint 1\n1 8cdc1683 a-root\n");
            ASSERT_TRUE(read_listing(directory.path(), listing, problem)) << problem;
            const zav::SaveListing* const listings[] = {&listing, nullptr};
            const zav::RunFolder folder(directory.path());
            for (const zav::SaveListing* listed : listings) {
                zav::ZAVStreamInterface taken(folder.fd(), directory.path(), "a", listed);
                EXPECT_EQ(readStream(taken, "root"), "(refused)");
                EXPECT_EQ(taken.restore_failure(nullptr), directory.file("a-root") + kind.problem);
                zav::ZAVStreamInterface byPath(directory.path(), "a", listed);
                EXPECT_EQ(readStream(byPath, "root"), *kind.byPath ? "(refused)" : "x");
                if (*kind.byPath) {
                    EXPECT_EQ(byPath.restore_failure(nullptr), directory.file("a-root") + kind.byPath);
                }
            }
        }
        EXPECT_TRUE(reports.reports().empty()) << "said in the restore's failure";
    };
    EXPECT_EXIT_IN_TIME(halvane_test::exitAfter(refused), ::testing::ExitedWithCode(0), "");
}

// Counts the opens of the files of a folder from its making on, through inotify: with
// their closes, so that two opens in a row are not merged into one event.
class OpenCount
{
public:
    explicit OpenCount(const std::string& folder) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(watch_, 0);
        EXPECT_GE(::inotify_add_watch(watch_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    }
    ~OpenCount() { ::close(watch_); }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    // The opens of the file `name` since the last call.
    unsigned of(const std::string& name)
    {
        unsigned opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch_, events, sizeof events)) > 0;)
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opens += (event->mask & IN_OPEN) && event->len && std::string(event->name) == name;
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int watch_;
};

// The record is checked against the listing on the file the restore then reads: one open
// of it, and another file put under its name meanwhile is not read.
TEST(CheckpointSave, ARecordIsCheckedAndRestoredFromOneOpenFile)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const zav::SaveListing listing = listingOf(directory);
    OpenCount opens(directory.path());
    write_file(directory.file("swapped"), "new a");
    zav::ZAVStreamInterface a(directory.path(), "a", &listing);
    const int handle = a.openStream("root", cp::StreamInterface::MODE_READ);
    std::filesystem::rename(directory.file("swapped"), directory.file("a-root"));
    char bytes[16];
    const int got = a.readBuf(handle, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, size_t(std::max(got, 0))), "old a");
    EXPECT_EQ(a.closeStream(handle), 0);
    EXPECT_EQ(opens.of("a-root"), 1u);
    EXPECT_TRUE(reports.reports().empty());
}

// Bytes unlike each other, so that a piece moved to the wrong place shows.
std::string patternOf(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t value = 1;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = char(value >> 16);
    }
    return bytes;
}

// A record read again through the same store (a component that reads its record twice)
// is read from the file it was checked on, without another open, even when another
// file was put under its name in between.
TEST(CheckpointSave, ARecordReadAgainIsReadFromTheFileItWasCheckedOn)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const zav::SaveListing listing = listingOf(directory);
    OpenCount opens(directory.path());
    write_file(directory.file("swapped"), "new data");
    zav::ZAVStreamInterface a(directory.path(), "a", &listing);
    EXPECT_EQ(readStream(a, "data"), "old data");
    std::filesystem::rename(directory.file("swapped"), directory.file("a-data"));
    EXPECT_EQ(readStream(a, "data"), "old data");
    EXPECT_EQ(readStream(a, "data"), "old data");
    EXPECT_EQ(opens.of("a-data"), 1u);
    // A second stream of it open at once opens what the name holds now, which is refused.
    const int first = a.openStream("data", cp::StreamInterface::MODE_READ);
    EXPECT_EQ(readStream(a, "data"), "(refused)");
    EXPECT_EQ(a.closeStream(first), 0);
    EXPECT_EQ(readStream(a, "data"), "old data");
    EXPECT_TRUE(reports.reports().empty());
}

// A record's checksum is zlib's CRC-32 of its bytes at every length around the 16-byte
// blocks, the 64 bytes the fast way takes at least and the 256 of the widest way, which
// folds 128 bytes at a time.
TEST(CheckpointSave, TheListedChecksumIsTheCRC32OfTheRecordAtEveryLength)
{
    ScratchDirectory directory;
    const std::string bytes = patternOf(4200);
    for (const size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 255, 256, 257, 271, 383, 384, 385,
                              4096 + 15}) {
        {
            zav::CheckpointSave save(directory.path());
            zav::ZAVStreamInterface a(save, "a");
            const int handle = a.openStream("data", cp::StreamInterface::MODE_WRITE);
            EXPECT_EQ(a.writeBuf(handle, bytes.data(), unsigned(size)), int(size));
            EXPECT_EQ(a.closeStream(handle), 0);
            ASSERT_TRUE(save.commit());
        }
        const zav::SavedRecord expected{size, uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                               unsigned(size)))};
        EXPECT_EQ(listingOf(directory).at("a-data"), expected) << size << " bytes";
    }
}

// A record of several MiB, given and taken in pieces of every kind (a memory's pages, a
// byte, pieces larger than the store's blocks), is the same bytes in its file, in the
// listing's size and checksum and in what a restore reads; cut short or changed, a
// restore given the listing refuses it.
TEST(CheckpointSave, ALargeRecordComesBackByteForByteAndIsRefusedCutShortOrChanged)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const std::string bytes = patternOf((size_t(3) << 20) + 4097);
    const auto moveAll = [&](const std::vector<size_t>& pieces, const std::function<bool(size_t, size_t)>& move) {
        size_t done = 0;
        for (size_t i = 0; done < bytes.size(); ++i) {
            const size_t count = std::min(pieces[i % pieces.size()], bytes.size() - done);
            if (!move(done, count))
                return false;
            done += count;
        }
        return true;
    };
    {
        zav::CheckpointSave save(directory.path());
        zav::ZAVStreamInterface a(save, "a");
        const int handle = a.openStream("data", cp::StreamInterface::MODE_WRITE);
        EXPECT_TRUE(moveAll({4096, 1, (size_t(1) << 20) + 3, 3 * 4096, 777}, [&](size_t at, size_t count) {
            return a.writeBuf(handle, bytes.data() + at, unsigned(count)) == int(count);
        }));
        EXPECT_EQ(a.closeStream(handle), 0);
        ASSERT_TRUE(save.commit());
    }
    EXPECT_EQ(read_file(directory.file("a-data")), bytes);
    const zav::SaveListing listing = listingOf(directory);
    const zav::SavedRecord expected{bytes.size(), uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                                   unsigned(bytes.size())))};
    EXPECT_EQ(listing.at("a-data"), expected);
    {
        zav::ZAVStreamInterface a(directory.path(), "a", &listing);
        const int handle = a.openStream("data", cp::StreamInterface::MODE_READ);
        std::string read(bytes.size(), '\0');
        EXPECT_TRUE(moveAll({4096, 3, size_t(2) << 20, 1000}, [&](size_t at, size_t count) {
            return cp::readBuf(&a, handle, reinterpret_cast<unsigned char*>(&read[at]), unsigned(count));
        }));
        EXPECT_EQ(read, bytes);
        char more;
        EXPECT_EQ(a.readBuf(handle, &more, 1), 0);
        EXPECT_EQ(a.closeStream(handle), 0);
    }
    EXPECT_TRUE(reports.reports().empty());

    std::string changed = bytes;
    changed[(size_t(2) << 20) + 5] ^= 0x10;
    const struct
    {
        const char* what;
        std::string content;
    } damaged[] = {
        {"cut short by a byte", bytes.substr(0, bytes.size() - 1)},
        {"a byte changed past the first MiB", changed},
    };
    for (const auto& c : damaged) {
        write_file(directory.file("a-data"), c.content);
        zav::ZAVStreamInterface a(directory.path(), "a", &listing);
        EXPECT_EQ(readStream(a, "data"), "(refused)") << c.what;
        EXPECT_EQ(a.restore_failure(nullptr), directory.file("a-data") + " is not as the save that " +
                                                  directory.file("checkpoint") + " lists wrote it")
            << c.what;
    }
}

// A record read through (as a memory reads its bytes, once) is checked as its bytes
// arrive, from the one file opened: as listed, the read at its end gives 0 and it counts
// as read; cut short, changed or grown, that read fails and the restore names the file.
TEST(CheckpointSave, ARecordReadThroughIsCheckedAsItArrivesAndRefusedAtItsEnd)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    const std::string bytes = patternOf((size_t(3) << 20) + 4097);
    {
        zav::CheckpointSave save(directory.path());
        zav::ZAVStreamInterface a(save, "a");
        ASSERT_TRUE(writeStream(a, "data", bytes));
        ASSERT_TRUE(save.commit());
    }
    const zav::SaveListing listing = listingOf(directory);
    std::string changed = bytes;
    changed[(size_t(2) << 20) + 5] ^= 0x10;
    const struct
    {
        const char* what;
        std::string content;
        bool passes;
    } cases[] = {
        {"as listed", bytes, true},
        {"cut short by a byte", bytes.substr(0, bytes.size() - 1), false},
        {"a byte changed past the first MiB", changed, false},
        {"a byte more", bytes + "x", false},
    };
    for (const auto& c : cases) {
        write_file(directory.file("a-data"), c.content);
        OpenCount opens(directory.path());
        zav::ZAVStreamInterface a(directory.path(), "a", &listing);
        const int handle = a.openStream("data", cp::StreamInterface::MODE_READ_THROUGH);
        // Pieces of a page, of more than a block, and of what is left.
        std::string read;
        int got = 0;
        for (size_t i = 0; got >= 0; ++i) {
            const size_t piece = i % 2 == 0 ? 4096 : (size_t(1) << 20) + 5;
            std::string part(piece, '\0');
            got = a.readBuf(handle, &part[0], unsigned(piece));
            read.append(part, 0, size_t(std::max(got, 0)));
            if (got == 0)
                break;
        }
        a.closeStream(handle);
        EXPECT_EQ(opens.of("a-data"), 1u) << c.what;
        if (c.passes) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(read, bytes);
            EXPECT_EQ(a.records_read(), std::set<std::string>{"a-data"});
            continue;
        }
        EXPECT_EQ(got, -1) << c.what;
        EXPECT_TRUE(a.records_read().empty()) << c.what;
        EXPECT_EQ(a.restore_failure(nullptr), directory.file("a-data") + " is not as the save that " +
                                                  directory.file("checkpoint") + " lists wrote it")
            << c.what;
    }
    EXPECT_TRUE(reports.reports().empty());
}

// Bytes a store held for its block that cannot go out fail the record at its close, and
// so the save: the folder keeps the previous save.
TEST(CheckpointSave, ARecordWhoseHeldBytesCannotBeWrittenFailsTheSave)
{
    expectAFailedSaveKeepsThePrevious(
        [](zav::ZAVStreamInterface& a) {
            const int handle = a.openStream("data", cp::StreamInterface::MODE_WRITE);
            const std::string page = patternOf(4096);
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(a.writeBuf(handle, page.data(), unsigned(page.size())), int(page.size()));
            // A file size limit makes the writes past 64 KiB fail, told with the limit named.
            rlimit limit{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            rlimit small = limit;
            small.rlim_cur = 64 * 1024;
            void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            const int closed = a.closeStream(handle);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, previous);
            EXPECT_EQ(closed, -1);
        },
        "cannot write checkpoint file",
        [](const ScratchDirectory& directory) {
            return directory.file("a-data") + ": " + std::strerror(EFBIG) +
                   ": this process's file-size limit (ulimit -f) is 65536 bytes, and a higher limit or none lets it "
                   "be written";
        });
}

// A record saved on its own through a link replaces the file the link names, a new file
// of the save's mode (0660 less the umask) whatever mode that file had.
TEST(CheckpointSave, ARecordWrittenThroughALinkReplacesTheFileItNames)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    std::filesystem::create_directory(directory.file("elsewhere"));
    write_file(directory.file("elsewhere/kept-root"), "old");
    ::chmod(directory.file("elsewhere/kept-root").c_str(), 0640);
    std::filesystem::create_symlink("elsewhere/kept-root", directory.file("a-root"));
    const mode_t mask = ::umask(002);
    {
        zav::ZAVStreamInterface a(directory.path(), "a");
        ASSERT_TRUE(writeStream(a, "root", "new"));
    }
    ::umask(mask);
    EXPECT_TRUE(std::filesystem::is_symlink(directory.file("a-root")));
    EXPECT_EQ(read_file(directory.file("elsewhere/kept-root")), "new");
    EXPECT_EQ(halvane_test::ScratchDirectory::entries_of(directory.file("elsewhere")),
              std::vector<std::string>{"kept-root"});
    struct stat status{};
    ASSERT_EQ(::stat(directory.file("elsewhere/kept-root").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

// The save that replaces the previous one: two records changed, one added.
void saveNew(const std::string& directory)
{
    zav::CheckpointSave save(directory);
    {
        zav::ZAVStreamInterface a(save, "a");
        writeStream(a, "root", "new a");
        writeStream(a, "data", "new data, longer");
        zav::ZAVStreamInterface c(save, "c");
        writeStream(c, "root", "new c");
    }
    save.commit();
}

void settle(const ScratchDirectory& directory)
{
    const int folder = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    {
        zav::SaveFolderAccess access(folder, directory.path(), true);
        EXPECT_EQ(access.problem(), "");
        EXPECT_EQ(zav::settleSaveFolder(folder, directory.path(), true), "");
    }
    ::close(folder);
}

void saveNewOver(const ScratchDirectory& directory)
{
    saveNew(directory.path());
}

// A save makes its files as the shell's `>` makes a file, but never for other users and
// always its owner's to read and write: every new record gets 0660 less the umask, the
// owner's bits kept, and a record or list that replaces a file keeps that file's permission
// bits, never its set-user-ID, set-group-ID or sticky bit.
TEST(CheckpointSave, ASaveMakesItsFilesAsTheShellDoesWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077), mode_t(0477)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScratchDirectory directory;
        const mode_t previous = ::umask(mask);
        savePrevious(directory);
        ASSERT_EQ(::chmod(directory.file("a-root").c_str(), 07666), 0);
        ASSERT_EQ(::chmod(directory.file("checkpoint").c_str(), 06666), 0);
        saveNew(directory.path());
        ::umask(previous);
        const mode_t made = (0660 & ~mask) | 0600;
        const std::map<std::string, mode_t> expected = {
            {"a-data", made}, {"a-root", 0666}, {"b-root", made}, {"c-root", made}, {"checkpoint", 0666}};
        for (const auto& [name, mode] : expected) {
            struct stat status{};
            ASSERT_EQ(::stat(directory.file(name).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
        }
    }
}

// The owner and group a new file of a save folder gets, by who makes it: root gives it the
// folder's owner and group, a member of the folder's group that group, anyone else nothing;
// a file of a second name (a hard link to a file elsewhere) is left as it is. The users
// other than root are taken by a child process, which makes the file.
TEST(CheckpointSave, ANewFileGetsTheFoldersOwnerAndGroupWhereTheRunMayGiveThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users, and runs as them, need root";
    ScratchDirectory directory;
    ASSERT_EQ(::chmod(directory.path().c_str(), 0755), 0);
    const struct
    {
        const char* what;
        uid_t user;  // of the run, its gid the same; 0 for root
        std::vector<gid_t> groups;  // its other groups
        uid_t folderOwner;
        gid_t folderGroup;
        bool secondName;
        uid_t owner;  // what the file has then
        gid_t group;
    } cases[] = {
        {"root in a user's folder", 0, {}, 65534, 65534, false, 65534, 65534},
        {"root, the file of a second name", 0, {}, 65534, 65534, true, 0, 0},
        {"a member of the folder's group", 64232, {64231}, 0, 64231, false, 64232, 64231},
        {"a user of other groups", 64232, {64233}, 0, 64231, false, 64232, 64232},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = directory.file(std::to_string(&c - cases));
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const bool taken = c.user == 0 || (::setgroups(c.groups.size(), c.groups.data()) == 0 &&
                                               ::setresgid(c.user, c.user, c.user) == 0 &&
                                               ::setresuid(c.user, c.user, c.user) == 0);
            const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int fd = ::openat(at, "made", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const bool named = !c.secondName || ::linkat(at, "made", at, "second", 0) == 0;
            ::_exit(taken && fd >= 0 && named && zav::giveSaveFolderOwner(fd, at) ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat made{};
        ASSERT_EQ(::stat((folder + "/made").c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, c.owner);
        EXPECT_EQ(made.st_gid, c.group);
    }
}

// A member of the folder's group, who may write in it, tries to put a FIFO under a
// record's name and a hard link to a file of theirs under another's in the save's own
// folder the moment it is made (the save stopped there): that folder is closed to them from
// its making, and the save is whole.
TEST(CheckpointSave, TheSavesOwnFolderIsClosedToAnotherUserFromItsMaking)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files need root";
    constexpr uid_t other = 64233;
    constexpr gid_t group = 64231;
    ScratchDirectory directory, elsewhere;
    ASSERT_EQ(::chown(directory.path().c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(directory.path().c_str(), 02770), 0);
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0755), 0);
    const std::string victim = elsewhere.file("victim");
    write_file(victim, "the user's");
    ASSERT_EQ(::chown(victim.c_str(), other, other), 0);
    const std::string staging = directory.file(".checkpoint.new");
    const mode_t mask = ::umask(002);
    int planted = -1;
    const int status = halvane_test::tracedNameChanges(
        [&] {
            // The child's own alarm: a save that waits on the FIFO fails the test, never stalls it.
            ::alarm(halvane_test::EXIT_TIME_LIMIT_SECONDS);
            saveNew(directory.path());
            ::_exit(std::filesystem::exists(directory.file("checkpoint")) ? 0 : 3);
        },
        [&] {
            struct stat made{};
            if (planted == -1 && ::lstat(staging.c_str(), &made) == 0)
                planted = halvane_test::putAsOtherUser(other, group, staging + "/a-root", staging + "/c-root", victim);
            return false;
        });
    ::umask(mask);
    if (status == -1)
        GTEST_SKIP() << "the test cannot trace a child process here";
    ASSERT_NE(planted, 4) << "the other user could not be taken";
    EXPECT_EQ(planted, 0) << "the other user put a FIFO (1) or a link (2) in the folder as it was made";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(victim), "the user's");
    auto files = contents(directory);
    EXPECT_EQ(files.erase("checkpoint"), 1u);
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"a-data", "new data, longer"}, {"a-root", "new a"}, {"c-root", "new c"}}));
    struct stat record{};
    ASSERT_EQ(::lstat(directory.file("c-root").c_str(), &record), 0);
    EXPECT_EQ(record.st_nlink, 1u);
}

// A folder's files as the previous save leaves them, and as the new save over it does.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> savedFolders()
{
    ScratchDirectory directory;
    makeLockFile(directory);
    savePrevious(directory);
    const auto previous = contents(directory);
    saveNew(directory.path());
    return {previous, contents(directory)};
}

// From now on in this process, every change of a file's mode or owner fails with EPERM, as
// on a file system that refuses them (exfat through FUSE, a bind mount mapping owners).
// False when no such filter can be set here.
bool refuseModesAndOwners()
{
    const sock_filter refusal[] = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmodat, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchown, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchownat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    return halvane_test::SyscallFilter(refusal).apply();
}

// Where the file system refuses every change of mode and owner, a save over a save works:
// each file keeps what the file system gives it. As root, in a folder of another user, the
// owner each file is to get is refused too.
TEST(CheckpointSave, ASaveOverASaveWorksWhereTheFileSystemRefusesModesAndOwners)
{
    const auto expected = savedFolders().second;
    ScratchDirectory directory;
    makeLockFile(directory);
    savePrevious(directory);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(directory.path().c_str(), 65534, 65534), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (!refuseModesAndOwners())
            ::_exit(2);
        halvane_test::StoreReports reports;
        saveNew(directory.path());
        for (const auto& report : reports.reports())
            std::fprintf(stderr, "%s: %s\n", report.id.c_str(), report.text.c_str());
        ::_exit(reports.reports().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no seccomp filter can be set here to refuse modes and owners";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contents(directory), expected);
}

// The new save killed after each of its steps, and then the settling of the folder killed
// after each of its own: settled once more, the folder is one whole save, the previous or
// the new, with nothing else beside it. While the save switches the folder (its journal
// counts), a restore cannot share the folder's lock.
TEST(CheckpointSave, ASwitchKilledAtAnyStepIsSettledToOneWholeSave)
{
    halvane_test::StoreReports reports;
    const auto [previous, replaced] = savedFolders();
    ASSERT_NE(previous, replaced);
    std::set<std::string> outcomes;
    int switching = 0;
    for (int step = 1;; ++step) {
        bool ended = false;
        for (int settling = 0; !ended; ++settling) {
            SCOPED_TRACE("killed at step " + std::to_string(step) + ", then settling at " + std::to_string(settling));
            ScratchDirectory directory;
            makeLockFile(directory);
            savePrevious(directory);
            const ChildRun save = killedAtStep(step, [&] { saveNewOver(directory); }, [&] {
                if (settling != 0 || !std::filesystem::exists(directory.file(".checkpoint.journal/index")))
                    return;
                ++switching;
                const int lock = ::open(directory.file(zav::SaveFolderLockName).c_str(), O_RDONLY | O_CLOEXEC);
                EXPECT_GE(lock, 0);
                struct flock shared{};
                shared.l_type = F_RDLCK;
                shared.l_start = zav::SaveFolderAccessByte;
                shared.l_len = 1;
                EXPECT_NE(::fcntl(lock, F_OFD_SETLK, &shared), 0) << "a reader waits for the switch";
                ::close(lock);
            });
            if (save == ChildRun::Untraceable)
                GTEST_SKIP() << "the test cannot trace a child process here";
            if (save == ChildRun::Ended) {
                EXPECT_EQ(contents(directory), replaced);
                EXPECT_EQ(outcomes, (std::set<std::string>{"new", "previous"}));
                EXPECT_GT(switching, 0);
                return;
            }
            ended = settling == 0 || killedAtStep(settling, [&] { settle(directory); }) == ChildRun::Ended;
            settle(directory);
            const auto settled = contents(directory);
            EXPECT_TRUE(settled == previous || settled == replaced) << ::testing::PrintToString(settled);
            outcomes.insert(settled == previous ? "previous" : "new");
        }
    }
}

// What `fd` gives until its end, waiting up to a minute for each piece.
std::string readInTime(int fd)
{
    std::string text;
    char buffer[512];
    for (pollfd ready{fd, POLLIN, 0}; ::poll(&ready, 1, 60 * 1000) == 1;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return text;
        text.append(buffer, size_t(got));
    }
    return text + "(no end in time)";
}

// The new save stopped (traced) after each of its steps, and a signal thread of its process
// asked for its fate there, as a second signal would: the fate comes at once, and it is
// what the next -r or -s finds, the folder settled as they settle it. The process is then
// killed, as the signal ends it.
TEST(CheckpointSave, TheFateSaidAtEachStepOfASaveIsWhatTheFolderHoldsThen)
{
    halvane_test::StoreReports reports;
    const auto [previous, replaced] = savedFolders();
    const struct
    {
        std::string before, after;  // the fate, around the folder's name
        const std::map<std::string, std::string>* settled;
    } fates[] = {
        {"", " holds this run's checkpoint, whole; the run ends by signal 2", &replaced},
        {"interrupted by signal 2; ", " keeps the checkpoint it held before", &previous},
        {"interrupted by signal 2; ",
         " holds a save cut short, which the next -r or -s of it takes back to what it held before", &previous},
    };
    std::set<std::string> said;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("stopped after step " + std::to_string(step));
        ScratchDirectory directory;
        makeLockFile(directory);
        savePrevious(directory);
        int go[2], fate[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(fate), 0);
        std::string text;
        const ChildRun save = killedAtStep(step, [&] {
            std::thread signal([&] {
                char asked = 0;
                if (::read(go[0], &asked, 1) != 1)
                    return;
                const std::string told = zav::CheckpointSave::fateAtSignal(SIGINT, false).text;
                if (::write(fate[1], told.data(), told.size()) == ssize_t(told.size()))
                    ::close(fate[1]);
            });
            signal.detach();
            saveNewOver(directory);
        }, [&] {
            ::close(fate[1]);
            EXPECT_EQ(::write(go[1], "?", 1), 1);
            text = readInTime(fate[0]);
        });
        for (const int fd : {go[0], go[1], fate[0], fate[1]})
            ::close(fd);
        if (save == ChildRun::Untraceable)
            GTEST_SKIP() << "the test cannot trace a child process here";
        if (save == ChildRun::Ended) {
            EXPECT_EQ(said.size(), 3u) << "every fate said at some step";
            return;
        }
        settle(directory);
        const auto found = std::find_if(std::begin(fates), std::end(fates),
                                        [&](const auto& f) { return text == f.before + directory.path() + f.after; });
        ASSERT_NE(found, std::end(fates)) << text;
        EXPECT_EQ(contents(directory), *found->settled) << text;
        said.insert(found->after);
    }
}

// Every entry under a folder, not following links: a file's content, or what it is.
std::map<std::string, std::string> tree(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string().substr(folder.size());
        if (entry.is_symlink())
            entries[name] = "(link to " + std::filesystem::read_symlink(entry.path()).string() + ")";
        else if (entry.is_directory())
            entries[name] = "(folder)";
        else if (entry.is_fifo())
            entries[name] = "(fifo)";
        else
            entries[name] = read_file(entry.path().string());
    }
    return entries;
}

// The previous save with a journal as a switch leaves it once its first record is in
// place: "checkpoint" and a-root kept, c-root new.
void cutShortSwitch(const ScratchDirectory& directory)
{
    savePrevious(directory);
    const int folder = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    zav::SaveJournal journal(folder, directory.path());
    EXPECT_TRUE(journal.begin({"checkpoint", "a-root", "c-root"},
                              "halvane checkpoint 1\n5 00000000 a-root\n5 00000000 c-root\n"))
        << journal.problem();
    ::close(folder);
    // Put in place as a save does, by a new file: the kept one is a link to the old.
    std::filesystem::remove(directory.file("a-root"));
    write_file(directory.file("a-root"), "new a");
    write_file(directory.file("c-root"), "new c");
}

// The journal is outside input: damaged anyhow, it is refused naming it, and nothing in the
// folder or outside it is removed, renamed or written. Whole, it settles however the
// folder is named. An index an earlier version wrote, which named files by paths, is
// refused for whatever folder it names, saying how to go on.
TEST(CheckpointSave, ADamagedJournalIsRefusedNamingItWithNothingChanged)
{
    using Damage = void (*)(const ScratchDirectory& folder, const ScratchDirectory& elsewhere);
    const std::string index = "/.checkpoint.journal/index";
    const std::string earlier = index + " was written by an earlier version of halvane, which this one does not "
                                        "settle: put back by hand what it names (each kept.<n> moved to the path of "
                                        "its line, the paths of its \"none\" lines removed), then remove "
                                        "DIR/.checkpoint.journal";
    const struct
    {
        const char* what;
        Damage damage;
        std::string problem;  // after the folder's path; empty when it settles to the previous save
    } cases[] = {
        {"whole", [](const ScratchDirectory&, const ScratchDirectory&) {}, ""},
        {"the new list in place, a record it lists not",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file("checkpoint"));
             write_file(d.file("checkpoint"), read_file(d.file(".checkpoint.journal/listing.new")));
         },
         ""},
        {"a link to another folder",
         [](const ScratchDirectory& d, const ScratchDirectory& e) {
             std::filesystem::rename(d.file(".checkpoint.journal"), e.file("journal"));
             std::filesystem::create_symlink(e.file("journal"), d.file(".checkpoint.journal"));
         },
         "/.checkpoint.journal is not a folder a save made"},
        {"a link to its own folder",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove_all(d.file(".checkpoint.journal"));
             std::filesystem::create_symlink(".", d.file(".checkpoint.journal"));
         },
         "/.checkpoint.journal is not a folder a save made"},
        {"a plain file",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove_all(d.file(".checkpoint.journal"));
             write_file(d.file(".checkpoint.journal"), "x");
         },
         "/.checkpoint.journal is not a folder a save made"},
        {"a folder in it",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::create_directory(d.file(".checkpoint.journal/kept.7"));
         },
         "/.checkpoint.journal holds kept.7, which its index does not name"},
        {"an index naming a path outside",
         [](const ScratchDirectory& d, const ScratchDirectory& e) {
             std::string text = read_file(d.file(".checkpoint.journal/index"));
             text.replace(text.find("none c-root"), 11, "none " + e.file("victim"));
             write_file(d.file(".checkpoint.journal/index"), text);
         },
         index + " is damaged"},
        {"an index naming a file above",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::string text = read_file(d.file(".checkpoint.journal/index"));
             text.replace(text.find(" a-root\n"), 8, " ../a-root\n");
             write_file(d.file(".checkpoint.journal/index"), text);
         },
         index + " is damaged"},
        {"an index cut inside its last line",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::resize_file(d.file(".checkpoint.journal/index"),
                                          std::filesystem::file_size(d.file(".checkpoint.journal/index")) - 3);
         },
         index + " is damaged"},
        {"an index that is a FIFO",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/index"));
             ::mkfifo(d.file(".checkpoint.journal/index").c_str(), 0600);
         },
         index + " is not a regular file"},
        {"an index that is a folder",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/index"));
             std::filesystem::create_directory(d.file(".checkpoint.journal/index"));
         },
         index + " is not a regular file"},
        {"an index over 16 MiB",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::resize_file(d.file(".checkpoint.journal/index"), (16u << 20) + 1);
         },
         index + " is longer than any a save writes"},
        {"a kept record of other bytes",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/kept.1"));
             write_file(d.file(".checkpoint.journal/kept.1"), "0123456789");
         },
         "/.checkpoint.journal/kept.1 is not DIR/a-root as DIR/.checkpoint.journal/kept.0 lists it: that record of "
         "the save before is damaged"},
        {"a kept list of other bytes",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/kept.0"));
             write_file(d.file(".checkpoint.journal/kept.0"), "halvane checkpoint 1\n");
         },
         "/.checkpoint.journal/kept.0 is not the file its index names"},
        {"a kept record that is a link",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/kept.1"));
             std::filesystem::create_symlink(d.file("b-root"), d.file(".checkpoint.journal/kept.1"));
         },
         "/.checkpoint.journal/kept.1 is a link"},
        {"a kept record that is a FIFO",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file(".checkpoint.journal/kept.1"));
             ::mkfifo(d.file(".checkpoint.journal/kept.1").c_str(), 0600);
         },
         "/.checkpoint.journal/kept.1 is not a regular file"},
        {"a new record's name taken by a folder",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             std::filesystem::remove(d.file("c-root"));
             std::filesystem::create_directory(d.file("c-root"));
         },
         "/c-root is not a regular file, so not the new save's, which DIR/.checkpoint.journal is to remove"},
        {"an index of an earlier version, naming the folder",
         [](const ScratchDirectory& d, const ScratchDirectory&) {
             write_file(d.file(".checkpoint.journal/index"), "kept 0 " + d.file("checkpoint") + "\nkept 1 " +
                                                                 d.file("a-root") + "\nnone " + d.file("c-root") + "\n");
         },
         earlier},
        {"an index of an earlier version, naming another folder",
         [](const ScratchDirectory& d, const ScratchDirectory& e) {
             write_file(d.file(".checkpoint.journal/index"), "kept 0 " + e.file("checkpoint") + "\nkept 1 " +
                                                                 e.file("a-root") + "\nnone " + e.file("c-root") + "\n");
         },
         earlier},
    };
    halvane_test::StoreReports reports;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory directory, elsewhere;
        std::map<std::string, std::string> previous;
        {
            ScratchDirectory plain;
            savePrevious(plain);
            previous = contents(plain);
        }
        write_file(elsewhere.file("victim"), "the user's");
        cutShortSwitch(directory);
        c.damage(directory, elsewhere);
        const auto before = tree(directory.path()), outside = tree(elsewhere.path());
        // Named by a path through a link, from elsewhere.
        std::filesystem::create_symlink(directory.path(), elsewhere.file("link"));
        const std::string problem = settleToRead(elsewhere.file("link"));
        std::filesystem::remove(elsewhere.file("link"));
        EXPECT_EQ(tree(elsewhere.path()), outside);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(contents(directory), previous);
            continue;
        }
        // DIR: the folder as the settling names it.
        std::string expected = c.problem;
        for (size_t at; (at = expected.find("DIR")) != std::string::npos;)
            expected.replace(at, 3, elsewhere.file("link"));
        EXPECT_EQ(problem, "the save cut short in " + elsewhere.file("link") + " could not be taken back: " +
                               elsewhere.file("link") + expected);
        EXPECT_EQ(tree(directory.path()), before);
    }
}

// A record of the previous save damaged in place (its size kept, a byte changed), then the
// new save killed after each of its steps. Once the new list is in place, with its records,
// the folder settles to the new save; a save killed before it replaced anything leaves the
// folder as it was; in between, the previous save cannot come back whole, and the settling
// is refused naming the damaged record, with nothing changed.
TEST(CheckpointSave, ASwitchOverADamagedPreviousSaveKeepsTheNewSaveOnceItsListIsInPlace)
{
    halvane_test::StoreReports reports;
    std::map<std::string, std::string> replaced;
    {
        ScratchDirectory directory;
        savePrevious(directory);
        saveNew(directory.path());
        replaced = contents(directory);
    }
    std::set<std::string> outcomes;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        ScratchDirectory directory;
        savePrevious(directory);
        write_file(directory.file("a-root"), "olD a");
        const auto damaged = contents(directory);
        const ChildRun save = killedAtStep(step, [&] { saveNewOver(directory); });
        if (save == ChildRun::Untraceable)
            GTEST_SKIP() << "the test cannot trace a child process here";
        const bool listInPlace = read_file(directory.file("checkpoint")) == replaced.at("checkpoint");
        const auto before = tree(directory.path());
        const std::string problem = settleToRead(directory.path());
        if (save == ChildRun::Ended || listInPlace) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(contents(directory), replaced);
            if (save == ChildRun::Ended)
                break;
            outcomes.insert("the new save kept");
        } else if (problem.empty()) {
            EXPECT_EQ(contents(directory), damaged) << "nothing was replaced";
            outcomes.insert("as it was");
        } else {
            EXPECT_EQ(tree(directory.path()), before);
            // Killed as the journal was made, before it counted: the folder's save is not whole.
            if (problem.find(" has no index") != std::string::npos)
                continue;
            const std::string journal = directory.path() + "/.checkpoint.journal";
            EXPECT_EQ(problem, "the save cut short in " + directory.path() + " could not be taken back: " + journal +
                                   "/kept.2 is not " + directory.file("a-root") + " as " + journal +
                                   "/kept.0 lists it: that record of the save before is damaged");
            outcomes.insert("refused");
        }
    }
    EXPECT_EQ(outcomes, (std::set<std::string>{"as it was", "refused", "the new save kept"}));
}

// A record that cannot be put in place (its new file gone) puts back what the save had
// replaced, and the folder says what it holds.
TEST(CheckpointSave, ARecordThatCannotBePutInPlacePutsThePreviousSaveBackAtOnce)
{
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "over a save" : "in an empty folder");
        ScratchDirectory directory;
        halvane_test::StoreReports reports;
        if (before)
            savePrevious(directory);
        const auto kept = contents(directory);
        zav::CheckpointSave save(directory.path());
        {
            zav::ZAVStreamInterface a(save, "a");
            ASSERT_TRUE(writeStream(a, "root", "new a"));
            zav::ZAVStreamInterface b(save, "b");
            ASSERT_TRUE(writeStream(b, "root", "new b"));
        }
        std::filesystem::remove(directory.file(".checkpoint.new/b-root"));
        EXPECT_FALSE(save.commit());
        EXPECT_EQ(contents(directory), kept);
        EXPECT_EQ(reports.errors("cannot put in place checkpoint file").size(), 1u);
        EXPECT_EQ(reports.errors(zav::CheckpointSave::IncompleteId),
                  std::vector<std::string>{directory.path() + (before ? " keeps the checkpoint it held before"
                                                                      : " holds no checkpoint, as before")});
    }
}

bool folderFree(const ScratchDirectory& directory)
{
    const int folder = ::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = zav::saveFolderFree(folder);
    ::close(folder);
    return free;
}

// While a live process holds a folder, another is refused it, and so is a record saved on
// its own (a debugger's save of one instance); once the holder is gone, both may save there.
TEST(CheckpointSave, AFolderHeldByALiveProcessIsRefusedToAnotherAndToARecordSavedOnItsOwn)
{
    ScratchDirectory directory;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const char held = zav::holdSaveFolder(directory.path(), {}).empty() ? 'y' : 'n';
        if (::write(ready[1], &held, 1) == 1)
            ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    const std::string refused = directory.path() + " is held by process " + std::to_string(holder) +
                                ", a run that saves into it; give each run a folder of its own";
    EXPECT_EQ(zav::holdSaveFolder(directory.path(), {}), refused);
    EXPECT_FALSE(folderFree(directory));
    // A record saved on its own (over the debug server) goes into no folder a run holds.
    halvane_test::StoreReports reports;
    {
        zav::ZAVStreamInterface instance(directory.path(), "component.a");
        EXPECT_FALSE(writeStream(instance, "root", "mine"));
    }
    EXPECT_EQ(reports.errors("cannot create checkpoint file"),
              std::vector<std::string>{directory.file("component.a-root") + ": " + refused});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The hold ends with its process: nothing to remove by hand.
    EXPECT_TRUE(folderFree(directory));
    {
        zav::ZAVStreamInterface instance(directory.path(), "component.a");
        EXPECT_TRUE(writeStream(instance, "root", "mine"));
    }
    EXPECT_EQ(read_file(directory.file("component.a-root")), "mine");
}

// The hold of the folder `directory` taken by a child process, which keeps it until killed:
// its pid, and whether it took the hold.
std::pair<pid_t, bool> heldByChild(const std::string& directory)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {-1, false};
    const pid_t holder = ::fork();
    if (holder == 0) {
        const char held = zav::holdSaveFolder(directory, {}).empty() ? 'y' : 'n';
        if (::write(ready[1], &held, 1) == 1)
            ::pause();
        ::_exit(0);
    }
    char held = 0;
    const bool told = holder > 0 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    return {holder, told && held == 'y'};
}

void endChild(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A lock file of a second name is the folder's lock all the same: a `cp -al` copy of the
// folder shares it, so a hold of the one keeps the other's off, saying that the lock is
// shared and who holds it, and once the holder is gone the copy is held. A lock file that
// is another file of the user's too (a name planted there for it) is locked as it is: its
// content, one of the form a hold writes (a pid file, a counter) among them, mode and
// owner stay, while it is held and after, whoever owns the folder.
TEST(CheckpointSave, ALockFileOfASecondNameIsTheFoldersLockAndKeepsWhatItHolds)
{
    for (const std::string& text : std::vector<std::string>{"my notes\n", "123\n", "0\n", ""}) {
        SCOPED_TRACE("holding \"" + text + "\"");
        ScratchDirectory directory, copy, elsewhere;
        const std::string notes = elsewhere.file("notes");
        write_file(notes, text);
        ASSERT_EQ(::chmod(notes.c_str(), 0604), 0);
        ASSERT_EQ(::link(notes.c_str(), directory.file(zav::SaveFolderLockName).c_str()), 0);
        ASSERT_EQ(::link(notes.c_str(), copy.file(zav::SaveFolderLockName).c_str()), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(directory.path().c_str(), 65534, 65534), 0);
        }
        const auto [holder, held] = heldByChild(directory.path());
        ASSERT_GT(holder, 0);
        EXPECT_TRUE(held) << "the folder's lock has a second name";
        EXPECT_EQ(read_file(notes), text) << "while it is held";
        EXPECT_EQ(zav::holdSaveFolder(copy.path(), {}),
                  copy.path() + " shares its lock file with another folder, as a hard-link copy (cp -al) does (" +
                      copy.file(zav::SaveFolderLockName) + " has 3 names): process " + std::to_string(holder) +
                      " holds that lock, a run that saves into one of them; a copy made with cp -a has a lock file "
                      "of its own");
        endChild(holder);
        const auto [copyHolder, copyHeld] = heldByChild(copy.path());
        ASSERT_GT(copyHolder, 0);
        EXPECT_TRUE(copyHeld);
        endChild(copyHolder);
        EXPECT_EQ(read_file(notes), text);
        struct stat status{};
        ASSERT_EQ(::stat(notes.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0604u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_nlink, 3u);
    }
}

// What a save ended before its commit left, its folder of new files, goes before the next
// save: with the folders another user put in it when they are empty; one that holds what
// cannot be removed (a file in another user's folder there: root cannot remove a folder
// that is not empty either) is moved aside under a name of its own, said once, and the save
// goes on.
TEST(CheckpointSave, AFolderOfNewFilesThatCannotBeEmptiedIsMovedAsideAndTheSaveGoesOn)
{
    const std::string staging = zav::SaveStagingName;
    const struct
    {
        const char* name;
        std::vector<std::string> folders;  // made in the folder of new files
        std::vector<std::string> files;    // made in those
        bool movedAside;
    } cases[] = {
        {"an empty folder", {"planted"}, {}, false},
        {"a folder that holds a file", {"planted"}, {"planted/theirs"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        savePrevious(directory);
        ASSERT_TRUE(std::filesystem::create_directory(directory.file(staging)));
        write_file(directory.file(staging + "/a-root"), "left by a save cut short");
        for (const std::string& folder : c.folders)
            ASSERT_TRUE(std::filesystem::create_directory(directory.file(staging + "/" + folder)));
        for (const std::string& file : c.files)
            write_file(directory.file(staging + "/" + file), "theirs");
        halvane_test::StoreReports reports;
        saveNew(directory.path());
        EXPECT_EQ(read_file(directory.file("c-root")), "new c") << "the save was made";
        std::vector<std::string> warnings;
        for (const auto& report : reports.reports())
            if (report.kind == "warning" && report.id == "Checkpoint folder of new files moved aside")
                warnings.push_back(report.text);
        const std::string aside = staging + "." + std::to_string(::getpid());
        std::vector<std::string> expected = {"a-data", "a-root", "b-root", "c-root", "checkpoint"};
        if (c.movedAside) {
            expected.insert(expected.begin(), aside);
            const std::string said = directory.file(staging) + " held what this user cannot remove (" +
                                     directory.file(staging + "/planted") + ": Directory not empty); it is now " +
                                     directory.file(aside) + ", for whoever put that there to remove";
            EXPECT_EQ(warnings, std::vector<std::string>{said});
            EXPECT_EQ(read_file(directory.file(aside + "/planted/theirs")), "theirs");
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{});
        }
        EXPECT_EQ(directory.entries(), expected);
    }
}

}  // namespace
