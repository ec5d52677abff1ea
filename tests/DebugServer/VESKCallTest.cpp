// The call layer over loopback: a raw client binds a channel, announces its version and
// answers the server's blocking calls with the sequence numbers it chooses.

#include "CallRig.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

TEST_F(CallLayer, APeerAboveSevenGetsSequenceNumbersAndAnOutOfSequenceAnswerIsDropped)
{
    IChannel* channel = nullptr;
    auto client = debugger(0x70001, channel);
    ASSERT_NE(channel, nullptr);
    for (uint32_t sequence = 0; sequence < 6; ++sequence) {
        auto answer = call(channel, 5);
        EXPECT_EQ(received(*client), WireBytes().u32(3).u32(sequence).u32(kCallback).u32(5).str());
        const std::string response = WireBytes().u32(3).u32(sequence).u32(kResponse).u32(5).u32(0).str();
        ASSERT_TRUE(client->write(WireBytes::frame(response)));
        EXPECT_EQ(std::string(answer.get().data(), response.size()), response);
        if (sequence == 0) {
            // A message that waits for nothing carries the number due next.
            char buffer[kExtensionBytes + 8];
            const uint32_t words[] = {kCallback, 4};
            std::memcpy(buffer + kExtensionBytes, words, sizeof words);
            Block message{sizeof words, buffer + kExtensionBytes};
            sender_.sendNonBlockingCall(message, channel);
            EXPECT_EQ(received(*client), WireBytes().u32(3).u32(1).u32(kCallback).u32(4).str());
        }
    }
    initLogging(1);
    testing::internal::CaptureStderr();
    auto answer = call(channel, 5);
    EXPECT_EQ(received(*client), WireBytes().u32(3).u32(6).u32(kCallback).u32(5).str());
    ASSERT_TRUE(client->write(WireBytes::frame(WireBytes().u32(3).u32(5).u32(kResponse).u32(5).u32(0).str())));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(answer.get().empty());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kTimeoutMs / 2));
    const std::string errors = testing::internal::GetCapturedStderr();
    initLogging(0);
    EXPECT_NE(errors.find("server:VESKComm: VESKServer error:  Discard out-of-sequence response message 5 6\n, errno = "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("server:VESKComm: cond timeout\n, errno = "), std::string::npos) << errors;
}

TEST_F(CallLayer, APeerAtSevenGetsNoPrefix)
{
    IChannel* channel = nullptr;
    auto client = debugger(0x70000, channel);
    auto answer = call(channel, 5);
    EXPECT_EQ(received(*client), WireBytes().u32(kCallback).u32(5).str());
    ASSERT_TRUE(client->write(WireBytes::frame(WireBytes().u32(kResponse).u32(5).u32(7).str())));
    EXPECT_EQ(answer.get().size(), 12u);
}

TEST_F(CallLayer, AnotherDebuggersAnswerIsNotTaken)
{
    IChannel* asked = nullptr;
    IChannel* other = nullptr;
    auto askedClient = debugger(0x70000, asked);
    auto otherClient = debugger(0x70000, other);
    testing::internal::CaptureStdout();
    auto answer = call(asked, 5);
    EXPECT_EQ(received(*askedClient).size(), 8u);
    ASSERT_TRUE(otherClient->write(WireBytes::frame(WireBytes().u32(kResponse).u32(5).str())));
    EXPECT_TRUE(answer.get().empty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VESKCallSender: Received unexpected response; discarding\n"),
              std::string::npos);
}

TEST_F(CallLayer, StopEndsAWaitingCallAtOnce)
{
    IChannel* channel = nullptr;
    auto client = debugger(0x70000, channel);
    const auto started = std::chrono::steady_clock::now();
    auto answer = call(channel, 5);
    EXPECT_EQ(received(*client).size(), 8u);
    sender_.stop();
    EXPECT_TRUE(answer.get().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kTimeoutMs));
}

TEST_F(CallLayer, ACallbackFromADebuggerIsDropped)
{
    IChannel* channel = nullptr;
    auto client = debugger(0x60000, channel);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(client->write(WireBytes::frame(WireBytes().u32(kCallback).u32(4).str())));
    // A call after it still arrives: the callback went nowhere.
    ASSERT_TRUE(client->write(WireBytes::frame(WireBytes().u32(kCall).u32(2).str())));
    EXPECT_NE(target_.channel(calls_), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VESKServer: Dropping malformed CALLBACK packet\n");
}

}  // namespace
