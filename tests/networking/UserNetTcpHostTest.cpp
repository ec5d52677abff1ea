// The stack's TCP over real host sockets on the host's loopback (allowed for these tests):
// a refused connect and urgent data from a host server.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// A listening socket on 127.0.0.1 and a free port, or a closed one after close().
struct HostListener
{
    HostListener()
    {
        descriptor = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        bind(descriptor, reinterpret_cast<sockaddr*>(&local), size);
        listen(descriptor, 5);
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size);
        port = ntohs(local.sin_port);
    }
    ~HostListener() { close(); }
    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
    int descriptor;
    unsigned port;
};

std::vector<TcpSegment> segmentsOf(StackRig& rig)
{
    return tcpSegments(rig.frames);
}

TEST(UserNetTcpHost, AConnectToAClosedHostPortIsResetWithTheGuestsIsnPlusOne)
{
    StackRig rig(loopbackAllowed());
    rig.announce(tcpGuest);
    HostListener closed;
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

TEST(UserNetTcpHost, AnUrgentByteOfTheHostReachesTheGuestWithItsUrgentPointer)
{
    StackRig rig(loopbackAllowed());
    rig.announce(tcpGuest);
    HostListener server;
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

}  // namespace
