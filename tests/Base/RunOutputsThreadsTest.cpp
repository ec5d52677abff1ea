// The run's outputs come and go on the simulation thread, which flushes them for its save,
// while the signal thread flushes them and reads how far they went as the process ends:
// the list is locked, and the two threads' flushes take turns. An output the simulation
// thread still writes while the end flushes every stream keeps every line, once, in order,
// and its extent. Built alone, also under ThreadSanitizer.

#include "Framework/Base/Files/RunOutputs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "tests/Base/CaseFiles.h"

namespace run_outputs_threads_test {

using halvane_test::contents;

int flushStream(void*, fab::CheckedFile& file)
{
    return file.flush() ? 0 : file.error();
}

// The signal thread's end: flushes and reads of the extents, over and over, until joined.
class SignalThread
{
public:
    SignalThread()
        : thread_([this] {
              while (!ended_) {
                  EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
                  for (const fab::SavedRunOutput& output : fab::writtenRunOutputs())
                      EXPECT_LE(output.written.length, 6u) << output.file;
                  ++flushes_;
              }
          })
    {
    }
    ~SignalThread() { join(); }
    SignalThread(const SignalThread&) = delete;
    SignalThread& operator=(const SignalThread&) = delete;

    // The number of its rounds.
    int join()
    {
        ended_ = true;
        if (thread_.joinable())
            thread_.join();
        return flushes_;
    }

private:
    std::atomic<bool> ended_{false};
    std::atomic<int> flushes_{0};
    std::thread thread_;
};

TEST(RunOutputsThreads, OutputsComeAndGoWhileAnotherThreadFlushesThem)
{
    const std::string folder = halvane_test::scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string line = "line \n";
    {
        SignalThread signal;
        for (int round = 0; round < 200; ++round) {
            const std::string path = folder + "/out" + std::to_string(round % 4) + ".txt";
            const fab::OutputStream opened = fab::openOutputStream(path, "soc.uart0", nullptr);
            ASSERT_TRUE(opened.stream) << opened.failure;
            fab::CheckedFile file(opened.stream, path, fab::CheckedFile::Adopted{});
            // Registered as it opened; written before its owner's flush is, as an output
            // writes only while the simulation runs, when no other thread flushes it.
            ASSERT_TRUE(file.write(line));
            {
                const fab::RunOutput output(file, opened.written, flushStream, nullptr);
                EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
                const std::vector<fab::SavedRunOutput> saved = fab::writtenRunOutputs();
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_EQ(saved[0].written.length, line.size());
            }
            ASSERT_TRUE(file.close());
            EXPECT_EQ(contents(path), line);
        }
        EXPECT_GT(signal.join(), 0);
    }
    std::filesystem::remove_all(folder);
}

// GCC names ThreadSanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_THREAD__)
#define HALVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVANE_THREAD_SANITIZER 1
#endif
#endif

// The simulation thread writes its output a line at a time while another thread flushes
// every stream of the process over and over, as a second signal's end does while the
// simulation still runs: the stream's lock lets one of them at it at a time. That lock is
// the C library's, which ThreadSanitizer does not see.
TEST(RunOutputsThreads, AnOutputWrittenWhileTheEndFlushesEveryStreamKeepsItsLinesAndExtent)
{
#ifdef HALVANE_THREAD_SANITIZER
    GTEST_SKIP() << "stdio's stream lock, which hands the stream between the threads, is not seen by ThreadSanitizer";
#endif
    const std::string folder = halvane_test::scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/out.txt";
    std::string lines;
    {
        const fab::OutputStream opened = fab::openOutputStream(path, "soc.uart0", nullptr);
        ASSERT_TRUE(opened.stream) << opened.failure;
        fab::CheckedFile file(opened.stream, path, fab::CheckedFile::Adopted{});
        const fab::RunOutput output(file, opened.written, flushStream, nullptr);
        std::atomic<bool> written{false};
        std::atomic<int> flushes{0};
        std::thread end([&] {
            for (; !written; ++flushes)
                std::fflush(nullptr);
        });
        // Lines on until the end has flushed a hundred times among them.
        for (int number = 0; number < 20000 || flushes.load() < 100; ++number) {
            const std::string line = std::to_string(number) + "\n";
            EXPECT_TRUE(file.write(line));
            lines += line;
        }
        written = true;
        end.join();
        EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
        const std::vector<fab::SavedRunOutput> saved = fab::writtenRunOutputs();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].written.length, lines.size());
    }
    EXPECT_TRUE(contents(path) == lines) << "out.txt holds " << contents(path).size() << " bytes";
    std::filesystem::remove_all(folder);
}

}  // namespace run_outputs_threads_test
