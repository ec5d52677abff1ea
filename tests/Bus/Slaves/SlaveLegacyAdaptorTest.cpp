#include <gtest/gtest.h>

#include "Bus/SlaveTestSupport.h"

namespace {

using slave_test::Access;

// An old-style caller: a bus port whose transaction-level behaviours reach the slave's.
struct LegacyCaller : slave_test::Bench
{
    LegacyCaller() { EXPECT_TRUE(port >> slave->getBusPort()); }

    pv::Tx_Result read(uint64_t address, Access& access, bool debug = false)
    {
        const pv::ReadTransaction tx(address, &access.payload, &attributes);
        return debug ? port.debugRead(tx) : port.read(tx);
    }
    pv::Tx_Result write(uint64_t address, Access& access, bool debug = false)
    {
        const pv::WriteTransaction tx(address, &access.payload, &attributes);
        return debug ? port.debugWrite(tx) : port.write(tx);
    }
    unsigned readChannelsAt(uint64_t address)
    {
        unsigned count = 0;
        slave->findExistingPage(address)->endpoint<pv::AccessRead>().forEachChannel(
            [&count](pv::Channel<pv::AccessRead>*) { ++count; });
        return count;
    }

    pv::Bus port;
    pv::TransactionAttributes attributes;
};

TEST(SlaveLegacyAdaptor, OldStyleAccessesReachTheSamePageAsChannelAccessesAlongOneChannel)
{
    LegacyCaller bench;
    bench.memory();
    bench.master.write32(0x2010, 0x11223344);

    Access read(4, 2);
    EXPECT_EQ(bench.read(0x200C, read), pv::Tx_Result::OK);
    EXPECT_TRUE(read.payload.isFinished());
    EXPECT_EQ(read.results, (std::vector<uint8_t>{uint8_t(pv::Tx_Result::OK), uint8_t(pv::Tx_Result::OK)}));
    EXPECT_EQ(read.value(), uint64_t(0x11223344) << 32);

    Access write(8);
    write.set(0x0102030405060708);
    EXPECT_EQ(bench.write(0x2100, write), pv::Tx_Result::OK);
    EXPECT_TRUE(write.payload.isFinished());
    EXPECT_EQ(bench.master.read64(0x2100), 0x0102030405060708u);

    // The adaptor's master is made once: its second read goes along its first channel.
    const unsigned channels = bench.readChannelsAt(0x2000);
    Access again(4);
    EXPECT_EQ(bench.read(0x2040, again), pv::Tx_Result::OK);
    EXPECT_EQ(bench.readChannelsAt(0x2000), channels);
    EXPECT_EQ(channels, 2u);  // the test master's and the adaptor's
}

TEST(SlaveLegacyAdaptor, DebugFormsReachTheDevicesDebugBehavioursAndResultsComeBack)
{
    LegacyCaller bench;  // never configured: every access goes to the device
    bench.attributes.setFlag(pv::ATTR_DEBUG, true);  // a plain read clears it on the way
    Access access(4);
    EXPECT_EQ(bench.read(0x10, access), pv::Tx_Result::OK);
    EXPECT_EQ(access.value(), 0xD0D0D0D0u);
    EXPECT_EQ(bench.read(0x14, access, true), pv::Tx_Result::OK);
    EXPECT_EQ(bench.write(0x18, access), pv::Tx_Result::OK);
    EXPECT_EQ(bench.write(0x1C, access, true), pv::Tx_Result::OK);
    EXPECT_EQ(bench.device.calls,
              (std::vector<std::string>{"read@16", "debugRead@20", "write@24", "debugWrite@28"}));

    bench.device.answer = pv::Tx_Result::ABORT;
    Access failed(4, 3);
    EXPECT_EQ(bench.read(0x20, failed), pv::Tx_Result::ABORT);
    EXPECT_TRUE(failed.payload.isFinished());  // every beat counts as done whatever the result
}

}  // namespace
