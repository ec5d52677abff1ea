// The receive thread and its channels over real loopback sockets, driven by clients that
// read and write the wire bytes themselves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "DebugServer/ipccommon.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "ReceiverRig.h"
#include "WireBytes.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

uint32_t idFrom(const std::string& check)
{
    uint32_t id;
    std::memcpy(&id, check.data() + 8, sizeof id);
    return id;
}

// Sends a frame and expects it back from an echoing rig.
void expectRoundTrip(RawClient& client, const std::string& payload)
{
    ASSERT_TRUE(client.write(WireBytes::frame(payload)));
    bool ok = false;
    EXPECT_EQ(client.readFrame(ok), payload);
    EXPECT_TRUE(ok);
}

TEST(IPCReceiver, ConnectCheckCarriesTheConstantAndConsecutiveIds)
{
    ReceiverRig rig;
    RawClient first(rig.port());
    const std::string check = first.read(12);
    ASSERT_EQ(check.size(), 12u);
    EXPECT_EQ(check.substr(0, 8), std::string("\x08\x00\x00\x00VESK", 8));
    RawClient second(rig.port());
    const std::string next = second.read(12);
    ASSERT_EQ(next.size(), 12u);
    EXPECT_EQ(next.substr(0, 8), check.substr(0, 8));
    EXPECT_EQ(idFrom(next), idFrom(check) + 1);
    EXPECT_TRUE(rig.waitFor([](auto&, auto& added, auto&) { return added.size() == 2; }));
}

// Raises the descriptor limit for the test and puts it back after.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t wanted)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        raised_ = saved_.rlim_max >= wanted;
        if (raised_ && saved_.rlim_cur < wanted) {
            rlimit raised = saved_;
            raised.rlim_cur = wanted;
            raised_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool raised() const { return raised_; }

private:
    rlimit saved_{};
    bool raised_ = false;
};

TEST(IPCReceiver, RefusesTheClientBeyondTheLimitAndKeepsTheOthers)
{
    // Both ends of every connection live in this process.
    const DescriptorLimit limit(2 * IPCReceiver::kMaxChannels + 200);
    if (!limit.raised())
        GTEST_SKIP() << "the descriptor limit cannot be raised far enough";
    ReceiverRig rig(true);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < IPCReceiver::kMaxChannels; ++i) {
        clients.push_back(std::make_unique<RawClient>(rig.port()));
        ASSERT_NO_THROW(clients.back()->readConnectCheck()) << "client " << i;
    }
    RawClient refused(rig.port());
    const std::string check = refused.read(12);
    ASSERT_EQ(check.size(), 12u);
    EXPECT_EQ(check.substr(0, 8), std::string("\x08\x00\x00\x00WESK", 8));
    EXPECT_TRUE(refused.closedByPeer());
    for (auto& client : clients)
        expectRoundTrip(*client, "ping");
}

// Uses up the process's descriptors for the test, under a lowered limit, and gives them
// back after.
class DescriptorsUsedUp
{
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 32;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(descriptor);
    }
    ~DescriptorsUsedUp()
    {
        for (int descriptor : taken_)
            close(descriptor);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // Makes room for one more.
    void giveOneBack()
    {
        close(taken_.back());
        taken_.pop_back();
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(IPCReceiver, AClientMetWithoutDescriptorsIsRefusedAloneAndTheServerGoesOn)
{
    ReceiverRig rig(true);
    RawClient served(rig.port());
    served.readConnectCheck();
    // Before the descriptors run out: the sanitizer's first check of a call's type needs one,
    // and the standard streams' writer, which the refusal is told through, its records (its
    // own and the end's flag).
    expectRoundTrip(served, "served before");
    fab::standardOutputState();
    fab::endOfRunAsked();
    testing::internal::CaptureStderr();
    {
        DescriptorsUsedUp exhausted;
        exhausted.giveOneBack();  // for the client's own socket
        RawClient refused(rig.port());
        const std::string check = refused.read(12);
        ASSERT_EQ(check.size(), 12u);
        EXPECT_EQ(check.substr(0, 8), std::string("\x08\x00\x00\x00WESK", 8));
        EXPECT_TRUE(refused.closedByPeer());
        expectRoundTrip(served, "served meanwhile");
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Refusing new client connection attempt, out of descriptors"),
              std::string::npos);
    RawClient later(rig.port());
    EXPECT_NO_THROW(later.readConnectCheck());
    expectRoundTrip(later, "accepted again");
}

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(IPCReceiver, AnAnnouncedLengthTakesNoMemoryBeforeItsBytesCome)
{
    ReceiverRig rig(true);
    RawClient control(rig.port());
    control.readConnectCheck();
    const std::size_t before = residentBytes();
    std::vector<std::unique_ptr<RawClient>> announcers;
    for (int i = 0; i < 20; ++i) {
        announcers.push_back(std::make_unique<RawClient>(rig.port()));
        announcers.back()->readConnectCheck();
        ASSERT_TRUE(announcers.back()->write(WireBytes().u32(kMaxFrameLength).fill(8, 'a').str()));
    }
    // Two round trips: the pass that served the first has read every announcement.
    expectRoundTrip(control, "first");
    expectRoundTrip(control, "second");
    // Committed at once, the announced frames would take 1.25 GiB.
    EXPECT_LT(residentBytes(), before + kMaxFrameLength);
}

TEST(IPCReceiver, FramesUnderWayShareOneBudgetAndTheFrameBeyondItClosesOnlyItsChannel)
{
    constexpr std::size_t kBudget = 1u << 20;
    ReceiverRig rig(true, {}, ReceiverRig::Accepting::Now, kBudget);
    RawClient control(rig.port());
    control.readConnectCheck();

    // Most of the budget goes to a frame that arrives in part.
    std::string large(900u << 10, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    const std::string largeFrame = WireBytes::frame(large);
    RawClient holder(rig.port());
    holder.readConnectCheck();
    ASSERT_TRUE(holder.write(largeFrame.substr(0, 600u << 10)));
    expectRoundTrip(control, "first");
    expectRoundTrip(control, "second");

    // Beside it, this frame would pass the budget.
    RawClient greedy(rig.port());
    const uint32_t id = greedy.readConnectCheck();
    testing::internal::CaptureStderr();
    greedy.write(WireBytes::frame(std::string(300u << 10, 'g')));
    EXPECT_TRUE(greedy.closedByPeer());
    EXPECT_TRUE(rig.waitFor([&](auto&, auto&, auto& removed) { return removed == std::vector<uint32_t>{id}; }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Frames under way would hold more than 1048576 bytes"),
              std::string::npos);
    expectRoundTrip(control, "still served");

    // The held frame completes whole; once handed on, its share is free again.
    ASSERT_TRUE(holder.write(largeFrame.substr(600u << 10)));
    bool ok = false;
    EXPECT_TRUE(holder.readFrame(ok) == large && ok);
    RawClient next(rig.port());
    next.readConnectCheck();
    expectRoundTrip(next, std::string(300u << 10, 'n'));
}

TEST(IPCReceiver, AnEmptyFrameIsAnEmptyMessageAndTheChannelGoesOn)
{
    ReceiverRig rig;
    RawClient client(rig.port());
    client.readConnectCheck();
    ASSERT_TRUE(client.write(WireBytes::frame("") + WireBytes::frame("abc")));
    EXPECT_TRUE(rig.waitFor([](auto& messages, auto&, auto&) {
        return messages.size() == 2 && messages[0].empty() && messages[1] == "abc";
    }));
}

TEST(IPCReceiver, APeerThatClosesIsRemovedOnce)
{
    ReceiverRig rig;
    auto client = std::make_unique<RawClient>(rig.port());
    const uint32_t id = client->readConnectCheck();
    ASSERT_TRUE(rig.waitFor([](auto&, auto& added, auto&) { return added.size() == 1; }));
    client.reset();
    EXPECT_TRUE(rig.waitFor([&](auto&, auto&, auto& removed) { return removed == std::vector<uint32_t>{id}; }));
    // Another pass of the loop must not report it again.
    RawClient other(rig.port());
    other.readConnectCheck();
    ASSERT_TRUE(rig.waitFor([](auto&, auto& added, auto&) { return added.size() == 2; }));
    EXPECT_TRUE(rig.waitFor([&](auto&, auto&, auto& removed) { return removed == std::vector<uint32_t>{id}; }));
}

TEST(IPCReceiver, AStalledPartialFrameDoesNotHoldUpAnotherChannel)
{
    ReceiverRig rig(true);
    RawClient staller(rig.port());
    staller.readConnectCheck();
    RawClient other(rig.port());
    other.readConnectCheck();

    const std::string frame = WireBytes::frame("late but whole");
    ASSERT_TRUE(staller.write(frame.substr(0, 2)));
    expectRoundTrip(other, "on time");
    // The rest arrives in pieces and completes the frame.
    ASSERT_TRUE(staller.write(frame.substr(2, 5)));
    expectRoundTrip(other, "still on time");
    ASSERT_TRUE(staller.write(frame.substr(7)));
    bool ok = false;
    EXPECT_EQ(staller.readFrame(ok), "late but whole");
}

TEST(IPCReceiver, AFrameOverTheLimitClosesOnlyItsChannel)
{
    ReceiverRig rig(true);
    RawClient oversized(rig.port());
    const uint32_t id = oversized.readConnectCheck();
    RawClient other(rig.port());
    other.readConnectCheck();

    testing::internal::CaptureStderr();
    ASSERT_TRUE(oversized.write(WireBytes().u32(kMaxFrameLength + 1).str()));
    EXPECT_TRUE(oversized.closedByPeer());
    EXPECT_TRUE(rig.waitFor([&](auto&, auto&, auto& removed) { return removed == std::vector<uint32_t>{id}; }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over the limit"), std::string::npos);
    expectRoundTrip(other, "fine");
}

TEST(IPCReceiver, AnExceptionFromAMessageClosesItsChannelAndTheServerGoesOn)
{
    ReceiverRig rig(true, [](ChannelInfo*, const DataBlock& message) {
        if (std::string(message.data(), message.size()) == "boom")
            throw std::runtime_error("handler failed");
    });
    RawClient failing(rig.port());
    const uint32_t id = failing.readConnectCheck();
    RawClient other(rig.port());
    other.readConnectCheck();

    testing::internal::CaptureStdout();
    ASSERT_TRUE(failing.write(WireBytes::frame("boom")));
    EXPECT_TRUE(failing.closedByPeer());
    EXPECT_TRUE(rig.waitFor([&](auto&, auto&, auto& removed) { return removed == std::vector<uint32_t>{id}; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tcp crash\n");
    expectRoundTrip(other, "still served");
}

TEST(IPCReceiver, AnExceptionFromTheConnectionCallbacksIsReportedAndTheThreadGoesOn)
{
    struct Throwing : IUpdateConnectionCB
    {
        void connectionAdded(ChannelInfo*) override { throw std::runtime_error("added"); }
        void connectionRemoved(ChannelInfo*) override { throw std::runtime_error("removed"); }
    } callbacks;
    IPCReceiver receiver;
    ASSERT_TRUE(receiver.initialize(TCPIPConnection::createListener("127.0.0.1", 0, 0)));
    receiver.setUpdateCB(&callbacks);
    receiver.start();
    receiver.enable();
    testing::internal::CaptureStdout();
    {
        RawClient first(receiver.getListenPort());
        first.readConnectCheck();
    }
    RawClient second(receiver.getListenPort());
    EXPECT_NO_THROW(second.readConnectCheck());
    EXPECT_TRUE(receiver.stop());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("tcp crash\n"), std::string::npos);
}

TEST(IPCReceiver, AClientWaitingWhileAcceptingIsDisabledIsTakenOnEnable)
{
    ReceiverRig rig(false, {}, ReceiverRig::Accepting::Later);
    RawClient client(rig.port());
    EXPECT_EQ(client.read(12, std::chrono::milliseconds(200)).size(), 0u);
    rig.receiver.enable();
    EXPECT_NO_THROW(client.readConnectCheck());
}

TEST(IPCReceiver, ABroadcastReachesOnlyChannelsWithARequestServer)
{
    std::atomic<ChannelInfo*> bound{nullptr};
    ReceiverRig rig(false, [&](ChannelInfo* channel, const DataBlock&) {
        // Any non-null server marks the channel as bound; the receiver never calls it.
        channel->setRequestServer(reinterpret_cast<IRequestServer*>(channel));
        bound = channel;
    });
    RawClient boundClient(rig.port());
    boundClient.readConnectCheck();
    RawClient unboundClient(rig.port());
    unboundClient.readConnectCheck();
    ASSERT_TRUE(boundClient.write(WireBytes::frame("bind me")));
    ASSERT_TRUE(rig.waitFor([](auto& messages, auto&, auto&) { return messages.size() == 1; }));

    char news[] = "news";
    EXPECT_TRUE(rig.receiver.send(DataBlock(news, 4, true), nullptr));
    bool ok = false;
    EXPECT_EQ(boundClient.readFrame(ok), "news");
    EXPECT_EQ(unboundClient.read(1, std::chrono::milliseconds(200)).size(), 0u);
}

TEST(IPCReceiver, ADisabledChannelSendsNothing)
{
    std::atomic<ChannelInfo*> seen{nullptr};
    ReceiverRig rig(false, [&](ChannelInfo* channel, const DataBlock&) { seen = channel; });
    RawClient client(rig.port());
    client.readConnectCheck();
    ASSERT_TRUE(client.write(WireBytes::frame("hello")));
    ASSERT_TRUE(rig.waitFor([](auto& messages, auto&, auto&) { return messages.size() == 1; }));

    ChannelInfo* channel = seen;
    const char bytes[] = "late";
    EXPECT_TRUE(channel->sendWireResponse(Block{4, bytes}));
    bool ok = false;
    EXPECT_EQ(client.readFrame(ok), "late");
    EXPECT_TRUE(channel->disable());
    EXPECT_FALSE(channel->sendWireRequest(Block{4, bytes}));
    EXPECT_TRUE(client.closedByPeer());
}

TEST(IPCReceiver, StopClosesEveryChannel)
{
    auto rig = std::make_unique<ReceiverRig>();
    RawClient first(rig->port());
    first.readConnectCheck();
    RawClient second(rig->port());
    second.readConnectCheck();
    ASSERT_TRUE(rig->waitFor([](auto&, auto& added, auto&) { return added.size() == 2; }));
    EXPECT_TRUE(rig->receiver.stop());
    EXPECT_TRUE(first.closedByPeer());
    EXPECT_TRUE(second.closedByPeer());
}

TEST(IPCReceiver, TheTraceShowsNewClientsFromLevelTwo)
{
    initLogging(2);
    testing::internal::CaptureStdout();
    uint32_t id = 0;
    {
        ReceiverRig rig;
        RawClient client(rig.port());
        id = client.readConnectCheck();
        rig.waitFor([](auto&, auto& added, auto&) { return added.size() == 1; });
    }
    const std::string output = testing::internal::GetCapturedStdout();
    initLogging(0);
    EXPECT_NE(output.find("server:VESKComm: New client connected, Channel ID = " + std::to_string(id) + "\n"),
              std::string::npos)
        << output;
}

// The listener.

TEST(TCPIPConnection, AnEmptyPortRangeBindsNothing)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(TCPIPConnection::createListener("127.0.0.1", 7000, 6999), nullptr);
    // As the process's first message, it follows the warning of a process that finds no
    // singleton registry beside it (the ThreadSanitizer build's).
    const std::string text = "\n" + testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("\nserver:VESKComm: Failed to connect to any port in range, errno = "), std::string::npos)
        << text;
}

TEST(TCPIPConnection, ABusyPortIsPassedOverForTheNextFree)
{
    auto busy = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_NE(busy, nullptr);
    const int taken = busy->port();
    auto listener = TCPIPConnection::createListener("127.0.0.1", taken, taken + 20);
    ASSERT_NE(listener, nullptr);
    EXPECT_GT(listener->port(), taken);
    EXPECT_LE(listener->port(), taken + 20);
    EXPECT_EQ(listener->hostName(), "localhost");
}

// Sending from several threads at once.

TEST(ReceiverThreads, FourSendersOnOneChannelKeepFramesWhole)
{
    std::mutex mutex;
    std::condition_variable known;
    ChannelInfo* channel = nullptr;
    ReceiverRig rig(false, [&](ChannelInfo* sender, const DataBlock&) {
        std::lock_guard<std::mutex> lock(mutex);
        channel = sender;
        known.notify_all();
    });
    RawClient client(rig.port());
    client.readConnectCheck();
    ASSERT_TRUE(client.write(WireBytes::frame("hello")));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(known.wait_for(lock, kPatience, [&] { return channel != nullptr; }));
    }

    constexpr int kSenders = 4;
    constexpr int kFrames = 100;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender)
        senders.emplace_back([&, sender] {
            for (int frame = 0; frame < kFrames; ++frame) {
                // The sender in every byte, a size that varies with the frame.
                std::string payload(2 + (frame * 37) % 3000, static_cast<char>('A' + sender));
                payload[0] = static_cast<char>(frame);
                rig.receiver.send(DataBlock(&payload[0], static_cast<int>(payload.size()), true), channel);
            }
        });
    int next[kSenders] = {};
    for (int received = 0; received < kSenders * kFrames; ++received) {
        bool ok = false;
        const std::string payload = client.readFrame(ok);
        ASSERT_TRUE(ok && payload.size() >= 2) << "frame " << received;
        const int sender = payload.back() - 'A';
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << "frame " << received;
        EXPECT_EQ(static_cast<int>(payload[0]), next[sender]++);
        EXPECT_EQ(payload.size(), 2u + (payload[0] * 37) % 3000);
        EXPECT_EQ(payload.find_first_not_of(payload.back(), 1), std::string::npos);
    }
    for (auto& sender : senders)
        sender.join();
}

}  // namespace
