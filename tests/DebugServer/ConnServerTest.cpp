// The connection server and its connection requests over loopback: a raw client asks
// on an unbound channel, binds it by name, and calls on the bound channel.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "DebugServer/ConnServer.h"
#include "DebugServer/HostInterface.h"
#include "DebugServer/VESKServer.h"
#include "DebugServer/VSKConnServer.h"
#include "DebugServer/ipccommon.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Debug/VESKSimulation.h"
#include "ReceiverRig.h"
#include "WireBytes.h"

using namespace vadedi;
using namespace vesk_test;

namespace {

// Records what reaches the connection callbacks.
class RecordingCallbacks : public IConnectionCB
{
public:
    void receive(Block message, IChannel*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.emplace_back(message.data, message.size);
        changed_.notify_all();
    }
    void releaseChannel(IChannel*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    bool waitFor(std::size_t calls, int released)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return calls_.size() == calls && released_ == released; });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    int released_ = 0;
};

class Factory : public VESKSimulationFactory
{
public:
    Factory(const char* name, const char* description) : name_(name), description_(description) {}
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Release() override {}
    const char* GetName() override { return name_; }
    const char* GetDescription() override { return description_; }
    VESKReturn_t GetParameterInfos(uint32_t, uint32_t, VESKParameterInfo_t*, uint32_t*) override
    {
        return VESK_STATUS_CmdNotSupported;
    }
    VESKSimulation* Instantiate(VESKParameterValue_t*, VESKErrorCallback*, VESKSimulationCallback*, char*) override
    {
        return nullptr;
    }

private:
    const char* name_;
    const char* description_;
};

class Broker : public VESKBroker
{
public:
    CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Release() override {}
    VESKReturn_t GetSimulationFactories(uint32_t start, uint32_t desired, VESKSimulationFactory** factories,
                                        uint32_t* actual) override
    {
        *actual = 0;
        for (uint32_t i = start; i < 2 && *actual < desired; ++i)
            factories[(*actual)++] = i == 0 ? &first_ : &second_;
        return VESK_STATUS_OK;
    }
    VESKReturn_t GetSimulationInfos(uint32_t, uint32_t, VESKSimulationInfo_t*, uint32_t*) override
    {
        return VESK_STATUS_CmdNotSupported;
    }
    VESKSimulation* SelectSimulation(uint32_t, VESKErrorCallback*, VESKSimulationCallback*, char*) override
    {
        return nullptr;
    }

private:
    Factory first_{"IoT_Halvane_2400", "the platform"};
    Factory second_{"Other", ""};
};

const std::string kLongInstance = "top." + std::string(60, 'm') + ".cores";  // 70 characters

class ConnServerRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db_.setPID("4321");
        db_.setHostname("h");
        db_.setWorkingDirectory("/w");
        db_.setUser("u");
        db_.setStartTime("s");
        db_.addInstanceRecord(std::make_unique<InstanceRecord>("Core", kLongInstance, "6666"));
        host_.addTargetInfo(VESKTargetInfo_t(1, "Core", kLongInstance.c_str(), "1.0", "a core", "Proc", 2, true, 0, "sys",
                                             0, "the system", false));
        requests_.setHostInterface(&host_);
        brokerServer_.setBroker(&broker_);
        server_.addComponentCB(ConnServer::kBrokerChannel, &brokerServer_);
        ASSERT_TRUE(server_.initialize("127.0.0.1", 0, 0, &callbacks_, &requests_));
        ASSERT_TRUE(server_.start());
        requests_.setListenPort(server_.getListenPort());
        server_.enable();
        client_ = std::make_unique<RawClient>(server_.getListenPort());
        client_->readConnectCheck();
    }

    std::string ask(const std::string& request)
    {
        EXPECT_TRUE(client_->write(WireBytes::frame(request)));
        bool ok = false;
        std::string answer = client_->readFrame(ok);
        EXPECT_TRUE(ok);
        return answer;
    }

    WireBytes header() const
    {
        return WireBytes().u32(4321).text("h").text("/w").text("u").text("s").text("dnsim").u32(1);
    }

    PortmapDB db_;
    VESKIPCRemoteConnection::HostInterface host_;
    VESKConnServer requests_{&db_};
    Broker broker_;
    VESKServer brokerServer_{nullptr};
    RecordingCallbacks callbacks_;
    ConnServer server_;
    std::unique_ptr<RawClient> client_;
};

TEST_F(ConnServerRig, ConnectionRequestsOnAnUnboundChannel)
{
    struct Case
    {
        const char* name;
        WireBytes request;
        WireBytes answer;
    };
    const Case cases[] = {
        {"heartbeat", WireBytes().u32(0).u32(3), WireBytes().u32(0).u32(3).u32(0)},
        {"unknown request", WireBytes().u32(0).u32(77), WireBytes().u32(0).u32(77).u32(2)},
        {"features without broker", WireBytes().u32(0).u32(9), WireBytes().u32(0).u32(9).u32(1).u8(0)},
        {"factories without broker", WireBytes().u32(0).u32(11), WireBytes().u32(0).u32(11).u64(0)},
        {"request 6 without its flag", WireBytes().u32(0).u32(6), WireBytes().u32(0).u32(6).u32(2)},
        {"targets, form 1", WireBytes().u32(0).u32(1),
         WireBytes().u32(0).u32(1).chars(header().str()).text(kLongInstance).text("Core").u32(6666).u32(0)},
        {"header and port", WireBytes().u32(0).u32(4),
         WireBytes().u32(0).u32(4).chars(header().str()).u32(static_cast<uint32_t>(server_.getListenPort())).u32(0)},
        {"shutdown", WireBytes().u32(0).u32(5), WireBytes().u32(0).u32(5).u32(0)},
    };
    for (const Case& each : cases)
        EXPECT_EQ(ask(each.request.str()), each.answer.str()) << each.name;
}

WireBytes target_6_0(uint32_t port, const std::string& instance)
{
    return WireBytes().u32(port).text("Core").text(instance).text("1.0").text("a core").text("Proc").u32(2).u8(1).u32(0)
        .text("sys").u32(11).text("the system");
}

TEST_F(ConnServerRig, TargetsOfTheListenerCutOrKeepALongInstanceName)
{
    const uint32_t port = static_cast<uint32_t>(server_.getListenPort());
    const std::string cut = kLongInstance.substr(0, 10) + "..." + kLongInstance.substr(kLongInstance.size() - 50);
    EXPECT_EQ(ask(WireBytes().u32(0).u32(6).u32(1).str()),
              WireBytes().u32(0).u32(6).chars(header().str()).chars(target_6_0(port, cut).str()).u32(0).str());
    EXPECT_EQ(ask(WireBytes().u32(0).u32(6).u32(0).str()),
              WireBytes().u32(0).u32(8).chars(header().str()).chars(target_6_0(port, kLongInstance).str()).u32(0).str());
    EXPECT_EQ(ask(WireBytes().u32(0).u32(2).str()),
              WireBytes().u32(0).u32(2).chars(header().str()).chars(target_6_0(6666, cut).str()).u32(0).str());
}

TEST_F(ConnServerRig, WithABrokerTheFeaturesAndFactoriesAreItsOwn)
{
    requests_.setBroker(&broker_);
    EXPECT_EQ(ask(WireBytes().u32(0).u32(9).str()), WireBytes().u32(0).u32(9).u32(24).text("SUPPORTS_VESK20_FACTORY").str());
    EXPECT_EQ(ask(WireBytes().u32(0).u32(11).str()),
              WireBytes().u32(0).u32(11).u64(1).u32(17).text("IoT_Halvane_2400").u32(13).text("the platform").u64(2)
                  .u32(6).text("Other").u32(1).u8(0).u64(0).str());
    // The handles name the same factories afterwards.
    struct Case
    {
        uint64_t handle;
        const char* name;
    };
    for (const Case& each : {Case{1, "IoT_Halvane_2400"}, Case{2, "Other"}, Case{0, nullptr}, Case{3, nullptr},
                             Case{uint64_t{1} << 32 | 1, nullptr}}) {
        VESKSimulationFactory* factory = factoryOfHandle(&broker_, each.handle);
        EXPECT_STREQ(factory ? factory->GetName() : nullptr, each.name) << each.handle;
    }
    EXPECT_EQ(factoryOfHandle(nullptr, 1), nullptr);
}

TEST_F(ConnServerRig, BindingToTheBrokerRoutesEveryLaterMessageToTheCallbacks)
{
    EXPECT_EQ(ask(WireBytes().u32(7).text(ConnServer::kBrokerChannel).str()), WireBytes().u32(7).u32(0).str());
    ASSERT_TRUE(client_->write(WireBytes::frame(WireBytes().u32(0).u32(3).str())));
    ASSERT_TRUE(callbacks_.waitFor(1, 0));
    EXPECT_EQ(callbacks_.calls()[0], WireBytes().u32(0).u32(3).str());
    client_.reset();
    EXPECT_TRUE(callbacks_.waitFor(1, 1));
}

TEST_F(ConnServerRig, ANameOfNoComponentIsAnsweredWithStatus3AndTheChannelMayBindAgain)
{
    const struct
    {
        const char* what;
        WireBytes request;
    } cases[] = {
        {"unknown", WireBytes().u32(7).text("top.nothing")},
        {"empty", WireBytes().u32(7).text("")},
        {"no name at all", WireBytes().u32(7)},
        // Read up to the message end: a part of a name is no name.
        {"cut off by the message end", WireBytes().u32(7).chars("_BROKER")},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ask(each.request.str()), WireBytes().u32(7).u32(3).str()) << each.what;
    // Still unbound: a connection request is answered as one, and a bind succeeds.
    EXPECT_EQ(ask(WireBytes().u32(0).u32(3).str()), WireBytes().u32(0).u32(3).u32(0).str());
    EXPECT_EQ(ask(WireBytes().u32(7).text(ConnServer::kBrokerChannel).str()), WireBytes().u32(7).u32(0).str());
    ASSERT_TRUE(client_->write(WireBytes::frame(WireBytes().u32(0).u32(3).str())));
    EXPECT_TRUE(callbacks_.waitFor(1, 0));
}

TEST_F(ConnServerRig, TheEndOfAnUnboundChannelDoesNotReachTheCallbacks)
{
    EXPECT_EQ(ask(WireBytes().u32(7).text("top.nothing").str()), WireBytes().u32(7).u32(3).str());
    client_.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(callbacks_.waitFor(0, 0));
}

TEST(ConnServer, TheCommLogLevelComesFromTheEnvironmentWhenItIsZeroToThree)
{
    ConnServer server;
    for (const char* ignored : {"4", "-1", "two"}) {
        fab::set_env_non_empty_value("VESK_COMM_LOG", ignored);
        server.initialize("127.0.0.1", 0, 0, nullptr, nullptr);
        EXPECT_EQ(logLevel(), 0) << ignored;
    }
    fab::set_env_non_empty_value("VESK_COMM_LOG", "2");
    testing::internal::CaptureStdout();
    server.initialize("127.0.0.1", 0, 0, nullptr, nullptr);
    EXPECT_TRUE(server.start());
    EXPECT_TRUE(server.stop());
    const std::string output = testing::internal::GetCapturedStdout();
    fab::unset_env("VESK_COMM_LOG");
    initLogging(0);
    for (const char* line : {"ConnServer initialized successfully", "Server listening on port = ",
                             "ConnServer started successfully", "ConnServer stopped"})
        EXPECT_NE(output.find(std::string("server:VESKComm: ") + line), std::string::npos) << line;
}

}  // namespace
