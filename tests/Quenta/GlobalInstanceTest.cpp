// The global instance as router and registry: ids and channels handed out and reused,
// messages to unknown instances, the proxy, C channels, logging, and routing while
// another thread registers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/QuentaGlobalInstance.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// An endpoint that keeps the messages it is handed.
struct Recorder : QuentaInterface
{
    void quentaHandleMessage(const uint64_t* message) override
    {
        messages.emplace_back(message, message + (message[0] & u64json::c_msg_max));
    }
    std::vector<std::vector<uint64_t>> messages;
};

// Registers `name` on a new channel of `endpoint` straight through the registry.
uint64_t registerOn(QuentaGlobalInstance& global, QuentaInterface& endpoint, const std::string& name)
{
    std::string registered = name;
    return global.registerInstance(registered, global.registerQuentaInterfaceChannel(&endpoint), false, &endpoint);
}

// "instanceRegistry_unregisterInstance" of `instId` as a notification, which gets no answer.
void unregister(QuentaGlobalInstance& global, uint64_t instId)
{
    QuentaRequest request;
    startCall(request, "instanceRegistry_unregisterInstance", 0, "{aInstId:" + std::to_string(instId) + "}");
    request.closeRequest();
    global.quentaHandleMessage(request.getWriter().getStart());
}

// A request from instance `from` to `to`, words only.
std::vector<uint64_t> requestWords(uint64_t from, uint64_t to, const std::string& method, bool notification = false)
{
    QuentaRequest request;
    startCall(request, method, to, "{}");
    request.setExpectsResponse(!notification);
    request.closeRequest();
    std::vector<uint64_t> words(request.getWriter().getStart(), request.getWriter().getEnd());
    if (!notification) {
        words[0] = (words[0] & ~u64json::c_msb8mask) | u64json::c_request;
        words[1] = (from << 32) | 5;
    }
    return words;
}

}  // namespace

TEST(GlobalInstance, AFreshOneHoldsItselfAsInstanceZeroAndKeepsOneForTheEngine)
{
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    EXPECT_EQ(caller->getInstId(), 2u);
    EXPECT_EQ(caller->getChannelId(), 1u);  // channel 0 is instance 0's
    EXPECT_EQ(global.getInstName(0), "framework.GlobalInstance");
    EXPECT_EQ(global.getInstName(1), "");
    EXPECT_EQ(global.getInstName(5000), "");
    EXPECT_EQ(callOf(*caller, "instanceRegistry_getInstanceInfoByInstId", 0, "{aInstId:1}").code,
              E_unknown_instance_id);
    EXPECT_EQ(callOf(*caller, "instanceRegistry_getList", 0),
              (Answer{E_ok, "[{\"instId\":0,\"instName\":\"framework.GlobalInstance\"},"
                            "{\"instId\":2,\"instName\":\"caller\"}]"}));
    std::map<std::string, QuentaValue> properties;
    ASSERT_EQ(caller->getNonThrowingAdapter().instance_getProperties(0, properties), E_ok);
    EXPECT_EQ(properties.at("componentName").getString(), "QuentaGlobalInstance");
    EXPECT_EQ(properties.at("instName").getString(), "framework.GlobalInstance");
    EXPECT_EQ(properties.at("instId").getU64(), 0u);
    EXPECT_FALSE(properties.at("version").getString().empty());

    auto engine = instanceOn(global, "framework.SimulationEngine");
    EXPECT_EQ(engine->getInstId(), 1u);
}

TEST(GlobalInstance, ReleasedIdsAndFreedChannelsAreReusedLatestFirst)
{
    QuentaGlobalInstance global;
    Recorder endpoint;
    for (int i = 2; i <= 8; ++i)
        registerOn(global, endpoint, "i" + std::to_string(i));
    unregister(global, 7);
    unregister(global, 4);
    EXPECT_EQ(registerOn(global, endpoint, "again1"), 4u);
    EXPECT_EQ(registerOn(global, endpoint, "again2"), 7u);
    // The simulation engine's id is its own, whatever was released before.
    unregister(global, 5);
    EXPECT_EQ(registerOn(global, endpoint, "framework.SimulationEngine"), 1u);

    Recorder channelEnd;
    while (global.registerQuentaInterfaceChannel(&channelEnd) < 6) {
    }
    global.unregisterQuentaInterfaceChannel(5);
    global.unregisterQuentaInterfaceChannel(3);
    EXPECT_EQ(global.registerQuentaInterfaceChannel(&channelEnd), 3u);
    EXPECT_EQ(global.registerQuentaInterfaceChannel(&channelEnd), 5u);
}

TEST(GlobalInstance, ARequestToAnUnknownInstanceIsAnsweredAndANotificationOnlyLogged)
{
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    EXPECT_EQ(callOf(*caller, "instance_ping", 999),
              (Answer{E_unknown_instance_id,
                      "unknown instance id in quentaHandleMessage(), instance id not registered in instance registry"}));

    Recorder endpoint;
    const uint64_t listener = registerOn(global, endpoint, "listener");
    testing::internal::CaptureStdout();
    const std::vector<uint64_t> notification = requestWords(listener, 999, "instance_ping", true);
    global.quentaHandleMessage(notification.data());
    // A response whose requester is gone is dropped as well.
    const std::vector<uint64_t> request = requestWords(12345, 999, "instance_ping");
    global.quentaHandleMessage(request.data());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("QuentaGlobalInstance::quentaHandleMessage(): unknown instance id 999\n"), std::string::npos);
    EXPECT_NE(log.find("unknown instance id 12345\n"), std::string::npos);
    EXPECT_TRUE(endpoint.messages.empty());
}

TEST(GlobalInstance, WordsThatAreNoMessageReachNoChannel)
{
    QuentaGlobalInstance global;
    Recorder endpoint;
    const uint64_t instId = registerOn(global, endpoint, "target");
    for (const uint64_t header : {0xB020000000000003ull, 0xE020000000000002ull}) {
        const uint64_t words[] = {header, 0, instId};
        try {
            global.quentaHandleMessage(words);
            ADD_FAILURE() << std::hex << header;
        } catch (const QuentaErrorException& failure) {
            EXPECT_EQ(failure.getErrorCode(), E_u64json_encoding_error);
        }
    }
    EXPECT_TRUE(endpoint.messages.empty());
}

TEST(GlobalInstance, MessagesGoThroughTheInstalledProxyUntilTheDefaultIsRestored)
{
    struct Proxy : QuentaProxyInterface
    {
        void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t instId, const uint64_t* message) override
        {
            targets.push_back(target);
            ids.push_back(instId);
            target->quentaHandleMessage(message);
        }
        QuentaErrorCode processAsyncMessagesInProxy(bool wait) override { return wait ? E_ok : E_io_error; }
        std::vector<QuentaInterface*> targets;
        std::vector<uint64_t> ids;
    } proxy;
    QuentaGlobalInstance global;
    Recorder endpoint;
    const uint64_t instId = registerOn(global, endpoint, "target");
    EXPECT_EQ(global.processAsyncMessages(true), E_current_thread_does_not_have_a_message_queue);
    global.setQuentaProxyInterface(&proxy);
    const std::vector<uint64_t> notification = requestWords(0, instId, "x", true);
    global.quentaHandleMessage(notification.data());
    EXPECT_EQ(proxy.targets, std::vector<QuentaInterface*>{&endpoint});
    EXPECT_EQ(proxy.ids, std::vector<uint64_t>{instId});
    EXPECT_EQ(global.processAsyncMessages(false), E_io_error);

    global.setQuentaProxyInterface(nullptr);
    global.quentaHandleMessage(notification.data());
    EXPECT_EQ(proxy.targets.size(), 1u);
    EXPECT_EQ(endpoint.messages.size(), 2u);
    EXPECT_EQ(global.processAsyncMessages(true), E_current_thread_does_not_have_a_message_queue);
}

namespace {

// A C channel's handler: keeps the destination of every message and answers with `result`.
struct CHandler
{
    static uint64_t handle(uint64_t handle, const uint64_t* message)
    {
        CHandler* self = reinterpret_cast<CHandler*>(handle);
        self->destinations.push_back(message[2]);
        return self->result;
    }
    QuentaC_CommunicationChannel channel()
    {
        return {0, reinterpret_cast<uint64_t>(&CHandler::handle), reinterpret_cast<uint64_t>(this)};
    }
    std::vector<uint64_t> destinations;
    uint64_t result = 0;
};

}  // namespace

TEST(GlobalInstance, ACChannelDeliversToItsHandlerAndHandsItsOriginToTheFirstInstance)
{
    QuentaGlobalInstance global;
    CHandler handler;
    QuentaC_CommunicationChannel record = handler.channel();
    const uint64_t channelId = global.registerChannel(&record, "/plugins/libone.so");
    std::string first = "plugin.first", second = "plugin.second";
    const uint64_t firstId = global.registerInstance(first, channelId, false, nullptr);
    const uint64_t secondId = global.registerInstance(second, channelId, false, nullptr);
    const std::vector<InstanceInfo> ofPlugin = global.getInstancesOfOrigin("/plugins/libone.so");
    ASSERT_EQ(ofPlugin.size(), 1u);
    EXPECT_EQ(ofPlugin[0].instId, firstId);

    const std::vector<uint64_t> notification = requestWords(0, secondId, "x", true);
    global.quentaHandleMessage(notification.data());
    EXPECT_EQ(handler.destinations, std::vector<uint64_t>{secondId});
    // Only the low half of the handler's code counts.
    handler.result = 0xFFFFFFFF00000000ull | uint32_t(E_io_error);
    try {
        global.quentaHandleMessage(notification.data());
        ADD_FAILURE() << "the handler's failure was lost";
    } catch (const QuentaErrorException& failure) {
        EXPECT_EQ(failure.getErrorCode(), E_io_error);
    }
    handler.result = 0xFFFFFFFF00000000ull;
    global.quentaHandleMessage(notification.data());
    EXPECT_EQ(handler.destinations.size(), 3u);
}

TEST(GlobalInstance, AnEntryNamingAFreedChannelIsAnInternalError)
{
    QuentaGlobalInstance global;
    Recorder endpoint;
    std::string name = "stale";
    const uint64_t instId = global.registerInstance(name, 42, false, &endpoint);
    const std::vector<uint64_t> notification = requestWords(0, instId, "x", true);
    try {
        global.quentaHandleMessage(notification.data());
        ADD_FAILURE() << "delivered to no channel";
    } catch (const QuentaInternalError& failure) {
        EXPECT_EQ(failure.getMessage(), "Invalid channelId");
    }
}

TEST(GlobalInstance, WithTheLogVariableSetRegistrationsArePrinted)
{
    setenv("QUENTA_GLOBAL_INSTANCE_LOG_MESSAGES", "1", 1);
    testing::internal::CaptureStdout();
    {
        QuentaGlobalInstance global;
        unsetenv("QUENTA_GLOBAL_INSTANCE_LOG_MESSAGES");
        Recorder endpoint;
        registerOn(global, endpoint, "x");
        EXPECT_EQ(global.getLogLevel(), 1u);
        global.setLogLevel(0);
        registerOn(global, endpoint, "y");
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("QuentaGlobalInstance: registered new instance 'x' with instId=2\n"), std::string::npos);
    EXPECT_EQ(log.find("'y'"), std::string::npos);

    testing::internal::CaptureStdout();
    {
        QuentaGlobalInstance quiet;
        Recorder endpoint;
        registerOn(quiet, endpoint, "x");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The router reads entries without the registry lock while registrations grow the registry.
TEST(GlobalInstance, RoutingGoesOnWhileAnotherThreadRegistersManyInstances)
{
    QuentaGlobalInstance global;
    auto caller = instanceOn(global, "caller");
    auto target = instanceOn(global, "target");
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread pinger([&] {
        while (!done.load()) {
            if (callOf(*caller, "instance_ping", target->getInstId()).code == E_ok)
                ++answered;
            callOf(*caller, "instance_ping", 2000);
        }
    });
    // Every hundred registrations the pinger gets through once more, so that the two
    // interleave however fast either side runs.
    const auto pingedAgain = [&answered] {
        const int before = answered.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answered.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return answered.load() > before;
    };
    Recorder endpoint;
    const uint64_t channel = global.registerQuentaInterfaceChannel(&endpoint);
    bool routed = true;
    for (int i = 0; i < 1500 && routed; ++i) {
        std::string name = "many." + std::to_string(i);
        global.registerInstance(name, channel, false, &endpoint);
        if (i % 100 == 99)
            routed = pingedAgain();
    }
    done = true;
    pinger.join();
    EXPECT_TRUE(routed);
    EXPECT_EQ(global.getInstName(1500), "many.1496");
}

namespace {

// An endpoint whose deliveries wait until the test lets them go.
struct HeldEndpoint : QuentaInterface
{
    void quentaHandleMessage(const uint64_t*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void waitUntilInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};

// An endpoint that removes its own channel while a message is delivered to it.
struct SelfRemovingEndpoint : QuentaInterface
{
    void quentaHandleMessage(const uint64_t*) override { global->unregisterQuentaInterfaceChannel(channelId); }
    QuentaGlobalInstance* global = nullptr;
    uint64_t channelId = 0;
};

}  // namespace

TEST(GlobalInstance, AChannelIsRemovedOnlyOnceNoOtherThreadIsInsideADeliveryToIt)
{
    QuentaGlobalInstance global;
    HeldEndpoint endpoint;
    const uint64_t channelId = global.registerQuentaInterfaceChannel(&endpoint);
    std::string name = "held";
    const uint64_t instId = global.registerInstance(name, channelId, false, &endpoint);
    const std::vector<uint64_t> words = requestWords(0, instId, "anything", true);
    std::thread sender([&] { global.quentaHandleMessage(words.data()); });
    endpoint.waitUntilInside();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        global.unregisterQuentaInterfaceChannel(channelId);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed) << "the channel went while a delivery was inside it";
    endpoint.release();
    sender.join();
    remover.join();
    EXPECT_TRUE(removed);

    SelfRemovingEndpoint self;
    self.global = &global;
    self.channelId = global.registerQuentaInterfaceChannel(&self);
    name = "self";
    const uint64_t selfId = global.registerInstance(name, self.channelId, false, &self);
    const std::vector<uint64_t> toSelf = requestWords(0, selfId, "anything", true);
    global.quentaHandleMessage(toSelf.data());  // returns: its own delivery does not hold the removal up
}

// Without a proxy instance 0 is served on every thread that registers or leaves: here one
// thread's instances come and go with their standard streams on instance 0 while the
// other's leave streams behind there, which instance 0 releases as they go.
TEST(GlobalInstance, InstancesComingAndGoingOnTwoThreadsLeaveNoStreamOnInstanceZero)
{
    QuentaGlobalInstance global;
    const Answer source = [&] {
        const std::unique_ptr<QuentaInstance> asker = instanceOn(global, "asker");
        return callOf(*asker, "event_getEventSource", 0, "{name:'QUENTA_INSTANCE_REGISTRY_CHANGED'}");
    }();
    ASSERT_EQ(source.code, E_ok) << source;
    const std::string evSrcId = source.text.substr(source.text.find("\"evSrcId\":") + 10);
    std::thread leaving([&] {
        for (int i = 0; i < 200; ++i) {
            const std::unique_ptr<QuentaInstance> left = instanceOn(global, "left", QuentaInstance::UNIQUIFY);
            callOf(*left, "eventStream_create", 0,
                   "{evSrcId:" + evSrcId.substr(0, evSrcId.find_first_not_of("0123456789")) +
                       ", ecInstId:" + std::to_string(left->getInstId()) + ", disable:true}");
        }
    });
    for (int i = 0; i < 200; ++i)
        instanceOn(global, "passing", QuentaInstance::UNIQUIFY);
    leaving.join();
    // Stream 0 is instance 0's own, which hears of instances that leave.
    for (uint64_t esId = 1; esId < 16; ++esId)
        EXPECT_EQ(global.getEventFacet().getEventStream(esId), nullptr) << esId;
}
