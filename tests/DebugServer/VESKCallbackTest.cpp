// A debugger's callback registration over loopback: what each forwarder sends the raw
// client, and what it makes of the client's answers.

#include "DebugServer/VESKCallback.h"

#include "CallRig.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

class Forwarders : public CallLayer
{
protected:
    std::unique_ptr<VESKServerCallback> forwarder(uint32_t version, char enabled = 1)
    {
        client_ = debugger(version, channel_);
        const std::string enable(VESK_CB_COUNT, enabled);
        return std::make_unique<VESKServerCallback>(&codec_, channel_, &sender_, enable.data());
    }
    std::string next() { return received(*client_); }
    void answer(const std::string& payload) { ASSERT_TRUE(client_->write(WireBytes::frame(payload))); }

    IChannel* channel_ = nullptr;
    std::unique_ptr<RawClient> client_;
};

TEST_F(Forwarders, NotificationsCarryTheirArgumentsAfterTheCallbackHeader)
{
    auto callbacks = forwarder(0x70000);
    callbacks->doString("hi");
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_String).text("hi").str());
    callbacks->modeChange(2, 3);
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_ModeChange).u32(2).u32(3).str());
    callbacks->reset(1);
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_Reset).u32(1).str());
    callbacks->cycleTick();
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_CycleTick).str());
    callbacks->refresh(4);
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_Refresh).u32(4).str());
}

TEST_F(Forwarders, DisabledCallbacksSendNothingButKillInterfaceAlwaysGoesAndEndsTheChannel)
{
    auto callbacks = forwarder(0x70000, 0);
    callbacks->doString("hi");
    callbacks->modeChange(2, 3);
    callbacks->cycleTick();
    EXPECT_EQ(callbacks->appliOpen("f", "r"), 0u);
    callbacks->killInterface();
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_KillInterface).str());
    bool ok = true;
    client_->readFrame(ok);
    EXPECT_FALSE(ok);
}

TEST_F(Forwarders, OlderPeersGetWhatTheirVersionKnows)
{
    auto six = forwarder(0x60000);
    six->refresh(4);
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_ModeChange).u32(0).u32(0).str());

    auto seven = forwarder(0x70000);
    uint32_t actual = 9;
    char buffer[4];
    seven->appliInput(0, sizeof buffer, &actual, buffer);
    EXPECT_EQ(actual, 9u);

    auto two = forwarder(0x20000);
    char response[8];
    EXPECT_EQ(two->bypass(3, "cmd", sizeof response, response), 0u);
    EXPECT_EQ(two->lookupSymbol(3, "sym", sizeof response, response), 0u);
    two->cycleTick();
    // Nothing went before the tick.
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_CycleTick).str());
}

TEST_F(Forwarders, BlockingCallbacksTakeTheirResultsFromTheResponse)
{
    auto callbacks = forwarder(0x70000);
    uint32_t written = 0;
    auto output = std::async(std::launch::async, [&] { callbacks->appliOutput(1, 5, &written, "hello"); });
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_AppliOutput).u32(1).u32(5).chars("hello").str());
    answer(WireBytes().u32(kResponse).u32(VESK_CB_AppliOutput).u32(5).str());
    output.get();
    EXPECT_EQ(written, 5u);

    auto open = std::async(std::launch::async, [&] { return callbacks->appliOpen("f", "r"); });
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_AppliOpen).u32(2).text("f").u32(2).text("r").str());
    answer(WireBytes().u32(kResponse).u32(VESK_CB_AppliOpen).u32(7).str());
    EXPECT_EQ(open.get(), 7u);

    // A response cut before its result yields nothing.
    auto close = std::async(std::launch::async, [&] { return callbacks->appliClose(7); });
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_AppliClose).u32(7).str());
    answer(WireBytes().u32(kResponse).u32(VESK_CB_AppliClose).str());
    EXPECT_EQ(close.get(), 0u);
}

TEST_F(Forwarders, ApplicationInputStoresNoMoreThanAskedBehindTheSequencePrefix)
{
    auto callbacks = forwarder(0x70001);
    char buffer[4] = {};
    uint32_t actual = 0;
    auto input = std::async(std::launch::async, [&] { callbacks->appliInput(2, sizeof buffer, &actual, buffer); });
    EXPECT_EQ(next(), WireBytes().u32(3).u32(0).u32(kCallback).u32(VESK_CB_AppliInput).u32(2).u32(4).str());
    answer(WireBytes().u32(3).u32(0).u32(kResponse).u32(VESK_CB_AppliInput).u32(6).chars("abcdef").str());
    input.get();
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abcd");
    EXPECT_EQ(actual, 6u);
}

TEST_F(Forwarders, FactoryAndSimulationCallbacksNameTheClientsHandle)
{
    client_ = debugger(0x70000, channel_);
    codec_.setClientVersion(0x70000);
    VESKServerErrorCallback errors(&codec_, channel_, &sender_, 5);
    errors.Error(2, 3, 4, "bad");
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(166).u64(5).u32(2).u32(3).u32(4).u32(4).text("bad").str());

    const char enable[] = {1, 0, 1};
    VESKServerSimulationCallback simulation(&codec_, channel_, &sender_, 6, enable);
    simulation.simMessage("up");
    simulation.simShutdown();
    simulation.simKilled();
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(167).u64(6).u32(3).text("up").str());
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(169).u64(6).str());
}

TEST_F(Forwarders, ProfilingReachesOnlyPeersOfSevenOrLaterAsItCame)
{
    VESKProfileHazardDescription_t hazard;
    for (std::size_t i = 0; i < sizeof hazard.bytes; ++i)
        hazard.bytes[i] = static_cast<unsigned char>(i * 7);
    codec_.setClientVersion(0x70000);

    auto six = forwarder(0x60000);
    six->profileResourceAccess("r0", VESKProfileResourceAccessType_t(2));
    six->profileRegisterHazard(&hazard);
    six->cycleTick();
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(VESK_CB_CycleTick).str());

    auto seven = forwarder(0x70000);
    seven->profileResourceAccess("r0", VESKProfileResourceAccessType_t(2));
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(150).u32(3).text("r0").u32(2).str());
    seven->profileRegisterHazard(&hazard);
    EXPECT_EQ(next(), WireBytes().u32(kCallback).u32(151)
                          .chars(std::string(reinterpret_cast<const char*>(hazard.bytes), sizeof hazard.bytes))
                          .str());
}

}  // namespace
