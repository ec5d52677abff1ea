#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "InstanceRig.h"
#include "QuentaTestWords.h"
#include "Quenta/Instance/QuentaRefusal.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Keeps the requests of "test_hold" unanswered until the test answers them.
struct Holder
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<uint64_t>> held;

    void impl_test_hold(QuentaReceivedRequest& request)
    {
        const uint64_t* message = request.getMessage();
        std::lock_guard<std::mutex> lock(mutex);
        held.emplace_back(message, message + (message[0] & u64json::c_msg_max));
        arrived.notify_all();
    }
    void waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return held.size() >= count; });
    }
};

// Answers the held request with its own "n".
void answerWithItsNumber(QuentaTestConnection& connection, const std::vector<uint64_t>& message)
{
    QuentaReceivedRequest request(message.data());
    uint64_t n = 0;
    request.getArg("n", n);
    request.startOkResponse().persist(n);
    request.closeResponse();
    connection.quentaHandleMessage(request.getResponseWriter().getStart());
}

// A router whose callers' thread may have a message queue: processing it answers what the
// holder keeps, or fails with `failure`.
struct QueueingConnection : QuentaTestConnection
{
    Holder* holder = nullptr;
    bool queue = false;
    int processed = 0;
    QuentaErrorCode failure = E_ok;
    QuentaErrorCode processAsyncMessages(bool) override
    {
        if (!queue)
            return E_current_thread_does_not_have_a_message_queue;
        ++processed;
        if (failure == E_ok && holder && !holder->held.empty()) {
            answerWithItsNumber(*this, holder->held.back());
            holder->held.clear();
        }
        return failure;
    }
};

// A client and a server whose "test_hold" keeps its requests.
struct Held : testing::Test
{
    QueueingConnection connection;
    std::unique_ptr<QuentaInstance> client = instanceOn(connection, "client");
    Holder holder;
    std::unique_ptr<QuentaInstance> server = instanceOn(connection, "server");
    uint64_t id = server->getInstId();

    Held()
    {
        server->getFunctionDecoder().registerFunction(&holder, "test_hold", &Holder::impl_test_hold, "{}", "Holder");
    }
};

}  // namespace

TEST(CppAdapter, ThreadsSharingAManagerGetTheirOwnResponsesInAnyOrder)
{
    QuentaTestConnection connection;
    auto client = instanceOn(connection, "client");
    Holder holder;
    std::unique_ptr<QuentaInstance> servers[] = {instanceOn(connection, "s0"), instanceOn(connection, "s1")};
    for (auto& server : servers)
        server->getFunctionDecoder().registerFunction(&holder, "test_hold", &Holder::impl_test_hold, "{}", "Holder");

    Answer answers[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            answers[i] = callOf(*client, "test_hold", servers[i]->getInstId(), "{n:" + std::to_string(10 + i) + "}");
        });
    holder.waitFor(2);
    // The second request is answered first.
    std::vector<std::vector<uint64_t>> held = holder.held;
    answerWithItsNumber(connection, held[1]);
    answerWithItsNumber(connection, held[0]);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(answers[0], (Answer{E_ok, "10"}));
    EXPECT_EQ(answers[1], (Answer{E_ok, "11"}));
}

TEST_F(Held, RequestIdsCountUpUnderTheInstanceId)
{
    for (int i = 0; i < 2; ++i) {
        QuentaRequest request;
        startCall(request, "test_hold", server->getInstId(), "{n:0}");
        request.setExpectsResponse(false);
        EXPECT_FALSE(client->getRequestManager().callAndPerhapsWaitForResponse(request, true));
    }
    ASSERT_EQ(holder.held.size(), 2u);
    EXPECT_EQ(holder.held[0][0] >> 56, 0xE1u);
    EXPECT_EQ(holder.held[0][1], 0u);

    std::vector<uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        std::thread answering([&] {
            holder.waitFor(3 + i);
            answerWithItsNumber(connection, holder.held.back());
        });
        EXPECT_EQ(callOf(*client, "test_hold", server->getInstId(), "{n:1}").code, E_ok);
        answering.join();
        ids.push_back(holder.held.back()[1]);
    }
    EXPECT_EQ(ids[0] >> 32, client->getInstId());
    EXPECT_EQ(ids[1], ids[0] + 1);
}

TEST(CppAdapter, AnErrorIsThrownOrReturnedWithATextNamingTheCaller)
{
    QuentaTestConnection connection;
    auto client = instanceOn(connection, "client");
    std::map<std::string, QuentaValue> properties;
    EXPECT_EQ(client->getNonThrowingAdapter().instance_getProperties(42, properties), E_unknown_instance_id);
    const std::string text = client->getRequestManager().getLastErrorMessage();
    EXPECT_NE(text.find("client->"), std::string::npos) << text;
    EXPECT_NE(text.find("instance_getProperties"), std::string::npos) << text;
    EXPECT_THROW(client->getAdapter().instance_getProperties(42, properties), QuentaErrorExceptionRequest);
    EXPECT_EQ(QuentaCppAdapter().instance_getProperties(1, properties), E_not_connected);
}

TEST(CppAdapter, PropertiesOfListedInstancesAreFetchedOneByOneFromServersThatCannotList)
{
    QuentaTestConnection connection;
    auto client = instanceOn(connection, "client");
    auto other = instanceOn(connection, "other");
    connection.answer("instanceRegistry_getList", [&](QuentaTestConnection::Request& request) {
        bool withProperties = false;
        if (request.getOptionalArg("getProperties", withProperties)) {
            request.generateErrorResponse(E_unsupported_argument_name, "Unsupported argument", "{name:\"getProperties\"}");
            return;
        }
        const std::vector<InstanceInfo> list = {{client->getInstId(), "client", {}}, {other->getInstId(), "other", {}}};
        PersistPSH<QuentaU64JsonWriter, std::vector<InstanceInfo>>::persist(request.startOkResponse(), list);
    });
    for (QuentaCppAdapter* adapter : {&client->getThrowingAdapter(), &client->getNonThrowingAdapter()}) {
        std::vector<InstanceInfo> instances;
        ASSERT_EQ(adapter->instanceRegistry_getList(instances, "", true), E_ok);
        ASSERT_EQ(instances.size(), 2u);
        for (const InstanceInfo& instance : instances) {
            EXPECT_EQ(instance.properties.at("instName").getString(), instance.instName);
            EXPECT_EQ(instance.properties.at("instId").getU64(), instance.instId);
        }
    }
    std::vector<InstanceInfo> instances;
    ASSERT_EQ(client->getAdapter().instanceRegistry_getList(instances, "", false), E_ok);
    EXPECT_TRUE(instances[1].properties.empty());
}

namespace {

// A server of the typed calls: records each call's arguments and answers a fixed result.
struct Server
{
    QuentaInstance& instance;
    std::vector<std::string> calls;
    std::map<std::string, std::string> results;

    void impl_any(QuentaReceivedRequest& request)
    {
        calls.push_back(request.getCallText());
        QuentaU64JsonWriter& result = request.startOkResponse();
        result.truncate(result.size());
        convertJsonToU64Json(results.at(request.getMethod()), result);
        sendQuentaResponse(instance.getSendingInterface(), request);
    }
};

}  // namespace

TEST(CppAdapter, TypedCallsSendTheirArgumentsAndReadTheirResults)
{
    QuentaTestConnection connection;
    auto client = instanceOn(connection, "client");
    auto serving = instanceOn(connection, "server");
    const uint64_t id = serving->getInstId();
    Server server{*serving, {}, {}};
    server.results = {
        {"resource_getListOfResourceGroups", "[{name:'Core',cname:'Core',resourceList:[1,2]}]"},
        {"resource_getList", "[{rscId:1,name:'R0',cname:'R0',bitWidth:32}]"},
        {"resource_read", "{data:[42]}"},
        {"perInstanceExecution_setState", "null"},
        {"plugin_load", "[{instId:5,instName:'factory'}]"},
        {"instance_checkFunctionSupport", "true"},
        {"plugin_getInstantiationParameterInfo", "[]"},
        {"plugin_instantiate", "{success:true,errors:[{code:'W'}]}"},
    };
    for (const auto& result : server.results) {
        serving->getFunctionDecoder().unregisterFunction(result.first);
        serving->getFunctionDecoder().registerFunction(&server, result.first, &Server::impl_any, "{}", "Server");
    }
    QuentaCppAdapter& adapter = client->getAdapter();
    std::vector<ResourceGroupInfo> groups;
    ASSERT_EQ(adapter.resource_getListOfResourceGroups(id, groups), E_ok);
    EXPECT_EQ(groups.at(0).resourceList, (std::vector<uint64_t>{1, 2}));
    std::vector<ResourceInfo> resources;
    ASSERT_EQ(adapter.resource_getList(id, "Core", resources), E_ok);
    ASSERT_EQ(adapter.resource_getList(id, "", resources), E_ok);
    EXPECT_EQ(resources.at(0).bitWidth, 32u);
    ResourceReadResult read;
    ASSERT_EQ(adapter.resource_read(id, {1}, read), E_ok);
    EXPECT_EQ(read.data, std::vector<uint64_t>{42});
    ASSERT_EQ(adapter.perInstanceExecution_setState(id, true), E_ok);
    std::vector<InstanceInfo> factories;
    ASSERT_EQ(adapter.plugin_load(id, "lib.so", factories), E_ok);
    EXPECT_EQ(factories.at(0).instName, "factory");
    bool supported = false;
    ASSERT_EQ(adapter.instance_checkFunctionSupport(id, {"plugin_instantiate"}, supported), E_ok);
    EXPECT_TRUE(supported);
    ASSERT_EQ(adapter.plugin_getInstantiationParameterInfo(id, resources), E_ok);
    EXPECT_TRUE(resources.empty());
    PluginInstantiationResult instantiated;
    ASSERT_EQ(adapter.plugin_instantiate(id, "t", {{"depth", QuentaValue(uint64_t(9))}}, instantiated), E_ok);
    EXPECT_TRUE(instantiated.success);
    EXPECT_EQ(instantiated.errors.at(0).code, "W");

    const std::string target = "instId:" + std::to_string(id);
    EXPECT_EQ(server.calls, (std::vector<std::string>{
                                "resource_getListOfResourceGroups(" + target + ")",
                                "resource_getList(" + target + ", group:\"Core\")",
                                "resource_getList(" + target + ")",
                                "resource_read(" + target + ", rscIds:[0x1])",
                                "perInstanceExecution_setState(" + target + ", enable:true)",
                                "plugin_load(" + target + ", path:\"lib.so\")",
                                "instance_checkFunctionSupport(" + target + ", functions:[{name:\"plugin_instantiate\"}])",
                                "plugin_getInstantiationParameterInfo(" + target + ")",
                                "plugin_instantiate(" + target + ", instName:\"t\", paramValues:[{name:\"depth\", value:9}])",
                            }));

    uint16_t port = 1;
    connection.answer("tcpServer_getPort", [](QuentaTestConnection::Request& request) {
        request.startOkResponse().persist(uint64_t(0x12345));
    });
    ASSERT_EQ(adapter.tcpServer_getPort(port), E_ok);
    EXPECT_EQ(port, 0x2345);
}

TEST_F(Held, ARefusedRequestIsAnsweredSoItsCallerStopsWaiting)
{
    Answer answer;
    std::thread calling([&] { answer = callOf(*client, "test_hold", server->getInstId(), "{n:1}"); });
    holder.waitFor(1);
    answerRefusedRequest(holder.held[0].data(), &connection);
    calling.join();
    EXPECT_EQ(answer, (Answer{E_not_connected, "The request was refused: the simulation has ended."}));

    // Nothing to answer: a notification, and a message that is no request.
    notify(*client, "test_hold", server->getInstId(), "{n:2}");
    const std::vector<uint64_t> broken = {0xE000000000000001};
    testing::internal::CaptureStdout();
    answerRefusedRequest(holder.held[1].data(), &connection);
    answerRefusedRequest(broken.data(), &connection);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Held, AThreadWithAQueueLooksForTheResponseBeforeEveryWait)
{
    connection.queue = true;
    // Answered while it was sent: no wait at all, which could wait for a queue that stays empty.
    EXPECT_EQ(callOf(*client, "instance_ping", server->getInstId(), "{payload:3}"), (Answer{E_ok, "3"}));
    EXPECT_EQ(connection.processed, 0);

    connection.holder = &holder;
    EXPECT_EQ(callOf(*client, "test_hold", server->getInstId(), "{n:4}"), (Answer{E_ok, "4"}));
    EXPECT_EQ(connection.processed, 1);

    connection.failure = E_io_error;
    EXPECT_EQ(failureOf([&] { callOf(*client, "test_hold", server->getInstId(), "{n:5}"); }),
              "QuentaErrorException: ");
    // The abandoned request no longer waits: its late answer is a stray one.
    testing::internal::CaptureStdout();
    answerWithItsNumber(connection, holder.held.back());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no such request is waiting"), std::string::npos);
}
