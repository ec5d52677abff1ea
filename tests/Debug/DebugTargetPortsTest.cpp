// The ports that link a debug target to the simulation engine and to its component,
// the records that carry calls onto the simulation thread, the hand-over itself, the
// engine's notifications and the target's simulation-thread face.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "DebugTargetTestSupport.h"
#include "Framework/Debug/SVESK.h"
#include "Framework/Debug/VESKRunnables.h"

namespace {

using debug_test::RecordingCallback;
using debug_test::TestEngine;
using vadedi::VESKReturn_t;

struct Behaviour
{
    const char* name;
    fab::DirectedConnectorBase::Direction direction;
};

constexpr auto S = fab::DirectedConnectorBase::Slave;
constexpr auto M = fab::DirectedConnectorBase::Master;

void expectBehaviours(fab::Port& port, const std::vector<Behaviour>& expected)
{
    std::vector<std::string> names;
    for (const auto& entry : port)
        names.push_back(entry.first);
    ASSERT_EQ(names.size(), expected.size());
    size_t i = 0;
    for (const auto& entry : port) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entry.first, expected[i].name);
        fab::DirectedConnectorBase* connector = entry.second->asDirectedConnector();
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->getDirection(), expected[i].direction);
        EXPECT_TRUE(connector->empty());
        EXPECT_EQ(connector->getName(), expected[i].name);
        EXPECT_EQ(connector->getParent(), &port);
        ++i;
    }
}

TEST(DebugTargetPorts, EachPortRegistersItsBehavioursInProtocolOrder)
{
    fab::VESKExecutionControlProtocolFabrion exec;
    expectBehaviours(exec, {{"run", S}, {"stepCycle", S}, {"stop", S}, {"reset", S}, {"getSystemProperty", S},
                            {"getTargetInfo", S}, {"getExecMode", S}, {"lockSimState", S}, {"releaseSimState", S},
                            {"runRunnable", S}, {"getProxyingOK", S}, {"callbackModeChangeRun", M},
                            {"callbackModeChangeStop", M}, {"callbackReset", M}, {"callbackKillInterface", M},
                            {"callbackMessage", M}});
    fab::UserVESKImplementationProtocol user;
    expectBehaviours(user, {{"VESKBptGetList", S}, {"VESKBptRead", S}, {"VESKBptSet", S}, {"VESKBptClear", S},
                            {"VESKBptConfigure", S}, {"VESKModifyTargetFeatures", S}, {"VESKGetDisassembler", S},
                            {"VESKExecSingleStep", S}, {"callbackModeChange", S}, {"VESKGetInstructionCount", S},
                            {"VESKGetCycleCount", S}});
    fab::VESKProtocol component;
    expectBehaviours(component, {{"GetParameters", S}, {"GetParameterInfo", S}, {"GetParameterValues", S},
                                 {"SetParameters", S}, {"GetInstructionCount", S}, {"GetCycleCount", S},
                                 {"LoadApplicationFile", S}, {"GetProperty", S},
                                 {"GetApplicationsAndCommandLineParams", S}, {"simShutdown", M}, {"veskRefresh", M}});
    fab::SimExecutionControlProtocolFabrion simulation;
    expectBehaviours(simulation, {{"stop", S}, {"stopAndFatalError", S}, {"simShutdown", S}, {"simMessage", S},
                                  {"simKilled", S}, {"getGlobalInterface", S}});
}

// A target whose simulation-thread bodies record the call and the thread it ran on.
class RecordingTarget : public fab::VESKBase
{
public:
    explicit RecordingTarget(fab::ComponentBase* engine = nullptr) : fab::VESKBase("target", engine) {}

    VESKReturn_t simthread_VESKRegRead(uint32_t count, vadedi::VESKReg_t*, uint32_t* done, uint8_t) override
    {
        *done = count;
        return called("regRead");
    }
    VESKReturn_t simthread_VESKRegWrite(uint32_t count, vadedi::VESKReg_t*, uint32_t* done, uint8_t) override
    {
        *done = count;
        return called("regWrite");
    }
    VESKReturn_t simthread_VESKMemRead(vadedi::VESKAddrComplete_t address, uint32_t units, uint32_t, uint8_t*,
                                       uint32_t* done, uint8_t) override
    {
        *done = units;
        return called("memRead@" + std::to_string(address.location.addr));
    }
    VESKReturn_t simthread_VESKMemWrite(vadedi::VESKAddrComplete_t address, uint32_t units, uint32_t,
                                        const uint8_t*, uint32_t* done, uint8_t) override
    {
        *done = units;
        return called("memWrite@" + std::to_string(address.location.addr));
    }
    VESKReturn_t simthread_VESKXfaceBypass(uint32_t, const char* command, uint32_t, char*) override
    {
        return called(std::string("bypass ") + command);
    }
    VESKReturn_t simthread_VESKExecLoadApplication(const char* file, bool, bool, const char*) override
    {
        return called(std::string("load ") + file);
    }

    std::string lastCall;
    std::thread::id lastThread;

private:
    VESKReturn_t called(const std::string& call)
    {
        lastCall = call;
        lastThread = std::this_thread::get_id();
        return vadedi::VESK_STATUS_SecurityViolation;  // distinct from every status the hand-over makes
    }
};

vadedi::VESKAddrComplete_t address(uint64_t addr)
{
    vadedi::VESKAddrComplete_t complete{};
    complete.location.addr = addr;
    return complete;
}

struct CallCase
{
    const char* expectedCall;
    // Calls the operation on the target, or with `record` set runs its record.
    std::function<VESKReturn_t(RecordingTarget&, bool record)> viaRecord;
};

std::vector<CallCase> handedOverCalls()
{
    static vadedi::VESKReg_t reg[2];
    static uint8_t data[4];
    static uint32_t done;
    static char response[8];
    return {
        {"regRead",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             fab::VESKRegReadRunnable runnable(&t, 2, reg, &done, 1);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKRegRead(2, reg, &done, 1);
             runnable.run();
             return runnable.status;
         }},
        {"regWrite",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             fab::VESKRegWriteRunnable runnable(&t, 2, reg, &done, 0);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKRegWrite(2, reg, &done, 0);
             runnable.run();
             return runnable.status;
         }},
        {"memRead@64",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             fab::VESKMemReadRunnable runnable(&t, address(64), 4, 1, data, &done, 0);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKMemRead(address(64), 4, 1, data, &done, 0);
             runnable.run();
             return runnable.status;
         }},
        {"memWrite@96",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             fab::VESKMemWriteRunnable runnable(&t, address(96), 4, 1, data, &done, 0);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKMemWrite(address(96), 4, 1, data, &done, 0);
             runnable.run();
             return runnable.status;
         }},
        {"bypass LoadApp:image.axf",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             static const char command[] = "LoadApp:image.axf";
             fab::VESKXfaceBypassRunnable runnable(&t, sizeof command, command, sizeof response, response);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKXfaceBypass(sizeof command, command, sizeof response, response);
             runnable.run();
             return runnable.status;
         }},
        {"load image.axf",
         [](RecordingTarget& t, bool record) -> VESKReturn_t {
             fab::VESKExecLoadApplicationRunnable runnable(&t, "image.axf", true, false, nullptr);
             EXPECT_EQ(runnable.status, vadedi::VESK_STATUS_TargetNotResponding);
             if (!record)
                 return t.VESKExecLoadApplication("image.axf", true, false, nullptr);
             runnable.run();
             return runnable.status;
         }},
    };
}

TEST(DebugTargetPorts, RecordsRunTheSimulationThreadBodyAndKeepItsStatus)
{
    RecordingTarget target;
    for (const CallCase& call : handedOverCalls()) {
        SCOPED_TRACE(call.expectedCall);
        target.lastCall.clear();
        EXPECT_EQ(call.viaRecord(target, true), vadedi::VESK_STATUS_SecurityViolation);
        EXPECT_EQ(target.lastCall, call.expectedCall);
    }
}

TEST(DebugTargetPorts, CallsAreHandedToTheSimulationThreadOnlyWhenTheEngineAsks)
{
    struct Mode
    {
        const char* name;
        bool proxying;
        TestEngine::Runnables runnables;
        VESKReturn_t status;
        bool bodyRuns;
        bool onEngineThread;
    };
    const Mode modes[] = {
        {"direct", false, TestEngine::Runnables::OnSimulationThread, vadedi::VESK_STATUS_SecurityViolation, true,
         false},
        {"handed over", true, TestEngine::Runnables::OnSimulationThread, vadedi::VESK_STATUS_SecurityViolation, true,
         true},
        {"refused", true, TestEngine::Runnables::Refuse, vadedi::VESK_STATUS_TargetBusy, false, false},
        {"discarded", true, TestEngine::Runnables::Discard, vadedi::VESK_STATUS_TargetNotResponding, false, false},
    };
    for (const Mode& mode : modes) {
        TestEngine engine;
        engine.proxying = mode.proxying;
        engine.runnables = mode.runnables;
        RecordingTarget target(&engine);
        int expectedRunnables = 0;
        for (const CallCase& call : handedOverCalls()) {
            SCOPED_TRACE(std::string(mode.name) + ": " + call.expectedCall);
            target.lastCall.clear();
            EXPECT_EQ(call.viaRecord(target, false), mode.status);
            EXPECT_EQ(target.lastCall, mode.bodyRuns ? call.expectedCall : "");
            if (mode.bodyRuns) {
                EXPECT_EQ(target.lastThread == engine.simulationThread, mode.onEngineThread);
            }
            expectedRunnables += mode.proxying;
            EXPECT_EQ(engine.runnablesSeen, expectedRunnables);
        }
    }
}

TEST(DebugTargetPorts, OnlyApplicationLoadingCommandsAreHandedOver)
{
    TestEngine engine;
    engine.proxying = true;
    RecordingTarget target(&engine);
    char response[8];
    static const char command[] = "GetProperty:component_name";
    EXPECT_EQ(target.VESKXfaceBypass(sizeof command, command, sizeof response, response),
              vadedi::VESK_STATUS_SecurityViolation);
    EXPECT_EQ(target.lastCall, "bypass GetProperty:component_name");
    EXPECT_EQ(target.lastThread, std::this_thread::get_id());
    EXPECT_EQ(engine.runnablesSeen, 0);
}

TEST(DebugTargetPorts, EngineNotificationsReachTheCallbacksOfEveryConnectedTarget)
{
    struct Notification
    {
        const char* name;
        std::function<void(fab::VESKExecutionControlProtocolFabrion&)> raise;
        const char* delivered;
    };
    const Notification notifications[] = {
        {"run", [](auto& port) { port.callbackModeChangeRun(); }, "modeChange 1 0"},
        {"stop", [](auto& port) { port.callbackModeChangeStop(); }, "modeChange 0 0"},
        {"reset", [](auto& port) { port.callbackReset(3); }, "modeChange 5 0"},
        {"message", [](auto& port) { port.callbackMessage("hello"); }, "doString hello"},
        {"kill", [](auto& port) { port.callbackKillInterface(); }, "killInterface"},
    };
    TestEngine engine;
    fab::VESKBase first("first", &engine), second("second", &engine);
    for (const Notification& notification : notifications) {
        SCOPED_TRACE(notification.name);
        RecordingCallback firstCallback, secondCallback;
        firstCallback.registerWith(first);
        secondCallback.registerWith(second);
        notification.raise(engine.veskExec);
        EXPECT_EQ(firstCallback.events, std::vector<std::string>{notification.delivered});
        EXPECT_EQ(secondCallback.events, std::vector<std::string>{notification.delivered});
        first.VESKXfaceRemoveCallback(&firstCallback);
        second.VESKXfaceRemoveCallback(&secondCallback);
    }
}

TEST(DebugTargetPorts, ADestroyedTargetNoLongerHearsTheEngine)
{
    TestEngine engine;
    RecordingCallback callback;
    {
        fab::VESKBase gone("gone", &engine);
        callback.registerWith(gone);
    }
    fab::VESKBase staying("staying", &engine);
    RecordingCallback stayingCallback;
    stayingCallback.registerWith(staying);
    engine.veskExec.callbackModeChangeStop();
    EXPECT_TRUE(callback.events.empty());
    EXPECT_EQ(stayingCallback.events, std::vector<std::string>{"modeChange 0 0"});
}

TEST(DebugTargetPorts, ModeChangesReachTheComponentFirstAndMessagesOnlyTextCallbacks)
{
    struct Component
    {
        void modeChange(uint32_t mode, uint32_t bpt)
        {
            log->push_back("component " + std::to_string(mode) + " " + std::to_string(bpt));
        }
        std::vector<std::string>* log;
    };
    TestEngine engine;
    fab::VESKBase target("target", &engine);
    RecordingCallback callback;
    Component component{&callback.events};
    target.getUserVESKPort().callbackModeChange.addBinding(
        fastdelegate::MakeDelegate(&component, &Component::modeChange).GetMemento());
    char modeChangesOnly[vadedi::VESK_CB_COUNT] = {};
    modeChangesOnly[vadedi::VESK_CB_ModeChange] = 1;
    ASSERT_EQ(target.VESKXfaceAddCallback(&callback, modeChangesOnly), vadedi::VESK_STATUS_OK);

    engine.veskExec.callbackModeChangeRun();
    engine.veskExec.callbackMessage("unheard");
    EXPECT_EQ(callback.events, (std::vector<std::string>{"component 1 0", "modeChange 1 0"}));
}

TEST(DebugTargetPorts, WithoutAnEngineTheTargetAnswersFromItself)
{
    fab::VESKBase target("alone", nullptr);
    vadedi::VESKTargetInfo_t info;
    EXPECT_EQ(target.VESKGetTargetInfo(&info), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKGetTargetInfo(nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(target.VESKGetDisassembler(), nullptr);
    uint64_t count = 0;
    EXPECT_EQ(target.VESKGetInstructionCount(count), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.VESKGetCycleCount(count, false), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_FALSE(target.doVESKproxy());
}

TEST(DebugTargetPorts, TheEngineDescribesTheTarget)
{
    TestEngine engine;
    fab::VESKBase target("described", &engine);
    vadedi::VESKTargetInfo_t info;
    ASSERT_EQ(target.VESKGetTargetInfo(&info), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(info.id, 7u);
    EXPECT_STREQ(info.instanceName, "top.instance");
}

TEST(DebugTargetPorts, CountersComeFromTheUserPortBeforeTheComponentPort)
{
    struct Counters
    {
        VESKReturn_t answer(uint64_t& count, uint64_t value)
        {
            count = value;
            return vadedi::VESK_STATUS_OK;
        }
        VESKReturn_t user(uint64_t& count) { return answer(count, 11); }
        VESKReturn_t component(uint64_t& count) { return answer(count, 22); }
        VESKReturn_t cycles(uint64_t& count, bool system) { return answer(count, system ? 33 : 44); }
    } counters;
    fab::VESKBase target("counted", nullptr);
    uint64_t count = 0;
    target.getVESKPort().GetInstructionCount.addBinding(
        fastdelegate::MakeDelegate(&counters, &Counters::component).GetMemento());
    target.getVESKPort().GetCycleCount.addBinding(fastdelegate::MakeDelegate(&counters, &Counters::cycles).GetMemento());
    EXPECT_EQ(target.VESKGetInstructionCount(count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 22u);
    EXPECT_EQ(target.VESKGetCycleCount(count, true), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 33u);
    target.getUserVESKPort().VESKGetInstructionCount.addBinding(
        fastdelegate::MakeDelegate(&counters, &Counters::user).GetMemento());
    EXPECT_EQ(target.VESKGetInstructionCount(count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 11u);
}

TEST(DebugTargetPorts, ComponentShutdownRequestsReachTheEngine)
{
    TestEngine engine;
    fab::VESKBase target("target", &engine);
    fab::VESKProtocol componentPort;
    target.getVESKPort().connectTo(componentPort, fab::EdgeLabelPtr());
    componentPort.simShutdown();
    EXPECT_EQ(engine.shutdowns, 1);
}

TEST(SimulationThreadFace, ForwardsItsSubsetAndRunsMemoryAccessesDirectly)
{
    TestEngine engine;
    engine.proxying = true;
    RecordingTarget target(&engine);
    auto* face = static_cast<vadedi::VESK*>(target.ObtainInterface("vadedi.SVESK2", 0, nullptr));
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face, static_cast<vadedi::VESK*>(&target));
    EXPECT_EQ(face->ObtainInterface("vadedi.SVESK2", 0, nullptr), face);
    EXPECT_EQ(face->ObtainInterface("vadedi.VESK2", 0, nullptr), static_cast<vadedi::CAInterface*>(&target));

    uint8_t data[4];
    uint32_t done = 0;
    EXPECT_EQ(face->VESKMemRead(address(8), 4, 1, data, &done, 0), vadedi::VESK_STATUS_SecurityViolation);
    EXPECT_EQ(target.lastCall, "memRead@8");
    EXPECT_EQ(target.lastThread, std::this_thread::get_id());
    EXPECT_EQ(engine.runnablesSeen, 0);

    // Execution control belongs to debuggers outside the simulation.
    uint32_t count = 0;
    uint64_t cycles = 0;
    const vadedi::VESKReturn_t execution[] = {
        face->VESKExecContinue(),
        face->VESKExecSingleStep(1, 0, 0),
        face->VESKExecReset(0),
        face->VESKExecSetMode(0),
        face->VESKExecGetMode(&count),
        face->VESKExecGetModes(0, 1, &count, nullptr),
        face->VESKExecGetResetLevels(0, 1, &count, nullptr),
        face->VESKExecLoadApplication("app", false, false, ""),
        face->VESKGetCycleCount(cycles, false),
        face->VESKXfaceBypass(1, "", 0, nullptr),
    };
    for (const vadedi::VESKReturn_t status : execution)
        EXPECT_EQ(status, vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(target.lastCall, "memRead@8");
    EXPECT_EQ(face->VESKExecStop(), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(face->VESKGetDisassembler(), nullptr);
    const vadedi::VESKAddrComplete_t none = face->VirtualToPhysical(address(5));
    EXPECT_EQ(none.location.spaceId, 0u);
    EXPECT_EQ(none.location.addr, 0u);
}

}  // namespace
