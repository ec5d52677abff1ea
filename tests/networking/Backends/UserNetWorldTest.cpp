// The host side of the user-mode stack: its loop's waiting and clock, host TCP sockets
// (connect outcomes, urgent data), the cap on host sockets, and the listeners of port forwards.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <thread>

#include "networking/LoopbackSockets.h"
#include "networking/UserNetTcpFrames.h"
#include "networking/UserStackRig.h"

namespace {

using namespace userstack_test;

// A receiver that records its callbacks and wants what the test says.
struct Recorder : UserNetProxy::socket_callback_receiver
{
    void connected() override { calls.push_back("connected"); }
    void readable(bool urgent) override
    {
        calls.push_back(urgent ? "readable urgent" : "readable");
        if (onReadable)
            onReadable(urgent);
    }
    void writable() override { calls.push_back("writable"); }
    void wakeup() override
    {
        calls.push_back("wakeup");
        wakeAt = 0;
    }
    bool want_read() override { return reading; }
    bool want_write() override { return false; }
    bool want_wakeup(unsigned long* when) override
    {
        *when = wakeAt;
        return wakeAt != 0;
    }

    std::vector<std::string> calls;
    bool reading = true;
    unsigned long wakeAt = 0;
    std::function<void(bool)> onReadable;
};

TEST(UserNetWorld, AnIdleLoopWaitsForTheWakeUpByte)
{
    StackRig rig;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(ends[1], "!", 1), 1);
    });
    EXPECT_TRUE(rig.world.do_select(ends[0]));
    waker.join();
    char left;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(ends[0], &left, 1), -1);  // the byte was taken
    close(ends[0]);
    close(ends[1]);
}

TEST(UserNetWorld, ATimedOutWaitAdvancesTheClockByExactlyTheWait)
{
    StackRig rig;
    Recorder recorder;
    recorder.wakeAt = 30;
    UserNetProxy::host_udp_socket* socket = rig.world.udp_socket_open(&recorder);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(rig.world.do_select(ends[0]));
    EXPECT_EQ(rig.world.UserNetWorld::get_time(), 30u);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"wakeup"});
    delete socket;
    EXPECT_EQ(rig.world.openSockets(), 0u);
    close(ends[0]);
    close(ends[1]);
}

TEST(UserNetWorld, AConnectToAClosedPortReportsRefused)
{
    StackRig rig;
    unsigned port;
    {
        LoopbackListener closed;
        port = closed.port;
    }
    Recorder recorder;
    recorder.reading = false;
    auto* socket = rig.world.tcp_socket_open(address(ip(127, 0, 0, 1)), port, &recorder, 65536);
    if (socket->connect_status() == UserNetProxy::tcp_connecting) {
        ASSERT_TRUE(rig.runUntil([&] { return !recorder.calls.empty(); }));
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"connected"});
    }
    EXPECT_EQ(socket->connect_status(), UserNetProxy::tcp_refused);
    delete socket;
}

TEST(UserNetWorld, UrgentDataIsReadInlineWithItsFlag)
{
    StackRig rig;
    LoopbackListener server;
    Recorder recorder;
    auto* socket = rig.world.tcp_socket_open(address(ip(127, 0, 0, 1)), server.port, &recorder, 65536);
    int peer = accept(server.descriptor, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(rig.runUntil([&] { return socket->connect_status() == UserNetProxy::tcp_connected; }));
    ASSERT_EQ(send(peer, "ab", 2, 0), 2);
    ASSERT_EQ(send(peer, "c", 1, MSG_OOB), 1);
    std::string received;
    bool sawUrgent = false;
    recorder.onReadable = [&](bool) {
        unsigned char buffer[16];
        bool urgent = false;
        int state = 0;
        int count = socket->read(buffer, sizeof buffer, &urgent, &state);
        EXPECT_EQ(state, 1);
        received.append(reinterpret_cast<char*>(buffer), size_t(count));
        sawUrgent = sawUrgent || urgent;
    };
    ASSERT_TRUE(rig.runUntil([&] { return received.size() >= 3; }));
    EXPECT_EQ(received, "abc");
    EXPECT_TRUE(sawUrgent);
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "readable urgent"), recorder.calls.end());

    int state = 0;
    unsigned char reply[] = "xyz";
    EXPECT_EQ(socket->write(reply, 3, false, &state), 3);
    EXPECT_EQ(state, 1);
    socket->write_eof();
    char echoed[8];
    EXPECT_EQ(recv(peer, echoed, sizeof echoed, 0), 3);
    EXPECT_EQ(recv(peer, echoed, sizeof echoed, 0), 0);
    close(peer);
    recorder.onReadable = nullptr;
    delete socket;
}

TEST(UserNetWorld, HostSocketsAreCappedAndSocketsBeyondTheCapFail)
{
    StackRig rig;
    Recorder recorder;
    std::vector<std::unique_ptr<UserNetProxy::host_udp_socket>> sockets;
    for (size_t i = 0; i < UserNetWorld::socketLimit; ++i)
        sockets.emplace_back(rig.world.udp_socket_open(&recorder));
    EXPECT_EQ(rig.world.openSockets(), UserNetWorld::socketLimit);
    std::unique_ptr<UserNetProxy::host_udp_socket> beyond(rig.world.udp_socket_open(&recorder));
    unsigned char byte = 0;
    EXPECT_EQ(beyond->send(address(ip(127, 0, 0, 1)), 9, &byte, 1), -1);
    std::unique_ptr<UserNetProxy::host_tcp_socket> stream(
        rig.world.tcp_socket_open(address(ip(127, 0, 0, 1)), 9, &recorder, 4096));
    EXPECT_EQ(stream->connect_status(), UserNetProxy::tcp_failed);
    EXPECT_EQ(rig.world.openSockets(), UserNetWorld::socketLimit);
    sockets.pop_back();
    EXPECT_EQ(rig.world.openSockets(), UserNetWorld::socketLimit - 1);
}

TEST(UserNetWorld, ListenersMoveUpFromABusyPortAndAcceptedConnectionsReachTheGuest)
{
    StackRig rig;
    rig.announce(firstGuest);
    LoopbackListener busy;
    unsigned bound = rig.world.add_tcp_listener(ip(127, 0, 0, 1), busy.port, firstGuest, 22);
    ASSERT_NE(bound, 0u);
    EXPECT_GT(bound, busy.port);
    EXPECT_NE(rig.warnings.str().find("Unable to bind to '127.0.0.1:" + std::to_string(busy.port) + "'"),
              std::string::npos)
        << rig.warnings.str();

    int client = connectToLoopback(bound);
    ASSERT_GE(client, 0);
    // The stack opens the connection toward the guest; a peer on loopback shows as the host alias.
    ASSERT_TRUE(rig.runUntil([&] { return !tcpSegments(rig.frames).empty(); }));
    TcpSegment syn = tcpSegments(rig.frames).front();
    EXPECT_EQ(syn.flags, unsigned(tcpSyn));
    EXPECT_EQ(syn.source, ip(172, 20, 51, 253));
    EXPECT_EQ(syn.destination, firstGuest);
    EXPECT_EQ(syn.destinationPort, 22u);
    EXPECT_EQ(rig.stack.tcp->connectionCount(), 1u);
    close(client);
}

}  // namespace
