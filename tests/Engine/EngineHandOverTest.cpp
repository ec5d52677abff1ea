// Debugger calls from other threads: carried onto the parked simulation thread and
// answered with their result, run at once from synchronous threads, refused once the
// simulation ends; debug-server messages queued until the simulation thread drains.

#include "tests/Engine/EngineTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

using namespace engine_test;

// A debugger call: notes the thread it ran on and produces a result.
struct ThreadRunnable : fab::Runnable
{
    void run() override
    {
        thread = std::this_thread::get_id();
        result = 42;
    }
    std::thread::id thread;
    int result = 0;
};

class HandOver : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        engine->enableDebug(false, false, true);
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new TopFactory);
        elaborateAndStart(engine, evs);
        debugger.connectTo(engine->findPort("veskExec"), fab::EdgeLabelPtr());
    }
    ~HandOver() override { delete evs; }

    // Parks the simulation (this thread) while `work` runs on a host thread.
    template <class Work>
    auto whileParked(Work work) -> decltype(work())
    {
        auto result = std::async(std::launch::async, [&] {
            auto value = work();
            controller().run();
            return value;
        });
        controller().park();
        return result.get();
    }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    fab::VESKExecutionControlProtocolFabrion debugger;
};

TEST_F(HandOver, AHostCallWhileParkedRunsOnTheSimulationThread)
{
    ThreadRunnable runnable;
    EXPECT_TRUE(whileParked([&] { return debugger.getProxyingOK(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(whileParked([&] { return debugger.runRunnable(runnable); }), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(runnable.thread, std::this_thread::get_id());
    EXPECT_EQ(runnable.result, 42);
    // Served when queued, not after a stop period.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HandOver, ADebugTargetHandsItsCallsOver)
{
    fab::VESKBase& target = TopFactory::lastTop->cpu->target;
    uint32_t mode = 7;
    EXPECT_EQ(target.VESKExecGetMode(&mode), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(mode, vadedi::VESK_EXECMODE_Stop);
    vadedi::VESKReg_t reg{};
    uint32_t read = 0;
    // The core has no registers; the call still travels and comes back with the answer.
    const vadedi::VESKReturn_t direct = target.simthread_VESKRegRead(1, &reg, &read, false);
    EXPECT_EQ(whileParked([&] { return target.VESKRegRead(1, &reg, &read, false); }), direct);
}

TEST_F(HandOver, ASynchronousThreadCallsDirectly)
{
    ThreadRunnable runnable;
    EXPECT_FALSE(debugger.getProxyingOK());  // this thread built the engine
    EXPECT_EQ(debugger.runRunnable(runnable), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(runnable.thread, std::this_thread::get_id());

    std::thread host([&] {
        engine->registerSynchronousThread(std::this_thread::get_id());
        EXPECT_FALSE(debugger.getProxyingOK());
        ThreadRunnable own;
        EXPECT_EQ(debugger.runRunnable(own), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(own.thread, std::this_thread::get_id());
    });
    host.join();
}

TEST_F(HandOver, CallsAfterTheEndAreRefused)
{
    engine->end();
    ThreadRunnable runnable;
    EXPECT_EQ(debugger.runRunnable(runnable), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(runnable.result, 0);
}

TEST_F(HandOver, ACallQueuedWhenTheSimulationEndsIsRejectedAsBusy)
{
    ThreadRunnable runnable;
    auto answer = std::async(std::launch::async, [&] { return debugger.runRunnable(runnable); });
    // Queued, as the simulation thread is neither parked nor draining; the end rejects it.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    engine->end();
    EXPECT_EQ(answer.get(), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(runnable.result, 0);
}

// A debug-server instance that records the messages it is handed.
struct Instance : quenta::r0main::QuentaInterface
{
    void quentaHandleMessage(const uint64_t* message) override
    {
        words.assign(message, message + (message[0] & 0xFFFFFFFFFFFFull));
        thread = std::this_thread::get_id();
    }
    std::vector<uint64_t> words;
    std::thread::id thread;
};

// Registers `instance` as "recorder" (or a unique form of it) on the engine's global instance: its id.
uint64_t registerRecorder(quenta::r0main::QuentaGlobalInstance& global, Instance& instance)
{
    std::string name = "recorder";
    return global.registerInstance(name, global.registerQuentaInterfaceChannel(&instance), true, &instance);
}

TEST_F(HandOver, DebugServerMessagesWaitForTheSimulationThread)
{
    quenta::r0main::QuentaGlobalInstance& global = engine->getQuentaGlobalInstance();
    Instance instance;
    const uint64_t id = registerRecorder(global, instance);
    std::vector<uint64_t> message{0xE000000000000003ull, 7, id};
    std::thread host([&] {
        global.quentaHandleMessage(message.data());
        message.assign(3, 0);  // the queue keeps its own copy
    });
    host.join();
    EXPECT_TRUE(instance.words.empty());
    engine->processDebug(false);
    EXPECT_EQ(instance.words, (std::vector<uint64_t>{0xE000000000000003ull, 7, id}));
    EXPECT_EQ(instance.thread, std::this_thread::get_id());

    EXPECT_EQ(std::async(std::launch::async, [&] { return global.processAsyncMessages(false); }).get(),
              quenta::r0main::E_current_thread_does_not_have_a_message_queue);
    instance.words.clear();
    message = {0xE000000000000003ull, 7, id};
    global.quentaHandleMessage(message.data());  // synchronous: delivered at once
    EXPECT_EQ(instance.words.size(), 3u);
}

// A debug-server function that notes the thread it ran on.
struct Where
{
    void impl_test_where(quenta::r0main::QuentaReceivedRequest& request)
    {
        thread = std::this_thread::get_id();
        request.startOkResponse().persist(uint64_t(42));
        quenta::r0main::sendQuentaResponse(sending, request);
    }
    quenta::r0main::QuentaInterface* sending = nullptr;
    std::thread::id thread;
};

TEST_F(HandOver, AHostThreadsRequestIsServedOnTheSimulationThreadAndAnsweredOnItsOwn)
{
    quenta::r0main::QuentaGlobalInstance& global = engine->getQuentaGlobalInstance();
    quenta::r0main::QuentaInstance target(&global, "handOver.target");
    quenta::r0main::QuentaInstance caller(&global, "handOver.caller");
    Where where{target.getSendingInterface(), {}};
    target.getFunctionDecoder().registerFunction(&where, "test_where", &Where::impl_test_where,
                                                 "{description:'Where it ran.',args:{},retval:{type:'NumberU64'}}",
                                                 "Where");
    std::thread::id answeredOn;
    const uint64_t result = whileParked([&] {
        quenta::r0main::QuentaRequest request;
        request.initRequest(std::string("test_where"), target.getInstId());
        caller.getThrowingAdapter().call(request);
        answeredOn = std::this_thread::get_id();
        uint64_t value = 0;
        request.getResult().persist(value);
        return value;
    });
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(where.thread, std::this_thread::get_id());
    EXPECT_NE(answeredOn, std::this_thread::get_id());
}

// Answers "perInstanceExecution_getState" from a host thread, after that thread has listed
// the instances: the list request waits in the queue of the simulation thread, which runs
// it while instance 0 waits there for this answer.
struct LateAnswer
{
    void impl_getState(quenta::r0main::QuentaReceivedRequest& request)
    {
        const uint64_t requestId = request.getRequestId();
        host = std::thread([this, requestId] {
            std::vector<quenta::r0main::InstanceInfo> instances;
            listed = lister->getNonThrowingAdapter().instanceRegistry_getList(instances, "", false);
            quenta::r0main::QuentaU64JsonWriter writer;
            {
                quenta::r0main::QuentaU64JsonWriter::Response response(&writer, requestId >> 32);
                writer[1] = requestId;
                writer.truncate(4);
                {
                    quenta::r0main::QuentaU64JsonWriter::Object result(&writer);
                    result.member("enable", true);
                }
                response.makeConsistent();
            }
            sending->quentaHandleMessage(writer.getStart());
        });
    }
    quenta::r0main::QuentaInstance* lister = nullptr;
    quenta::r0main::QuentaInterface* sending = nullptr;
    quenta::r0main::QuentaErrorCode listed = quenta::r0main::E_no_response_yet;
    std::thread host;
};

TEST_F(HandOver, InstanceZeroWaitingOnTheSimulationThreadHoldsNoRegistryLock)
{
    quenta::r0main::QuentaGlobalInstance& global = engine->getQuentaGlobalInstance();
    quenta::r0main::QuentaInstance executing(&global, "handOver.executing");
    quenta::r0main::QuentaInstance lister(&global, "handOver.lister");
    LateAnswer late{&lister, executing.getSendingInterface(), quenta::r0main::E_no_response_yet, {}};
    executing.getFunctionDecoder().registerFunction(&late, "perInstanceExecution_getState", &LateAnswer::impl_getState,
                                                    "{}", "LateAnswer");
    quenta::r0main::QuentaRequest request;
    request.initRequest(std::string("perInstanceExecution_getStateAll"), 0);
    EXPECT_EQ(lister.getNonThrowingAdapter().call(request), quenta::r0main::E_ok);
    late.host.join();
    EXPECT_EQ(late.listed, quenta::r0main::E_ok);
    std::vector<uint64_t> enabled;
    request.getResult().openObject().member("enabledSet", enabled);
    EXPECT_EQ(enabled, std::vector<uint64_t>{executing.getInstId()});
}

TEST_F(HandOver, MessagesQueuedAtTheEndAreNeverDelivered)
{
    quenta::r0main::QuentaGlobalInstance& global = engine->getQuentaGlobalInstance();
    Instance instance;
    const uint64_t message[] = {0xE000000000000003ull, 7, registerRecorder(global, instance)};
    std::thread host([&] { global.quentaHandleMessage(message); });
    host.join();
    engine->end();
    engine->processDebug(false);
    EXPECT_TRUE(instance.words.empty());
}

TEST_F(HandOver, ASynchronousThreadMayWaitForWork)
{
    quenta::r0main::QuentaGlobalInstance& global = engine->getQuentaGlobalInstance();
    Instance instance;
    const uint64_t message[] = {0xE000000000000003ull, 7, registerRecorder(global, instance)};
    std::promise<void> registered;
    std::thread server([&] {
        engine->registerSynchronousThread(std::this_thread::get_id());
        registered.set_value();
        EXPECT_EQ(engine->processAsyncMessagesInProxy(true), quenta::r0main::E_ok);
    });
    registered.get_future().wait();
    std::thread client([&] { global.quentaHandleMessage(message); });
    client.join();
    server.join();
    EXPECT_EQ(instance.words.size(), 3u);
}

}  // namespace
