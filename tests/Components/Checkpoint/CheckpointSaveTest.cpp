// A whole save through the file store: nothing of it is in place before its commit, a
// save that fails or is given up leaves the folder as it was, the listing written last
// names every record, and a restore given that listing refuses a record of another save.

#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include "Components/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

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
    } cases[] = {
        {"a record's name taken by a folder",
         [](const ScratchDirectory& d) { std::filesystem::create_directory(d.file("b-root")); }, false,
         "cannot create checkpoint file"},
        {"a record's name taken by a FIFO", [](const ScratchDirectory& d) { ::mkfifo(d.file("b-root").c_str(), 0600); },
         false, "cannot create checkpoint file"},
        {"given up from another thread", [](const ScratchDirectory&) {}, true, nullptr},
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
            EXPECT_EQ(reports.errors(c.error).size(), 1u) << c.what;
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
    zav::SaveListing listing;
    std::string problem;
    ASSERT_TRUE(zav::readSaveListing(directory.path(), listing, problem)) << problem;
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
    EXPECT_EQ(a.restore_failure(nullptr), directory.file("a-data") + " is missing; " + directory.file("a-root") + ", " +
                                              directory.file("a-more") + " are not as the save that " +
                                              directory.file("checkpoint") + " lists wrote it");
    // Without the listing (a folder saved one instance at a time), the file is read as it is.
    zav::ZAVStreamInterface unlisted(directory.path(), "a");
    EXPECT_EQ(readStream(unlisted, "root"), "new a");
}

TEST(CheckpointSave, AListingThatIsAbsentDamagedOrNoListingIsToldApart)
{
    const struct
    {
        const char* text;  // null: no listing
        bool read;
        const char* problem;
    } cases[] = {
        {nullptr, false, ""},
        {"halvane checkpoint 1\n", true, ""},
        {"halvane checkpoint 1\n5 0a0b0c0d a-root\n", true, ""},
        {"halvane checkpoint 1\n5 a-root\n", false, " is damaged"},
        {"halvane checkpoint 1\nfive 0a0b0c0d a-root\n", false, " is damaged"},
        {"halvane checkpoint 1\n5 0a0b0c0d \n", false, " is damaged"},
        {"{\"component\": 1}\n", false, " is no list of a save's records"},
        {"", false, " is no list of a save's records"},
    };
    for (const auto& c : cases) {
        ScratchDirectory directory;
        if (c.text)
            write_file(directory.file("checkpoint"), c.text);
        zav::SaveListing listing;
        std::string problem;
        EXPECT_EQ(zav::readSaveListing(directory.path(), listing, problem), c.read) << (c.text ? c.text : "none");
        EXPECT_EQ(problem, *c.problem ? directory.file("checkpoint") + c.problem : "") << (c.text ? c.text : "none");
        if (c.read && std::string(c.text).find("a-root") != std::string::npos)
            EXPECT_EQ(listing.at("a-root"), (zav::SavedRecord{5, 0x0a0b0c0d}));
    }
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
