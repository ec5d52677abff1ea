// The user-mode stack at frame level: packet buffers and checksums, the virtual subnet,
// Ethernet and ARP, IPv4 checks, fragments and reassembly, ICMP, and UDP associations
// over real host sockets.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "networking/UserStackRig.h"

namespace {

using namespace userstack_test;
using UserNetProxy::DecodingFailure;
using UserNetProxy::IPv4;
using UserNetProxy::PacketOut;

Bytes pattern(size_t length)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

Bytes fromGuest(uint32_t destination, unsigned protocol, Bytes const& payload, IPv4Fields const& fields = {},
                uint32_t source = firstGuest)
{
    return ethernet(Mac{0x0A, 0, 0, 0, 0, 0xFE}, guestMac, 0x0800, ipv4(source, destination, protocol, payload, fields));
}

// The datagrams of IPv4 frames, in order.
std::vector<Datagram> datagramsOf(std::vector<Bytes> const& frames)
{
    std::vector<Datagram> datagrams;
    for (Bytes const& bytes : frames) {
        Frame frame = parseFrame(bytes);
        if (frame.type == 0x0800)
            datagrams.push_back(parseIPv4(frame.payload));
    }
    return datagrams;
}

TEST(UserStackPackets, GrowthFollowsTheFiveQuartersRule)
{
    struct Case
    {
        int firstAppend;
        int capacity;
    } const cases[] = {{1, 1601}, {6, 1607}, {2000, 4100}};
    for (Case const& c : cases) {
        PacketOut out;
        Bytes bytes(size_t(c.firstAppend), 0xAB);
        out.append(bytes.data(), c.firstAppend);
        EXPECT_EQ(out.capacity, c.capacity) << c.firstAppend;
        EXPECT_EQ(out.length, c.firstAppend);
    }
    PacketOut out;
    out.append16(0);
    out.append32(0x01020304);
    out.put16(0, 0xBEEF);  // patching below the length keeps the length
    EXPECT_EQ(out.length, 6);
    EXPECT_EQ(Bytes(out.data, out.data + 6), (Bytes{0xBE, 0xEF, 1, 2, 3, 4}));
    PacketOut copy = out;
    EXPECT_NE(copy.data, out.data);
    EXPECT_EQ(Bytes(copy.data, copy.data + copy.length), Bytes(out.data, out.data + out.length));
}

TEST(UserStackPackets, InternetChecksum)
{
    Bytes const words = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(UserNetProxy::ipv4_checksum(words.data(), 8, 8), 0x220D);
    Bytes odd = {0x01};
    EXPECT_EQ(UserNetProxy::ipv4_checksum(odd.data(), 1, 1), 0xFEFF);  // the odd byte is a high byte
    EXPECT_EQ(UserNetProxy::ipv4_checksum(words.data(), 8, 0), 0xFFFF);
    EXPECT_THROW(UserNetProxy::ipv4_checksum(words.data(), 8, 9), DecodingFailure);
    Bytes header = ipv4(firstGuest, gatewayAddress, 17, {});
    EXPECT_EQ(UserNetProxy::ipv4_checksum(header.data(), 20, 20), 0);  // a block with its own checksum
    UserNetProxy::PacketIn in(words.data(), 3);
    EXPECT_THROW(in.eat(4), DecodingFailure);
    EXPECT_EQ(in.remaining, 3);
}

TEST(UserStackSubnet, ClassesOfTheDefaultSubnet)
{
    StackRig rig;
    IPv4& layer = *rig.stack.ipv4;
    EXPECT_EQ(layer.gateway, address(gatewayAddress));
    EXPECT_EQ(layer.host_alias, address(ip(172, 20, 51, 253)));
    struct Case
    {
        uint32_t address;
        int addressClass;
    } const cases[] = {
        {ip(172, 20, 51, 5), IPv4::guest_range},     {ip(172, 20, 51, 0), IPv4::guest_range},
        {ip(172, 20, 51, 251), IPv4::guest_range},   {ip(172, 20, 51, 252), IPv4::own_range},
        {gatewayAddress, IPv4::own_range},           {ip(172, 20, 51, 255), IPv4::broadcast_address},
        {0xFFFFFFFF, IPv4::broadcast_address},       {ip(198, 51, 100, 1), IPv4::outside},
        {ip(172, 20, 52, 0), IPv4::outside},
    };
    for (Case const& c : cases)
        EXPECT_EQ(layer.vnet_classify(address(c.address)), c.addressClass) << std::hex << c.address;
    EXPECT_EQ(rig.stack.dhcpv4->poolStart(), firstGuest);
    EXPECT_EQ(rig.stack.dhcpv4->poolSize(), 127u);
}

TEST(UserStackSubnet, SmallestSubnetAndNameServers)
{
    StackRig small({}, ip(10, 0, 0, 0), 29);
    IPv4& ip29 = *small.stack.ipv4;
    EXPECT_EQ(ip29.broadcastAddress(), ip(10, 0, 0, 7));
    EXPECT_EQ(ip29.gateway, address(ip(10, 0, 0, 6)));
    EXPECT_EQ(ip29.vnet_classify(address(ip(10, 0, 0, 4))), IPv4::own_range);
    EXPECT_EQ(ip29.vnet_classify(address(ip(10, 0, 0, 3))), IPv4::guest_range);
    EXPECT_EQ(small.stack.dhcpv4->poolSize(), 3u);
    // The first server takes the gateway; a second would need an address of the pool.
    EXPECT_TRUE(ip29.vnet_add_ns(address(ip(192, 168, 1, 1))));
    EXPECT_FALSE(ip29.vnet_add_ns(address(ip(192, 168, 1, 2))));
    EXPECT_EQ(ip29.lowestOwn(), ip(10, 0, 0, 4));

    StackRig rig;
    IPv4& layer = *rig.stack.ipv4;
    ASSERT_TRUE(layer.vnet_add_ns(address(ip(192, 168, 1, 1))));
    ASSERT_TRUE(layer.vnet_add_ns(address(ip(192, 168, 1, 2))));
    UserNetProxy::IPv4addr fake, real;
    ASSERT_TRUE(layer.vnet_ns_get_fake(1, fake));
    EXPECT_EQ(fake, address(ip(172, 20, 51, 252)));
    EXPECT_FALSE(layer.vnet_ns_get_fake(2, fake));
    EXPECT_EQ(layer.lowestOwn(), ip(172, 20, 51, 251));
    EXPECT_EQ(layer.vnet_classify(address(ip(172, 20, 51, 251))), IPv4::own_range);
    ASSERT_TRUE(layer.vnet_ns_fake_to_real(address(gatewayAddress), real));
    EXPECT_EQ(real, address(ip(192, 168, 1, 1)));
    ASSERT_TRUE(layer.vnet_ns_real_to_fake(address(ip(192, 168, 1, 2)), fake));
    EXPECT_EQ(fake, address(ip(172, 20, 51, 252)));
    EXPECT_FALSE(layer.vnet_ns_real_to_fake(address(ip(192, 168, 1, 3)), fake));
}

TEST(UserStackEthernet, OnlyOwnAndBroadcastFramesOfKnownTypesAreTaken)
{
    StackRig rig;
    Bytes request = arp(1, guestMac, firstGuest, Mac{}, gatewayAddress);
    Mac const multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    EXPECT_TRUE(rig.exchange(ethernet(multicast, guestMac, 0x0806, request)).empty());
    EXPECT_TRUE(rig.exchange(ethernet(broadcastMac, guestMac, 0x86DD, request)).empty());
    EXPECT_TRUE(rig.exchange(Bytes(13, 0xFF)).empty());
    EXPECT_EQ(rig.exchange(ethernet(broadcastMac, guestMac, 0x0806, request)).size(), 1u);
}

TEST(UserStackARP, AnswersForOwnAndOutsideAddressesAndLearnsEverySender)
{
    StackRig rig;
    struct Case
    {
        uint32_t target;
        bool answered;
    } const cases[] = {
        {gatewayAddress, true}, {ip(198, 51, 100, 7), true}, {ip(172, 20, 51, 77), false},
        {ip(172, 20, 51, 255), false},
    };
    for (Case const& c : cases) {
        auto replies = rig.exchange(ethernet(broadcastMac, guestMac, 0x0806, arp(1, guestMac, firstGuest, Mac{}, c.target)));
        ASSERT_EQ(replies.size(), c.answered ? 1u : 0u) << std::hex << c.target;
        if (!c.answered)
            continue;
        Frame reply = parseFrame(replies[0]);
        EXPECT_EQ(reply.destination, guestMac);
        EXPECT_EQ(Bytes(reply.source.begin(), reply.source.end()), Bytes(gatewayMac.bytes, gatewayMac.bytes + 6));
        EXPECT_EQ(get16(reply.payload, 6), 2u);
        EXPECT_EQ(get32(reply.payload, 14), c.target);    // sender IP: the address asked for
        EXPECT_EQ(get32(reply.payload, 24), firstGuest);  // target IP: the asker
    }
    EXPECT_NE(rig.stack.arp->lookup(address(firstGuest)), nullptr);

    uint32_t gratuitous = ip(172, 20, 51, 40);
    EXPECT_TRUE(rig.exchange(ethernet(broadcastMac, secondGuestMac, 0x0806,
                                      arp(1, secondGuestMac, gratuitous, Mac{}, gratuitous)))
                    .empty());
    ASSERT_NE(rig.stack.arp->lookup(address(gratuitous)), nullptr);

    Bytes shortPacket = arp(1, guestMac, ip(172, 20, 51, 41), Mac{}, gatewayAddress);
    shortPacket.resize(27);
    EXPECT_TRUE(rig.exchange(ethernet(broadcastMac, guestMac, 0x0806, shortPacket)).empty());
    EXPECT_EQ(rig.stack.arp->lookup(address(ip(172, 20, 51, 41))), nullptr);
}

TEST(UserStackARP, TheTableIsBoundedAndForgetsItsOldestEntry)
{
    StackRig rig;
    size_t const limit = UserNetProxy::ARP::tableLimit;
    for (uint32_t i = 0; i <= limit; ++i)
        rig.stack.arp->enter(address(ip(10, 9, 0, 0) + i), UserNetProxy::MAC{});
    EXPECT_EQ(rig.stack.arp->size(), limit);
    EXPECT_EQ(rig.stack.arp->lookup(address(ip(10, 9, 0, 0))), nullptr);
    EXPECT_NE(rig.stack.arp->lookup(address(ip(10, 9, 0, 1))), nullptr);
}

TEST(UserStackIPv4, LargeDatagramsAreFragmentedWhenAllowed)
{
    StackRig rig;
    rig.announce(firstGuest);
    PacketOut payload;
    Bytes bytes = pattern(3000);
    payload.append(bytes.data(), 3000);
    rig.stack.ipv4->send(address(gatewayAddress), address(firstGuest), 17, payload, true);
    auto fragments = datagramsOf(rig.frames);
    ASSERT_EQ(fragments.size(), 3u);
    struct Expected
    {
        size_t length;
        unsigned offset;
        bool more;
    } const expected[] = {{1480, 0, true}, {1480, 185, true}, {40, 370, false}};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fragments[i].payload.size(), expected[i].length);
        EXPECT_EQ(fragments[i].flagsAndOffset & 0x1FFF, expected[i].offset);
        EXPECT_EQ(bool(fragments[i].flagsAndOffset & 0x2000), expected[i].more);
        EXPECT_EQ(fragments[i].identification, fragments[0].identification);
        EXPECT_TRUE(fragments[i].headerChecksumGood);
        append(joined, fragments[i].payload);
    }
    EXPECT_EQ(joined, bytes);

    rig.frames.clear();
    rig.stack.ipv4->send(address(gatewayAddress), address(firstGuest), 17, payload, false);
    auto whole = datagramsOf(rig.frames);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].payload.size() + 20, 3020u);
    EXPECT_EQ(whole[0].identification, (fragments[0].identification + 1) % 65536);
}

TEST(UserStackIPv4, AnUnknownGuestCostsThePacketAndDrawsOneRequest)
{
    StackRig rig;
    PacketOut payload;
    payload.append8(1);
    rig.stack.ipv4->send(address(ip(198, 51, 100, 1)), address(ip(172, 20, 51, 9)), 17, payload, true);
    ASSERT_EQ(rig.frames.size(), 1u);
    Frame request = parseFrame(rig.frames[0]);
    EXPECT_EQ(request.destination, broadcastMac);
    EXPECT_EQ(request.type, 0x0806u);
    EXPECT_EQ(get16(request.payload, 6), 1u);
    EXPECT_EQ(get32(request.payload, 14), gatewayAddress);  // an outside source asks as the gateway
    EXPECT_EQ(Bytes(request.payload.begin() + 18, request.payload.begin() + 24), Bytes(6, 0xFF));
    EXPECT_EQ(get32(request.payload, 24), ip(172, 20, 51, 9));
}

TEST(UserStackIPv4, MalformedDatagramsAreDroppedAndErrorsComeFromTheGateway)
{
    StackRig rig;
    rig.announce(firstGuest);
    Bytes ping = icmpEcho(1, 1, pattern(8));
    IPv4Fields shortHeader, version6, expired;
    shortHeader.versionAndLength = 0x44;
    version6.versionAndLength = 0x65;
    expired.timeToLive = 0;
    EXPECT_TRUE(rig.exchange(fromGuest(gatewayAddress, 1, ping, shortHeader)).empty());
    EXPECT_TRUE(rig.exchange(fromGuest(gatewayAddress, 1, ping, version6)).empty());
    Bytes corrupt = fromGuest(gatewayAddress, 1, ping);
    corrupt[14 + 10] ^= 0x01;
    EXPECT_TRUE(rig.exchange(corrupt).empty());
    Bytes truncated = fromGuest(gatewayAddress, 1, ping);
    truncated.pop_back();
    EXPECT_TRUE(rig.exchange(truncated).empty());

    struct Case
    {
        Bytes frame;
        unsigned type, code;
    } const cases[] = {
        {fromGuest(ip(198, 51, 100, 1), 17, udp(firstGuest, ip(198, 51, 100, 1), 5, 6, {}), expired), 11, 0},
        {fromGuest(ip(198, 51, 100, 1), 99, pattern(20)), 3, 2},
    };
    for (Case const& c : cases) {
        auto errors = datagramsOf(rig.exchange(c.frame));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].source, gatewayAddress);
        EXPECT_EQ(errors[0].destination, firstGuest);
        EXPECT_EQ(errors[0].payload.at(0), c.type);
        EXPECT_EQ(errors[0].payload.at(1), c.code);
        EXPECT_EQ(internetChecksum(errors[0].payload), 0u);
        Bytes quoted(errors[0].payload.begin() + 8, errors[0].payload.end());
        Bytes sent = parseFrame(c.frame).payload;
        EXPECT_EQ(quoted, Bytes(sent.begin(), sent.begin() + long(quoted.size())));
    }
    // Nothing is said about ICMP messages other than echo requests.
    EXPECT_TRUE(rig.exchange(fromGuest(ip(198, 51, 100, 1), 1, icmpEcho(1, 1, {}, 0), expired)).empty());
}

TEST(UserStackICMP, PingsOfOwnAddressesAreAnsweredOthersAreNot)
{
    StackRig rig;
    rig.announce(firstGuest);
    Bytes data = pattern(56);
    Bytes padded = fromGuest(gatewayAddress, 1, icmpEcho(0x1234, 7, data));
    padded.resize(padded.size() + 10, 0);  // link padding past the datagram
    auto replies = datagramsOf(rig.exchange(padded));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].source, gatewayAddress);
    EXPECT_EQ(replies[0].payload, icmpEcho(0x1234, 7, data, 0));

    auto outside = datagramsOf(rig.exchange(fromGuest(ip(198, 51, 100, 1), 1, icmpEcho(1, 2, data))));
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].source, gatewayAddress);
    EXPECT_EQ(outside[0].payload.at(0), 3u);
    EXPECT_EQ(outside[0].payload.at(1), 2u);

    EXPECT_TRUE(rig.exchange(fromGuest(ip(172, 20, 51, 9), 1, icmpEcho(1, 3, data))).empty());
    Bytes badChecksum = icmpEcho(1, 4, data);
    badChecksum[2] ^= 1;
    EXPECT_TRUE(rig.exchange(fromGuest(gatewayAddress, 1, badChecksum)).empty());
}

TEST(UserStackICMP, AnEchoRequestShorterThanItsHeaderIsDropped)
{
    StackRig rig;
    rig.announce(firstGuest);
    for (size_t length : {4u, 7u}) {
        // Type 8 and a checksum that verifies, cut before the sequence number ends.
        Bytes truncated{8, 0, 0, 0, 0x12, 0x34, 0x56};
        truncated.resize(length);
        const unsigned checksum = internetChecksum(truncated);
        truncated[2] = uint8_t(checksum >> 8);
        truncated[3] = uint8_t(checksum);
        EXPECT_TRUE(rig.exchange(fromGuest(gatewayAddress, 1, truncated)).empty()) << length;
    }
    EXPECT_EQ(datagramsOf(rig.exchange(fromGuest(gatewayAddress, 1, icmpEcho(1, 2, {})))).size(), 1u);
}

// A datagram cut into fragments of `chunk` payload bytes.
std::vector<Bytes> fragmentsOf(uint32_t destination, unsigned protocol, Bytes const& payload, size_t chunk,
                               unsigned identification)
{
    std::vector<Bytes> frames;
    for (size_t offset = 0; offset < payload.size(); offset += chunk) {
        size_t n = std::min(chunk, payload.size() - offset);
        IPv4Fields fields;
        fields.identification = identification;
        fields.flagsAndOffset = unsigned(offset / 8) | (offset + n < payload.size() ? 0x2000u : 0u);
        frames.push_back(fromGuest(destination, protocol,
                                   Bytes(payload.begin() + long(offset), payload.begin() + long(offset + n)), fields));
    }
    return frames;
}

TEST(UserStackIPv4, FragmentsAreReassembledInAnyOrderAndLargeRepliesFragmented)
{
    StackRig rig;
    rig.announce(firstGuest);
    Bytes data = pattern(4000);  // ping -s 4000
    auto frames = fragmentsOf(gatewayAddress, 1, icmpEcho(9, 1, data), 1480, 77);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = frames.size(); i-- > 1;)
        EXPECT_TRUE(rig.exchange(frames[i]).empty());
    auto reply = datagramsOf(rig.exchange(frames[0]));
    ASSERT_EQ(reply.size(), 3u);
    Bytes joined;
    for (Datagram const& fragment : reply)
        append(joined, fragment.payload);
    EXPECT_EQ(joined, icmpEcho(9, 1, data, 0));
    EXPECT_EQ(rig.stack.ipv4->partialCount(), 0u);
}

TEST(UserStackIPv4, StalePartialsAreSweptAndTheirNumberIsBounded)
{
    StackRig rig;
    rig.announce(firstGuest);
    Bytes message = icmpEcho(9, 2, pattern(2000));
    auto frames = fragmentsOf(gatewayAddress, 1, message, 1480, 5);
    rig.send(frames[0]);
    rig.world.ahead = 64 * 1000;  // the first fragment's time to live has run out
    EXPECT_TRUE(rig.exchange(frames[1]).empty());  // starts afresh: the first bytes are lost
    EXPECT_EQ(datagramsOf(rig.exchange(frames[0])).size(), 2u);

    for (unsigned id = 100; id < 100 + IPv4::partialLimit + 6; ++id)
        rig.send(fragmentsOf(gatewayAddress, 1, message, 1480, id)[0]);
    EXPECT_EQ(rig.stack.ipv4->partialCount(), IPv4::partialLimit);
    // The oldest went: its second fragment completes nothing.
    EXPECT_TRUE(rig.exchange(fragmentsOf(gatewayAddress, 1, message, 1480, 100)[1]).empty());
    EXPECT_EQ(datagramsOf(rig.exchange(fragmentsOf(gatewayAddress, 1, message, 1480, 110)[1])).size(), 2u);
}

TEST(UserStackUDP, DatagramsReachHostLoopbackOnlyWhenAllowed)
{
    PythonUdpEcho echo("127.0.0.1");
    ASSERT_NE(echo.port(), 0);
    for (bool allowed : {false, true}) {
        UserNetProxy::StackSettings settings;
        settings.allowLoopback = allowed;
        StackRig rig(settings);
        rig.announce(firstGuest);
        Bytes payload = pattern(100);
        rig.send(fromGuest(ip(127, 0, 0, 1), 17, udp(firstGuest, ip(127, 0, 0, 1), 4000, unsigned(echo.port()), payload)));
        EXPECT_EQ(rig.stack.udp->associationCount(), allowed ? 1u : 0u);
        if (!allowed)
            continue;
        ASSERT_TRUE(rig.runUntil([&] { return !rig.frames.empty(); }));
        auto answers = datagramsOf(rig.frames);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].source, ip(127, 0, 0, 1));
        EXPECT_EQ(answers[0].destination, firstGuest);
        UdpDatagram answer = parseUDP(answers[0].payload);
        EXPECT_EQ(answer.sourcePort, unsigned(echo.port()));
        EXPECT_EQ(answer.destinationPort, 4000u);
        EXPECT_EQ(answer.payload, payload);
        Bytes pseudo;
        put32(pseudo, answers[0].source);
        put32(pseudo, answers[0].destination);
        put16(pseudo, 17);
        put16(pseudo, unsigned(answers[0].payload.size()));
        append(pseudo, answers[0].payload);
        EXPECT_EQ(internetChecksum(pseudo), 0u);
    }
}

TEST(UserStackUDP, NameServerQueriesAreTranslatedBothWays)
{
    PythonUdpEcho nameServer("127.0.0.77", 53);
    if (nameServer.port() != 53)
        GTEST_SKIP() << "cannot bind 127.0.0.77:53 for a stand-in name server";
    StackRig rig;  // loopback not allowed: translation still reaches a local resolver
    ASSERT_TRUE(rig.stack.ipv4->vnet_add_ns(address(ip(127, 0, 0, 77))));
    uint32_t guest = ip(172, 20, 51, 5);
    rig.announce(guest);
    Bytes query = pattern(30);
    rig.send(fromGuest(gatewayAddress, 17, udp(guest, gatewayAddress, 5353, 53, query), {}, guest));
    ASSERT_TRUE(rig.runUntil([&] { return !rig.frames.empty(); }));
    auto answers = datagramsOf(rig.frames);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].source, gatewayAddress);
    EXPECT_EQ(parseUDP(answers[0].payload).sourcePort, 53u);
    EXPECT_EQ(parseUDP(answers[0].payload).payload, query);
}

TEST(UserStackUDP, InsideAddressesAndBrokenDatagramsAreDropped)
{
    PythonUdpEcho echo("127.0.0.1");
    ASSERT_NE(echo.port(), 0);
    UserNetProxy::StackSettings settings;
    settings.allowLoopback = true;
    StackRig rig(settings);
    rig.announce(firstGuest);
    uint32_t host = ip(127, 0, 0, 1);
    unsigned port = unsigned(echo.port());
    Bytes longer = udp(firstGuest, host, 4001, port, pattern(10));
    longer[5] += 4;  // the length field claims more than arrived
    Bytes corrupt = udp(firstGuest, host, 4002, port, pattern(10));
    corrupt[8] ^= 1;
    struct Case
    {
        char const* what;
        uint32_t destination;
        Bytes datagram;
    } const cases[] = {
        {"broadcast to port 9", ip(172, 20, 51, 255), udp(firstGuest, ip(172, 20, 51, 255), 4003, 9, {1})},
        {"DHCP to a guest address", ip(172, 20, 51, 100), udp(firstGuest, ip(172, 20, 51, 100), 68, 67, {1})},
        {"port 53 of a guest address", ip(172, 20, 51, 100), udp(firstGuest, ip(172, 20, 51, 100), 4004, 53, {1})},
        {"length beyond the bytes", host, longer},
        {"bad checksum", host, corrupt},
    };
    for (Case const& c : cases) {
        rig.send(fromGuest(c.destination, 17, c.datagram));
        EXPECT_EQ(rig.stack.udp->associationCount(), 0u) << c.what;
    }
    rig.send(fromGuest(host, 17, udp(firstGuest, host, 4005, port, pattern(10), false)));
    EXPECT_EQ(rig.stack.udp->associationCount(), 1u) << "a zero checksum is not checked";
}

TEST(UserStackUDP, OneAssociationPerGuestPortUntilIdleAndABoundOnTheirNumber)
{
    UserNetProxy::StackSettings settings;
    settings.allowLoopback = true;
    StackRig rig(settings);
    rig.announce(firstGuest);
    unsigned port = 9;  // nobody answers: the flows stay idle
    for (uint32_t destination : {ip(127, 0, 0, 1), ip(127, 0, 0, 2)})
        rig.send(fromGuest(destination, 17, udp(firstGuest, destination, 4000, port, {1})));
    EXPECT_EQ(rig.stack.udp->associationCount(), 1u);
    EXPECT_EQ(rig.world.openSockets(), 1u);

    rig.world.ahead = 300000;
    rig.pass();
    EXPECT_EQ(rig.stack.udp->associationCount(), 0u);
    EXPECT_EQ(rig.world.openSockets(), 0u);

    size_t const limit = UserNetProxy::UDP::associationLimit;
    for (unsigned guestPort = 1000; guestPort < 1000 + limit + 4; ++guestPort)
        rig.send(fromGuest(ip(127, 0, 0, 1), 17, udp(firstGuest, ip(127, 0, 0, 1), guestPort, port, {1})));
    EXPECT_EQ(rig.stack.udp->associationCount(), limit);
    EXPECT_LE(rig.world.openSockets(), UserNetWorld::socketLimit);
}

// A UDP socket of the test on 127.0.0.1 and a port of its own.
struct LoopbackUdp
{
    LoopbackUdp()
    {
        descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&local), size) == 0 &&
            getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            port = ntohs(local.sin_port);
        timeval wait{5, 0};
        setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~LoopbackUdp() { close(descriptor); }
    // The sender's port of the next datagram, 0 when none came.
    unsigned receiveFrom()
    {
        char byte;
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        return recvfrom(descriptor, &byte, 1, 0, reinterpret_cast<sockaddr*>(&sender), &size) >= 0
                   ? ntohs(sender.sin_port)
                   : 0;
    }
    void sendTo(unsigned toPort, Bytes const& payload)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(toPort));
        sendto(descriptor, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    int descriptor = -1;
    unsigned port = 0;
};

TEST(UserStackUDP, OnlyThePeersTheGuestSentToReachItThroughItsAssociation)
{
    LoopbackUdp peer, stranger;
    ASSERT_NE(peer.port, 0u);
    ASSERT_NE(stranger.port, 0u);
    UserNetProxy::StackSettings settings;
    settings.allowLoopback = true;
    StackRig rig(settings);
    rig.announce(firstGuest);
    uint32_t host = ip(127, 0, 0, 1);
    rig.send(fromGuest(host, 17, udp(firstGuest, host, 4000, peer.port, {1})));
    const unsigned association = peer.receiveFrom();
    ASSERT_NE(association, 0u);

    // Another port of the peer's address, then the peer itself.
    stranger.sendTo(association, pattern(20));
    peer.sendTo(association, pattern(30));
    ASSERT_TRUE(rig.runUntil([&] { return !rig.frames.empty(); }));
    auto answers = datagramsOf(rig.frames);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(parseUDP(answers[0].payload).sourcePort, peer.port);
    EXPECT_EQ(parseUDP(answers[0].payload).payload, pattern(30));
}

TEST(UserStackDump, OnlySelectedLabelsAreDumped)
{
    setenv("PLINTOR_USERNET_DUMP", "ipv4in,udpout", 1);
    testing::internal::CaptureStdout();
    {
        StackRig rig;
        rig.announce(firstGuest);
        rig.send(fromGuest(gatewayAddress, 1, icmpEcho(1, 1, pattern(20))));
        rig.send(dhcpFrame(dhcp(1, 5, guestMac)));
    }
    std::string dumped = testing::internal::GetCapturedStdout();
    unsetenv("PLINTOR_USERNET_DUMP");
    EXPECT_NE(dumped.find(" ipv4in:\n"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find(" udpout:\n"), std::string::npos);
    for (char const* other : {"etherin", "arpin", "icmpv4in", "icmpv4out", "ipv4out", "udpin", "dhcpv4in"})
        EXPECT_EQ(dumped.find(std::string(" ") + other + ":"), std::string::npos) << other;
    EXPECT_NE(dumped.find("#0 ipv4in:\n000000   45 00 00 30"), std::string::npos) << dumped;
}

}  // namespace
