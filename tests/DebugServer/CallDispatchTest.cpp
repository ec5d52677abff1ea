// The request server's answers to calls on a fake target, byte for byte as the protocol
// lays them out: the header with and without the extension prefix, the version
// announcement, target calls, the checks of lengths and counts, and the broker channel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DebugServer/VESKServer.h"
#include "DebugServer/VSKRegistry.h"
#include "WireBytes.h"
#include "support/FakeDebugTarget.h"
#include "support/RecordingChannel.h"
#include "support/RecordingReports.h"

using namespace vadedi;
using vesk_test::WireBytes;

namespace {

// A broker with one simulation whose targets are listed.
class OneSimulation : public VESKBroker, public VESKSimulation
{
public:
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Release() override {}
    VESKReturn_t GetSimulationFactories(uint32_t, uint32_t, VESKSimulationFactory**, uint32_t* actual) override
    {
        *actual = 0;
        return VESK_STATUS_OK;
    }
    VESKReturn_t GetSimulationInfos(uint32_t, uint32_t, VESKSimulationInfo_t* infos, uint32_t* actual) override
    {
        infos[0].id = 4;
        *actual = 1;
        return VESK_STATUS_OK;
    }
    VESKSimulation* SelectSimulation(uint32_t id, VESKErrorCallback*, VESKSimulationCallback*, char* flags) override
    {
        selectedId = id;
        ownFlags = std::string(flags, 3);
        ++selections;
        return this;
    }
    void Release(bool shutdown) override { releases.push_back(shutdown); }
    void AddCallbackObject(VESKSimulationCallback*) override {}
    void RemoveCallbackObject(VESKSimulationCallback*) override {}
    VESKReturn_t GetTargetInfos(uint32_t start, uint32_t, VESKTargetInfo_t* infos, uint32_t* actual) override
    {
        *actual = start == 0 ? 1 : 0;
        infos[0].id = 9;
        return VESK_STATUS_OK;
    }
    VESK* GetTarget(uint32_t) override { return nullptr; }

    uint32_t selectedId = 0xFFFFFFFF;
    std::string ownFlags;
    int selections = 0;
    std::vector<bool> releases;
};

// The fake target with its program counter readable as such.
class PcTarget : public halvane_test::FakeDebugTarget
{
public:
    using FakeDebugTarget::VESKGetPC;
    uint64_t VESKGetPC() override { return pc; }
};

class CallDispatch : public ::testing::Test
{
protected:
    CallDispatch() { server_.setWrapper(&target_, &wrapper_); }
    ~CallDispatch() override { server_.removeVESKCallback(); }

    // The platform's reports of every case, kept for the process: a refusal is warned of
    // once a process, by whichever case refuses first.
    static halvane_test::RecordingReports& reports()
    {
        static halvane_test::RecordingReports recorded;
        return recorded;
    }
    static void SetUpTestSuite()
    {
        previousReports_ = zav::report_handler_ptr;
        zav::report_handler_ptr = &reports();
    }
    static void TearDownTestSuite() { zav::report_handler_ptr = previousReports_; }
    static zav::zav_report_handler_if* previousReports_;

    // The server's one answer to `request`; empty when it sent none.
    std::string answer(VESKServer& server, const std::string& request)
    {
        channel_.responses.clear();
        server.receiveCall(CallContext{Block{static_cast<uint32_t>(request.size()), request.data()}, &channel_});
        EXPECT_LE(channel_.responses.size(), 1u);
        return channel_.responses.empty() ? std::string() : channel_.responses.front();
    }
    std::string answer(const std::string& request) { return answer(server_, request); }

    static std::string call(uint32_t id, const WireBytes& arguments = {})
    {
        return WireBytes().u32(0).u32(id).chars(arguments.str()).str();
    }
    static WireBytes bypass(const std::string& command, uint32_t maxResponse)
    {
        return WireBytes().u32(static_cast<uint32_t>(command.size() + 1)).text(command).u32(maxResponse);
    }
    void announce(const std::string& version)
    {
        ASSERT_EQ(answer(call(6, bypass("DNDI_VERSION " + version, 100))), call(6, WireBytes().u32(0)));
    }

    PcTarget target_;
    VESKIPCRemoteConnection::VESKWrapperHostInterface wrapper_{&target_};
    VESKServer server_{nullptr};
    RecordingChannel channel_;
};

zav::zav_report_handler_if* CallDispatch::previousReports_ = nullptr;

TEST_F(CallDispatch, TheHeaderDecidesThePrefixAndUnknownIdsAnswerStatus2)
{
    EXPECT_EQ(answer(call(200)), call(200, WireBytes().u32(2)));
    EXPECT_EQ(answer(call(50)), call(50, WireBytes().u32(2)));
    // A 7.0 channel reads a leading 3 as the kind: the next value is the id.
    channel_.version = 0x70000;
    EXPECT_EQ(answer(WireBytes().u32(3).u32(200).str()), call(200, WireBytes().u32(2)));
    channel_.version = 0x70001;
    EXPECT_EQ(answer(WireBytes().u32(3).u32(7).u32(0).u32(200).str()),
              WireBytes().u32(3).u32(7).u32(0).u32(200).u32(2).str());
    // Too short for an id: nothing to answer to.
    EXPECT_EQ(answer(WireBytes().u32(0).str()), "");
}

TEST_F(CallDispatch, TheVersionAnnouncementSetsTheServerCodecAndChannel)
{
    const struct
    {
        const char* text;
        uint32_t version;
    } cases[] = {{"7.1", 0x70001}, {"8", 0x80000}, {" 2.x", 0x20000}};
    for (const auto& each : cases) {
        announce(each.text);
        EXPECT_EQ(channel_.version, each.version) << each.text;
        EXPECT_EQ(server_.getCodec()->getClientVersion(), each.version) << each.text;
    }
    EXPECT_TRUE(target_.commands.empty());
}

TEST_F(CallDispatch, TargetCallsAnswerTheirResultsInTheClientsLayout)
{
    target_.pc = 0x30000008;
    // A 2.0 client: long fields of 4 bytes, a register record of 20.
    EXPECT_EQ(answer(call(115)), call(115, WireBytes().u32(0x30000008)));
    const WireBytes pcRegister = WireBytes().u32(halvane_test::FakeDebugTarget::PcRegister).fill(16, 0);
    EXPECT_EQ(answer(call(31, WireBytes().u32(1).chars(pcRegister.str()).u8(0))),
              call(31, WireBytes().u32(1).u32(halvane_test::FakeDebugTarget::PcRegister).u32(0x30000008).fill(12, 0).u32(0)));
    announce("7.1");
    EXPECT_EQ(answer(call(115)), call(115, WireBytes().u64(0x30000008)));
    // A register write: 27-byte records from 6.0 on, the side effects an i32.
    const WireBytes written = WireBytes().u32(halvane_test::FakeDebugTarget::PcRegister).u64(0x30000010).fill(8, 0)
                                  .u16(0).u8(0).u32(0);
    EXPECT_EQ(answer(call(30, WireBytes().u32(1).chars(written.str()).u32(1))), call(30, WireBytes().u32(1).u32(0)));
    EXPECT_EQ(target_.pc, 0x30000010u);
    EXPECT_TRUE(target_.lastWriteHadSideEffects);
    // A memory write of two units of two bytes.
    target_.addSpace(0, "memory");
    EXPECT_EQ(answer(call(24, WireBytes().u32(0).u32(0).u64(0x100).u32(2).u32(2).u8(1).u8(2).u8(3).u8(4).u8(1))),
              call(24, WireBytes().u32(2).u32(0)));
    ASSERT_EQ(target_.writes.size(), 1u);
    EXPECT_EQ(target_.writes[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    // What the fake target does not model answers its status.
    EXPECT_EQ(answer(call(17)), call(17, WireBytes().u32(4)));
}

TEST_F(CallDispatch, TheErrorTextTravelsAsLimitedTextAndWhatTheTargetLacksAnswersFixedValues)
{
    target_.errorText = "bad";
    EXPECT_EQ(answer(call(3, WireBytes().u32(10))), call(3, WireBytes().u32(4).text("bad").u32(0)));
    EXPECT_EQ(answer(call(129)), call(129, WireBytes().u8(1).u32(0)));
    EXPECT_EQ(answer(call(153)), call(153, WireBytes().u32(0xFFFFFFFF)));
    EXPECT_EQ(answer(call(154)), call(154, WireBytes().u32(0)));
    // Without a profiling interface: zero counts and status 4.
    EXPECT_EQ(answer(call(35, WireBytes().u32(0).u32(4))), call(35, WireBytes().u32(0).u32(0).u32(4)));
    EXPECT_EQ(answer(call(125)), call(125, WireBytes().u32(0)));
    announce("7.0");
    EXPECT_EQ(answer(call(125)), call(125, WireBytes().u32(0).u32(4)));
}

TEST_F(CallDispatch, BypassCommandsAnnounceInputOrReachTheTargetAndHostFilesNeedPermission)
{
    announce("7.1");
    EXPECT_EQ(answer(call(6, bypass("AcceptsAppliInput:my debugger", 2))), call(6, WireBytes().u16(0).u32(0)));
    EXPECT_EQ(answer(call(6, bypass("status", 3))), call(6, WireBytes().fill(3, 0).u32(0)));
    EXPECT_EQ(target_.commands, std::vector<std::string>{"status"});

    unsetenv("SERVER_VESK_ALLOW_FILE_ACCESS");
    EXPECT_EQ(answer(call(6, bypass("LoadApp:/etc/passwd", 0))), call(6, WireBytes().u32(10)));
    EXPECT_EQ(answer(call(140, WireBytes().u32(4).text("a.x").u8(1).u8(0).u32(1).text(""))),
              call(140, WireBytes().u32(10)));
    EXPECT_EQ(target_.commands.size(), 1u);
    setenv("SERVER_VESK_ALLOW_FILE_ACCESS", "true", 1);
    EXPECT_EQ(answer(call(6, bypass("LoadApp:prog.x", 0))), call(6, WireBytes().u32(0)));
    unsetenv("SERVER_VESK_ALLOW_FILE_ACCESS");
    EXPECT_EQ(target_.commands.back(), "LoadApp:prog.x");
}

TEST_F(CallDispatch, AFileAccessRefusalNamesTheVariableInItsAnswerAndAsTheErrorTextUntilTheNextCall)
{
    const std::string refusal =
        "Debuggers may not load programs or read host files (set SERVER_VESK_ALLOW_FILE_ACCESS=true to allow it)";
    const auto size = static_cast<uint32_t>(refusal.size());
    target_.errorText = "bad";
    announce("7.1");
    unsetenv("SERVER_VESK_ALLOW_FILE_ACCESS");
    EXPECT_EQ(answer(call(6, bypass("LoadApp:prog.x", size + 10))),
              call(6, WireBytes().text(refusal).fill(9, 0).u32(10)));
    EXPECT_EQ(answer(call(3, WireBytes().u32(200))), call(3, WireBytes().u32(size + 1).text(refusal).u32(0)));
    // Cut to the buffers, each text with its terminator.
    EXPECT_EQ(answer(call(6, bypass("LoadApp:prog.x", 10))), call(6, WireBytes().text(refusal.substr(0, 9)).u32(10)));
    EXPECT_EQ(answer(call(3, WireBytes().u32(10))), call(3, WireBytes().u32(10).text(refusal.substr(0, 9)).u32(0)));
    // Any other call ends it: the error text is the target's again.
    EXPECT_EQ(answer(call(115)), call(115, WireBytes().u64(0)));
    EXPECT_EQ(answer(call(3, WireBytes().u32(10))), call(3, WireBytes().u32(4).text("bad").u32(0)));
    EXPECT_EQ(answer(call(140, WireBytes().u32(4).text("a.x").u8(1).u8(0).u32(1).text(""))),
              call(140, WireBytes().u32(10)));
    EXPECT_EQ(answer(call(3, WireBytes().u32(200))), call(3, WireBytes().u32(size + 1).text(refusal).u32(0)));
    EXPECT_TRUE(target_.commands.empty());
    // The console hears of it through the platform's reports, once.
    EXPECT_EQ(reports().reports(), (std::vector<halvane_test::Report>{{"warning", "VESKServer", refusal}}));
}

TEST_F(CallDispatch, ShortRequestsAndCountsBeyondTheirBoundsAnswerStatus3AndCallNothing)
{
    const struct
    {
        const char* name;
        std::string request;
    } cases[] = {
        {"register read without its records", call(31, WireBytes().u32(2))},
        {"memory write short of its data", call(24, WireBytes().u32(0).u32(0).u32(0x100).u32(4).u32(1).u8(1))},
        {"memory read of 256 MiB", call(25, WireBytes().u32(0).u32(0).u32(0).u32(0x10000).u32(0x1000).u32(0))},
        {"units times unit size overflowing", call(25, WireBytes().u32(0).u32(0).u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0))},
        {"list of 65537 modes", call(11, WireBytes().u32(0).u32(65537))},
        {"error text of 2 MiB", call(3, WireBytes().u32(2u << 20))},
        {"bypass command of 100000 bytes", call(6, WireBytes().u32(100000))},
        {"bypass response of 2 MiB", call(6, bypass("status", 2u << 20))},
        {"bypass command without its terminator", call(6, WireBytes().u32(10).chars("abc"))},
        {"callback flags cut short", call(4, WireBytes().fill(5, 1))},
        {"loaded applications of 2 MiB names", call(139, WireBytes().u32(0).u32(2).u32(1u << 20).u32(0))},
    };
    for (const auto& each : cases) {
        const uint32_t id = static_cast<unsigned char>(each.request[4]);
        EXPECT_EQ(answer(each.request), call(id, WireBytes().u32(3))) << each.name;
    }
    EXPECT_EQ(target_.regReads, 0);
    EXPECT_TRUE(target_.writes.empty());
    EXPECT_TRUE(target_.commands.empty());
}

TEST_F(CallDispatch, TheBrokerChannelSelectsTheFirstSimulationOnceAndReleasesItWithTheLastSelector)
{
    OneSimulation broker;
    VESKServer brokerServer{nullptr};
    brokerServer.setBroker(&broker);
    const std::string select = call(163, WireBytes().u32(5).u32(0x11).u32(0x22).u8(1).u8(1).u8(1));
    EXPECT_EQ(answer(brokerServer, select), call(163, WireBytes().u32(1)));
    EXPECT_EQ(broker.selectedId, 4u);
    EXPECT_EQ(broker.ownFlags, std::string("\1\1\1", 3));
    EXPECT_EQ(answer(brokerServer, call(164, WireBytes().u32(1).u32(0).u32(10))).substr(8, 8),
              WireBytes().u32(0).u32(1).str());
    // A second selection through the same server selects nothing new.
    EXPECT_EQ(answer(brokerServer, select), call(163, WireBytes().u32(1)));
    EXPECT_EQ(broker.selections, 1);
    // Target calls on the broker channel have no target.
    EXPECT_EQ(answer(brokerServer, call(2)), call(2, WireBytes().u32(4)));
    // The release answers nothing; the channel's last selection gives the reference back.
    EXPECT_EQ(answer(brokerServer, call(165, WireBytes().u32(1).u8(0))), "");
    EXPECT_EQ(broker.releases, std::vector<bool>{false});
    EXPECT_EQ(answer(brokerServer, call(161, WireBytes().u32(1))), "");
    EXPECT_EQ(broker.releases, (std::vector<bool>{false, true}));
    VSKRegistry::deleteVSKRegistry();
}

}  // namespace
