/*
 * Tests the helpers that move whole buffers and texts over a stream store, and the store that
 * keeps streams as files. The helpers run against a scripted store that answers from a queue and
 * logs the sizes asked, which stages short transfers and failures. The file store works in a
 * scratch directory, and the cases look at what is left on disk. Its streams go from openStream
 * through reads or writes to closeStream, and a new file takes its place at the close. Where error
 * reports are compared, their collector is made before the store, so it still listens when the
 * store is destroyed.
 */
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

#include "Components/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using halvane_test::read_file;
using halvane_test::ScratchDirectory;
using halvane_test::write_file;

// A store whose reads and writes answer from a script: a positive answer moves that
// many bytes (of what was asked), 0 and -1 are returned as they are.
class ScriptedStore : public cp::StreamInterface
{
public:
    explicit ScriptedStore(std::deque<int> answers_) : answers(std::move(answers_)) {}

    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    int openStream(const char*, StreamMode) override { return open_answer; }
    int closeStream(int) override
    {
        // Counted even when the scripted answer is a failure, so a case can tell a close that
        // failed from one that was not tried.
        ++closes;
        return close_answer;
    }
    int readBuf(int, void* buffer, unsigned n) override
    {
        const int moved = next(n);
        // Only the bytes said to be moved are filled; a 0 or -1 leaves the buffer as it was.
        if (moved > 0)
            std::memset(buffer, 'r', static_cast<size_t>(moved));
        return moved;
    }
    int writeBuf(int, const void* buffer, unsigned n) override
    {
        const int moved = next(n);
        if (moved > 0)
            written.append(static_cast<const char*>(buffer), static_cast<size_t>(moved));
        return moved;
    }

    // The size of each request in order, including one made after the script has run out.
    std::vector<unsigned> asked;
    std::string written;
    int open_answer = 0;
    int close_answer = 0;
    int closes = 0;

private:
    int next(unsigned n)
    {
        asked.push_back(n);
        // An exhausted script answers with a failure, so a helper that asks once too often ends
        // with an error instead of looping.
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        // A store must not claim more than it was asked for: an answer of 100 to a request for 7
        // bytes becomes 7.
        return answer > 0 ? std::min(answer, static_cast<int>(n)) : answer;
    }

    std::deque<int> answers;
};

TEST(CheckpointStreamTest, BufferHelpersMoveExactlyTheCountAndStopWhenTheStoreDoesNot)
{
    struct Case
    {
        const char* title;
        std::deque<int> answers;
        unsigned n;
        bool result;
        std::vector<unsigned> asked;
    };
    // With answers 3 and 5 for 8 bytes, the helper asks for 8, gets 3, then asks for the remaining
    // 5. A 0 with bytes still missing ends the transfer as a failure, leaving the later 5 unused.
    // A count of 0 succeeds without a request.
    const Case cases[] = {
        {"in pieces", {3, 5}, 8, true, {8, 5}},
        {"stalls before the end", {3, 0, 5}, 8, false, {8, 5}},
        {"fails", {-1}, 8, false, {8}},
        {"nothing to move", {}, 0, true, {}},
    };
    for (const Case& c : cases) {
        unsigned char buffer[8] = {};
        // Each store gets its own copy of the answers, because answering takes them off the queue.
        ScriptedStore reads(c.answers), writes(c.answers);
        EXPECT_EQ(cp::readBuf(&reads, 0, buffer, c.n), c.result) << c.title;
        EXPECT_EQ(cp::writeBuf(&writes, 0, buffer, c.n), c.result) << c.title;
        EXPECT_EQ(reads.asked, c.asked) << c.title;
        EXPECT_EQ(writes.asked, c.asked) << c.title;
    }
}

TEST(CheckpointStreamTest, BufferHelpersAskForNoMoreThanAStoreAccepts)
{
    ScriptedStore store({-1});
    unsigned char buffer[1];
    // The count is larger than an int can return, so the first request is cut to 0x7FFFFFFE; the
    // file store refuses one byte more. The scripted failure comes before any byte is moved, so
    // the one-byte buffer is enough.
    EXPECT_FALSE(cp::readBuf(&store, 0, buffer, 0xFFFFFFFFu));
    EXPECT_EQ(store.asked, std::vector<unsigned>{0x7FFFFFFEu});
}

TEST(CheckpointStreamTest, ReadStreamCollectsChunksUntilTheEndOrLeavesItsInputOnFailure)
{
    // The chunks add up to 1024 + 1024 + 10 = 2058 bytes. The short chunk does not count as the
    // end: a fourth request is made, and its 0 ends the reading.
    ScriptedStore whole({1024, 1024, 10, 0});
    std::istringstream in("before");
    EXPECT_TRUE(cp::readStream(&whole, 0, in));
    EXPECT_EQ(in.str(), std::string(2058, 'r'));
    EXPECT_EQ(whole.asked, (std::vector<unsigned>{1024, 1024, 1024, 1024}));

    // The first chunk arrives and the second fails. The text has to be gathered apart from the
    // caller's stream, or "before" would already be lost.
    ScriptedStore failing({1024, -1});
    std::istringstream kept("before");
    EXPECT_FALSE(cp::readStream(&failing, 0, kept));
    EXPECT_EQ(kept.str(), "before");
}

TEST(CheckpointStreamTest, NamedStreamsCloseAfterUseAndAWriteCountsOnlyWhenItsCloseSucceeds)
{
    std::ostringstream text("payload");
    ScriptedStore written({100});
    EXPECT_TRUE(cp::writeNamedStream(&written, "root", text));
    EXPECT_EQ(written.written, "payload");
    EXPECT_EQ(written.closes, 1);

    ScriptedStore close_fails({100});
    // All the bytes were accepted, yet the write fails, since a file store puts the file in place
    // at the close and may fail there.
    close_fails.close_answer = -1;
    EXPECT_FALSE(cp::writeNamedStream(&close_fails, "root", text));

    ScriptedStore not_opened({100});
    // Without a handle there is nothing to write to or close, so the count of closes stays at 0.
    not_opened.open_answer = -1;
    EXPECT_FALSE(cp::writeNamedStream(&not_opened, "root", text));
    EXPECT_EQ(not_opened.closes, 0);

    ScriptedStore read_fails({-1});
    std::istringstream in;
    EXPECT_FALSE(cp::readNamedStream(&read_fails, "root", in));
    // A failed read still gives its handle back; otherwise each failure would leave a stream open.
    EXPECT_EQ(read_fails.closes, 1);

    std::ostringstream empty;
    // The script is empty and would fail any request, so success shows that an empty text asks the
    // store for nothing.
    ScriptedStore untouched({});
    EXPECT_TRUE(cp::writeStream(&untouched, 0, empty));
    EXPECT_TRUE(untouched.asked.empty());
}

TEST(CheckpointStreamTest, FileNamesAreBuiltOnlyFromPlainNames)
{
    struct Case
    {
        const char* prefix;
        const char* stream;
        const char* file;  // null when refused
    };
    // A stream name may hold lower-case letters, digits and dots, while the prefix also has
    // capitals and underscores here. Slashes are refused in both parts. Two dots in each part are
    // accepted, because joined by the dash they make the ordinary file name "..-..".
    const Case cases[] = {
        {"SIMULATIONENGINE", "root", "SIMULATIONENGINE-root"},
        {"board.uart_0", "data.0", "board.uart_0-data.0"},
        {"..", "..", "..-.."},
        {"x", "Root", nullptr},
        {"x", "a/b", nullptr},
        {"x", "a-b", nullptr},
        {"x", "../root", nullptr},
        {"../up", "root", nullptr},
        {"/abs", "root", nullptr},
        {"a/b", "root", nullptr},
    };
    for (const Case& c : cases) {
        ScratchDirectory directory;
        halvane_test::StoreReports reports;
        {
            // The store is given a folder inside the scratch directory, so that a name climbing
            // out with "../" would leave a file in the parent, where the listing below would show
            // it. The folder is made after the store, which does not need it when constructed.
            zav::ZAVStreamInterface store(directory.file("sub"), c.prefix);
            std::filesystem::create_directory(directory.file("sub"));
            const int handle = store.openStream(c.stream, cp::StreamInterface::MODE_WRITE);
            EXPECT_EQ(handle == -1, c.file == nullptr) << c.prefix << " " << c.stream;
            if (handle != -1) {
                EXPECT_EQ(store.writeBuf(handle, "x", 1), 1);
                EXPECT_EQ(store.closeStream(handle), 0);
            }
        }
        // The listing is read after the store is gone, so it shows what remains for good: the one
        // file, or nothing for a refused name.
        const std::vector<std::string> expected =
            c.file ? std::vector<std::string>{c.file} : std::vector<std::string>{};
        EXPECT_EQ(halvane_test::ScratchDirectory::entries_of(directory.file("sub")), expected)
            << c.prefix << " " << c.stream;
        EXPECT_EQ(directory.entries(), std::vector<std::string>{"sub"}) << c.prefix << " " << c.stream;
        EXPECT_EQ(reports.errors("checkpoint stream refused").size(), c.file ? 0u : 1u) << c.prefix << " " << c.stream;
    }
}

TEST(CheckpointStreamTest, FileStoreNumbersHandlesReadsToTheEndAndRefusesBadCalls)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    // Held by pointer so that the store can be destroyed in the middle of the case and its last
    // reports read afterwards.
    auto owned = std::make_unique<zav::ZAVStreamInterface>(directory.path(), "owner");
    zav::ZAVStreamInterface& store = *owned;
    EXPECT_EQ(store.openStream("a", cp::StreamInterface::MODE_WRITE), 0);
    EXPECT_EQ(store.openStream("b", cp::StreamInterface::MODE_WRITE), 1);
    EXPECT_EQ(store.writeBuf(0, "hello", 5), 5);
    // Writing nothing is a success that moved 0 bytes, not an error.
    EXPECT_EQ(store.writeBuf(0, "", 0), 0);
    EXPECT_EQ(store.closeStream(0), 0);
    EXPECT_EQ(store.closeStream(0), -1);

    const int reading = store.openStream("a", cp::StreamInterface::MODE_READ);
    // Handle 0 is closed by now but is not given out again, so a stale handle cannot reach a newer
    // stream.
    EXPECT_EQ(reading, 2);
    char buffer[8] = {};
    // The count is refused before anything is read: the next call still gets all five bytes from
    // the start.
    EXPECT_EQ(store.readBuf(reading, buffer, 0x7FFFFFFF), -1);
    EXPECT_EQ(store.readBuf(reading, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // 0 means the end of the file and -1 a failure; readStream depends on the difference.
    EXPECT_EQ(store.readBuf(reading, buffer, sizeof buffer), 0);
    EXPECT_EQ(store.writeBuf(reading, "x", 1), -1);
    EXPECT_EQ(store.readBuf(99, buffer, 1), -1);
    EXPECT_EQ(store.writeBuf(99, "x", 1), -1);

    // Appending keeps what the file held, so " world" goes after the "hello" of the earlier
    // stream.
    const int appending = store.openStream("a", cp::StreamInterface::MODE_APPEND);
    EXPECT_EQ(store.writeBuf(appending, " world", 6), 6);
    EXPECT_EQ(store.closeStream(appending), 0);
    EXPECT_EQ(read_file(directory.file("owner-a")), "hello world");
    // Two streams are still open here, the written "b" and the reading one. Only "b" is reported,
    // since an unclosed reader loses no data.
    owned.reset();
    EXPECT_EQ(reports.errors("checkpoint file was not written"),
              std::vector<std::string>{directory.file("owner-b") + ": its stream was never closed"});
}

TEST(CheckpointStreamTest, FileStoreAnswersEachInterfaceOfItsRegistry)
{
    ScratchDirectory directory;
    zav::ZAVStreamInterface store(directory.path(), "owner");
    // The call returns the common base type, so the cast checks that the object behind it really
    // is the registry.
    auto* registry =
        dynamic_cast<vadedi::CAInterfaceRegistryIF*>(store.ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr));
    ASSERT_NE(registry, nullptr);
    EXPECT_STREQ(registry->GetComponentId(), "ZAVStreamInterface");
    // The store is of the stream interface's revision 1, which knows MODE_READ_THROUGH.
    const struct
    {
        const char* name;
        uint32_t revision;
        vadedi::CAInterface* answer;
        uint32_t actual;  // the revision answered; 99, as it was, for none
    } cases[] = {
        {"StreamInterface0", 0, &store, 1},
        {"StreamInterface0", 1, &store, 1},
        {"vadedi.CAInterface", 0, registry, 0},
        {"vadedi.CAInterfaceRegistry", 0, registry, 0},
        {"StreamInterface0", 2, nullptr, 99},
        {"vadedi.CAInterfaceRegistry", 1, nullptr, 99},
        {"other", 0, nullptr, 99},
        {"", 0, nullptr, 99},
        {nullptr, 0, nullptr, 99},
    };
    for (const auto& c : cases) {
        // A string cannot be built from the null name of the last case, so the messages use a
        // substitute.
        const std::string name = c.name ? c.name : "(none)";
        // Set anew for each case; a refusal must leave it at 99, so a caller cannot take it for a
        // revision.
        uint32_t actual = 99;
        // An unknown or too new interface is an ordinary answer, so nothing may be printed for it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(store.ObtainInterface(c.name, c.revision, &actual), c.answer) << name << " " << c.revision;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name << " " << c.revision;
        EXPECT_EQ(actual, c.actual) << name << " " << c.revision;
    }
}

TEST(CheckpointStreamTest, AWrittenFileReplacesTheOldOneOnlyWhenItsStreamIsClosed)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    const std::string file = directory.file("owner-root");
    write_file(file, "old");
    {
        zav::ZAVStreamInterface store(directory.path(), "owner");
        const int closed = store.openStream("root", cp::StreamInterface::MODE_WRITE);
        EXPECT_EQ(store.writeBuf(closed, "new", 3), 3);
        // The new bytes are written but the stream is open, so a reader of the folder still finds
        // the whole old file.
        EXPECT_EQ(read_file(file), "old");
        EXPECT_EQ(store.closeStream(closed), 0);
        EXPECT_EQ(read_file(file), "new");

        // Left open when the block ends, so the store's destructor has to drop the unfinished
        // bytes and keep "new".
        const int abandoned = store.openStream("root", cp::StreamInterface::MODE_WRITE);
        EXPECT_EQ(store.writeBuf(abandoned, "unfinished", 10), 10);
    }
    EXPECT_EQ(read_file(file), "new");
    // A single entry shows that no working file is left behind, neither by the close nor by the
    // abandoned stream.
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"owner-root"});
    EXPECT_EQ(reports.errors("checkpoint file was not written"),
              std::vector<std::string>{file + ": its stream was never closed"});
}

// A store's files take the mode of a save's new files, 0660 less the umask, the owner's
// reading and writing kept: one made anew, one that replaces a file of any mode
// (set-user-ID, set-group-ID, for everyone), and one appended to that was not there.
TEST(CheckpointStreamTest, WrittenAndAppendedFilesTakeTheModeOfASavesNewFiles)
{
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0477)}) {
        // The trace prints the mask in decimal, so 022 appears as 18.
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScratchDirectory directory;
        write_file(directory.file("owner-replaced"), "old");
        ASSERT_EQ(::chmod(directory.file("owner-replaced").c_str(), 06666), 0);
        // The umask belongs to the whole process. It is set after the old file has been prepared
        // and put back after the store is gone, so that it covers just the store's own files.
        const mode_t previous = ::umask(mask);
        {
            zav::ZAVStreamInterface store(directory.path(), "owner");
            for (const char* name : {"written", "replaced", "appended"}) {
                const auto mode = std::string(name) == "appended" ? cp::StreamInterface::MODE_APPEND
                                                                  : cp::StreamInterface::MODE_WRITE;
                const int handle = store.openStream(name, mode);
                EXPECT_EQ(store.writeBuf(handle, "key", 3), 3);
                EXPECT_EQ(store.closeStream(handle), 0);
                struct stat status{};
                ASSERT_EQ(::stat(directory.file(std::string("owner-") + name).c_str(), &status), 0);
                // The mask 07777 takes in the set-ID bits, so one inherited from the replaced file
                // would show. For umask 022 the mode is 0660 less 022, which is 0640. For 0477
                // that leaves 0200, and the owner's 0600 is added back.
                EXPECT_EQ(status.st_mode & 07777, (0660 & ~mask) | 0600) << name;
            }
        }
        ::umask(previous);
    }
}

TEST(CheckpointStreamTest, AMissingDirectoryFailsEveryTransferAndCreatesNothing)
{
    ScratchDirectory directory;
    halvane_test::StoreReports reports;
    zav::ZAVStreamInterface store(directory.file("missing"), "owner");
    const int handle = store.openStream("root", cp::StreamInterface::MODE_WRITE);
    // Opening succeeds although the folder is missing, as the file is created with the first
    // write. Callers therefore have to look at the results of the write and of the close as well.
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(store.writeBuf(handle, "x", 1), -1);
    EXPECT_EQ(store.closeStream(handle), -1);
    char byte;
    // Reading behaves alike: the missing file comes out as -1 from the read, which differs from
    // the 0 of an empty file.
    EXPECT_EQ(store.readBuf(store.openStream("root", cp::StreamInterface::MODE_READ), &byte, 1), -1);
    EXPECT_TRUE(directory.entries().empty());

    // An empty directory name is refused at the open itself, unlike a directory that does not
    // exist.
    zav::ZAVStreamInterface no_directory("", "owner");
    EXPECT_EQ(no_directory.openStream("root", cp::StreamInterface::MODE_WRITE), -1);
    // One report for the failed creation, although both the write and the close returned -1: the
    // cause is told once.
    EXPECT_EQ(reports.errors("cannot create checkpoint file"),
              std::vector<std::string>{directory.file("missing/owner-root") + ": No such file or directory"});
    EXPECT_EQ(reports.errors("checkpoint stream refused"),
              std::vector<std::string>{"no checkpoint directory given for stream \"root\""});
}

}  // namespace
