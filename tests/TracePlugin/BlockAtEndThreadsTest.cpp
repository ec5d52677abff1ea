// The block of trace lines that the plug-in holds in memory, written into its file by the
// process's end on another thread (the end by a signal calls every library's writer) while
// the simulation thread goes on tracing: the file then holds whole lines, in order, every
// instruction traced before the end and none of those traced after it. Also run under
// ThreadSanitizer (scripts/test).

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "Framework/Base/Files/HeldLines.h"
#include "TraceRig.h"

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

}  // namespace
