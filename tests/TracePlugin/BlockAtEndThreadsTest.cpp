// The block of trace lines that the plug-in holds in memory, written into its file by the
// process's end on another thread (the end by a signal calls every library's writer) while
// the simulation thread goes on tracing: the file then holds whole lines, in order, every
// instruction traced before the end and none of those traced after it. A simulation thread
// held in its use of the block, writing to a reader that takes nothing, does not hold the
// end once the end was asked: the block is given up by the end's deadline, said once; at
// an end nobody asked for, the end waits for the core's write and drops nothing. Also run
// under ThreadSanitizer (scripts/test).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "Base/ThreadWaits.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/HeldLines.h"
#include "TraceRig.h"
#include "support/ExitInTime.h"

namespace {

using korrin_test::TestCore;
using korrin_test::TraceRig;

TEST(KorrinBlockAtEnd, TheEndWritesTheBlockWhileTheCoreTracesOn)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    constexpr uint64_t AtLeast = 5000;
    std::atomic<uint64_t> traced{0};
    std::atomic<bool> ended{false};
    std::thread simulation([&] {
        while (!ended.load()) {
            core.run(100);
            traced = core.executed;
        }
        core.run(1000);
    });
    // Tens of lines a block: several blocks written before, one in memory.
    while (traced.load() < AtLeast)
        std::this_thread::yield();
    const uint64_t before = traced.load();
    fab::writeHeldLines();
    ended = true;
    simulation.join();

    std::istringstream lines(rig.release());
    uint64_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_NE(line.find(" IT (" + std::to_string(count) + ") "), std::string::npos) << line;
    EXPECT_GE(count, before);
    EXPECT_LT(count, core.executed) << "the lines traced after the end are dropped";
}

// The read end of a FIFO, read only when drained: a small pipe that a writer fills at once.
class HeldReader
{
public:
    explicit HeldReader(const std::string& fifo)
        : descriptor_(::mkfifo(fifo.c_str(), 0600) == 0 ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1)
    {
        if (descriptor_ >= 0)
            capacity_ = ::fcntl(descriptor_, F_SETPIPE_SZ, 4096);
    }
    ~HeldReader()
    {
        stopDraining();
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;

    bool ready() const { return descriptor_ >= 0 && capacity_ > 0; }
    // Whether what the pipe holds leaves no room for another trace line: its writer, which
    // writes whole lines, waits for room.
    bool full() const
    {
        constexpr int LongestLine = 128;
        int held = 0;
        return ::ioctl(descriptor_, FIONREAD, &held) == 0 && held > capacity_ - LongestLine;
    }
    // From now on a thread takes what the writers write, until stopDraining().
    void startDraining()
    {
        if (drainer_.joinable())
            return;
        drainer_ = std::thread([this] {
            for (bool last = false; !last;) {
                last = stop_.load();
                pollfd readable{descriptor_, POLLIN, 0};
                ::poll(&readable, 1, 20);
                char bytes[4096];
                for (ssize_t got; (got = ::read(descriptor_, bytes, sizeof bytes)) > 0;)
                    taken_.append(bytes, size_t(got));
            }
        });
    }
    // What was taken, once everything written has been.
    std::string stopDraining()
    {
        stop_ = true;
        if (drainer_.joinable())
            drainer_.join();
        return taken_;
    }

private:
    int descriptor_;
    int capacity_ = -1;
    std::atomic<bool> stop_{false};
    std::string taken_;
    std::thread drainer_;
};

// What a core traced into a FIFO whose reader takes nothing until told: the run's end came
// once the pipe was full and the core waited in the block's write.
struct HeldEnd
{
    bool filled = false;
    std::string written;
    std::string told;  // on standard error
};

// `end` runs once the core waits in the block's write to its FIFO's reader; the reader
// takes again once `end` tells it to, or after it.
HeldEnd endWhileTheCoreWaits(const std::function<void(HeldReader&)>& end)
{
    HeldEnd held;
    TestCore core;
    TraceRig rig(core);
    rig.traceFile = korrin_test::tempPath("trace.fifo");
    ::unlink(rig.traceFile.c_str());
    HeldReader reader(rig.traceFile);
    EXPECT_TRUE(reader.ready()) << rig.traceFile;
    if (!reader.ready() || rig.start() != vadedi::VESK_STATUS_OK)
        return held;
    // Captured while the core does not hold its stream's lock, which the capture's flush of
    // every stream takes.
    testing::internal::CaptureStderr();
    std::atomic<bool> ended{false};
    std::thread simulation([&] {
        while (!ended.load())
            core.run(100);
    });
    // A block is many times the pipe: once it is full, the core waits in the block's write.
    held.filled = thread_waits::within(std::chrono::seconds(20), [&] { return reader.full(); });
    if (held.filled)
        end(reader);
    reader.startDraining();
    ended = true;
    simulation.join();
    rig.instance->Release();
    rig.instance = nullptr;
    held.written = reader.stopDraining();
    held.told = testing::internal::GetCapturedStderr();
    ::unlink(rig.traceFile.c_str());
    return held;
}

// The lines of the trace, numbered from 0 on, each whole.
void expectWholeLinesInOrder(const std::string& written)
{
    std::istringstream lines(written);
    uint64_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_NE(line.find(" IT (" + std::to_string(count) + ") "), std::string::npos) << line;
    ASSERT_GT(count, 0u);
    EXPECT_EQ(written.back(), '\n') << "the block under way written whole, none after it";
}

const std::string GivenUp =
    "Error: the trace lines held in memory were not written: the simulation was still writing its trace\n";

// An end that nobody asked for (the host's exit) waits, asleep, for the core's write to a
// reader that takes slowly, and then writes the block: nothing is dropped.
TEST(KorrinBlockAtEnd, AnEndNobodyAskedForWaitsForTheCoresWriteToASlowReader)
{
    const HeldEnd held = endWhileTheCoreWaits([](HeldReader& reader) {
        std::atomic<int> ender{0};
        std::atomic<bool> over{false};
        std::thread end([&] {
            ender = thread_waits::threadId();
            fab::writeHeldLines();
            over = true;
        });
        thread_waits::within(std::chrono::seconds(20), [&] {
            return over || (ender != 0 && thread_waits::sleepsInOneOf(ender, thread_waits::PollCalls));
        });
        reader.startDraining();
        end.join();
    });
    ASSERT_TRUE(held.filled) << "the core never filled the trace's pipe";
    EXPECT_EQ(held.told.find(GivenUp), std::string::npos) << held.told;
    expectWholeLinesInOrder(held.written);
}

// Once the end was asked (for the rest of the process), the end's wait for a core held by
// its file's reader is over by the end's deadline: the block given up, said once, where the
// core still waits then.
TEST(KorrinBlockAtEnd, AnAskedEndWaitsForTheCoreOnlyUntilTheDeadline)
{
    IN_A_FRESH_PROCESS({
        std::chrono::steady_clock::time_point over;
        const HeldEnd held = endWhileTheCoreWaits([&](HeldReader&) {
            fab::askEndOfRun();
            fab::writeHeldLines();
            fab::writeHeldLines();
            over = std::chrono::steady_clock::now();
        });
        ASSERT_TRUE(held.filled) << "the core never filled the trace's pipe";
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(over - fab::endOfRunDeadline()).count(), 600)
            << "past the deadline";
        const size_t at = held.told.find(GivenUp);
        EXPECT_TRUE(at == std::string::npos || held.told.find(GivenUp, at + 1) == std::string::npos)
            << "said once: " << held.told;
        expectWholeLinesInOrder(held.written);
    });
}

}  // namespace
