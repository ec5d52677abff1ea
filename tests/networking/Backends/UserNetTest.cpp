// The user-mode back end behind a host bridge, with a test master on the bridge's link:
// DHCP and ping through the worker thread, port forwards and their messages, the option
// list, frame limits, restarts, and the loopback rule.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "networking/LoopbackSockets.h"
#include "networking/UserNetBridgeRig.h"

namespace {

using namespace userstack_test;

constexpr int warningLevel = 0;
constexpr int infoLevel = 1;

Bytes ping(uint32_t destination, unsigned sequence, Bytes const& data = Bytes(32, 0x5A), unsigned ttl = 64)
{
    IPv4Fields fields;
    fields.timeToLive = ttl;
    return ethernet(broadcastMac, guestMac, 0x0800, ipv4(firstGuest, destination, 1, icmpEcho(7, sequence, data), fields));
}

// A loopback port the kernel picked, held by a listener of the test's own.
struct BusyPort
{
    BusyPort()
    {
        descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        bound = bind(descriptor, reinterpret_cast<sockaddr*>(&local), size) == 0 && listen(descriptor, 1) == 0 &&
                getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size) == 0;
        port = ntohs(local.sin_port);
    }
    ~BusyPort() { close(descriptor); }
    int descriptor;
    bool bound;
    unsigned port = 0;
};

bool listensOnLoopback(int port)
{
    const int client = connectToLoopback(unsigned(port));
    if (client < 0)
        return false;
    close(client);
    return true;
}

TEST(UserNet, ADiscoverOnTheLinkIsOfferedTheFirstAddress)
{
    UserNetBridgeRig rig;
    ASSERT_NE(rig.userNet(), nullptr);
    Bytes request = {55, 6, 1, 3, 6, 15, 28, 119};
    Bytes reply = rig.exchange(dhcpFrame(dhcp(1, 0xABCD, guestMac, request)));
    ASSERT_FALSE(reply.empty());
    Frame frame = parseFrame(reply);
    EXPECT_EQ(frame.destination, broadcastMac);
    DhcpReply offer = parseDHCP(parseUDP(parseIPv4(frame.payload).payload).payload);
    EXPECT_EQ(offer.yiaddr, firstGuest);
    std::vector<unsigned> expected = {53, 54, 51, 1, 3, 6, 28, 119};
    if (!offer.options.count(6))
        expected.erase(expected.begin() + 5);
    EXPECT_EQ(offer.order, expected);
}

TEST(UserNet, PingsAreAnsweredAndErrorsComeFromTheGateway)
{
    UserNetBridgeRig rig;
    rig.master.send(ethernet(broadcastMac, guestMac, 0x0806, arp(2, guestMac, firstGuest, guestMac, firstGuest)));
    struct Case
    {
        uint32_t destination;
        unsigned ttl;
        unsigned type, code;
    } const cases[] = {
        {gatewayAddress, 64, 0, 0}, {ip(198, 51, 100, 1), 64, 3, 2}, {gatewayAddress, 0, 11, 0},
    };
    unsigned sequence = 0;
    for (Case const& c : cases) {
        Bytes reply = rig.exchange(ping(c.destination, ++sequence, Bytes(32, 0x5A), c.ttl));
        ASSERT_FALSE(reply.empty()) << std::hex << c.destination;
        Datagram datagram = parseIPv4(parseFrame(reply).payload);
        EXPECT_EQ(datagram.source, gatewayAddress);
        EXPECT_EQ(datagram.payload.at(0), c.type);
        EXPECT_EQ(datagram.payload.at(1), c.code);
    }
}

TEST(UserNet, ForwardsListenOnLoopbackAndMoveUpFromABusyPort)
{
    BusyPort busy;
    ASSERT_TRUE(busy.bound) << "no loopback port for the test's listener";
    UserNetBridgeRig rig({{"userNetPorts", std::to_string(busy.port) + "=22,nonsense"}});
    // The first free port above it: the next one may be another run's.
    const std::string mapping = rig.userNet()->get_port_mapping();
    const size_t equals = mapping.find('=');
    ASSERT_NE(equals, std::string::npos) << mapping;
    const unsigned moved = unsigned(std::stoul(mapping.substr(0, equals)));
    EXPECT_GT(moved, busy.port);
    EXPECT_EQ(mapping, std::to_string(moved) + "=22");
    fab::VESKMap targets;
    rig.bridge->populateVESKMap(targets, "");
    auto* target = dynamic_cast<pl::VESKInterface*>(targets["hostbridge"]);
    ASSERT_NE(target, nullptr);
    std::string shown;
    target->RegisterReadString(0, shown, true);
    EXPECT_EQ(shown, mapping) << "actualUserNetPorts";
    EXPECT_TRUE(listensOnLoopback(int(moved)));
    auto info = rig.texts(infoLevel);
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "board.hostbridge: ...binding to port " + std::to_string(moved) + " instead"),
              info.end());
    auto warnings = rig.texts(warningLevel);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "board.hostbridge: Unable to find '=' in port specification 'nonsense'"),
              warnings.end());
    rig.stop();
    EXPECT_EQ(rig.userNet()->get_port_mapping(), mapping) << "a stopped back end keeps its forwards";
}

// A port past 65535 on either side is refused with its part named, and nothing listens on
// the port it would wrap to.
TEST(UserNet, ForwardsWithAPortPast65535AreSkippedWithAWarning)
{
    const bool wrappedBusyBefore = listensOnLoopback(70000 - 65536);
    UserNetBridgeRig rig({{"userNetPorts", "70000=22,18050=99999"}});
    EXPECT_EQ(rig.userNet()->get_port_mapping(), "");
    if (!wrappedBusyBefore) {
        EXPECT_FALSE(listensOnLoopback(70000 - 65536));
    }
    auto warnings = rig.texts(warningLevel);
    for (const char* part : {"70000", "99999"})
        EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                            std::string("board.hostbridge: Unable to parse IP & Port specification '") + part + "'"),
                  warnings.end())
            << part;
    rig.stop();
}

TEST(UserNet, BadSubnetTextsFallBackToTheDefault)
{
    UserNetBridgeRig rig({{"userNetSubnet", "fish"}});
    auto warnings = rig.texts(warningLevel);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "board.hostbridge: Unable to parse subnet specifier 'fish', using default '172.20.51.0/24'."),
              warnings.end());
    rig.stop();
    EXPECT_EQ(rig.userNet()->currentStack()->ipv4->gateway, UserNetProxy::IPv4addr::fromHost(gatewayAddress));
}

TEST(UserNet, OptionsAreSplitAtInitAndFramesBeyondTheLimitRefused)
{
    UserNetBridgeRig rig({{"userNetOptions", " TCP.DACK = Off, tcp.recv_limit:4096,,flag"}});
    std::vector<std::string> const expected = {"tcp.dack ", " off", "tcp.recv_limit", "4096", "flag", ""};
    EXPECT_EQ(rig.userNet()->optionList(), expected);
    Bytes frame(UserNet::largestFrame + 1, 0);
    int64_t written = -1;
    EXPECT_FALSE(rig.userNet()->doWrite(frame.data(), frame.size(), &written));
    EXPECT_EQ(written, -1);
    EXPECT_TRUE(rig.userNet()->doWrite(frame.data(), frame.size() - 1, &written));
    EXPECT_EQ(written, UserNet::largestFrame);
    EXPECT_EQ(rig.userNet()->getFeatures() & QuibBackend::VirtioNetHeader, 0u);
}

TEST(UserNet, ARestartForgetsLeases)
{
    UserNetBridgeRig rig;
    Bytes request = dhcpFrame(dhcp(3, 1, guestMac, addressOption(50, firstGuest)));
    ASSERT_FALSE(rig.exchange(request).empty());
    Bytes other = dhcpFrame(dhcp(1, 2, secondGuestMac), secondGuestMac);
    auto offered = [&] { return parseDHCP(parseUDP(parseIPv4(parseFrame(rig.exchange(other)).payload).payload).payload).yiaddr; };
    EXPECT_EQ(offered(), ip(172, 20, 51, 2));
    rig.start();  // a restart rebuilds the stack
    EXPECT_EQ(offered(), firstGuest);
}

TEST(UserNet, LoopbackIsReachedOnlyWhenAllowed)
{
    PythonUdpEcho echo("127.0.0.1");
    ASSERT_NE(echo.port(), 0);
    for (bool allowed : {false, true}) {
        if (allowed)
            setenv("PLINTOR_USERNET_ALLOW_LOOPBACK", "1", 1);
        UserNetBridgeRig rig;
        unsetenv("PLINTOR_USERNET_ALLOW_LOOPBACK");
        rig.master.send(ethernet(broadcastMac, guestMac, 0x0806, arp(2, guestMac, firstGuest, guestMac, firstGuest)));
        Bytes payload(64, 0x33);
        Bytes datagram = udp(firstGuest, ip(127, 0, 0, 1), 4444, unsigned(echo.port()), payload);
        rig.master.send(ethernet(broadcastMac, guestMac, 0x0800, ipv4(firstGuest, ip(127, 0, 0, 1), 17, datagram)));
        if (allowed) {
            ASSERT_TRUE(rig.serveUntil([&] { return !rig.master.frames.empty(); }));
            UdpDatagram answer = parseUDP(parseIPv4(parseFrame(rig.master.frames[0]).payload).payload);
            EXPECT_EQ(answer.payload, payload);
            continue;
        }
        // A ping after it shows the worker has handled the datagram.
        ASSERT_FALSE(rig.exchange(ping(gatewayAddress, 1)).empty());
        rig.stop();
        EXPECT_EQ(rig.userNet()->currentStack()->udp->associationCount(), 0u);
    }
}

}  // namespace
