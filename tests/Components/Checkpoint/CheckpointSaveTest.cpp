// A whole save through the file store: nothing of it is in place before its commit, a
// save that fails or is given up leaves the folder as it was, the listing written last
// names every record, it is read only in the form a save writes it, and a restore given
// that listing refuses a record of another save and restores the bytes it checked.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include "Components/CheckpointTestSupport.h"
#include "support/ExitInTime.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using halvane_test::read_file;
using halvane_test::ScratchDirectory;
using halvane_test::write_file;

// Every file of a folder with its content.
std::map<std::string, std::string> contents(const ScratchDirectory& directory)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : directory.entries())
        files[name] = std::filesystem::is_regular_file(directory.file(name)) ? read_file(directory.file(name)) : "(folder)";
    return files;
}

bool writeStream(zav::ZAVStreamInterface& store, const char* name, const std::string& text)
{
    const int handle = store.openStream(name, cp::StreamInterface::MODE_WRITE);
    const bool written = store.writeBuf(handle, text.data(), unsigned(text.size())) == int(text.size());
    return store.closeStream(handle) == 0 && written;
}

std::string readStream(zav::ZAVStreamInterface& store, const char* name)
{
    const int handle = store.openStream(name, cp::StreamInterface::MODE_READ);
    char buffer[64];
    const int got = store.readBuf(handle, buffer, sizeof buffer);
    store.closeStream(handle);
    return got < 0 ? "(refused)" : std::string(buffer, size_t(got));
}

// The previous save of the folder, as a whole save leaves it.
void savePrevious(const ScratchDirectory& directory)
{
    zav::CheckpointSave save(directory.path());
    {
        zav::ZAVStreamInterface a(save, "a");
        ASSERT_TRUE(writeStream(a, "root", "old a"));
        ASSERT_TRUE(writeStream(a, "data", "old data"));
        zav::ZAVStreamInterface b(save, "b");
        ASSERT_TRUE(writeStream(b, "root", "old b"));
    }
    ASSERT_TRUE(save.commit());
}

// The listing of the folder's save, as a restore reads it.
zav::SaveListing listingOf(const ScratchDirectory& directory)
{
    zav::SaveListing listing;
    std::string problem;
    EXPECT_TRUE(zav::readSaveListing(directory.path(), listing, problem)) << problem;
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
    std::vector<std::string> hidden = directory.entries();
    ASSERT_EQ(hidden.size(), 2u);
    for (const std::string& name : hidden)
        EXPECT_EQ(name[0], '.') << name;
    ASSERT_TRUE(save.commit());
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08lx", ::crc32(0, reinterpret_cast<const Bytef*>("new a"), 5));
    // An empty file's checksum is 0.
    EXPECT_EQ(contents(directory),
              (std::map<std::string, std::string>{
                  {"a-data", ""},
                  {"a-root", "new a"},
                  {"checkpoint", "halvane checkpoint 1\n0 00000000 a-data\n5 " + std::string(checksum) + " a-root\n"}}));
    struct stat status{};
    ASSERT_EQ(::stat(directory.file("checkpoint").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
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
    } cases[] = {
        {"a record's name taken by a folder",
         [](const ScratchDirectory& d) { std::filesystem::create_directory(d.file("b-root")); }, false,
         "cannot create checkpoint file", ": Is a directory"},
        {"a record's name taken by a FIFO", [](const ScratchDirectory& d) { ::mkfifo(d.file("b-root").c_str(), 0600); },
         false, "cannot create checkpoint file", " is not a regular file"},
        {"given up from another thread", [](const ScratchDirectory&) {}, true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ScratchDirectory directory;
        halvane_test::StoreReports reports;
        savePrevious(directory);
        if (!c.abandon)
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
            if (c.abandon)
                EXPECT_EQ(zav::CheckpointSave::abandon(), directory.path());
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
        // Given up, the process ends and its signal thread says so.
        EXPECT_EQ(reports.errors(zav::CheckpointSave::IncompleteId),
                  c.abandon ? std::vector<std::string>{}
                            : std::vector<std::string>{directory.path() + " keeps the checkpoint it held before"})
            << c.what;
    }
    EXPECT_EQ(zav::CheckpointSave::abandon(), "") << "no save in progress";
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

TEST(CheckpointSave, AListingIsReadOnlyInTheFormASaveWritesIt)
{
    const std::string header = "halvane checkpoint 1\n";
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
        {"halvane checkpoint 2\n", none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        ScratchDirectory directory;
        write_file(directory.file("checkpoint"), c.text);
        zav::SaveListing listing;
        std::string problem;
        EXPECT_EQ(zav::readSaveListing(directory.path(), listing, problem), c.problem.empty());
        EXPECT_EQ(problem, c.problem.empty() ? "" : directory.file("checkpoint") + c.problem);
        if (c.problem.empty() && c.text.find("a-root") != std::string::npos)
            EXPECT_EQ(listing.at("a-root"), c.record);
        if (!c.problem.empty())
            EXPECT_TRUE(listing.empty());
    }
    ScratchDirectory empty;
    zav::SaveListing listing;
    std::string problem;
    EXPECT_FALSE(zav::readSaveListing(empty.path(), listing, problem));
    EXPECT_EQ(problem, "") << "no listing: a folder saved one instance at a time";
}

// Anything under the listing's name or a record's is taken as it: what is not a regular
// file is refused at once, naming it, neither waited on (a FIFO without a writer) nor read
// without end (a device).
TEST(CheckpointSave, AListingOrRecordThatIsNoRegularFileIsRefusedAtOnce)
{
    const struct
    {
        const char* what;
        void (*make)(const std::string& path);
        const char* problem;  // after the file's name
    } kinds[] = {
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, " is not a regular file"},
        {"a link to a device",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, " is not a regular file"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is not a regular file"},
        {"a link to nothing", [](const std::string& path) { std::filesystem::create_symlink("gone", path); },
         " is a link to a file that does not exist"},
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
            EXPECT_FALSE(zav::readSaveListing(directory.path(), listing, problem));
            EXPECT_EQ(problem, directory.file("checkpoint") + kind.problem);

            // The same as a record, of a listed save and of a folder saved one instance at
            // a time; a link to nothing is a missing record.
            std::filesystem::remove(directory.file("checkpoint"));
            kind.make(directory.file("a-root"));
            write_file(directory.file("checkpoint"), "halvane checkpoint 1\n5 0a0b0c0d a-root\n");
            ASSERT_TRUE(zav::readSaveListing(directory.path(), listing, problem)) << problem;
            const bool missing = std::string(kind.problem).find("not exist") != std::string::npos;
            const zav::SaveListing* const listings[] = {&listing, nullptr};
            for (const zav::SaveListing* listed : listings) {
                zav::ZAVStreamInterface a(directory.path(), "a", listed);
                EXPECT_EQ(readStream(a, "root"), "(refused)");
                EXPECT_EQ(a.restore_failure(nullptr),
                          directory.file("a-root") + (missing ? " is missing" : kind.problem));
            }
        }
        EXPECT_TRUE(reports.reports().empty()) << "said in the restore's failure";
    };
    EXPECT_EXIT_IN_TIME(halvane_test::exitAfter(refused), ::testing::ExitedWithCode(0), "");
}

// The record is checked against the listing on the file the restore then reads: one open
// of it, and another file put under its name meanwhile is not read.
TEST(CheckpointSave, ARecordIsCheckedAndRestoredFromOneOpenFile)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    savePrevious(directory);
    const zav::SaveListing listing = listingOf(directory);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // With its closes, so that two opens in a row are not merged into one event.
    ASSERT_GE(::inotify_add_watch(watch, directory.path().c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    write_file(directory.file("swapped"), "new a");
    zav::ZAVStreamInterface a(directory.path(), "a", &listing);
    const int handle = a.openStream("root", cp::StreamInterface::MODE_READ);
    std::filesystem::rename(directory.file("swapped"), directory.file("a-root"));
    char bytes[16];
    const int got = a.readBuf(handle, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, size_t(std::max(got, 0))), "old a");
    EXPECT_EQ(a.closeStream(handle), 0);
    unsigned opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) && event->len && std::string(event->name) == "a-root";
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(opens, 1u);
    EXPECT_TRUE(reports.reports().empty());
}

TEST(CheckpointSave, ARecordWrittenThroughALinkReplacesTheFileItNamesAndKeepsItsMode)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    std::filesystem::create_directory(directory.file("elsewhere"));
    write_file(directory.file("elsewhere/kept-root"), "old");
    ::chmod(directory.file("elsewhere/kept-root").c_str(), 0640);
    std::filesystem::create_symlink("elsewhere/kept-root", directory.file("a-root"));
    {
        zav::ZAVStreamInterface a(directory.path(), "a");
        ASSERT_TRUE(writeStream(a, "root", "new"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(directory.file("a-root")));
    EXPECT_EQ(read_file(directory.file("elsewhere/kept-root")), "new");
    EXPECT_EQ(halvane_test::ScratchDirectory::entries_of(directory.file("elsewhere")),
              std::vector<std::string>{"kept-root"});
    struct stat status{};
    ASSERT_EQ(::stat(directory.file("elsewhere/kept-root").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

}  // namespace
