// The user-mode stack's DHCP server: offers, requests, leases and their expiry, informs,
// declines and releases, and the options of a reply.

#include <gtest/gtest.h>

#include "networking/UserStackRig.h"

namespace {

using namespace userstack_test;

Bytes parameterList(Bytes const& codes)
{
    Bytes option{55, uint8_t(codes.size())};
    append(option, codes);
    return option;
}

struct Reply
{
    Frame frame;
    Datagram datagram;
    DhcpReply dhcp;
    unsigned type;
};

// The one DHCP reply the message drew; fails the test when there is none.
std::vector<Reply> repliesTo(StackRig& rig, Bytes const& frame)
{
    std::vector<Reply> replies;
    for (Bytes const& bytes : rig.exchange(frame)) {
        Reply reply;
        reply.frame = parseFrame(bytes);
        reply.datagram = parseIPv4(reply.frame.payload);
        reply.dhcp = parseDHCP(parseUDP(reply.datagram.payload).payload);
        reply.type = reply.dhcp.options[53].at(0);
        replies.push_back(reply);
    }
    return replies;
}

Reply replyTo(StackRig& rig, Bytes const& frame)
{
    auto replies = repliesTo(rig, frame);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Reply{} : replies[0];
}

Bytes requestFor(uint32_t address, Mac const& client = guestMac)
{
    return dhcpFrame(dhcp(3, 2, client, addressOption(50, address)), client);
}

TEST(UserStackDHCP, DiscoverIsOfferedTheFirstAddressWithTheAskedOptions)
{
    StackRig rig;
    rig.stack.ipv4->vnet_add_ns(address(ip(192, 168, 1, 1)));
    rig.stack.domains = {"alpha.test", "sub.alpha.test"};
    Reply offer = replyTo(rig, dhcpFrame(dhcp(1, 0x1234, guestMac, parameterList({1, 3, 6, 15, 28, 119}))));
    EXPECT_EQ(offer.type, 2u);
    EXPECT_EQ(offer.frame.destination, broadcastMac);
    EXPECT_EQ(offer.datagram.destination, 0xFFFFFFFFu);
    EXPECT_EQ(offer.datagram.source, gatewayAddress);
    EXPECT_EQ(offer.dhcp.op, 2u);
    EXPECT_EQ(offer.dhcp.yiaddr, firstGuest);
    EXPECT_EQ(offer.dhcp.siaddr, gatewayAddress);
    EXPECT_EQ(offer.dhcp.client, guestMac);
    EXPECT_EQ(offer.dhcp.order, (std::vector<unsigned>{53, 54, 51, 1, 3, 6, 28, 119}));
    EXPECT_EQ(get32(offer.dhcp.options[54], 0), gatewayAddress);
    EXPECT_EQ(get32(offer.dhcp.options[51], 0), 86400u);
    EXPECT_EQ(get32(offer.dhcp.options[1], 0), 0xFFFFFF00u);
    EXPECT_EQ(get32(offer.dhcp.options[3], 0), gatewayAddress);
    EXPECT_EQ(offer.dhcp.options[6], (Bytes{172, 20, 51, 254}));
    EXPECT_EQ(get32(offer.dhcp.options[28], 0), ip(172, 20, 51, 255));
    Bytes const domains = {5, 'a', 'l', 'p', 'h', 'a', 4, 't', 'e', 's', 't', 0, 3, 's', 'u', 'b', 0xC0, 0x00};
    EXPECT_EQ(offer.dhcp.options[119], domains);
}

TEST(UserStackDHCP, LeasesGoToOneClientEachAndOutsideThePoolIsRefused)
{
    StackRig rig;
    Reply ack = replyTo(rig, requestFor(firstGuest));
    EXPECT_EQ(ack.type, 5u);
    EXPECT_EQ(ack.dhcp.yiaddr, firstGuest);
    EXPECT_EQ(ack.dhcp.order, (std::vector<unsigned>{53, 54, 51}));

    struct Case
    {
        char const* what;
        Bytes frame;
        unsigned type;
        uint32_t yiaddr;
    } const cases[] = {
        {"second client's discover", dhcpFrame(dhcp(1, 3, secondGuestMac), secondGuestMac), 2, ip(172, 20, 51, 2)},
        {"first client again", dhcpFrame(dhcp(1, 4, guestMac)), 2, firstGuest},
        {"outside the pool", requestFor(ip(172, 20, 51, 200)), 6, ip(172, 20, 51, 200)},
        {"leased to another", requestFor(firstGuest, secondGuestMac), 6, firstGuest},
        {"renewal by ciaddr", dhcpFrame(dhcp(3, 5, guestMac, {}, firstGuest)), 5, firstGuest},
    };
    for (Case const& c : cases) {
        Reply reply = replyTo(rig, c.frame);
        EXPECT_EQ(reply.type, c.type) << c.what;
        EXPECT_EQ(reply.dhcp.yiaddr, c.yiaddr) << c.what;
    }
    Reply nak = replyTo(rig, requestFor(ip(172, 20, 51, 200)));
    EXPECT_EQ(nak.dhcp.order, (std::vector<unsigned>{53, 54}));
}

TEST(UserStackDHCP, MessagesForOtherServersOrOfOtherHardwareAreIgnored)
{
    StackRig rig;
    Bytes otherServer = addressOption(54, ip(172, 20, 51, 99));
    EXPECT_TRUE(repliesTo(rig, dhcpFrame(dhcp(3, 1, guestMac, otherServer))).empty());
    Bytes ethernetless = dhcp(1, 1, guestMac);
    ethernetless[1] = 6;
    EXPECT_TRUE(repliesTo(rig, dhcpFrame(ethernetless)).empty());
    Bytes truncated = dhcp(1, 1, guestMac);
    truncated.resize(239);
    EXPECT_TRUE(repliesTo(rig, dhcpFrame(truncated)).empty());
    Bytes shortType = dhcp(1, 1, guestMac);
    shortType[241] = 0;  // option 53 without its byte
    EXPECT_TRUE(repliesTo(rig, dhcpFrame(shortType)).empty());
    // Sent to the gateway it is served like a broadcast one.
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 1, guestMac), guestMac, gatewayAddress)).type, 2u);
}

TEST(UserStackDHCP, WithoutNameServersOptionSixIsEmpty)
{
    StackRig rig;
    Reply offer = replyTo(rig, dhcpFrame(dhcp(1, 1, guestMac, parameterList({6}))));
    ASSERT_TRUE(offer.dhcp.options.count(6));
    EXPECT_TRUE(offer.dhcp.options[6].empty());
}

TEST(UserStackDHCP, LongOptionsAreCutAtAWholeEntry)
{
    StackRig rig;
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.stack.ipv4->vnet_add_ns(address(ip(10, 1, 0, 1) + i)));
    for (int i = 0; i < 30; ++i)
        rig.stack.domains.push_back("domain" + std::to_string(i) + ".example" + std::to_string(i));
    Reply offer = replyTo(rig, dhcpFrame(dhcp(1, 1, guestMac, parameterList({6, 119}))));
    EXPECT_EQ(offer.dhcp.options[6].size(), 63u * 4);
    Bytes const& search = offer.dhcp.options[119];
    EXPECT_LE(search.size(), 255u);
    EXPECT_GT(search.size(), 200u);
    EXPECT_EQ(search.back(), 0u);  // the last domain is whole
}

TEST(UserStackDHCP, LeasesExpireAfterADayWithoutRenewal)
{
    StackRig rig;
    ASSERT_EQ(replyTo(rig, requestFor(firstGuest)).type, 5u);
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 2, secondGuestMac), secondGuestMac)).dhcp.yiaddr, ip(172, 20, 51, 2));
    rig.world.ahead = 86400001;
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 3, secondGuestMac), secondGuestMac)).dhcp.yiaddr, firstGuest);
}

TEST(UserStackDHCP, InformIsAnsweredAtTheClientsAddressWithoutALease)
{
    StackRig rig;
    uint32_t client = ip(172, 20, 51, 5);
    rig.announce(client);
    Reply ack = replyTo(rig, dhcpFrame(dhcp(8, 1, guestMac, {}, client), guestMac, gatewayAddress));
    EXPECT_EQ(ack.type, 5u);
    EXPECT_EQ(ack.datagram.destination, client);
    EXPECT_EQ(ack.frame.destination, guestMac);
    EXPECT_EQ(ack.dhcp.ciaddr, client);
    EXPECT_EQ(ack.dhcp.yiaddr, 0u);
    EXPECT_FALSE(ack.dhcp.options.count(51));
}

TEST(UserStackDHCP, ReleaseFreesOnlyTheSendersLeaseAndDeclinedAddressesStayOut)
{
    StackRig rig;
    ASSERT_EQ(replyTo(rig, requestFor(firstGuest)).type, 5u);
    // Another client's release leaves the lease alone.
    EXPECT_TRUE(repliesTo(rig, dhcpFrame(dhcp(7, 2, secondGuestMac, {}, firstGuest), secondGuestMac)).empty());
    EXPECT_EQ(replyTo(rig, requestFor(firstGuest, secondGuestMac)).type, 6u);
    rig.exchange(dhcpFrame(dhcp(7, 3, guestMac, {}, firstGuest)));
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 4, secondGuestMac), secondGuestMac)).dhcp.yiaddr, firstGuest);

    // The second client finds .1 in use and declines it (option 50, ciaddr 0).
    rig.exchange(dhcpFrame(dhcp(4, 5, secondGuestMac, addressOption(50, firstGuest)), secondGuestMac));
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 6, secondGuestMac), secondGuestMac)).dhcp.yiaddr, ip(172, 20, 51, 2));
    EXPECT_EQ(replyTo(rig, requestFor(firstGuest)).type, 6u);
    rig.world.ahead = 86400001;
    EXPECT_EQ(replyTo(rig, dhcpFrame(dhcp(1, 7, secondGuestMac), secondGuestMac)).dhcp.yiaddr, firstGuest);
}

}  // namespace
