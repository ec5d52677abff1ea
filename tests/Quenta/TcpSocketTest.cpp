// Sockets, the socket set and the events thread on real loopback connections.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Transport/QuentaProcessEventsThread.h"
#include "Quenta/Transport/QuentaTcpSocket.h"
#include "tests/Quenta/TransportClients.h"

namespace {

using namespace quenta::impl;
using quenta::r0main::E_ok;
using quenta::r0main::E_socket_error;
using quenta::r0main::E_timeout;
using quenta::r0main::QuentaLogger;

struct Listener
{
    explicit Listener(uint16_t first, uint16_t last) : socket(&logger, 0)
    {
        EXPECT_EQ(socket.create(), E_ok);
        result = socket.bindAndListen(first, last, false);
    }
    QuentaLogger logger{"test"};
    QuentaTcpSocket socket;
    quenta::r0main::QuentaErrorCode result;
};

TEST(TcpSocket, BindsTheFirstFreePortOfTheRange)
{
    Listener first(7300, 7302);
    ASSERT_EQ(first.result, E_ok);
    const uint16_t base = first.socket.getLocalPort();
    Listener second(base, base + 2);
    EXPECT_EQ(second.socket.getLocalPort(), base + 1);
    Listener third(base, base + 2);
    EXPECT_EQ(third.socket.getLocalPort(), base + 2);
    Listener full(base, base + 2);
    EXPECT_EQ(full.result, E_socket_error);
    // The search ends after 65535 instead of wrapping to 0.
    Listener top(65535, 65535);
    EXPECT_TRUE(top.result == E_ok || top.result == E_socket_error);
}

// Sockets that start listening at the same moment each get a port of their own: two of
// them may bind one port at once, and then only one can listen on it.
TEST(TcpSocket, SocketsStartedAtOnceEachListenOnAPortOfTheirOwn)
{
    constexpr int Sockets = 24;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<Listener>> listeners(Sockets);
        std::atomic<int> waiting{Sockets};
        std::vector<std::thread> threads;
        for (int i = 0; i < Sockets; ++i)
            threads.emplace_back([&, i] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                listeners[i] = std::make_unique<Listener>(7400, 7463);
            });
        for (std::thread& thread : threads)
            thread.join();
        std::set<uint16_t> ports;
        for (const std::unique_ptr<Listener>& listener : listeners) {
            ASSERT_EQ(listener->result, E_ok) << "round " << round;
            ports.insert(listener->socket.getLocalPort());
        }
        EXPECT_EQ(ports.size(), size_t(Sockets)) << "round " << round;
    }
}

TEST(TcpSocket, ReceivesInChunksAndSeesThePeerClose)
{
    Listener listener(7300, 7363);
    ASSERT_EQ(listener.result, E_ok);
    quenta_test::RawClient client(listener.socket.getLocalPort());
    std::unique_ptr<QuentaTcpSocket> accepted;
    ASSERT_TRUE(quenta_test::eventually([&] { return (accepted.reset(listener.socket.accept()), accepted != nullptr); }));
    EXPECT_TRUE(accepted->isConnected());
    client.send(std::string(4096 * 2 + 10, 'x'));
    ASSERT_TRUE(quenta_test::eventually([&] {
        accepted->sendReceive();
        return accepted->peekPendingReceivedData().size() == 4096 * 2 + 10;
    }));
    accepted->consumePendingReceivedData(10);
    EXPECT_EQ(accepted->peekPendingReceivedData().size(), 4096u * 2);
    accepted->consumePendingReceivedData(~size_t(0));
    EXPECT_TRUE(accepted->peekPendingReceivedData().empty());
    accepted->addSendData("pong");
    EXPECT_EQ(accepted->sendPendingData(), E_ok);
    EXPECT_EQ(client.readUntilContains("pong"), "pong");
    client.close();
    ASSERT_TRUE(quenta_test::eventually([&] { return accepted->sendReceive() == E_ok && !accepted->isConnected(); }));
    EXPECT_EQ(accepted->close(), E_socket_error) << "nothing left to close";
    EXPECT_THROW(accepted->accept(), quenta::r0main::QuentaInternalError);
}

TEST(TcpSocketSet, WakeUpsAndTimeOut)
{
    QuentaLogger logger("test");
    QuentaTcpSocketSet set(logger, 0);
    QuentaTcpSocket idle(&logger, 0);
    set.addSocket(&idle);
    set.addSocket(&idle);
    EXPECT_EQ(set.getSockets().size(), 1u) << "no duplicates; a socket without descriptor is skipped";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(set.waitForEvent(250), E_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
    set.stopWaitForEvent();
    set.stopWaitForEvent();
    EXPECT_EQ(set.waitForEvent(-1), E_ok);
    EXPECT_EQ(set.waitForEvent(-1), E_ok);
    EXPECT_EQ(set.waitForEvent(0), E_timeout) << "each wake-up is used once";
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        set.stopWaitForEvent();
    });
    EXPECT_EQ(set.waitForEvent(-1), E_ok);
    waker.join();
}

struct CountingOwner : QuentaProcessEventsInterface
{
    CountingOwner() : set(logger, 0) {}
    void setUp() override
    {
        ++setUps;
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
    }
    void processEvents() override { ++passes; }
    void waitForEvent() override { set.waitForEvent(-1); }
    void stopWaitForEvent() override { set.stopWaitForEvent(); }

    QuentaLogger logger{"test"};
    QuentaTcpSocketSet set;
    std::atomic<int> setUps{0};
    std::atomic<int> passes{0};
    std::string threadName;
};

TEST(ProcessEventsThread, StartsOnceStopsOnRequestAndIsNamed)
{
    CountingOwner owner;
    {
        QuentaProcessEventsThread immediate(&owner, "TcpServerSock");
    }
    EXPECT_EQ(owner.setUps, 1) << "destroyed at once, it still started";
    EXPECT_EQ(owner.threadName, "KV Quenta Event") << "the system keeps 15 bytes";
    CountingOwner waiting;
    QuentaProcessEventsThread thread(&waiting, "TcpServerSock");
    ASSERT_TRUE(quenta_test::eventually([&] { return waiting.setUps == 1; }));
    thread.requestStop();
    EXPECT_TRUE(quenta_test::eventually([&] { return thread.hasFinished(); }));
    EXPECT_EQ(waiting.passes, 1) << "one more pass after the wake-up";
    thread.requestStop();
}

}  // namespace
