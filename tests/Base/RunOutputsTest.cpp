// The run's outputs on real files: a save's flush writes out the regular files and records
// how far each went (its length and CRC-32), leaving a FIFO alone; a failed write is said
// with its cause; a file another program cuts goes on at its end and is told once, as is
// one it changes otherwise, which the save records as the file holds it; and a
// run that restores keeps each file untouched until its restore ends, then goes on where
// the save left it, or starts it afresh, saying why, when it no longer holds the saved
// bytes. Each case runs in a process of its own: the outputs' list is a process singleton.

#include "Framework/Base/Files/RunOutputs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "support/ExitInTime.h"
#include "tests/Base/CaseFiles.h"

namespace run_outputs_test {

using halvane_test::contents;
using halvane_test::scratchFolder;

fab::WrittenExtent extentOf(const std::string& text)
{
    return {text.size(), uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())))};
}

// A file output as the platform's own are made: opened by name, checked, registered.
class Output
{
public:
    Output(const std::string& path, const std::string& owner, fab::ReaderWait waiting = nullptr)
        : opened_(fab::openOutputStream(path, owner, std::move(waiting)))
    {
        if (!opened_.stream)
            return;
        file_ = std::make_unique<fab::CheckedFile>(opened_.stream, path, fab::CheckedFile::Adopted{});
        registered_ = std::make_unique<fab::RunOutput>(
            *file_, opened_.written, [](void*, fab::CheckedFile& file) { return file.flush() ? 0 : file.error(); },
            nullptr);
    }
    ~Output() { close(); }

    bool isOpen() const { return file_ != nullptr; }
    bool write(const std::string& text) { return file_->write(text); }
    bool flush() { return file_->flush(); }
    void close()
    {
        registered_.reset();
        if (file_)
            file_->close();
        file_.reset();
    }

private:
    fab::OutputStream opened_;
    std::unique_ptr<fab::CheckedFile> file_;
    std::unique_ptr<fab::RunOutput> registered_;
};

// What is written before the save stays in the stream's buffer until the flush, which
// writes it out; the FIFO, which nobody reads, is neither waited for nor recorded.
TEST(RunOutputs, AFlushWritesOutTheRegularFilesAndRecordsHowFarEachWent)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string fifo = folder + "/out.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        bool waited = false;
        Output uart(folder + "/uart.txt", "soc.uart0");
        Output trace(folder + "/trace.log", "TRACE.trace");
        Output piped(fifo, "soc.uart1", [&](const std::string&) {
            waited = true;
            fab::askEndOfRun();
        });
        ASSERT_TRUE(uart.isOpen() && trace.isOpen() && piped.isOpen());
        const std::string uartText = "hello\n", traceText(100000, 't');
        ASSERT_TRUE(uart.write(uartText) && trace.write(traceText) && piped.write("lost\n"));
        EXPECT_EQ(contents(folder + "/uart.txt"), "") << "still in the stream's buffer";

        EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
        EXPECT_FALSE(waited) << "the FIFO was flushed for the save";
        EXPECT_EQ(contents(folder + "/uart.txt"), uartText);
        EXPECT_EQ(contents(folder + "/trace.log"), traceText);
        const std::vector<fab::SavedRunOutput> saved = fab::writtenRunOutputs();
        ASSERT_EQ(saved.size(), 2u);
        for (const fab::SavedRunOutput& output : saved) {
            const std::string& text = output.owner == "soc.uart0" ? uartText : traceText;
            EXPECT_EQ(output.file, folder + (output.owner == "soc.uart0" ? "/uart.txt" : "/trace.log"));
            EXPECT_EQ(output.written.length, extentOf(text).length) << output.owner;
            EXPECT_EQ(output.written.crc, extentOf(text).crc) << output.owner;
        }
        uart.close();
        trace.close();
        EXPECT_EQ(fab::writtenRunOutputs().size(), 0u) << "a closed output leaves the list";
        std::filesystem::remove_all(folder);
    });
}

// A file that may grow no further than 10 bytes (RLIMIT_FSIZE): its flush fails, named
// with the system's cause, and the output keeps the failure for the next flush.
TEST(RunOutputs, AFlushThatFailsNamesTheFileItsOwnerAndTheCause)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        Output uart(folder + "/uart.txt", "soc.uart0");
        ASSERT_TRUE(uart.isOpen());
        ASSERT_TRUE(uart.write(std::string(100, 'x')));
        // Only for the flush: the case's report goes to a file too.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const rlimit small{10, unlimited.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::vector<std::string> first = fab::flushRunOutputs().failed;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const std::vector<std::string> failed = {folder + "/uart.txt, the output of soc.uart0: File too large"};
        EXPECT_EQ(first, failed);
        EXPECT_EQ(fab::flushRunOutputs().failed, failed) << "the failure stands";
        std::filesystem::remove_all(folder);
    });
}

// A file cut by another program (a log's rotation) as the run goes on: written on at the
// end the cut left, with no hole, and told once, by the write that finds the cut or, where
// nothing was written since, by the save's flush; the save records the file as it stands.
TEST(RunOutputs, AFileCutByAnotherProgramGoesOnAtItsEndAndIsToldOnce)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string path = folder + "/uart.txt";
        const std::string told = "Warning: Run output cut by another program: " + path +
                                 ", the output of soc.uart0, holds 3 bytes of the 12 the run wrote; the save "
                                 "records it as it stands\n";
        const struct
        {
            const char* name;
            bool writtenSince;  // and flushed by the stream, before the save's flush
            std::string kept;   // the file at the save
        } cases[] = {{"written on since", true, "firmore\n"}, {"not written since", false, "fir"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Output uart(path, "soc.uart0");
            ASSERT_TRUE(uart.write("first part\n|") && uart.flush());
            ::testing::internal::CaptureStderr();
            ASSERT_EQ(::truncate(path.c_str(), 3), 0);
            if (c.writtenSince) {
                ASSERT_TRUE(uart.write("more\n") && uart.flush());
            }
            EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
            EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), told);
            EXPECT_EQ(contents(path), c.kept);
            const std::vector<fab::SavedRunOutput> saved = fab::writtenRunOutputs();
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].written.length, extentOf(c.kept).length);
            EXPECT_EQ(saved[0].written.crc, extentOf(c.kept).crc);
            ASSERT_TRUE(uart.write("on\n"));
            EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
            EXPECT_EQ(contents(path), c.kept + "on\n");
            EXPECT_EQ(fab::writtenRunOutputs()[0].written.crc, extentOf(c.kept + "on\n").crc);
        }
        std::filesystem::remove_all(folder);
    });
}

// The coarse clock, which the kernel's change times are at least, moved past the change
// time of `path`: a change made from now on shows a later one.
void clockPastChangeOf(const std::string& path)
{
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const auto nanoseconds = [](const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; };
    timespec now{};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && nanoseconds(now) <= nanoseconds(status.st_ctim))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The run wrote its first line, which a save's flush read back and knows the CRC-32 of, and
// its second; another program then changes the file before the run's next write. A change
// of its bytes is told once, the CRC known is taken again from the file, and the save
// records the file as it holds, which a resume of that save keeps; a change of its mode
// alone changes nothing.
TEST(RunOutputs, AFileChangedByAnotherProgramIsToldOnceAndSavedAsItHolds)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string path = folder + "/uart.txt";
        const std::string owner = "soc.uart0";
        const std::string first = "first line\n", second = "second line\n", more = "more\n";
        const std::string named = path + ", the output of " + owner + ", ";
        const auto refilled = [](const std::string& text) {
            return [text](const std::string& file) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
        };
        const std::string asMany(first.size() + second.size() - 1, 'o');
        const struct
        {
            const char* name;
            std::function<void(const std::string&)> change;
            std::string held;  // the file once changed
            std::string told;
        } cases[] = {
            {"emptied and filled again to more bytes than the run wrote",
             refilled("another program's text, longer\n"), "another program's text, longer\n",
             "Warning: Run output changed by another program: " + named +
                 "holds 31 bytes where the run wrote 23; the save records it as it stands\n"},
            {"emptied and filled again to fewer bytes, more than those known", refilled("other program\n"),
             "other program\n",
             "Warning: Run output cut by another program: " + named +
                 "holds 14 bytes of the 23 the run wrote; the save records it as it stands\n"},
            {"emptied and filled again to as many bytes", refilled(asMany + "\n"), asMany + "\n",
             "Warning: Run output changed by another program: " + named +
                 "holds 28 bytes, as many as the run wrote, but not those it wrote; the save records it as it "
                 "stands\n"},
            {"its mode changed alone", [](const std::string& file) { ::chmod(file.c_str(), 0600); }, first + second,
             ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            {
                Output uart(path, owner);
                ASSERT_TRUE(uart.write(first));
                ASSERT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
                ASSERT_TRUE(uart.write(second) && uart.flush());
                clockPastChangeOf(path);
                c.change(path);
                ::testing::internal::CaptureStderr();
                ASSERT_TRUE(uart.write(more) && uart.flush());
                EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
                EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
                EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told);
                ASSERT_EQ(contents(path), c.held + more);
                const std::vector<fab::SavedRunOutput> saved = fab::writtenRunOutputs();
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_EQ(saved[0].written.length, extentOf(c.held + more).length);
                EXPECT_EQ(saved[0].written.crc, extentOf(c.held + more).crc);
                uart.close();

                fab::awaitRunOutputsRestore();
                Output resumed(path, owner);
                const fab::ResumedRunOutputs kept = fab::resumeRunOutputs(saved);
                EXPECT_EQ(kept.restarted, std::vector<std::string>{});
                EXPECT_EQ(kept.cutBack, std::vector<std::string>{});
            }
            EXPECT_EQ(contents(path), c.held + more);
        }
        std::filesystem::remove_all(folder);
    });
}

// The saved run wrote "saved text" (10 bytes) into the file. A run that restores opens it
// without touching it; at its restore's end the file goes on after the saved bytes, or, in
// any other case, from its start; each cut that takes bytes away says from how many to how
// many and why.
TEST(RunOutputs, AResumedFileGoesOnWhereTheSaveLeftItOrStartsAfresh)
{
    IN_A_FRESH_PROCESS({
        const std::string folder = scratchFolder();
        const std::string path = folder + "/uart.txt";
        const std::string saved = "saved text";
        const std::string owner = "soc.uart0";
        const struct
        {
            const char* name;
            std::string held;      // the file as the resumed run finds it
            std::string recorded;  // the file the save recorded for the owner, as named
            std::string fullPath;  // and by its full path, or none
            std::string kept;      // what the file keeps
            std::string said;      // the restarted output's text, after its name
            std::string cut;       // the text of the cut back to the save, after its name
        } cases[] = {
            {"as the save left it", saved, path, "", saved, "", ""},
            {"written past the save by a run killed later", saved + " and more", path, "", saved, "",
             ", from 19 bytes to the 10 the checkpoint recorded; the resumed run goes on from there"},
            {"shortened", "saved", path, "", "", ", holds 5 bytes, fewer than the 10 the checkpoint recorded", ""},
            {"changed", "SAVED text and more", path, "", "",
             ", holds 19 bytes that no longer begin with the 10 the checkpoint recorded", ""},
            {"a new name holding bytes", saved, folder + "/other.txt", "", "",
             ", holds 10 bytes, a file the checkpoint did not record for it", ""},
            {"a new name, empty", "", folder + "/other.txt", "", "", "", ""},
            {"the same file, named otherwise", saved, "./uart.txt", std::filesystem::weakly_canonical(path).string(),
             saved, "", ""},
            {"another file of the recorded name", saved, path, folder + "/gone.txt", saved, "", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.held;
            fab::awaitRunOutputsRestore();
            Output uart(path, owner);
            ASSERT_TRUE(uart.isOpen());
            EXPECT_EQ(contents(path), c.held) << "opened before the restore, as it was";
            EXPECT_EQ(fab::writtenRunOutputs().size(), 0u) << "nothing recorded before the restore's end";
            const fab::ResumedRunOutputs resumed =
                fab::resumeRunOutputs({fab::SavedRunOutput{owner, c.recorded, extentOf(saved), 0, 0, c.fullPath}});
            const auto named = [&](const std::string& text) {
                return text.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{path + ", the output of " + owner + text};
            };
            EXPECT_EQ(resumed.restarted, named(c.said));
            EXPECT_EQ(resumed.cutBack, named(c.cut));
            EXPECT_EQ(resumed.failed, std::vector<std::string>{});
            EXPECT_EQ(contents(path), c.kept);
            ASSERT_TRUE(uart.write("|on\n"));
            ASSERT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
            EXPECT_EQ(contents(path), c.kept + "|on\n");
            const std::vector<fab::SavedRunOutput> written = fab::writtenRunOutputs();
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written[0].written.length, extentOf(c.kept + "|on\n").length);
            EXPECT_EQ(written[0].written.crc, extentOf(c.kept + "|on\n").crc);
        }

        // Opened once the restore has ended: from the start, as `>` writes.
        {
            Output later(path, owner);
            EXPECT_EQ(contents(path), "");
        }
        // A restore that fails never ends: the file is left as it was.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
        fab::awaitRunOutputsRestore();
        {
            Output unresumed(path, owner);
        }
        EXPECT_EQ(contents(path), saved);
        std::filesystem::remove_all(folder);
    });
}

}  // namespace run_outputs_test
