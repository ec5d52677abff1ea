/*
 * Compares accesses that the sparse storage serves with those that travel over the bus. A rig is
 * built from configuration text and a list of master names; lines starting with M choose which
 * masters use the storage, and rig.hop.passed counts what crosses the bus. An unchanged count thus
 * proves that the storage answered, and a master left out of the storage shows what the bus itself
 * sees. The first access to a slab probes over the bus, so baselines are taken after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Bus/FastRAMTestRig.h"
#include "support/ExitInTime.h"

namespace {

using fastram_test::access64;
using fastram_test::Rig;

// The = line makes 0x80000000 and 0x100000000 two names for one 0x4000000-byte slab. A store by
// cpu0 at 0x100000010 and a load by cpu1 at 0x80000010 both mean offset 0x10, so the load must
// find the value without another probe.
TEST(FastRAMMasters, AliasedAccessesOfTwoMastersShareOneSlabProbedOnce)
{
    // The storage reads its configuration once per process, at first use, so each case needs a
    // process of its own to get its own text. Output is captured twice, around building the rig
    // for the master messages and around the first store for the probe messages.
    IN_A_FRESH_PROCESS({
        ::testing::internal::CaptureStdout();
        Rig rig("T\nM cpu\n= 80000000 100000000 4000000\n", 0, {"sys.cpu0", "sys.cpu1", "sys.dma"});
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("FastRAM: Disable master 'sys.dma'\n"), std::string::npos);
        EXPECT_EQ(out.find("Disable master 'sys.cpu"), std::string::npos);
        EXPECT_TRUE(rig.masters[0]->getChannelBusMaster().fastRAMEnabled);
        EXPECT_FALSE(rig.masters[2]->getChannelBusMaster().fastRAMEnabled);

        uint64_t value = 0x0123456789ABCDEF;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(access64(rig.randomContext(0), true, 0x100000010, &value), pv::Tx_Result::OK);
        const std::string probe = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(probe.find("FastRAM: Get DMI for 0100000000[0x4000000]\n"), std::string::npos);
        EXPECT_NE(probe.find("FastRAM: Slab ready 0x0100000000...0103ffffff\n"), std::string::npos);
        const unsigned busAccessesAfterProbe = rig.hop.passed;
        EXPECT_GT(busAccessesAfterProbe, 0u);

        uint64_t back = 0;
        ASSERT_EQ(access64(rig.randomContext(1), false, 0x80000010, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value);
        EXPECT_EQ(rig.hop.passed, busAccessesAfterProbe);  // no second probe, no bus access

        // The bytes live in the memory that answered the probe; the slave's own memory at
        // the other alias is untouched.
        pv::RandomContextTransactionGenerator* plain = rig.randomContext(2);
        back = 0;
        ASSERT_EQ(access64(plain, false, 0x100000010, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value);
        ASSERT_EQ(access64(plain, false, 0x80000010, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, 0u);
        EXPECT_GT(rig.hop.passed, busAccessesAfterProbe);
    });
}

// "M cpu" leaves sys.dma on the bus, so its load shows that a store made through the storage by
// sys.cpu0 is visible there as well.
TEST(FastRAMMasters, TheBusSeesStoresMadeBeforeTheSlaveMadeThePage)
{
    // Before the second load `back` is set to all ones, so a load that fills in nothing cannot
    // pass for the expected zero. Address 0x3456780 lies in the same slab but was never written.
    IN_A_FRESH_PROCESS({
        Rig rig("M cpu\n+ 0 4000000\n", 0, {"sys.cpu0", "sys.dma"});
        uint64_t value = 0x0102030405060708;
        ASSERT_EQ(access64(rig.randomContext(0), true, 0x123450, &value), pv::Tx_Result::OK);
        uint64_t back = 0;
        ASSERT_EQ(access64(rig.randomContext(1), false, 0x123450, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value);
        back = ~uint64_t(0);
        ASSERT_EQ(access64(rig.randomContext(0), false, 0x3456780, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, 0u);  // never written
    });
}

// The range spans 0x4000000 bytes (64 MiB), but the slave has only 16 << 20, or 0x1000000. The
// slab is refused with a message, yet the store that triggered the probe still succeeds over the
// bus.
TEST(FastRAMMasters, AMemorySmallerThanItsRangeIsRefusedAndServedByTheBus)
{
    // The slave repeats every 0x1000000 bytes, so the store at 0x2000010 lands at 0x10, where the
    // first load finds it. The rising count at the end shows that later accesses keep to the bus
    // after the refusal.
    IN_A_FRESH_PROCESS({
        Rig rig("M ALL\n+ 0 4000000\n", 16 << 20, {"sys.cpu0"});
        pv::RandomContextTransactionGenerator* generator = rig.randomContext(0);
        uint64_t value = 0xFEEDFACECAFEBEEF;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(access64(generator, true, 0x2000010, &value), pv::Tx_Result::OK);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                      "Error: FastRAM: Storage - the memory behind 0x0000000000...0003ffffff is smaller than the slab"),
                  std::string::npos);
        // The slave of 16 MiB repeats over the range; its memory was never written past.
        uint64_t back = 0;
        ASSERT_EQ(access64(generator, false, 0x10, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value);
        const unsigned busAccesses = rig.hop.passed;
        ASSERT_EQ(access64(generator, false, 0x2000010, &back), pv::Tx_Result::OK);
        EXPECT_GT(rig.hop.passed, busAccesses);
    });
}

// The storage serves a beat from the same container as the memory behind it.
TEST(FastRAMMasters, AnUnalignedBeatLandsWhereTheBusPutsIt)
{
    // An 8-byte beat is placed at its address rounded down to 8: 0x123454 goes to 0x123450, and
    // 0x12345C to 0x123458. The case crosses over both ways, storing through the storage and
    // loading by the bus, then the reverse. If the two sides rounded differently, the value would
    // appear shifted by four bytes.
    IN_A_FRESH_PROCESS({
        Rig rig("M cpu\n+ 0 4000000\n", 0, {"sys.cpu0", "sys.dma"});
        pv::RandomContextTransactionGenerator* fast = rig.randomContext(0);
        pv::RandomContextTransactionGenerator* bus = rig.randomContext(1);
        uint64_t value = 0x0102030405060708;
        ASSERT_EQ(access64(fast, true, 0x123454, &value), pv::Tx_Result::OK);
        uint64_t back = 0;
        ASSERT_EQ(access64(bus, false, 0x123450, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value) << "the container at 0x123450";
        value = 0x1112131415161718;
        ASSERT_EQ(access64(bus, true, 0x12345C, &value), pv::Tx_Result::OK);
        ASSERT_EQ(access64(fast, false, 0x12345C, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value);
        ASSERT_EQ(access64(fast, false, 0x123458, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, value) << "the container at 0x123458";
    });
}

TEST(FastRAMMasters, StreamsReadWhatTheStoresLeftWithoutTheBus)
{
    // The first store makes the slab, so the count read after it must hold through both rounds of
    // stores and streaming. The stream's range is set once and serves both rounds.
    IN_A_FRESH_PROCESS({
        Rig rig("M ALL\n+ 0 4000000\n", 0, {"sys.cpu0", "sys.dma0"});
        pv::RandomContextTransactionGenerator* cpu = rig.randomContext(0);
        uint64_t value = 0x1111111111111111;
        ASSERT_EQ(access64(cpu, true, 0x2008, &value), pv::Tx_Result::OK);
        const unsigned busAccesses = rig.hop.passed;

        pv::StreamingTransactionGenerator* stream = rig.streaming(1);
        stream->setRange(0x2000, 0x1000);
        for (const uint64_t expected : {0x1111111111111111ull, 0x2222222222222222ull}) {
            // access64 takes a pointer to a mutable value, and `expected` is const, hence the
            // copy.
            value = expected;
            ASSERT_EQ(access64(cpu, true, 0x2008, &value), pv::Tx_Result::OK);
            // Restarted after each store. The second round would fail if the stream still showed
            // the bytes of the first.
            stream->startDma(0x2000);
            const uint8_t* data = nullptr;
            // Passed in as the amount wanted and checked again after the call, so it is set afresh
            // each round.
            uint32_t length = 0x1000;
            // Stops here on failure, before the null pointer could be read.
            ASSERT_TRUE(stream->getDmaData(&data, &length));
            // The whole range has to come in one piece.
            ASSERT_EQ(length, 0x1000u);
            uint64_t seen = 0;
            // The store at 0x2008 is 8 bytes into a stream that starts at 0x2000. memcpy reads it
            // whatever the buffer's alignment.
            std::memcpy(&seen, data + 8, 8);
            EXPECT_EQ(seen, expected);
        }
        EXPECT_EQ(rig.hop.passed, busAccesses);
    });
}

// The enabled range is 0x4000000 to 0x7FFFFFF. Address 0x100 lies below it and costs exactly one
// bus access.
TEST(FastRAMMasters, AccessesOutsideTheRangesOrAcrossSlabsTakeTheBus)
{
    // The pair starts at 0x7FFFFF8: its first beat ends on the slab's last byte and its second
    // starts at 0x8000000, outside the range. The count is only required to grow, as the write is
    // split. Loading 7 back from 0x7FFFFF8 shows that the part sent by the bus reached the bytes
    // that belong to the slab.
    IN_A_FRESH_PROCESS({
        Rig rig("M ALL\n+ 4000000 4000000\n", 0, {"sys.cpu0"});
        pv::RandomContextTransactionGenerator* generator = rig.randomContext(0);
        uint64_t value = 0x42;
        ASSERT_EQ(access64(generator, true, 0x4000000, &value), pv::Tx_Result::OK);  // makes the slab
        const unsigned busAccesses = rig.hop.passed;
        ASSERT_EQ(access64(generator, true, 0x100, &value), pv::Tx_Result::OK);  // slab not enabled
        EXPECT_EQ(rig.hop.passed, busAccesses + 1);

        // Sixteen bytes from 8 below the slab's end: cut at the page end and sent by the bus.
        pv::TransactionAttributes attributes;
        ACE::Payload ace;
        uint64_t pair[2] = {7, 9};
        fastram_test::Record record;
        record.widthCode = pv::ACCESS_64_BITS;
        record.beatCount = 2;
        record.data = reinterpret_cast<uint8_t*>(pair);
        ASSERT_EQ(generator->write(&attributes, &ace, 0x8000000 - 8, &record), pv::Tx_Result::OK);
        EXPECT_GT(rig.hop.passed, busAccesses + 1);
        uint64_t back = 0;
        ASSERT_EQ(access64(generator, false, 0x8000000 - 8, &back), pv::Tx_Result::OK);
        EXPECT_EQ(back, 7u);
    });
}

}  // namespace
