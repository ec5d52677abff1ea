// The engine as the host's broker and simulation: selection, the release rule, the host
// callbacks and what the platform tells them, the host's view of the targets, and the
// callback object each debug target gets.

#include "tests/Engine/EngineTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Framework/Engine/VESKCallbackObj.h"
#include "Framework/Runtime/SCXVESKFactory.h"

namespace {

using namespace engine_test;

struct HostCallback : vadedi::VESKSimulationCallback
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void simMessage(const char* message) override { calls.push_back(std::string("message:") + message); }
    void simShutdown() override { calls.push_back("shutdown"); }
    void simKilled() override { calls.push_back("killed"); }
    std::vector<std::string> calls;
};

class EngineBroker : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new TopFactory);
        component.connectTo(engine->findPort("simExec"), fab::EdgeLabelPtr());
    }
    ~EngineBroker() override { delete evs; }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    fab::SimExecutionControlProtocolFabrion component;
    HostCallback host;
};

TEST_F(EngineBroker, OnlySimulationZeroCanBeSelected)
{
    EXPECT_EQ(engine->SelectSimulation(1, nullptr, &host, nullptr), nullptr);
    component.simMessage("hello");
    EXPECT_TRUE(host.calls.empty());

    vadedi::VESKSimulationInfo_t info;
    uint32_t count = 9;
    EXPECT_EQ(engine->GetSimulationInfos(1, 1, &info, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(engine->GetSimulationInfos(0, 0, &info, &count), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(engine->GetSimulationInfos(0, 1, &info, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(info.name, "IoT_Halvane_2400");
    EXPECT_STREQ(info.description, "IoT_Halvane_2400");
    vadedi::VESKSimulationFactory* factory = nullptr;
    EXPECT_EQ(engine->GetSimulationFactories(0, 1, &factory, &count), vadedi::VESK_STATUS_CmdNotSupported);
    EXPECT_EQ(engine->GetSimulationFactories(0, 1, nullptr, &count), vadedi::VESK_STATUS_IllegalArgument);
}

// A start that takes a while, as the simulation thread's does; counts its calls.
std::atomic<int> resumes{0};
void slowResume()
{
    ++resumes;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(EngineBroker, TheLauncherAndADebuggerAskingAtOnceShareOneSimulationStartedOnce)
{
    resumes = 0;
    zav::VESKSimulationFactory factory("IoT_Halvane_2400", engine, slowResume);
    zav::VESKSimulation* selected = nullptr;
    std::thread debugger([&] { selected = factory.setSimulation(engine); });
    zav::VESKSimulation* instantiated = factory.setSimulation(engine);
    debugger.join();
    ASSERT_NE(instantiated, nullptr);
    EXPECT_EQ(selected, instantiated);
    EXPECT_EQ(resumes, 1);
}

TEST_F(EngineBroker, InterfacesAnswerByRevision)
{
    uint32_t revision = 99;
    EXPECT_EQ(engine->ObtainInterface("vadedi.VESKSimulation2", 1, &revision), nullptr);
    EXPECT_EQ(revision, 99u);
    EXPECT_EQ(engine->ObtainInterface("vadedi.VESKSimulation2", 0, &revision),
              static_cast<vadedi::CAInterface*>(static_cast<vadedi::VESKSimulation*>(engine)));
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(engine->ObtainInterface("", 0, nullptr), nullptr);
    EXPECT_EQ(engine->ObtainInterface("vadedi.VESKSimulationFactory2", 0, nullptr), nullptr);
}

TEST_F(EngineBroker, ReleasingTheLastReferenceEndsOnlyAfterThePlatformAskedForIt)
{
    vadedi::VESKSimulation* simulation = engine->SelectSimulation(0, nullptr, &host, nullptr);
    ASSERT_EQ(simulation, static_cast<vadedi::VESKSimulation*>(engine));
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    simulation->Release(false);
    simulation->Release(false);
    EXPECT_FALSE(engine->isShuttingDown());  // two references given back, but nobody asked to end

    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    component.simShutdown();  // the host decides
    EXPECT_EQ(host.calls, std::vector<std::string>{"shutdown"});
    EXPECT_FALSE(engine->isShuttingDown());
    simulation->Release(false);
    EXPECT_FALSE(engine->isShuttingDown());
    simulation->Release(false);
    EXPECT_TRUE(engine->isShuttingDown());
    EXPECT_EQ(controller().shutdowns, 1);
}

TEST_F(EngineBroker, ReleaseWithShutdownAlwaysEnds)
{
    vadedi::VESKSimulation* simulation = engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    engine->SelectSimulation(0, nullptr, nullptr, nullptr);
    simulation->Release(true);
    EXPECT_TRUE(engine->isShuttingDown());
}

TEST_F(EngineBroker, WithoutHostAStopEndsTheSimulation)
{
    engine->SelectSimulation(0, nullptr, &host, nullptr);
    engine->notify_stopped();
    EXPECT_FALSE(engine->isShuttingDown());  // a host holds it
    engine->Release();
    component.simMessage("after release");
    EXPECT_TRUE(host.calls.empty());
    engine->notify_stopped();
    EXPECT_TRUE(engine->isShuttingDown());
}

TEST_F(EngineBroker, TheEnableFlagsChooseTheNotifications)
{
    char flags[] = {1, 0, 2};
    HostCallback all;
    engine->AddCallbackObject(&host, flags);
    engine->AddCallbackObject(&all);
    engine->AddCallbackObject(&all);
    component.simMessage("m");
    component.simShutdown();
    EXPECT_EQ(host.calls, std::vector<std::string>{"message:m"});
    EXPECT_EQ(all.calls, (std::vector<std::string>{"message:m", "message:m", "shutdown", "shutdown"}));
    EXPECT_FALSE(engine->isShuttingDown());

    engine->RemoveCallbackObject(&all);
    all.calls.clear();
    component.simKilled();
    EXPECT_TRUE(all.calls.empty());
    EXPECT_TRUE(engine->isShuttingDown());
    component.simMessage("nobody");  // killed took the callbacks
    EXPECT_EQ(host.calls, std::vector<std::string>{"message:m"});
}

TEST_F(EngineBroker, AMessageWithoutListenerIsPrinted)
{
    testing::internal::CaptureStdout();
    component.simMessage("to the console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nto the console\n");
}

TEST_F(EngineBroker, TheHostSeesTargetsInRegistrationOrder)
{
    std::vector<std::unique_ptr<vadedi::VESKTargetInfo_t>> external;
    for (int i = 0; i < 6; ++i) {
        external.emplace_back(new vadedi::VESKTargetInfo_t);
        std::snprintf(external.back()->instanceName, 64, "%s", i == 0 ? "plain" : ("sub.host.cpu" + std::to_string(i)).c_str());
        engine->registerTarget(external.back().get(), nullptr, true);
    }
    vadedi::VESKTargetInfo_t infos[10];
    uint32_t count = 0;
    // Three from the platform are registered first.
    EXPECT_EQ(engine->GetTargetInfos(8, 10, infos, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(infos[0].instanceName, "sub.host.cpu5");
    engine->setSingleSubsystem(true);
    EXPECT_EQ(engine->GetTargetInfos(3, 2, infos, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(infos[0].instanceName, "plain");
    EXPECT_STREQ(infos[1].instanceName, "host.cpu1");
    EXPECT_EQ(engine->GetTargetInfos(0, 1, nullptr, &count), vadedi::VESK_STATUS_IllegalArgument);
    for (auto& info : external)
        engine->unregisterTarget(info->instanceName);
}

TEST_F(EngineBroker, ARegisteredTargetIsDescribedBackInFullAndItsRecordLearnsItsIdAndSystem)
{
    vadedi::VESKTargetInfo_t mine{0,    "Kind", "outside.unit", "2.1", "Outside unit", "Peripheral", 3, true,
                                  1,    "",     7,              "Sys", true};
    // A text that fills its whole field, without a terminator.
    std::memset(mine.description, 'd', sizeof mine.description);
    uint32_t before = 0;
    vadedi::VESKTargetInfo_t infos[16];
    ASSERT_EQ(engine->GetTargetInfos(0, 16, infos, &before), vadedi::VESK_STATUS_OK);
    engine->registerTarget(&mine, nullptr, true);
    uint32_t count = 0;
    ASSERT_EQ(engine->GetTargetInfos(before, 1, infos, &count), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 1u);
    const vadedi::VESKTargetInfo_t& shown = infos[0];
    EXPECT_EQ(shown.id, before);
    EXPECT_EQ(mine.id, before);
    EXPECT_STREQ(shown.targetName, "Kind");
    EXPECT_STREQ(shown.instanceName, "outside.unit");
    EXPECT_STREQ(shown.version, "2.1");
    EXPECT_EQ(std::string(shown.description), std::string(vadedi::VESK_TEXT_SIZE - 1, 'd'));
    EXPECT_STREQ(shown.componentType, "Peripheral");
    EXPECT_EQ(shown.numberOfParameters, 3u);
    EXPECT_TRUE(shown.executesSoftware);
    EXPECT_EQ(shown.isHardwareModel, 1u);
    EXPECT_EQ(std::string(shown.systemName).rfind("Fabrion:", 0), 0u);
    EXPECT_STREQ(mine.systemName, shown.systemName);
    EXPECT_EQ(shown.systemID, 7u);
    EXPECT_STREQ(shown.systemDescription, "Sys");
    EXPECT_TRUE(shown.canRunInBackground);
    engine->unregisterTarget("outside.unit");
    ASSERT_EQ(engine->GetTargetInfos(0, 16, infos, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, before);
}

TEST_F(EngineBroker, ADuplicateTargetNameIsWarnedAboutAndKeepsTheFirst)
{
    vadedi::VESKTargetInfo_t twin{0, "Twin", "IoT_Halvane_2400.cpu", "9", "", "", 0, false, 0, "", 0, "", false};
    engine->registerTarget(&twin, nullptr, true);
    const std::vector<Report> warnings = controller().reports.of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].id, "IoT_Halvane_2400.cpu");
    EXPECT_EQ(warnings[0].text, "target already registered");
}

TEST_F(EngineBroker, EveryTargetGetsACallbackObjectThatPrintsItsStrings)
{
    engine->connect(evs);
    engine->init();
    engine->reset(evs);
    fab::VESKBase& target = TopFactory::lastTop->cpu->target;
    zav::VESKCallbackObj probe(engine, &target, "probe");
    EXPECT_EQ(probe.ObtainInterface("vadedi.VESKCallbackObj2", 0, nullptr), &probe);
    EXPECT_EQ(probe.ObtainInterface("vadedi.VESKCallbackObj2", 1, nullptr), nullptr);
    EXPECT_NE(probe.ObtainInterface("vadedi.CAInterfaceRegistry", 0, nullptr), nullptr);
    testing::internal::CaptureStdout();
    probe.doString("semihosted output");
    probe.doString(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "semihosted output");
}

TEST_F(EngineBroker, TheEnginesCallbackObjectTakesOnlyStringsUntilItAsksForMore)
{
    engine->connect(evs);
    engine->init();
    fab::VESKBase::CallbackObj& callbacks = TopFactory::lastTop->cpu->target.getCallbackObj();
    for (size_t type = 0; type < vadedi::VESK_CB_COUNT; ++type)
        EXPECT_EQ(callbacks.hasCallback(vadedi::VESKCallbackType_t(type)), type == vadedi::VESK_CB_String) << type;

    fab::VESKBase& target = TopFactory::lastTop->cpu->target;
    zav::VESKCallbackObj probe(engine, &target, "probe");
    ASSERT_EQ(probe.attach(), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(probe.askFor(vadedi::VESK_CB_ModeChange), vadedi::VESK_STATUS_OK);
    EXPECT_TRUE(callbacks.hasCallback(vadedi::VESK_CB_ModeChange));
    EXPECT_TRUE(callbacks.hasCallback(vadedi::VESK_CB_String));
    EXPECT_FALSE(callbacks.hasCallback(vadedi::VESK_CB_Reset));
    // The engine does not know the probe's name, so the probe does not take itself off.
    EXPECT_EQ(target.VESKXfaceRemoveCallback(&probe), vadedi::VESK_STATUS_OK);
}

}  // namespace
