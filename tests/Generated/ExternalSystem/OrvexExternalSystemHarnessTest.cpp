// The external subsystem's harness: the external processor's view (flash, sender
// frames, windows passed on to the host and the enclave), the receiver frames both
// incoming buses share, the units' fixed configuration, interrupts, resets and the
// parameters the harness hides.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/OutputProbes.h"
#include "Generated/RegisterBusMaster.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/MessageUnitPartNumber.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystemHarness.h"
#include "support/DeviceTestSupport.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using Texts = std::vector<std::string>;

// A sink that records the addresses it is handed.
struct Sink
{
    Sink()
    {
        bench.device.onRead = [this](pv::ReadTransaction& tx) { addresses.push_back(tx.address); };
        bench.device.onWrite = [this](pv::WriteTransaction& tx) { addresses.push_back(tx.address); };
    }
    std::vector<uint64_t> take()
    {
        std::vector<uint64_t> taken;
        taken.swap(addresses);
        return taken;
    }
    slave_test::Bench bench;
    std::vector<uint64_t> addresses;
};

struct Harness
{
    explicit Harness(const fab::Params& params = fab::Params())
        : block(Orvex_External_System_Harness_0_GetFactory, scheduler, "top.extsys_harness0", params),
          processor(block->findPort("extsys_pvbus_s")),
          host(block->findPort("host_to_extsys_pvbus_s")),
          enclave(block->findPort("se_to_extsys_pvbus_s")),
          outputs(*block)
    {
        EXPECT_TRUE(block->findPort("extsys_to_host_pvbus_m") >> toHost.bench.slave->getBusPort());
        EXPECT_TRUE(block->findPort("extsys_to_se_pvbus_m") >> toEnclave.bench.slave->getBusPort());
        for (const char* output : {"extsys_mhu_reset", "extsys_to_host_mhu0_intr_rec_m", "extsys_to_host_mhu1_intr_rec_m",
                                   "extsys_to_se_mhu0_intr_rec_m", "extsys_to_se_mhu1_intr_rec_m"})
            outputs.signal(output);
        for (int index = 0; index < 2; ++index) {
            outputs.signal("extsys_mhu0_irq_m", index);
            outputs.signal("extsys_mhu1_irq_m", index);
        }
        EXPECT_TRUE(harnessReset >> block->findPort("extsys_harness_reset"));
        EXPECT_TRUE(hostReset >> block->findPort("host_mhu_reset"));
        block.start();
        outputs.take();
    }
    ~Harness() { block.terminate(); }

    // Rings channel 0 of the sender frame at `frame`, as the external processor.
    void ring(uint64_t frame, uint32_t bits)
    {
        processor.write32(frame + 0xF88, 1);  // access_request
        processor.write32(frame + 0x0C, bits);  // ch_set
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_External_System_Harness_0> block;
    register_test::BusMaster processor;
    register_test::BusMaster host;
    register_test::BusMaster enclave;
    Sink toHost;
    Sink toEnclave;
    window_test::OutputProbes outputs;
    Signal_63 harnessReset;
    Signal_63 hostReset;
};

enum class Goes
{
    Inside,
    ToHost,
    ToEnclave,
    Aborts,
};

TEST(OrvexExternalSystemHarness, TheExternalProcessorsView)
{
    Harness harness;
    struct Case
    {
        uint64_t address;
        Goes goes;
    };
    const Case cases[] = {
        {0x00000000, Goes::Inside},    {0x0003FFFC, Goes::Inside},     // the flash
        {0x00040000, Goes::ToHost},    {0x1FFFFFFC, Goes::ToHost},
        {0x20000000, Goes::Aborts},    {0x3FFFFFFC, Goes::Aborts},     {0x40000000, Goes::Aborts},
        {0x40100000, Goes::ToHost},    {0x40101000, Goes::Aborts},     {0x40110FFC, Goes::Inside},
        {0x40111000, Goes::Aborts},    {0x40120FFC, Goes::ToHost},     {0x40130000, Goes::Inside},
        {0x40140000, Goes::ToEnclave}, {0x40150000, Goes::Inside},     {0x40160FFC, Goes::ToEnclave},
        {0x40170000, Goes::Inside},    {0x40171000, Goes::Aborts},     {0x60000000, Goes::ToHost},
        {0x9FFFFFFC, Goes::ToHost},    {0xA0000000, Goes::Aborts},     {0xA0010000, Goes::ToHost},
        {0xDFFFFFFC, Goes::ToHost},    {0xE0000000, Goes::Aborts},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        const pv::Tx_Result result = harness.processor.read(c.address, value);
        EXPECT_EQ(result, c.goes == Goes::Aborts ? pv::Tx_Result::ABORT : pv::Tx_Result::OK) << std::hex << c.address;
        const std::vector<uint64_t> here{c.address};
        EXPECT_EQ(harness.toHost.take(), c.goes == Goes::ToHost ? here : std::vector<uint64_t>{}) << std::hex << c.address;
        EXPECT_EQ(harness.toEnclave.take(), c.goes == Goes::ToEnclave ? here : std::vector<uint64_t>{})
            << std::hex << c.address;
    }
    // The top byte of the window is the flash's, and the last word of a sender frame its
    // identification.
    uint64_t value = 0;
    EXPECT_EQ(harness.processor.read(0x3FFFF, value, 1), pv::Tx_Result::OK);
    EXPECT_EQ(harness.processor.read32(0x40110FFC), harness.host.read32(0x1B010FFC));
}

TEST(OrvexExternalSystemHarness, DoorbellsReachTheReceiverFramesThatBothIncomingBusesShare)
{
    Harness harness;
    // The host-facing secure unit: rung at 0x40110000, seen from the host at 0x1B010000.
    harness.ring(0x40110000, 0x5);
    EXPECT_EQ(harness.host.read32(0x1B010000), 0x5u);
    EXPECT_EQ(harness.enclave.read32(0x1B010000), 0x5u) << "the enclave reaches it through the same decoder";
    EXPECT_EQ(harness.outputs.take(), (Texts{"extsys_to_host_mhu0_intr_rec_m=Set"}));
    // The 64 KiB windows pass offsets above 0xFFF on.
    uint64_t value = 1;
    EXPECT_EQ(harness.host.read(0x1B01F000, value), pv::Tx_Result::OK);
    EXPECT_EQ(harness.host.read(0x1B020000, value), pv::Tx_Result::ABORT);

    // The enclave-facing units, and the non-secure ones.
    struct Case
    {
        uint64_t sender;
        uint64_t receiver;
        const char* interrupt;
    };
    const Case units[] = {
        {0x40130000, 0x1B030000, "extsys_to_host_mhu1_intr_rec_m=Set"},
        {0x40150000, 0x50011000, "extsys_to_se_mhu0_intr_rec_m=Set"},
        {0x40170000, 0x50013000, "extsys_to_se_mhu1_intr_rec_m=Set"},
    };
    for (const Case& unit : units) {
        EXPECT_EQ(harness.host.read32(unit.receiver), 0u) << std::hex << unit.receiver;
        harness.ring(unit.sender, 0x2);
        EXPECT_EQ(harness.host.read32(unit.receiver), 0x2u) << std::hex << unit.receiver;
        EXPECT_EQ(harness.outputs.take(), (Texts{unit.interrupt}));
    }
    // Receiver frames are not in the external processor's view (0x1B010000 is the host's
    // there), nor sender frames in the host's.
    harness.processor.read32(0x1B010000);
    EXPECT_EQ(harness.toHost.take(), std::vector<uint64_t>{0x1B010000});
    EXPECT_EQ(harness.host.read(0x40110000, value), pv::Tx_Result::ABORT);
}

TEST(OrvexExternalSystemHarness, UnitsHaveFourChannelsAndThePartNumberWhateverTheHostAsks)
{
    Harness harness(halvane_test::paramsOf({{"extsys_to_host_mhu_s.NUM_CH", "100"},
                                            {"extsys_to_host_mhu_s.minor_revision", "0"}}));
    for (const uint64_t config : {0x40110F80ull, 0x40130F80ull, 0x40150F80ull, 0x40170F80ull})
        EXPECT_EQ(harness.processor.read32(config) & 0x7F, 4u) << std::hex << config;
    EXPECT_EQ(harness.host.read32(0x1B010F80) & 0x7F, 4u);
    // The part number in PID0 and PID1[3:0] is the chip's, whatever the host asks.
    Harness asked(halvane_test::paramsOf({{"extsys_to_se_mhu_ns.product_id", "7"}}));
    const uint32_t part = (asked.processor.read32(0x40170FE0) & 0xFF) | (asked.processor.read32(0x40170FE4) & 0xF) << 8;
    EXPECT_EQ(part, MessageUnitPartNumber);
}

TEST(OrvexExternalSystemHarness, ResetsReachTheirSideOfTheUnits)
{
    Harness harness;
    harness.ring(0x40110000, 0x1);
    harness.outputs.take();
    harness.hostReset.setValue(fab::Signal::Set);
    EXPECT_EQ(harness.host.read32(0x1B010000), 0u) << "the receiver side is reset";
    harness.hostReset.setValue(fab::Signal::Clear);

    harness.ring(0x40150000, 0x1);
    harness.outputs.take();
    harness.hostReset.setValue(fab::Signal::Set);
    EXPECT_EQ(harness.host.read32(0x50011000), 0x1u) << "the enclave-facing units are not the host's";

    harness.harnessReset.setValue(fab::Signal::Set);
    const Texts outputs = harness.outputs.take();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back(), "extsys_mhu_reset=Set") << "passed on last";
    EXPECT_EQ(harness.processor.read32(0x40150000), 0u) << "the sender side is reset";
}

TEST(OrvexExternalSystemHarness, PublishedParametersHideWhatTheHarnessFixes)
{
    const window_test::OwnedFactory factory(Orvex_External_System_Harness_0_GetFactory());
    const std::set<std::string> names = window_test::publishedParameters(*factory);
    auto listed = [&](const std::string& name) { return names.count(name) != 0; };
    for (const char* shown : {".diagnostics", "extsys_flashloader.fname", "extsys_flashloader.fnameWrite"})
        EXPECT_TRUE(listed(shown)) << shown;
    for (const char* unit : {"extsys_to_host_mhu_s", "extsys_to_host_mhu_ns", "extsys_to_se_mhu_s", "extsys_to_se_mhu_ns"})
        for (const char* hidden : {".NUM_CH", ".minor_revision", ".product_id"})
            EXPECT_FALSE(listed(std::string(unit) + hidden)) << unit << hidden;
    EXPECT_FALSE(listed("extsys_flash.size"));
}

}  // namespace
