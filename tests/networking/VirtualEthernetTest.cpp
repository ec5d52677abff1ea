// The Ethernet link: the frame view's fields and address matching, frames crossing a
// connected link both ways, and a transmit with nobody on the other end.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Components/networking/VirtualEthernet.h"

namespace {

using Mac = std::array<uint8_t, 6>;

// The length must be at least 6, since the address is copied in whole whatever the size. The other
// bytes hold their own index modulo 256, so lost or shifted bytes show up in a comparison.
std::vector<uint8_t> frameTo(const Mac& destination, std::size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i);
    std::copy(destination.begin(), destination.end(), bytes.begin());
    return bytes;
}

TEST(EthernetFrame, FieldsLieAtFixedOffsetsWithoutAnyCheck)
{
    const std::vector<uint8_t> bytes(64);
    // With length 10 the EtherType pointer, at 12, lies beyond the frame and the trailer, at 10 -
    // 4 = 6, falls on the source address. The constructor only computes pointers, and the 64-byte
    // buffer keeps them all inside real storage.
    for (int32_t length : {60, 10}) {
        EthernetFrame frame(bytes.data(), length);
        EXPECT_EQ(frame.data, bytes.data());
        EXPECT_EQ(frame.length, length);
        EXPECT_EQ(frame.destination, bytes.data());
        EXPECT_EQ(frame.source, bytes.data() + 6);
        EXPECT_EQ(frame.etherType, bytes.data() + 12);
        EXPECT_EQ(frame.trailer, bytes.data() + length - 4) << length;
    }
}

TEST(EthernetFrame, RoutesToItsOwnAddressAndBroadcastOnly)
{
    const Mac station = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    const Mac broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Mac multicast = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    const Mac other = {0x52, 0x54, 0x00, 0x12, 0x34, 0x57};
    // A broadcast destination matches whatever address is asked for, but asking for broadcast does
    // not match a station's frame. The "other" address differs from the station in its last byte
    // alone, so a comparison that stopped early would fail that row.
    struct Case
    {
        Mac destination, asked;
        bool routes;
    } const cases[] = {
        {station, station, true},     {broadcast, station, true},    {broadcast, multicast, true},
        {multicast, multicast, true}, {multicast, station, false},   {other, station, false},
        {station, broadcast, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = frameTo(c.destination, 60);
        EXPECT_EQ(EthernetFrame(bytes.data(), 60).routeTo(c.asked.data()), c.routes)
            << int(c.destination[0]) << " to " << int(c.asked[0]) << int(c.asked[5]);
    }
}

// Each side keeps copies of what reached it, as a receiver must.
struct LinkEnd
{
    std::vector<std::vector<uint8_t>> received;
    // The frame is only a view of the sender's buffer, so the bytes are copied out during the
    // call.
    void receive(EthernetFrame* frame) { received.emplace_back(frame->data, frame->data + frame->length); }
};

TEST(VirtualEthernet, FramesCrossAConnectedLinkInBothDirections)
{
    VirtualEthernet device, bridge;
    LinkEnd deviceEnd, bridgeEnd;
    // Each end listens on the opposite direction's port: the device receives through sendToMaster,
    // the bridge through sendToSlave. The bindings are made before the two sides are joined.
    device.sendToMaster.addBinding(fastdelegate::MakeDelegate(&deviceEnd, &LinkEnd::receive).GetMemento());
    bridge.sendToSlave.addBinding(fastdelegate::MakeDelegate(&bridgeEnd, &LinkEnd::receive).GetMemento());
    ASSERT_TRUE(device >> bridge);

    const std::vector<uint8_t> out = frameTo({1, 2, 3, 4, 5, 6}, 60);
    EthernetFrame outFrame(out.data(), int32_t(out.size()));
    device.sendToSlave(&outFrame);
    const std::vector<uint8_t> in = frameTo({6, 5, 4, 3, 2, 1}, 1514);
    EthernetFrame inFrame(in.data(), int32_t(in.size()));
    bridge.sendToMaster(&inFrame);

    EXPECT_EQ(bridgeEnd.received, std::vector<std::vector<uint8_t>>{out});
    EXPECT_EQ(deviceEnd.received, std::vector<std::vector<uint8_t>>{in});
}

TEST(VirtualEthernet, TransmitWithNoBridgeIsReportedAndContinues)
{
    VirtualEthernet device;
    const std::vector<uint8_t> bytes = frameTo({1, 2, 3, 4, 5, 6}, 60);
    EthernetFrame frame(bytes.data(), 60);
    EXPECT_TRUE(device.sendToSlave.empty());
    // Both streams are captured to keep the test output quiet. Only stderr is examined, and stdout
    // is fetched just to end its capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    device.sendToSlave(&frame);
    const std::string reported = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // rfind with position 0 can match at the start only, so this is a prefix test. Getting here at
    // all shows that the unbound call returned.
    EXPECT_EQ(reported.rfind("*** Call to undefined behaviour:", 0), 0u) << reported;
}

}  // namespace
