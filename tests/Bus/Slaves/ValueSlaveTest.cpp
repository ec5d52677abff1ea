/*
 * Checks what a slave built from a SingleValueSlaveConfig answers to reads, writes, probes, bursts
 * and atomics. ValueBench joins the slave to a Master, and an Access carries the buffer and
 * payload that are compared after the call. Attributes set on the master stay in force for later
 * accesses, so a test resets them before it returns to plain ones. Atomics travel as service
 * requests attached to a read, and their outcome is taken from the atomic itself, not from the bus
 * result.
 */
#include <gtest/gtest.h>

#include "Framework/Bus/Coherency/FarAtomic.h"
#include "Framework/Bus/Slaves/ValueSlave.h"
#include "Bus/SlaveTestSupport.h"

using namespace slave_test;
using pv::SingleValueSlaveConfig;
using pv::Tx_Result;

namespace {

// The master is constructed from the slave, so the slave must be declared first. The destructor
// body runs before either member is destroyed, so forget() still finds a live slave.
struct ValueBench
{
    explicit ValueBench(const SingleValueSlaveConfig& config) : slave(pv::makeSingleValueSlave(config)), master(*slave)
    {
    }
    ~ValueBench() { master.forget(); }
    std::unique_ptr<pv::Bus> slave;
    Master master;
};

TEST(ValueSlave, KindsDecideTheAnswers)
{
    struct Case
    {
        SingleValueSlaveConfig::abort_kind_t kind;
        Tx_Result result;
    };
    for (const Case& c : {Case{SingleValueSlaveConfig::NO_ABORT, Tx_Result::OK},
                          Case{SingleValueSlaveConfig::SLAVE_ABORT, Tx_Result::ABORT},
                          Case{SingleValueSlaveConfig::DECODE_ABORT, Tx_Result::DECODEABORT}}) {
        ValueBench bench{SingleValueSlaveConfig(c.kind)};
        Access read(8);
        // Starts the buffer at all ones, so the zero expected below has to come from the access,
        // even when that access is answered with an abort.
        read.set(~0ull);
        EXPECT_EQ(bench.master.read(0x1008, read), c.result);
        EXPECT_EQ(read.value(), 0u) << "the page's bytes arrive whatever the kind";
        EXPECT_EQ(read.results[0], c.result.getCode());
        Access write(4);
        EXPECT_EQ(bench.master.write(0x1008, write), c.result);
        // A probe asks for a grant with no beats to move. This configuration does not call
        // setSupportsDMI, so the answer is the same refusal for the three kinds.
        Access probe(4, 0, true);
        EXPECT_EQ(bench.master.read(0x1008, probe), Tx_Result::WONTPREFETCH);
        EXPECT_EQ(probe.payload.prefetchReadPtr, nullptr);
    }
}

TEST(ValueSlave, ThePatternRepeatsOverThePageAndIsOfferedForReadsOnly)
{
    SingleValueSlaveConfig config({0x11, 0x22, 0x33}, SingleValueSlaveConfig::SLAVE_ABORT);
    config.setSupportsDMI(true);
    ValueBench bench(config);
    Access read(4, 1, true);
    EXPECT_EQ(bench.master.read(0x7001, read), Tx_Result::OK);
    // The bytes start at 0x7000, the 4-byte container of 0x7001. Counting from 0x7001 itself would
    // give 0x22 first.
    EXPECT_EQ(read.data, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x11})) << "the beat's container, as memory serves it";
    ASSERT_NE(read.payload.prefetchReadPtr, nullptr);
    // 4095 is 3 * 1365, so the last byte of the page is the first byte of the pattern again.
    EXPECT_EQ(read.payload.prefetchReadPtr[4095], 0x11);
    EXPECT_EQ(read.payload.prefetchRange(), (fab::range_t<uint64_t>{0x7000, 0x7FFF}));
    EXPECT_EQ(read.payload.prefetchWritePtr, nullptr);

    // The refused write still brings back the read pointer, because the grant does not depend on
    // the access's own result.
    Access write(4, 1, true);
    EXPECT_EQ(bench.master.write(0x7000, write), Tx_Result::ABORT);
    EXPECT_NE(write.payload.prefetchReadPtr, nullptr);
    EXPECT_EQ(write.payload.prefetchWritePtr, nullptr);

    bench.master.attributes.setFlag(pv::ATTR_EXCLUSIVE, true);
    Access exclusive(4, 1, true);
    EXPECT_EQ(bench.master.read(0x7000, exclusive), Tx_Result::OK);
    EXPECT_EQ(exclusive.payload.prefetchReadPtr, nullptr);

    // The pattern has no zero byte, so a value of zero shows that nothing was copied. The
    // attributes are replaced to drop the exclusive flag set above.
    Access clean(4);
    clean.payload.ace.operation = ACE::CleanInvalid;
    bench.master.attributes = pv::TransactionAttributes();
    EXPECT_EQ(bench.master.read(0x7000, clean), Tx_Result::OK);
    EXPECT_EQ(clean.value(), 0u) << "maintenance copies no data";
}

TEST(ValueSlave, LaterAccessesOfAChannelReachTheSlaveDirectly)
{
    ValueBench bench{SingleValueSlaveConfig(SingleValueSlaveConfig::NO_ABORT)};
    Route<pv::AccessRead>& route = bench.master.readRoute(0x3000);
    Access first(4);
    Access second(4);
    EXPECT_EQ(route.access(0x3000, first.payload), Tx_Result::OK);
    EXPECT_EQ(route.access(0x3004, second.payload), Tx_Result::OK);
    // The route counts one send for two accesses: the second goes through the channel that the
    // first one set up, whose window is the page 0x3000 to 0x3FFF.
    EXPECT_EQ(route.sent, 1u);
    EXPECT_EQ(route.channel->remapRange.masterWindow(), (fab::range_t<unsigned long>{0x3000, 0x3FFF}));
}

// Measured from the first beat's container: a single beat never runs past the page.
TEST(ValueSlave, AccessesRunningPastThePageAreRefused)
{
    ValueBench bench{SingleValueSlaveConfig({0xAB}, SingleValueSlaveConfig::NO_ABORT)};
    pv::TransactionAttributes attributes;
    // The container of 0x1FFC is 0x1FF8. Two 8-byte beats from there end at 0x2007, past the page,
    // while the single beat below ends exactly at 0x1FFF.
    Access burst(8, 2);
    pv::ReadTransaction past(0x1FFC, &burst.payload, &attributes);
    EXPECT_EQ(bench.slave->read(past), Tx_Result::ABORT);
    EXPECT_EQ(burst.value(), 0u);
    Access beat(8);
    pv::ReadTransaction inside(0x1FFC, &beat.payload, &attributes);
    EXPECT_EQ(bench.slave->read(inside), Tx_Result::OK);
    EXPECT_EQ(beat.value(), 0xABABABABABABABABull);
}

// A service request carrying an atomic of either kind.
template <typename Atomic>
struct Service
{
    // The request points at the atomic and the payload at the request, all inside this object, so
    // a Service must stay where it was built. The atomic is declared before the request that
    // refers to it.
    Service() : request(0, &atomic, pv::UserPayloadBase::KIND_SERVICE_REQUEST) { access.payload.userPayload = &request; }
    Atomic atomic;
    pv::UserPayloadBase request;
    Access access{4, 0};
};

TEST(ValueSlave, AtomicsReadThePageAndNeverChangeIt)
{
    // Sixteen values make a byte equal to its address modulo 16, so the expected data can be read
    // off the address.
    SingleValueSlaveConfig config({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, SingleValueSlaveConfig::NO_ABORT);
    ValueBench bench(config);
    bench.master.attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
    Service<far_atomic::FarAtomic> swap;
    const uint8_t operand[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    swap.atomic.init(far_atomic::atomic_swap, false, true, operand, 4);
    EXPECT_EQ(bench.master.read(0x8, swap.access), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(swap.atomic.getResult(), Tx_Result::OK);
    EXPECT_EQ(std::vector<uint8_t>(swap.atomic.priorValue, swap.atomic.priorValue + 4),
              (std::vector<uint8_t>{8, 9, 10, 11}));

    Service<far_atomic::FarAtomic> add;
    add.atomic.init(far_atomic::atomic_add, false, false, operand, 4);
    EXPECT_EQ(bench.master.read(0x8, add.access), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(add.atomic.getResult(), Tx_Result::OK) << "answered even without a prior value";

    bench.master.attributes.setAccessKind(pv::ACCESS_KIND_ACCELERATOR_ATOMIC);
    Service<accelerator_atomic::AcceleratorAtomic> load;
    load.atomic.init(accelerator_atomic::load, nullptr);
    // 0xFC0 leaves 64 bytes up to the end of the page and the load succeeds; 0xFF0 below leaves 16
    // and it is refused.
    EXPECT_EQ(bench.master.read(0xFC0, load.access), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(load.atomic.getResult(), Tx_Result::OK);
    EXPECT_EQ(load.atomic.block[1], 1);
    Service<accelerator_atomic::AcceleratorAtomic> nearEnd;
    nearEnd.atomic.init(accelerator_atomic::load, nullptr);
    EXPECT_EQ(bench.master.read(0xFF0, nearEnd.access), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(nearEnd.atomic.getResult(), Tx_Result::ABORT) << "a load past the page reads nothing";

    bench.master.attributes = pv::TransactionAttributes();
    Access check(4);
    EXPECT_EQ(bench.master.read(0x8, check), Tx_Result::OK);
    // Bytes 8 to 11 in little-endian order. Had the swap stored its operand, this would read
    // 0xFFFFFFFF.
    EXPECT_EQ(check.value(), 0x0B0A0908u);
}

TEST(ValueSlave, AnAbortSlaveAbortsEveryAtomic)
{
    ValueBench bench{SingleValueSlaveConfig(SingleValueSlaveConfig::SLAVE_ABORT)};
    bench.master.attributes.setAccessKind(pv::ACCESS_KIND_FAR_ATOMIC);
    Service<far_atomic::FarAtomic> add;
    const uint8_t operand[4] = {1, 0, 0, 0};
    add.atomic.init(far_atomic::atomic_add, false, true, operand, 4);
    // The bus result is the same as for a successful atomic, so the abort shows up in getResult()
    // alone, with performed set to say that the request was answered.
    EXPECT_EQ(bench.master.read(0x10, add.access), Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(add.atomic.performed);
    EXPECT_EQ(add.atomic.getResult(), Tx_Result::ABORT);
}

}  // namespace
