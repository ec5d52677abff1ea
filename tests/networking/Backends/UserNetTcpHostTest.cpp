// The stack's TCP over real host sockets on the host's loopback (allowed for these tests):
// a refused connect and urgent data from a host server; and a forwarded connection through
// a host bridge, whose option text sets the stack's SYN.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "networking/LoopbackSockets.h"
#include "networking/UserNetBridgeRig.h"
#include "networking/UserNetTcpFrames.h"
#include "networking/UserStackRig.h"

namespace {

using namespace userstack_test;

constexpr uint32_t tcpGuest = ip(172, 20, 51, 5);

UserNetProxy::StackSettings loopbackAllowed()
{
    UserNetProxy::StackSettings settings;
    settings.allowLoopback = true;
    return settings;
}

std::vector<TcpSegment> segmentsOf(StackRig& rig)
{
    return tcpSegments(rig.frames);
}

TEST(UserNetTcpHost, AConnectToAClosedHostPortIsResetWithTheGuestsIsnPlusOne)
{
    StackRig rig(loopbackAllowed());
    rig.announce(tcpGuest);
    LoopbackListener closed;
    closed.close();
    TcpFields syn;
    syn.destinationPort = closed.port;
    syn.seq = 5000;
    rig.frames.clear();
    rig.send(tcpFrame(tcpGuest, ip(127, 0, 0, 1), syn));
    ASSERT_TRUE(rig.runUntil([&] { return !segmentsOf(rig).empty(); }));
    TcpSegment reset = segmentsOf(rig).front();
    EXPECT_EQ(reset.flags, unsigned(tcpRst | tcpAck));
    EXPECT_EQ(reset.ack, 5001u);
    EXPECT_EQ(rig.stack.tcp->connectionCount(), 0u);
    EXPECT_EQ(rig.world.openSockets(), 0u);
}

TEST(UserNetTcpHost, ADelayedAckDueWhileTheHostConnectIsPendingLetsTheLoopWait)
{
    StackRig rig(loopbackAllowed());
    rig.announce(tcpGuest);
    unsigned port = 0;
    int listener = listenOnLoopback(port, 0);
    // The one connection a backlog of 0 holds: the stack's connect then stays pending.
    int queued = connectToLoopback(port);
    ASSERT_GE(queued, 0);
    TcpFields syn;
    syn.destinationPort = port;
    rig.send(tcpFrame(tcpGuest, ip(127, 0, 0, 1), syn));
    // Data before the handshake has ended starts the delayed-ack timer.
    TcpFields data;
    data.destinationPort = port;
    data.seq = syn.seq + 1;
    data.flags = tcpPsh;
    data.payload = {'h', 'i'};
    rig.send(tcpFrame(tcpGuest, ip(127, 0, 0, 1), data));
    rig.world.ahead = 1000;
    rig.world.readLimit = 1000;
    EXPECT_NO_THROW(rig.pass()) << "the pass spins while the connect is pending";
    EXPECT_NO_THROW(rig.pass());
    EXPECT_EQ(rig.stack.tcp->connectionCount(), 1u);
    EXPECT_TRUE(segmentsOf(rig).empty()) << "nothing reaches the guest before the connect ends";
    rig.world.readLimit = ~0ul;
    close(queued);
    close(listener);
}

TEST(UserNetTcpHost, AnUrgentByteOfTheHostReachesTheGuestWithItsUrgentPointer)
{
    StackRig rig(loopbackAllowed());
    rig.announce(tcpGuest);
    LoopbackListener server;
    TcpFields syn;
    syn.destinationPort = server.port;
    syn.options = mssOption(1460);
    rig.frames.clear();
    rig.send(tcpFrame(tcpGuest, ip(127, 0, 0, 1), syn));
    ASSERT_TRUE(rig.runUntil([&] { return !segmentsOf(rig).empty(); }));
    TcpSegment synAck = segmentsOf(rig).front();
    ASSERT_EQ(synAck.flags, unsigned(tcpSyn | tcpAck));
    TcpFields ack;
    ack.destinationPort = server.port;
    ack.seq = syn.seq + 1;
    ack.ack = synAck.seq + 1;
    ack.flags = tcpAck;
    rig.frames.clear();
    rig.send(tcpFrame(tcpGuest, ip(127, 0, 0, 1), ack));

    int peer = accept(server.descriptor, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
    ASSERT_EQ(::send(peer, "!", 1, MSG_OOB), 1);
    Bytes received;
    TcpSegment urgent;
    ASSERT_TRUE(rig.runUntil([&] {
        for (TcpSegment const& segment : segmentsOf(rig)) {
            if (segment.flags & tcpUrg)
                urgent = segment;
        }
        return urgent.source != 0;
    }));
    // The pointer leads just past the urgent byte, the third of the stream.
    EXPECT_EQ(urgent.seq + urgent.urgent, synAck.seq + 1 + 3);
    for (TcpSegment const& segment : segmentsOf(rig))
        received.insert(received.end(), segment.payload.begin(), segment.payload.end());
    EXPECT_EQ(received, (Bytes{'a', 'b', '!'}));
    close(peer);
}

TEST(UserNetTcpHost, AForwardedConnectionReachesTheGuestWithTheOptionsOfTheBridge)
{
    UserNetBridgeRig rig({{"userNetOptions", "tcp.send_buffer=256k"}, {"userNetPorts", "18061=5000"}});
    rig.master.send(ethernet(broadcastMac, guestMac, 0x0806, arp(2, guestMac, firstGuest, guestMac, firstGuest)));
    std::string mapping;
    ASSERT_TRUE(rig.serveUntil([&] {
        mapping = rig.userNet()->get_port_mapping();
        return !mapping.empty();
    }));
    unsigned port = unsigned(std::stoul(mapping.substr(0, mapping.find('='))));
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(port));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    ASSERT_TRUE(rig.serveUntil([&] { return !tcpSegments(rig.master.frames).empty(); }));
    TcpSegment syn = tcpSegments(rig.master.frames).front();
    EXPECT_EQ(syn.flags, unsigned(tcpSyn));
    EXPECT_EQ(syn.source, ip(172, 20, 51, 253));
    EXPECT_EQ(syn.destination, firstGuest);
    EXPECT_EQ(syn.destinationPort, 5000u);
    EXPECT_EQ(syn.options, (Bytes{0x02, 0x04, 0x05, 0xB4, 0x03, 0x03, 0x03, 0x00}));
    EXPECT_EQ(syn.window, 262144u >> 3);
    EXPECT_TRUE(syn.checksumGood);
    close(client);
}

}  // namespace
