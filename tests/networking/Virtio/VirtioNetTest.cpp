#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Components/networking/Virtio/VirtioFactory.h"
#include "networking/VirtioNetRig.h"

namespace {

using namespace virtio_test;
using virtio_v1::featureMask;
using virtio_v1::NetHdr;
using virtio_v1::VirtioNet;

constexpr uint16_t N = 16;
constexpr uint64_t RxDesc = 0x1000, RxAvail = 0x2000, RxUsed = 0x3000;
constexpr uint64_t TxDesc = 0x4000, TxAvail = 0x5000, TxUsed = 0x6000;
constexpr uint64_t RxData = 0x8000;
constexpr uint64_t TxData = 0x20000;

uint64_t bit(uint32_t n)
{
    return featureMask(n);
}

const uint64_t Version1 = bit(virtio_v1::F_VERSION_1);
const uint64_t Merge = bit(virtio_v1::NET_F_MRG_RXBUF);

fab::Params netParams(std::vector<std::pair<std::string, std::string>> values = {})
{
    values.emplace_back("enabled", "true");
    return halvane_test::paramsOf(values);
}

// An IPv4 frame of `length` bytes with the given protocol (6 TCP, 17 UDP), or an ARP frame.
Bytes ipFrame(uint32_t length, uint8_t protocol, bool arp = false)
{
    Bytes frame(length);
    for (uint32_t i = 0; i < length; ++i)
        frame[i] = uint8_t(i * 13 + 5);
    const std::pair<uint32_t, uint8_t> fields[] = {{12, 0x08}, {13, arp ? 0x06 : 0x00}, {23, protocol}};
    for (const auto& field : fields)
        if (field.first < length)
            frame[field.first] = field.second;
    return frame;
}

// The ones' complement sum of the bytes from `start`, folded: 0xFFFF over a region whose
// checksum is complete.
uint16_t foldedSum(const Bytes& bytes, size_t start)
{
    uint64_t sum = 0;
    size_t i = start;
    for (; i + 1 < bytes.size(); i += 2)
        sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (i < bytes.size())
        sum += uint32_t(bytes[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

// The guest's driver for the card's two queues.
struct Driver
{
    explicit Driver(NetRig& rig) : rig(rig), rx(rig, N, RxDesc, RxAvail, RxUsed), tx(rig, N, TxDesc, TxAvail, TxUsed) {}

    void start(uint64_t features)
    {
        rig.negotiate(features);
        rig.setupModernQueue(0, N, RxDesc, RxAvail, RxUsed);
        rig.setupModernQueue(1, N, TxDesc, TxAvail, TxUsed);
        rig.driverOk();
    }
    // One readable chain of the header and the frame, and the notification.
    void transmit(const NetHdr& header, uint32_t headerBytes, const Bytes& frame)
    {
        rig.poke(TxData, &header, headerBytes);
        rig.poke(TxData + headerBytes, frame.data(), frame.size());
        const uint16_t index = uint16_t(tx.availIndex % N);
        tx.descriptor(index, TxData, uint32_t(headerBytes + frame.size()), 0);
        tx.makeAvailable(index);
        rig.write(QueueNotify, 1);
    }
    // Receive chains of one writable descriptor each.
    void postReceive(uint32_t length, unsigned count)
    {
        for (unsigned k = 0; k < count; ++k) {
            const uint16_t index = uint16_t(rx.availIndex % N);
            rx.descriptor(index, RxData + 0x800u * index, length, Write);
            rx.makeAvailable(index);
        }
    }
    NetHdr receivedHeader(uint32_t slot)
    {
        NetHdr header{};
        rig.peek(RxData + 0x800u * rx.usedId(slot), &header, sizeof header);
        return header;
    }

    NetRig& rig;
    GuestQueueOf<NetRig> rx;
    GuestQueueOf<NetRig> tx;
};

// A card on a test host side, started with the given features.
struct Card
{
    explicit Card(uint64_t features, fab::Params params = netParams(),
                  std::map<unsigned long, unsigned long> values = {{1, 1}, {2, 0x1F}, {3, 0}, {4, 0}})
    {
        factory.values = values;
        rig = std::make_unique<NetRig>(params, factory);
        driver = std::make_unique<Driver>(*rig);
        driver->start(features);
    }
    TestHost& host() { return *rig->host; }

    TestHostFactory factory;
    std::unique_ptr<NetRig> rig;
    std::unique_ptr<Driver> driver;
};

TEST(VirtioNet, WithoutABackEndTheCardOffersItsBaseFeaturesAndNeverGoesLive)
{
    NetRig rig(netParams());
    EXPECT_FALSE(rig.device->hasHostSide());
    EXPECT_EQ(rig.device->macMode(), 2);
    EXPECT_EQ(rig.device->macAddress()[0] & 0x3, 0x2);
    EXPECT_EQ(rig.read(DeviceFeatures), 0x29018023u);
    rig.write(DeviceFeaturesSel, 1);
    EXPECT_EQ(rig.read(DeviceFeatures), 0x00000001u);
    Driver driver(rig);
    driver.start(Version1 | 0x18023);
    EXPECT_EQ(rig.read(Status) & 0x0F, 0x0Fu);
    EXPECT_FALSE(rig.device->prepared);
}

TEST(VirtioNet, ADisabledCardHasNeitherQueuesNorHostBridge)
{
    NetRig rig(halvane_test::paramsOf({}));
    EXPECT_FALSE(rig.device->hasHostSide());
    EXPECT_EQ(rig.device->queueSlots[0], nullptr);
    EXPECT_EQ(rig.device->queueSlots[1], nullptr);
}

TEST(VirtioNet, OffloadTextsNameTheHostOffloadBits)
{
    const struct
    {
        const char* text;
        unsigned bits;
    } cases[] = {{"TSO, ufo", 0x3}, {"gso, gro", 0xF}, {" tro ,\turo\n", 0xC}, {"bogus, tso,,", 0x1}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VirtioNet::parseOffload(c.text), c.bits) << c.text;
}

TEST(VirtioNet, MacTextsAreSixHexGroups)
{
    const struct
    {
        const char* text;
        bool parsed;
    } cases[] = {{"02:00:00:00:00:01", true}, {"02-00-00-00-00-01", true}, {"02:00:00:00:00:01:ff", true},
                 {"2:0:0:0:0:1", true},       {"00:00:00:00:00:00", false}, {"ff:ff:ff:ff:ff:ff", false},
                 {"02:00:00:00:00", false},   {"02:00:00:00:00:001", false}, {"02::00:00:00:01", false},
                 {"", false}};
    for (const auto& c : cases) {
        uint8_t mac[6] = {};
        EXPECT_EQ(VirtioNet::parseMAC(c.text, mac), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(mac[0] | mac[5] << 8, 0x0102) << c.text;
        }
    }
}

TEST(VirtioNet, MacModesDecideWhetherTheMacIsOffered)
{
    Card given(Version1, netParams({{"mac_address", "02:00:00:00:00:01"}}));
    EXPECT_EQ(given.rig->device->macMode(), 1);
    EXPECT_EQ(given.rig->device->offeredFeatures & bit(virtio_v1::NET_F_MAC), bit(virtio_v1::NET_F_MAC));
    uint64_t value = 0;
    given.rig->bus->read(Config, value, 4);
    EXPECT_EQ(value, 0x02u);

    Card guest(Version1, netParams({{"mac_address", "guest"}}));
    EXPECT_EQ(guest.rig->device->offeredFeatures & bit(virtio_v1::NET_F_MAC), 0u);

    Card first(Version1, netParams({{"mac_address", "vantor"}}));
    Card second(Version1, netParams({{"mac_address", "VANTOR"}}));
    const uint8_t* a = first.rig->device->macAddress();
    const uint8_t* b = second.rig->device->macAddress();
    EXPECT_EQ(a[3], 0x76);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
    EXPECT_EQ(uint8_t(a[5] + 1), b[5]);
    EXPECT_EQ(a[0] & 1, 0);

    // The host side's MAC wins over a given one, and says so.
    std::string out;
    {
        TestHostFactory factory;
        factory.values[4] = 0x0605040302AA;
        out = halvane_test::printed(
            [&] { NetRig rig(netParams({{"mac_address", "02:00:00:00:00:01"}}), factory); });
    }
    EXPECT_NE(out.find("INFO: board.virtio_net: Override mac address with aa:02:03:04:05:06"), std::string::npos)
        << out;
}

TEST(VirtioNet, TheHostOffloadWordDecidesTheOfferAndIsNarrowedToTheDriversChoice)
{
    Card card(Version1 | bit(virtio_v1::NET_F_GUEST_TSO4) | bit(virtio_v1::NET_F_GUEST_ECN) |
                  bit(virtio_v1::NET_F_GUEST_UFO),
              netParams({{"offload", "TSO, ufo"}}));
    EXPECT_EQ(card.host().params.getWithDefault<unsigned>("offload", 0), 0x13u);
    EXPECT_EQ(card.rig->device->offeredFeatures & 0xFFFFFF, 0x1FFE3u);
    // Without TSO6 large TCP delivery goes; UFO stays.
    const auto& writes = card.host().writes;
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::make_pair(2ul, 0x1Bul)), writes.end());
    EXPECT_EQ(card.host().writes.back(), std::make_pair(1ul, 2ul));

    TestHostFactory idle;
    idle.values[2] = 0x3;
    NetRig rig(netParams(), idle);
    EXPECT_EQ(rig.read(DeviceFeatures), 0x2901F863u);
}

TEST(VirtioNet, DriverOkStartsTheHostWorkerAndRaisesTheLink)
{
    Card card(Version1 | bit(virtio_v1::NET_F_STATUS));
    EXPECT_TRUE(card.rig->device->prepared);
    uint64_t status = 0;
    card.rig->bus->read(Config + 6, status, 2);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(card.rig->read(InterruptStatus), 3u);
    card.rig->write(Status, 0);
    EXPECT_EQ(card.host().writes.back(), std::make_pair(2ul, 0x1Ful));
    card.rig->bus->read(Config + 6, status, 2);
    EXPECT_EQ(status, 0u);
}

TEST(VirtioNet, TransmittedFramesAreForwardedUpToTheLargestFrame)
{
    struct Case
    {
        uint32_t frameLength;
        bool forwarded;
        const char* warning;
    } const cases[] = {
        {14, false, nullptr},
        {15, true, nullptr},
        {65549, true, nullptr},
        {65550, false, "WARNING: board.virtio_net: <vq1-tx> Too large frame with size 65550"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameLength);
        Card card(Version1);
        const Bytes frame = ipFrame(c.frameLength, 6);
        const std::string out = halvane_test::printed([&] { card.driver->transmit(NetHdr{}, 12, frame); });
        EXPECT_EQ(card.host().frames.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(card.host().frames.front(), frame);
        }
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(card.driver->tx.usedIndex(), 1u);
        EXPECT_TRUE(card.rig->intr.set());
    }
}

TEST(VirtioNet, ChecksumsOfPartialFramesAreCompletedOnTheWayOut)
{
    struct Case
    {
        const char* name;
        unsigned hostHeader;
    } const cases[] = {{"no host header", 0}, {"host header of 10 bytes", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Card card(Version1, netParams({{"checksum", "tx"}}), {{1, 1}, {2, 0x1F}, {3, c.hostHeader}, {4, 0}});
        Bytes frame = ipFrame(200, 6);
        frame[50] = 0x12;
        frame[51] = 0x34;
        NetHdr header{};
        header.flags = 1;
        header.csum_start = 34;
        header.csum_offset = 16;
        card.driver->transmit(header, 12, frame);
        ASSERT_EQ(card.host().frames.size(), 1u);
        const Bytes& sent = card.host().frames.front();
        ASSERT_EQ(sent.size(), frame.size() + c.hostHeader);
        const Bytes onWire(sent.begin() + c.hostHeader, sent.end());
        // The region sums to all ones once the pseudo-header sum the field held is added.
        const uint32_t withPseudoHeader = foldedSum(onWire, 34) + 0x1234u;
        EXPECT_EQ((withPseudoHeader & 0xFFFF) + (withPseudoHeader >> 16), 0xFFFFu);
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 50, onWire.begin()));
        if (c.hostHeader) {
            NetHdr hostHeader{};
            std::memcpy(&hostHeader, sent.data(), 10);
            EXPECT_EQ(hostHeader.flags, 2u);
            EXPECT_EQ(hostHeader.csum_start, 0u);
            EXPECT_EQ(hostHeader.csum_offset, 0u);
        }
    }
}

TEST(VirtioNet, AChecksumPositionOutsideTheFrameDropsItWithOneWarningAndWritesNothing)
{
    // The end of the checksum field is start + offset + 2: with offset 0xFFFF it passes
    // 65536, which must not wrap back into the frame.
    struct Case
    {
        uint16_t start, offset;
        bool forwarded;
    } const cases[] = {
        {5, 0xFFFF, false}, {100, 0xFFFF, false}, {0xFFFF, 0xFFFF, false},
        {198, 0, true},     {199, 0, false},      {0, 199, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.offset);
        Card card(Version1, netParams({{"checksum", "tx"}}), {{1, 1}, {2, 0x1F}, {3, 19}, {4, 0}});
        const Bytes frame = ipFrame(200, 6);
        NetHdr header{};
        header.flags = 1;
        header.csum_start = c.start;
        header.csum_offset = c.offset;
        const std::string out = halvane_test::printed([&] { card.driver->transmit(header, 12, frame); });
        EXPECT_EQ(card.host().frames.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out.find("WARNING: board.virtio_net: <vq1-tx> Invalid TX frame\n"), 0u) << out;
            EXPECT_EQ(out.find("WARNING", 1), std::string::npos) << "one warning only: " << out;
        }
        EXPECT_EQ(card.driver->tx.usedIndex(), 1u);
    }
}

TEST(VirtioNet, HostHeaderLengthsOutsideTheFrameBufferLeaveTheHostSideUnavailable)
{
    struct Case
    {
        unsigned length;
        bool live;
    } const cases[] = {{0, true}, {7, false}, {10, true}, {19, true}, {20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::unique_ptr<Card> card;
        const std::string out = halvane_test::printed(
            [&] { card = std::make_unique<Card>(Version1, netParams(), std::map<unsigned long, unsigned long>{{1, 1}, {2, 0x1F}, {3, c.length}, {4, 0}}); });
        EXPECT_EQ(card->rig->device->prepared, c.live);
        EXPECT_EQ(out.find("unsupported per-frame header length " + std::to_string(c.length)) != std::string::npos,
                  !c.live)
            << out;
    }
}

TEST(VirtioNet, ReceivedFramesAreMergedIntoAsManyChainsAsTheyNeed)
{
    Card card(Version1 | Merge);
    card.driver->postReceive(1526, 3);
    const Bytes frame = ipFrame(3000, 17, true);
    card.host().deliver(frame);
    ASSERT_EQ(card.driver->rx.usedIndex(), 2u);
    EXPECT_EQ(card.driver->rx.usedLength(0), 1526u);
    EXPECT_EQ(card.driver->rx.usedLength(1), 1486u);
    EXPECT_EQ(card.driver->receivedHeader(0).num_buffers, 2u);
    Bytes received(3000);
    card.rig->peek(RxData + 12, received.data(), 1514);
    card.rig->peek(RxData + 0x800, received.data() + 1514, 1486);
    EXPECT_EQ(received, frame);
    EXPECT_TRUE(card.rig->intr.set());

    // Too few chains left: they go back and the frame is dropped.
    const std::string out = halvane_test::printed([&] { card.host().deliver(frame); });
    EXPECT_NE(out.find("<vq0-rx> No available buffer"), std::string::npos) << out;
    EXPECT_EQ(card.driver->rx.usedIndex(), 2u);
    card.driver->postReceive(1526, 1);
    card.host().deliver(frame);
    EXPECT_EQ(card.driver->rx.usedIndex(), 4u);
}

TEST(VirtioNet, WithoutMergingAFrameMustFitItsFirstChain)
{
    struct Case
    {
        uint32_t chain;
        uint32_t used;
        const char* warning;
    } const cases[] = {
        {1526, 1526, nullptr},
        {1000, 0, "Can not hold large frame in head buffer"},
        {72, 0, "Invalid small buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        Card card(Version1);
        card.driver->postReceive(c.chain, 1);
        const std::string out = halvane_test::printed([&] { card.host().deliver(ipFrame(1514, 6)); });
        if (c.warning) {
            EXPECT_NE(out.find(std::string("WARNING: board.virtio_net: <vq0-rx> ") + c.warning), std::string::npos)
                << out;
        }
        const bool consumed = c.used != 0 || std::string(c.warning ? c.warning : "") == "Invalid small buffer";
        EXPECT_EQ(card.driver->rx.usedIndex(), consumed ? 1u : 0u);
        if (consumed) {
            EXPECT_EQ(card.driver->rx.usedLength(0), c.used);
        }
        if (c.used) {
            EXPECT_EQ(card.driver->receivedHeader(0).num_buffers, 1u);
        }
    }
}

TEST(VirtioNet, FramesWithoutHostHeaderGetAHeaderFromTheirContents)
{
    struct Case
    {
        const char* name;
        Bytes frame;
        uint8_t flags;
        uint8_t gsoType;
        uint16_t gsoSize;
    } const cases[] = {
        {"large TCP", ipFrame(1600, 6), 2, 1, 1440},
        {"full-size TCP", ipFrame(1514, 6), 2, 0, 0},
        {"large UDP", ipFrame(1600, 17), 2, 3, 1440},
        {"ARP", ipFrame(60, 6, true), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Card card(Version1 | Merge);
        card.driver->postReceive(1526, 2);
        card.host().deliver(c.frame);
        const NetHdr header = card.driver->receivedHeader(0);
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.gso_type, c.gsoType);
        EXPECT_EQ(header.gso_size, c.gsoSize);
    }
}

TEST(VirtioNet, AFrameWithoutReceiveChainsIsDropped)
{
    Card card(Version1);
    card.host().deliver(ipFrame(100, 6));
    EXPECT_EQ(card.driver->rx.usedIndex(), 0u);
    EXPECT_EQ(card.driver->rx.usedFlags(), 0u);
    card.driver->postReceive(1526, 1);
    card.host().deliver(ipFrame(100, 6));
    EXPECT_EQ(card.driver->rx.usedIndex(), 1u);
}

TEST(VirtioNet, TheFactoryPublishesSevenParametersAndTheHostBridge)
{
    auto* first = VirtioNetMMIO_GetFactory();
    auto* second = VirtioNetMMIO_GetFactory();
    const fab::TargetInfo* target = first->getTargetInfo(0u);
    ASSERT_NE(target, nullptr);
    halvane_test::expectTargetTexts(*target, {"VirtioNetMMIO", "unreleased", "VirtioNet device over MMIO transport",
                                              "Target"});
    const char* names[] = {"secure_accesses", "enabled", "transport", "target_endian", "mac_address", "checksum",
                           "offload"};
    ASSERT_EQ(target->parameterCount, 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(target->parameterInfo[i].id, i);
        EXPECT_STREQ(target->parameterInfo[i].name, names[i]);
    }
    EXPECT_STREQ(target->parameterInfo[6].defaultString, "gso, gro");
    EXPECT_EQ(second->getTargetInfo(0u)->parameterInfo, target->parameterInfo);
    const fab::TargetInfo* bridge = first->getTargetInfo("hostbridge");
    ASSERT_NE(bridge, nullptr);
    EXPECT_STREQ(bridge->targetInfo->targetName, "HostBridge");

    halvane_test::KernelScheduler scheduler;
    std::unique_ptr<fab::ComponentBase> card(
        first->instantiate("top.board:virtio_net", scheduler.context(), netParams()));
    auto* mmio = dynamic_cast<virtio_v1::VirtioMMIO*>(card.get());
    ASSERT_NE(mmio, nullptr);
    EXPECT_NE(mmio->getDebugTarget(), nullptr);
    first->dereference();
    second->dereference();
}

}  // namespace
