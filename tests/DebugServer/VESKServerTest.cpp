// A target's request server fanning its callbacks out to raw debuggers over loopback.

#include "DebugServer/VESKServer.h"

#include "CallRig.h"
#include "Framework/Debug/SVESK.h"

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

TEST_F(RequestServer, AnInputWaitEndsWhenTheDebuggerGoes)
{
    const Debugger debugger = connect(0x70001);
    registerFor(debugger, {VESK_CB_AppliInput});
    auto input = std::async(std::launch::async, [&] {
        char buffer[4];
        uint32_t actual = 9;
        server_under_test_.appliInput(0, sizeof buffer, &actual, buffer);
        return actual;
    });
    debugger.next();
    debugger.answer(WireBytes().u32(3).u32(0).u32(kResponse).u32(VESK_CB_AppliInput).u32(0).str());
    EXPECT_TRUE(debugger.quiet());
    server_under_test_.releaseChannel(debugger.channel);
    // No wrapper to ask instead: nothing was read.
    EXPECT_EQ(input.get(), 0u);
}

// A target that takes or refuses a callback object and remembers what it was given.
class CallbackTarget : public fab::VESKAllUnsupported
{
public:
    explicit CallbackTarget(Status answer) : answer_(answer) {}
    Status VESKXfaceAddCallback(VESKCallbackObj* callback, char* enable) override
    {
        added = callback;
        enableAll = std::all_of(enable, enable + VESK_CB_COUNT, [](char flag) { return flag == 1; });
        return answer_;
    }
    Status VESKXfaceRemoveCallback(VESKCallbackObj* callback) override
    {
        removed.push_back(callback);
        return VESK_STATUS_OK;
    }

    VESKCallbackObj* added = nullptr;
    bool enableAll = false;
    std::vector<VESKCallbackObj*> removed;

private:
    Status answer_;
};

TEST_F(RequestServer, SimulationShutdownWithdrawsAnAcceptedTargetRegistrationOnce)
{
    CallbackTarget target(VESK_STATUS_OK);
    server_under_test_.setWrapper(&target, nullptr);
    EXPECT_EQ(target.added, static_cast<VESKCallbackObj*>(&server_under_test_));
    EXPECT_TRUE(target.enableAll);
    const Debugger broker = connect();
    const char simEnable[] = {0, 1, 0};
    server_under_test_.addVESKSimulationCallback(broker.channel, 4, simEnable);

    server_under_test_.simShutdown();
    EXPECT_EQ(broker.next(), WireBytes().u32(kCallback).u32(168).u32(4).str());
    server_under_test_.removeVESKCallback();
    EXPECT_EQ(target.removed, std::vector<VESKCallbackObj*>{target.added});

    CallbackTarget refusing(VESK_STATUS_GeneralError);
    VESKServer refused(&sender_);
    refused.setWrapper(&refusing, nullptr);
    refused.removeVESKCallback();
    EXPECT_TRUE(refusing.removed.empty());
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
    EXPECT_EQ(server.ObtainInterface("vadedi.VESK2", 0, nullptr), nullptr);
    EXPECT_EQ(server.ObtainInterface("", 0, nullptr), nullptr);
}

}  // namespace
