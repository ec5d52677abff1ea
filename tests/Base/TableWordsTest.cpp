// The shared table's count of entries rewritten by a process of the user's that writes the
// table without its lock, between a use's check and the use: each use reads the word once and
// stays within the table's room.

#include "Framework/Base/Process/ProcessSingleton.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/ProcessTableRefusal.h"

namespace {

using namespace ProcessSingleton;

// Another writer of the mapped table: a thread of the same process, which shares the mapping,
// rewrites the word in a loop, from a count past the room to one within it.
TEST(ProcessTableWords, ACountRewrittenBetweenItsCheckAndItsUseIndexesNoEntryPastTheRoom)
{
    const std::string name = "KV_GLB_Words" + std::to_string(::getpid());
    // In a child, so that an index past the room ends the child alone, as a fault.
    EXPECT_EXIT(
        {
            ProcessTable table(name);
            GlobalTable* connected = table.connect();
            std::atomic<bool> stop{false};
            std::thread rewriter([&] {
                auto* word = static_cast<volatile uint64_t*>(&connected->used);
                while (!stop.load(std::memory_order_relaxed)) {
                    *word = uint64_t(1) << 40;
                    *word = GlobalTable::Capacity - 1;
                }
            });
            for (int round = 0; round < 2000; ++round) {
                static_cast<void>(table.findOwn(connected));
                if (table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x1000)))
                    table.removeOwn(connected);
                table.purge(connected);
            }
            stop = true;
            rewriter.join();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string file = "/" + halvane_test::processTableName(name, ::getuid());
    ::shm_unlink(file.c_str());
    ::shm_unlink((file + "_holder").c_str());
}

}  // namespace
