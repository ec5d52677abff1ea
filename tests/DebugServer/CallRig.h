#pragma once

// A connection server with one target over loopback, and raw debuggers that bind to it,
// announce their version and read the calls and callbacks the server sends them.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "DebugServer/ConnServer.h"
#include "DebugServer/VESKCall.h"
#include "DebugServer/ipccommon.h"
#include "ReceiverRig.h"
#include "WireBytes.h"

namespace vesk_test {

using namespace vadedi;

constexpr uint32_t kAnnounceVersion = 77;  // this test's own call: the peer's version
constexpr int kTimeoutMs = 250;

// A target's request server that takes the announced version and remembers the channels.
class VersionServer : public IRequestServer
{
public:
    void receiveCall(CallContext context) override
    {
        uint32_t words[3] = {};
        std::memcpy(words, context.block.data, std::min<std::size_t>(context.block.size, sizeof words));
        if (words[1] == kAnnounceVersion)
            context.channel->setVersion(words[2]);
        std::lock_guard<std::mutex> lock(mutex_);
        channels_.push_back(context.channel);
        changed_.notify_all();
    }
    void releaseChannel(IChannel*) override {}

    IChannel* channel(std::size_t index)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return channels_.size() > index; });
        return channels_.size() > index ? channels_[index] : nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<IChannel*> channels_;
};

class CallLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server_.addComponentCB("core", &target_);
        ASSERT_TRUE(server_.initialize("127.0.0.1", 0, 0, &connection_, nullptr));
        ASSERT_TRUE(server_.start());
        server_.enable();
    }
    void TearDown() override
    {
        sender_.stop();
        server_.stop();
    }

    // A client bound to the target that announced `version`, and its channel.
    std::unique_ptr<RawClient> debugger(uint32_t version, IChannel*& channel)
    {
        auto client = std::make_unique<RawClient>(server_.getListenPort());
        client->readConnectCheck();
        EXPECT_TRUE(client->write(WireBytes::frame(WireBytes().u32(7).text("core").str())));
        EXPECT_EQ(client->read(12), WireBytes::frame(WireBytes().u32(7).u32(0).str()));
        EXPECT_TRUE(client->write(WireBytes::frame(WireBytes().u32(kCall).u32(kAnnounceVersion).u32(version).str())));
        channel = target_.channel(calls_++);
        return client;
    }

    // A blocking callback `id` on its own thread.
    std::future<std::vector<char>> call(IChannel* channel, uint32_t id)
    {
        return std::async(std::launch::async, [this, channel, id] {
            char buffer[kExtensionBytes + 8];
            const uint32_t words[] = {kCallback, id};
            std::memcpy(buffer + kExtensionBytes, words, sizeof words);
            Block message{sizeof words, buffer + kExtensionBytes};
            return sender_.sendBlockingCall(message, channel);
        });
    }

    static std::string received(RawClient& client)
    {
        bool ok = false;
        return client.readFrame(ok);
    }

    VESKCodec codec_;
    VESKCallSender sender_{kTimeoutMs, &codec_};
    VersionServer target_;
    VESKCallReceiver receiver_;
    VESKConnectionCB connection_{&codec_, &sender_, &receiver_};
    ConnServer server_;
    std::size_t calls_ = 0;
};

}  // namespace vesk_test
