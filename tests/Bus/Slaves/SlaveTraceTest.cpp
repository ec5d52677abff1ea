/*
 * Listens to the slave's trace sources while a master performs accesses, and compares the recorded
 * events with the results and memory those accesses leave. Uninitialized reads, unmonitored
 * exclusives and far atomics are each provoked on a fresh slave with a trace context. An
 * EventRecorder must be attached before the accesses it is meant to see. The last test runs a
 * slave that has no context and so no debug target.
 */
#include <gtest/gtest.h>

#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Bus/SlaveTestSupport.h"
#include "support/TestScheduler.h"

using namespace slave_test;
using pv::Tx_Result;

namespace {

struct Traced
{
    explicit Traced(bool track = false)
    {
        bench.memory();
        pv::slave_config_t config;
        config.executeAtomicOperations();
        if (track)
            config.trackUnknown();
        bench.control.configure(&config);
    }
    // Must stay ahead of bench: members are built in declaration order and bench takes its context
    // from the scheduler. They are destroyed in reverse, so the context also outlives the slave.
    halvane_test::TestScheduler scheduler;
    Bench bench{0, scheduler.context(), pv::ACCESS_128_BITS};
};

TEST(SlaveTrace, TheDebugTargetShowsItsFourSources)
{
    Traced t;
    fab::ComponentTrace& trace = traceOf(*t.bench.slave);
    const char* names[] = {"ArchMsg.Warning.uninitialized_data_read", "ArchMsg.Warning.unmonitored_exclusive_access",
                           "ATOMIC_SLAVE_ACCESS", "DMI_BUS_SLAVE"};
    // The exact count together with the lookups by name rules out any further source.
    ASSERT_EQ(trace.GetNumOfTraceSources(), 4u);
    for (const char* name : names)
        EXPECT_NE(trace.GetTraceSource(name), nullptr) << name;
    EXPECT_STREQ(trace.GetTraceSource("DMI_BUS_SLAVE")->GetField(0)->LookupEnum(pv::SET_STORAGE), "SET_STORAGE");
    EXPECT_EQ(trace.GetTraceSource("ATOMIC_SLAVE_ACCESS")->GetField("OPERAND_VALUE")->GetMaxSize(), 16u);
    vadedi::VESKTargetFeatures_t features;
    t.bench.slave->getDebugTarget()->VESKXfaceGetFeatures(&features);
    EXPECT_STREQ(features.targetName, "PVBusSlave");
}

TEST(SlaveTrace, ReadsOfNeverWrittenBytesAreReportedByteByByte)
{
    Traced t(true);
    EventRecorder warnings(traceOf(*t.bench.slave), "ArchMsg.Warning.uninitialized_data_read");
    Access half(2);
    half.set(0xBEEF);
    ASSERT_EQ(t.bench.master.write(0x10, half), Tx_Result::OK);
    EXPECT_EQ(t.bench.master.read32(0x10), 0xBEEFu) << "the data is returned all the same";
    Access wide(16);
    ASSERT_EQ(t.bench.master.read(0x100, wide), Tx_Result::OK);
    EXPECT_EQ(t.bench.master.read32(0x10), 0xBEEFu);
    ASSERT_EQ(warnings.events.size(), 3u);
    // The values are address, width in bits, and a mask in two 64-bit halves with eight bits set
    // per unwritten byte. Bytes 0x10 and 0x11 were written, so a 4-byte read reports 0xFFFF0000.
    EXPECT_EQ(warnings.events[0].values, (std::vector<uint64_t>{0x10, 32, 0xFFFF0000, 0}));
    EXPECT_EQ(warnings.events[1].values, (std::vector<uint64_t>{0x100, 128, ~0ull, ~0ull}));
    // Reading does not mark bytes as written, so the same read is reported again in full.
    EXPECT_EQ(warnings.events[2].values, warnings.events[0].values);
    // A master reading through a granted pointer would bypass the slave, and with it the check for
    // unwritten bytes.
    Access grant(4, 1, true);
    ASSERT_EQ(t.bench.master.read(0x10, grant), Tx_Result::OK);
    EXPECT_EQ(grant.payload.prefetchReadPtr, nullptr) << "tracked memory grants no pointers";
}

TEST(SlaveTrace, AnUnalignedBeatIsCheckedOverItsContainerAndReportedAtItsAddress)
{
    Traced t(true);
    EventRecorder warnings(traceOf(*t.bench.slave), "ArchMsg.Warning.uninitialized_data_read");
    Access aligned(8);
    ASSERT_EQ(t.bench.master.write(0x20, aligned), Tx_Result::OK);
    // An 8-byte beat at 0x24 belongs to the container 0x20 to 0x27. Bytes 0x28 to 0x2B were never
    // written, yet they do not count.
    Access inside(8);
    ASSERT_EQ(t.bench.master.read(0x24, inside), Tx_Result::OK);
    EXPECT_TRUE(warnings.events.empty()) << "the container 0x20 to 0x27 was written whole";
    Access half(4);
    ASSERT_EQ(t.bench.master.write(0x46, half), Tx_Result::OK);
    Access unwritten(8);
    ASSERT_EQ(t.bench.master.read(0x44, unwritten), Tx_Result::OK);
    ASSERT_EQ(warnings.events.size(), 1u);
    // Bit 0 of the mask stands for the container's first byte, 0x40, although the event carries
    // the beat's own address, 0x44.
    EXPECT_EQ(warnings.events[0].values, (std::vector<uint64_t>{0x44, 64, 0xFFFFFFFF, 0}))
        << "the write at 0x46 filled 0x44 to 0x47; the read's container starts at 0x40";
}

TEST(SlaveTrace, UnmonitoredExclusivesAreReportedWithSecurityAndDirection)
{
    Traced t;
    EventRecorder warnings(traceOf(*t.bench.slave), "ArchMsg.Warning.unmonitored_exclusive_access");
    // The attributes belong to the master and persist, so the read further down is exclusive as
    // well.
    t.bench.master.attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
    Access write(4);
    EXPECT_EQ(t.bench.master.write(0x40, write), Tx_Result::EXCLUSIVEABORT);
    t.bench.master.attributes.setFlag(pv::ATTR_NON_SECURE, true);
    Access read(4);
    EXPECT_EQ(t.bench.master.read(0x44, read), Tx_Result::EXCLUSIVEABORT);
    ASSERT_EQ(warnings.events.size(), 2u);
    // After the address come a non-secure flag and a read flag: the secure write gives 0, 0 and
    // the non-secure read 1, 1.
    EXPECT_EQ(warnings.events[0].values, (std::vector<uint64_t>{0x40, 0, 0}));
    EXPECT_EQ(warnings.events[1].values, (std::vector<uint64_t>{0x44, 1, 1}));
}

// A far atomic sent as a service request.
struct AtomicAccess
{
    // The request points at the atomic member and the payload points at the request, so an object
    // must stay where it was built; a copy would still refer to the original. The atomic is
    // declared first because the request takes its address.
    AtomicAccess(far_atomic::far_atomic_op_t operation, const std::vector<uint8_t>& operands, uint32_t size)
        : request(far_atomic::FAR_ATOMIC_SERVICE_ID, &atomic, pv::UserPayloadBase::KIND_SERVICE_REQUEST)
    {
        atomic.init(operation, false, true, operands.data(), size);
        // The payload has no data beats of its own; operands and outcome travel in the atomic
        // behind the user payload.
        access.payload.beatCount = 0;
        access.payload.widthCode = -1;
        access.payload.userPayload = &request;
    }
    far_atomic::FarAtomic atomic;
    pv::UserPayloadBase request;
    Access access{4, 0};
};

TEST(SlaveTrace, AtomicsAtTheSlaveChangeMemoryAndAreTraced)
{
    Traced t;
    EventRecorder atomics(traceOf(*t.bench.slave), "ATOMIC_SLAVE_ACCESS");
    t.bench.master.attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
    t.bench.master.attributes.masterID = 3;

    Access seed(8);
    seed.set(0x1111111111111111ull);
    // The seed has to be an ordinary write, so the atomic attributes are swapped out for its
    // duration and then restored.
    pv::TransactionAttributes ordinary;
    std::swap(ordinary, t.bench.master.attributes);
    ASSERT_EQ(t.bench.master.write(0x80, seed), Tx_Result::OK);
    std::swap(ordinary, t.bench.master.attributes);

    // The first half is the value to compare, the second half the value to store. The compare half
    // matches the seed, so the swap takes place.
    std::vector<uint8_t> compareAndSwap(16);
    for (int i = 0; i < 8; ++i) {
        compareAndSwap[i] = 0x11;
        compareAndSwap[8 + i] = uint8_t(0xA0 + i);
    }
    AtomicAccess cas(far_atomic::atomic_compare_and_swap, compareAndSwap, 8);
    // The bus result says nothing about the atomic itself, whose own outcome is read from the
    // object afterwards.
    EXPECT_EQ(t.bench.master.read(0x80, cas.access), Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(cas.atomic.performed);
    EXPECT_EQ(cas.atomic.getResult(), Tx_Result::OK);

    AtomicAccess add(far_atomic::atomic_add, {1, 0, 0, 0}, 4);
    EXPECT_EQ(t.bench.master.read(0x80, add.access), Tx_Result::WONTPREFETCH);

    t.bench.master.attributes = pv::TransactionAttributes();
    // The swap stores bytes A0 to A7, lowest first, and the 4-byte add then raises the lowest byte
    // from A0 to A1.
    EXPECT_EQ(t.bench.master.read64(0x80), 0xA7A6A5A4A3A2A1A1ull);
    ASSERT_EQ(atomics.events.size(), 2u);
    const Event& first = atomics.events[0];
    EXPECT_EQ(first.values[0], 3u);
    EXPECT_EQ(first.values[1], 0x80u);
    EXPECT_EQ(first.values[3], uint64_t(far_atomic::atomic_compare_and_swap));
    EXPECT_EQ(first.bytes[0], std::vector<uint8_t>(compareAndSwap.begin() + 8, compareAndSwap.end()));
    EXPECT_EQ(first.bytes[1], std::vector<uint8_t>(8, 0x11));
    EXPECT_EQ(first.bytes[3], std::vector<uint8_t>(compareAndSwap.begin() + 8, compareAndSwap.end()));
    EXPECT_TRUE(atomics.events[1].bytes[1].empty()) << "only compare-and-swap compares";
}

TEST(SlaveTrace, AtomicsOutsideMemoryRangesAnswerWithoutTouchingStorage)
{
    struct Case
    {
        pv::accessMode mode;
        Tx_Result atomicResult;
    };
    for (const Case& c : {Case{pv::ACCESSMODE_ABORT, Tx_Result::ABORT}, Case{pv::ACCESSMODE_IGNORE, Tx_Result::OK}}) {
        Traced t;
        t.bench.control.setAccess(0, 0x1000, pv::ACCESSTYPE_READWRITE, c.mode);
        t.bench.master.attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
        AtomicAccess swap(far_atomic::atomic_swap, {9, 9, 9, 9}, 4);
        // A marker that shows whether the prior value was filled in: an ignored range reports
        // zeros, an aborting one leaves the 0xEE bytes untouched.
        std::memset(swap.atomic.priorValue, 0xEE, sizeof swap.atomic.priorValue);
        EXPECT_EQ(t.bench.master.read(0x10, swap.access), Tx_Result::WONTPREFETCH);
        EXPECT_TRUE(swap.atomic.performed);
        EXPECT_EQ(swap.atomic.getResult(), c.atomicResult);
        EXPECT_EQ(swap.atomic.priorValue[0], c.mode == pv::ACCESSMODE_IGNORE ? 0 : 0xEE);
    }
}

TEST(SlaveTrace, ASlaveWithoutContextServesAccessesAndTracesNothing)
{
    Bench bench;
    EXPECT_EQ(bench.slave->getDebugTarget(), nullptr);
    bench.memory();
    bench.master.attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
    Access exclusive(4);
    EXPECT_EQ(bench.master.read(0, exclusive), Tx_Result::EXCLUSIVEABORT);
    // Clears the exclusive flag, without which the following write would be treated as an
    // unmonitored exclusive too.
    bench.master.attributes = pv::TransactionAttributes();
    bench.master.write32(0, 5);
    EXPECT_EQ(bench.master.read32(0), 5u);
}

}  // namespace
