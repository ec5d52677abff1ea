// The run's outputs on real files: a save's flush writes out the regular files and records
// how far each went (its length and CRC-32), leaving a FIFO alone; a failed write is said
// with its cause; a file another program cuts goes on at its end and is told once; and a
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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/EndOfRun.h"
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

// The saved run wrote "saved text" (10 bytes) into the file. A run that restores opens it
// without touching it; at its restore's end the file goes on after the saved bytes, or, in
// any other case, from its start, said when the file no longer held what was saved.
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
        } cases[] = {
            {"as the save left it", saved, path, "", saved, ""},
            {"written past the save by a run killed later", saved + " and more", path, "", saved, ""},
            {"shortened", "saved", path, "", "", ", holds 5 bytes, fewer than the 10 the checkpoint recorded"},
            {"changed", "SAVED text", path, "", "", ", no longer begins with the 10 bytes the checkpoint recorded"},
            {"a new name", saved, folder + "/other.txt", "", "", ""},
            {"the same file, named otherwise", saved, "./uart.txt", std::filesystem::weakly_canonical(path).string(),
             saved, ""},
            {"another file of the recorded name", saved, path, folder + "/gone.txt", saved, ""},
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
            const std::vector<std::string> said = {path + ", the output of " + owner + c.said};
            EXPECT_EQ(resumed.restarted, c.said.empty() ? std::vector<std::string>{} : said);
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
