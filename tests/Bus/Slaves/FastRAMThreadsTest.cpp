#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Bus/FastRAMTestRig.h"
#include "Framework/Bus/Slaves/FastRAM.h"

namespace {

using fastram_test::access64;
using fastram_test::Rig;

constexpr uint64_t PAGES = 16;
constexpr unsigned ROUNDS = 500;

// Each thread stores into its own words of the same pages, so the page lists, watch bits,
// monitors and revocations are shared while the data is not: ordering data between
// masters is the masters' own business. With a stream, every page is also read back in
// its upper half with snooping on, so that the chunk watches the page the other thread's
// stores revoke.
void rounds(std::atomic<int>* ready, pv::RandomContextTransactionGenerator* generator, uint64_t offset,
            pv::StreamingTransactionGenerator* stream, unsigned* failures)
{
    // Both threads start together, so that their accesses overlap.
    ready->fetch_add(1);
    while (ready->load() < 2)
        std::this_thread::yield();
    for (unsigned round = 0; round < ROUNDS; ++round) {
        for (uint64_t page = 0; page < PAGES; ++page) {
            uint64_t value = (uint64_t(round) << 32) | page;
            if (access64(generator, true, page * 0x1000 + offset, &value) != pv::Tx_Result::OK)
                ++*failures;
            uint64_t back = 0;
            if (access64(generator, false, page * 0x1000 + offset, &back) != pv::Tx_Result::OK || back != value)
                ++*failures;
            if (!stream)
                continue;
            stream->startDma(page * 0x1000 + 0x800);
            const uint8_t* data = nullptr;
            uint32_t length = 0x800;
            if (!stream->getDmaData(&data, &length) || length != 0x800 || data[0x7FF] != 0xA5)
                ++*failures;
        }
    }
}

TEST(FastRAMThreads, MastersOnTwoThreadsShareTheStorage)
{
    Rig rig("M ALL\n+ 0 4000000\n", 0, {"sys.cpu0", "sys.cpu1"});
    pv::RandomContextTransactionGenerator* first = rig.randomContext(0);
    pv::RandomContextTransactionGenerator* second = rig.randomContext(1);
    pv::StreamingTransactionGenerator* stream = rig.streaming(1);
    stream->setRange(0, PAGES * 0x1000);

    // The slab is made here, by this thread's probe along the bus; the bus itself is
    // single-threaded, the storage is not.
    for (uint64_t page = 0; page < PAGES; ++page) {
        uint64_t pattern = 0xA5A5A5A5A5A5A5A5;
        for (uint64_t word = 0x800; word < 0x1000; word += 8)
            ASSERT_EQ(access64(first, true, page * 0x1000 + word, &pattern), pv::Tx_Result::OK);
    }
    const unsigned busAccesses = rig.hop.passed;
    FastRAM::BusMaster& storage = *rig.masters[0]->getChannelBusMaster().fastRAM->get();
    for (uint64_t i = 0; i < 4; ++i)
        storage.monitors[i] = FastRAM::MonitorEntry{0, i * 0x1000 + 0x100, 8, 0, {}, 0, 0};
    storage.openMonitorCount.store(4);

    unsigned failures[2] = {};
    std::atomic<int> ready{0};
    std::thread a(rounds, &ready, first, 0x100, nullptr, &failures[0]);
    std::thread b(rounds, &ready, second, 0x200, stream, &failures[1]);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], 0u);
    EXPECT_EQ(failures[1], 0u);
    EXPECT_EQ(storage.openMonitors(), 0u);
    EXPECT_EQ(rig.hop.passed, busAccesses);
}

}  // namespace
