#pragma once

// A receive thread on an ephemeral loopback port that records what it is handed, and a
// debugger-side client over a plain socket that reads and writes the wire bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DebugServer/IPCReceiver.h"
#include "DebugServer/TCPIPConnection.h"

namespace vesk_test {

constexpr std::chrono::seconds kPatience{10};

class RawClient
{
public:
    explicit RawClient(int port)
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            throw std::runtime_error("no socket");
        const int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            ::close(socket_);
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { close(); }

    void close()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
    }

    bool write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Exactly `count` bytes, or fewer when the peer closed or the patience ran out.
    std::string read(std::size_t count, std::chrono::milliseconds patience = kPatience)
    {
        std::string bytes(count, '\0');
        bytes.resize(readInto(&bytes[0], count, patience));
        return bytes;
    }

    // The bytes read into `bytes`, at most `count`.
    std::size_t readInto(char* bytes, std::size_t count, std::chrono::milliseconds patience = kPatience)
    {
        std::size_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (done < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor{socket_, POLLIN, 0};
            if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t got = recv(socket_, bytes + done, count - done, 0);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // One frame's payload; empty with `ok` false when none came whole.
    std::string readFrame(bool& ok)
    {
        const std::string length = read(4);
        ok = length.size() == 4;
        if (!ok)
            return {};
        uint32_t size;
        std::memcpy(&size, length.data(), 4);
        std::string payload = read(size);
        ok = payload.size() == size;
        return payload;
    }

    // The connect check's channel id, after checking its length and constant.
    uint32_t readConnectCheck(uint32_t constant = vadedi::g_magicNumber)
    {
        const std::string check = read(12);
        if (check.size() != 12)
            throw std::runtime_error("no connect check");
        uint32_t words[3];
        std::memcpy(words, check.data(), sizeof words);
        if (words[0] != 8 || words[1] != constant)
            throw std::runtime_error("a wrong connect check");
        return words[2];
    }

    // True when the server closed the connection.
    bool closedByPeer()
    {
        pollfd descriptor{socket_, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0)
            return false;
        char byte;
        return recv(socket_, &byte, 1, 0) <= 0;
    }

private:
    int socket_ = -1;
};

using MessageHandler = std::function<void(vadedi::ChannelInfo*, const vadedi::DataBlock&)>;

// Records messages, additions and removals; echoes messages back when asked to.
class ReceiverRig : public vadedi::IReceiveMessageCB, public vadedi::IUpdateConnectionCB
{
public:
    enum class Accepting { Now, Later };

    // `onMessage` runs on the receive thread before a message is recorded.
    explicit ReceiverRig(bool echo = false, MessageHandler onMessage = {}, Accepting accepting = Accepting::Now,
                         std::size_t frameBudget = vadedi::IPCReceiver::kFrameBudget)
        : receiver(frameBudget), onMessage_(std::move(onMessage)), echo_(echo)
    {
        if (!receiver.initialize(vadedi::TCPIPConnection::createListener("127.0.0.1", 0, 0)))
            throw std::runtime_error("no receiver");
        receiver.setMessageCB(this);
        receiver.setUpdateCB(this);
        receiver.start();
        if (accepting == Accepting::Now)
            receiver.enable();
    }
    ~ReceiverRig() override { receiver.stop(); }

    int port() const { return receiver.getListenPort(); }

    void receivedMessage(vadedi::ChannelInfo* channel, const vadedi::DataBlock& message) override
    {
        if (onMessage_)
            onMessage_(channel, message);
        if (echo_)
            receiver.send(message, channel);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(message.data(), message.size());
        changed_.notify_all();
    }
    void connectionAdded(vadedi::ChannelInfo* channel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        added_.push_back(channel->channelId());
        changed_.notify_all();
    }
    void connectionRemoved(vadedi::ChannelInfo* channel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.push_back(channel->channelId());
        changed_.notify_all();
    }

    // Waits until `ready` holds for the recorded messages, additions and removals.
    bool waitFor(const std::function<bool(const std::vector<std::string>& messages, const std::vector<uint32_t>& added,
                                          const std::vector<uint32_t>& removed)>& ready)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return ready(messages_, added_, removed_); });
    }

    vadedi::IPCReceiver receiver;

private:
    MessageHandler onMessage_;
    bool echo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    std::vector<uint32_t> added_;
    std::vector<uint32_t> removed_;
};

}  // namespace vesk_test
