/*
 * Checks a helper port through which a device reaches the bus: accesses made on it arrive at a
 * downstream stub, and snoops raised downstream come back to the device. The fixture holds the
 * port, the stub and the attributes that go with each access. A port is first given its id, name,
 * parent and device by init, and is connected only after that. The last test uses a port of its
 * own to see who owns the bus master behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Framework/Bus/Masters/PVBusMasterHelper.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Bus/TestDownstream.h"

namespace {

using Record = pv::RandomContextTransactionGenerator::buffer_t;

struct SnoopRecorder : pv::pvbusmaster_t::device_if
{
    // The two callbacks log different words, so a request delivered to the wrong one is noticed.
    void aceSnoopRequest(uint32_t id, ACE::SnoopRequest* request) override
    {
        seen.push_back("snoop " + std::to_string(id) + " " + std::to_string(request->start));
    }
    void debugACESnoopRequest(uint32_t id, ACE::SnoopRequest* request) override
    {
        seen.push_back("debug " + std::to_string(id) + " " + std::to_string(request->start));
    }
    std::vector<std::string> seen;
};

struct Helper : ::testing::Test
{
    void connect() { EXPECT_TRUE(port >> downstream.port); }

    bus_test::TestDownstream downstream;
    pv::pvbusmaster_t port;
    pv::TransactionAttributes attributes;
    ACE::Payload ace;
};

TEST_F(Helper, AccessesLeaveThroughTheHelpersOwnPort)
{
    port.init(0, "cpu", nullptr, nullptr);
    connect();
    uint32_t word = 0x600DF00D;
    Record record;
    record.widthCode = pv::ACCESS_32_BITS;
    record.beatCount = 1;
    record.data = reinterpret_cast<uint8_t*>(&word);
    record.localTime = 4;
    // The stub moves the time to 9 during each access. The write must leave the caller's record at
    // 4, while the read below brings the 9 back.
    downstream.duringAccess = [](pv::Payload& payload) { payload.localTime = 9; };
    const Record before = record;
    ASSERT_EQ(port.write(&attributes, &ace, 0x80, &record), pv::Tx_Result::OK);
    EXPECT_EQ(record.localTime, before.localTime);
    EXPECT_EQ(std::memcmp(downstream.memory() + 0x80, &word, 4), 0);

    // Cleared so that the value can only come from the read; the record still points at this word.
    word = 0;
    ASSERT_EQ(port.read(&attributes, &ace, 0x80, &record), pv::Tx_Result::OK);
    EXPECT_EQ(word, 0x600DF00Du);
    EXPECT_EQ(record.localTime, 9u);
    // No device was passed to init, so nothing is bound to receive snoops.
    EXPECT_TRUE(port.aceSnoopRequest.empty());
}

TEST_F(Helper, SnoopsReachTheDeviceWithTheHelpersId)
{
    SnoopRecorder device;
    port.init(3, "cpu", nullptr, &device);
    connect();
    ACE::SnoopRequest request;
    request.start = 0x40;
    downstream.port.aceSnoopRequest(&request);
    downstream.port.debugACESnoopRequest(&request);
    // The 3 is the id given to init, and 64 is the start address 0x40 in decimal.
    EXPECT_EQ(device.seen, (std::vector<std::string>{"snoop 3 64", "debug 3 64"}));
}

TEST_F(Helper, WithAParentTheBusMasterBecomesItsChild)
{
    // The parent deletes the bus master; a master nobody owned would be reported as a leak.
    auto* parent = new fab::Component("board", nullptr);
    {
        // The helper ends with this scope, before its parent does, so the bus master has to
        // outlive the helper that made it.
        pv::pvbusmaster_t child;
        child.init(1, "dma", parent, nullptr);
        EXPECT_TRUE(child >> downstream.port);
        uint32_t word = 0;
        Record record;
        record.widthCode = pv::ACCESS_32_BITS;
        record.beatCount = 1;
        record.data = reinterpret_cast<uint8_t*>(&word);
        EXPECT_EQ(child.read(&attributes, &ace, 0x10, &record), pv::Tx_Result::OK);
        EXPECT_EQ(downstream.reads, 1u);
    }
    delete parent;
}

}  // namespace
