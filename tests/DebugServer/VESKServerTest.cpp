// A target's request server fanning its callbacks out to raw debuggers over loopback.

#include "DebugServer/VESKServer.h"

#include "CallRig.h"
#include "support/FakeDebugTarget.h"
#include "support/MockVESK.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

constexpr std::chrono::milliseconds kQuiet{100};

class RequestServer : public CallLayer
{
protected:
    struct Debugger
    {
        std::unique_ptr<RawClient> client;
        IChannel* channel = nullptr;
        std::string next() const { return received(*client); }
        void answer(const std::string& payload) const { ASSERT_TRUE(client->write(WireBytes::frame(payload))); }
        bool quiet() const { return client->read(4, kQuiet).empty(); }
    };

    Debugger connect(uint32_t version = 0x70000)
    {
        Debugger debugger;
        debugger.client = CallLayer::debugger(version, debugger.channel);
        return debugger;
    }
    // Registers the debugger's callbacks with only the listed ones enabled.
    void registerFor(const Debugger& debugger, std::initializer_list<VESKCallbackType_t> types)
    {
        char enable[VESK_CB_COUNT] = {};
        for (VESKCallbackType_t type : types)
            enable[type] = 1;
        server_under_test_.addCallback(debugger.channel, enable);
    }

    VESKServer server_under_test_{&sender_};
};

TEST_F(RequestServer, OutputGoesToOutputCallbacksElseToTextCallbacksElseToStandardOutput)
{
    uint32_t actual = 0;
    testing::internal::CaptureStdout();
    server_under_test_.appliOutput(0, 5, &actual, "hello");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello");
    EXPECT_EQ(actual, 5u);

    const Debugger text = connect();
    registerFor(text, {VESK_CB_String});
    actual = 0;
    server_under_test_.appliOutput(0, 5, &actual, "hello");
    EXPECT_EQ(text.next(), WireBytes().u32(kCallback).u32(VESK_CB_String).text("hello").str());
    EXPECT_EQ(actual, 5u);

    const Debugger output = connect();
    registerFor(output, {VESK_CB_AppliOutput});
    auto written = std::async(std::launch::async, [&] {
        uint32_t count = 0;
        server_under_test_.appliOutput(1, 5, &count, "hello");
        return count;
    });
    EXPECT_EQ(output.next(), WireBytes().u32(kCallback).u32(VESK_CB_AppliOutput).u32(1).u32(5).chars("hello").str());
    output.answer(WireBytes().u32(kResponse).u32(VESK_CB_AppliOutput).u32(3).str());
    EXPECT_EQ(written.get(), 3u);
    // The text debugger got nothing of it.
    server_under_test_.doString("next");
    EXPECT_EQ(text.next(), WireBytes().u32(kCallback).u32(VESK_CB_String).text("next").str());
}

TEST_F(RequestServer, KillInterfaceTellsEveryForwarderAndDropsTheirChannelsOnly)
{
    const Debugger twice = connect();
    const Debugger once = connect();
    const Debugger broker = connect();
    registerFor(twice, {});
    registerFor(twice, {});
    registerFor(once, {});
    server_under_test_.addVESKErrorCallback(twice.channel, 1);
    const char simEnable[] = {1, 1, 1};
    server_under_test_.addVESKSimulationCallback(broker.channel, 2, simEnable);

    server_under_test_.killInterface();
    const std::string kill = WireBytes().u32(kCallback).u32(VESK_CB_KillInterface).str();
    EXPECT_EQ(twice.next(), kill);
    EXPECT_EQ(twice.next(), kill);
    EXPECT_EQ(once.next(), kill);
    bool open = true;
    once.client->readFrame(open);
    EXPECT_FALSE(open);
    EXPECT_EQ(server_under_test_.appliOpen("f", "r"), 0xFFFFFFFFu);
    server_under_test_.Error(1, 1, 0, "gone");
    server_under_test_.simKilled();
    // The server speaks 2.0 until a debugger announces more: a 32-bit handle.
    EXPECT_EQ(broker.next(), WireBytes().u32(kCallback).u32(169).u32(2).str());
}

TEST_F(RequestServer, AReleasedChannelLosesEveryForwarder)
{
    const Debugger released = connect();
    const Debugger kept = connect();
    registerFor(released, {VESK_CB_String});
    registerFor(released, {VESK_CB_String});
    registerFor(kept, {VESK_CB_String});
    server_under_test_.releaseChannel(released.channel);
    server_under_test_.doString("x");
    EXPECT_EQ(kept.next(), WireBytes().u32(kCallback).u32(VESK_CB_String).text("x").str());
    EXPECT_TRUE(released.quiet());
}

TEST_F(RequestServer, ConsoleInputIsAskedAgainOnceTheDebuggerAnnouncesIt)
{
    const Debugger debugger = connect(0x70001);
    registerFor(debugger, {VESK_CB_AppliInput});
    char buffer[4] = {};
    auto input = std::async(std::launch::async, [&] {
        uint32_t actual = 0;
        server_under_test_.appliInput(0, sizeof buffer, &actual, buffer);
        return actual;
    });
    const std::string ask = WireBytes().u32(kCallback).u32(VESK_CB_AppliInput).u32(0).u32(4).str();
    EXPECT_EQ(debugger.next(), WireBytes().u32(3).u32(0).str() + ask);
    debugger.answer(WireBytes().u32(3).u32(0).u32(kResponse).u32(VESK_CB_AppliInput).u32(0).str());
    EXPECT_TRUE(debugger.quiet());
    server_under_test_.notifyInput();
    EXPECT_EQ(debugger.next(), WireBytes().u32(3).u32(1).str() + ask);
    debugger.answer(WireBytes().u32(3).u32(1).u32(kResponse).u32(VESK_CB_AppliInput).u32(3).chars("abc").str());
    EXPECT_EQ(input.get(), 3u);
    EXPECT_EQ(std::string(buffer), "abc");
}

// Console input the target's wrapper reads from `text` when no debugger gives it.
class WrappedTarget
{
public:
    explicit WrappedTarget(std::string text) : text_(std::move(text)), input_(fmemopen(&text_[0], text_.size(), "r"))
    {
    }
    ~WrappedTarget() { std::fclose(input_); }
    void serveBy(VESKServer& server) { server.setWrapper(&target_, &wrapper_); }

private:
    std::string text_;
    FILE* input_;
    halvane_test::FakeDebugTarget target_;
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper_{&target_, input_};
};

TEST_F(RequestServer, InputThatNoDebuggerGivesComesFromTheWrapper)
{
    WrappedTarget target("abc\nxyz\n");
    target.serveBy(server_under_test_);
    const auto ask = [&] {
        std::string buffer(8, '#');
        uint32_t actual = 99;
        server_under_test_.appliInput(0, 8, &actual, &buffer[0]);
        return std::make_pair(buffer.substr(0, buffer.find('\0') + 1), actual);
    };
    using Delivered = std::pair<std::string, uint32_t>;
    EXPECT_EQ(ask(), Delivered(std::string("abc\n\0", 5), 4));

    // A debugger that asked for input and goes before announcing it.
    const Debugger debugger = connect(0x70001);
    registerFor(debugger, {VESK_CB_AppliInput});
    auto input = std::async(std::launch::async, ask);
    debugger.next();
    debugger.answer(WireBytes().u32(3).u32(0).u32(kResponse).u32(VESK_CB_AppliInput).u32(0).str());
    EXPECT_TRUE(debugger.quiet());
    server_under_test_.releaseChannel(debugger.channel);
    EXPECT_EQ(input.get(), Delivered(std::string("xyz\n\0", 5), 4));
}

TEST_F(RequestServer, SimulationShutdownWithdrawsAnAcceptedTargetRegistrationOnce)
{
    using testing::_;
    const auto allWanted = [](char* enable) {
        return std::all_of(enable, enable + VESK_CB_COUNT, [](char flag) { return flag == 1; });
    };
    VESKCallbackObj* const asCallback = &server_under_test_;
    testing::StrictMock<halvane_test::MockVESK> target;
    EXPECT_CALL(target, VESKXfaceAddCallback(asCallback, testing::Truly(allWanted))).WillOnce(testing::Return(VESK_STATUS_OK));
    EXPECT_CALL(target, VESKXfaceRemoveCallback(asCallback)).WillOnce(testing::Return(VESK_STATUS_OK));
    server_under_test_.setWrapper(&target, nullptr);
    const Debugger broker = connect();
    const char simEnable[] = {0, 1, 0};
    server_under_test_.addVESKSimulationCallback(broker.channel, 4, simEnable);

    server_under_test_.simShutdown();
    EXPECT_EQ(broker.next(), WireBytes().u32(kCallback).u32(168).u32(4).str());
    server_under_test_.removeVESKCallback();

    testing::StrictMock<halvane_test::MockVESK> refusing;
    VESKServer refused(&sender_);
    EXPECT_CALL(refusing, VESKXfaceAddCallback(_, _)).WillOnce(testing::Return(VESK_STATUS_GeneralError));
    refused.setWrapper(&refusing, nullptr);
    refused.removeVESKCallback();
}

TEST_F(RequestServer, ProfilingReachesTheRegistrationsOfPeersOfSevenOrLater)
{
    const Debugger seven = connect(0x70000);
    const Debugger six = connect(0x60000);
    registerFor(seven, {});
    registerFor(six, {});
    registerFor(seven, {});
    server_under_test_.getCodec()->setClientVersion(0x70000);
    auto* profiling = static_cast<VESKProfilingCallbacks*>(
        server_under_test_.ObtainInterface("vadedi.VESKProfilingCallbacks2", 0, nullptr));
    ASSERT_EQ(profiling, static_cast<VESKProfilingCallbacks*>(&server_under_test_));

    profiling->profileResourceAccess("r", VESKProfileResourceAccessType_t(1));
    const std::string access = WireBytes().u32(kCallback).u32(150).u32(2).text("r").u32(1).str();
    EXPECT_EQ(seven.next(), access);
    EXPECT_EQ(seven.next(), access);
    EXPECT_TRUE(six.quiet());
}

TEST_F(RequestServer, OffersItsCallbackInterfacesByName)
{
    VESKServer& server = server_under_test_;
    uint32_t revision = 7;
    EXPECT_EQ(server.ObtainInterface("vadedi.VESKCallbackObj2", 0, &revision),
              static_cast<CAInterface*>(static_cast<VESKCallbackObj*>(&server)));
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(server.ObtainInterface("vadedi.VESKSimulationCallback2", 0, nullptr),
              static_cast<CAInterface*>(static_cast<VESKSimulationCallback*>(&server)));
    EXPECT_EQ(server.ObtainInterface("vadedi.VESKErrorCallback2", 1, nullptr), nullptr);
    EXPECT_NE(server.ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr), nullptr);
    EXPECT_EQ(server.ObtainInterface("vadedi.VESK2", 0, nullptr), nullptr);
    EXPECT_EQ(server.ObtainInterface("", 0, nullptr), nullptr);
}

}  // namespace
