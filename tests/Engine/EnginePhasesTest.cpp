// The phases of elaboration and simulation over a small platform: their order, the
// numbering of the debug targets at the end of elaboration, shut-down during
// elaboration, the mode a debugger sees before the first park, a debugger's platform
// reset, and the release of the engine.

#include "tests/Engine/EngineTestSupport.h"

#include <cstdlib>

namespace {

using namespace engine_test;

class EnginePhases : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        engine->setQuentaSimulation(&phases);
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new TopFactory);
    }
    ~EnginePhases() override { delete evs; }

    static std::vector<std::string> names(const std::vector<std::string>& entries, const std::string& component)
    {
        std::vector<std::string> found;
        for (const std::string& entry : entries)
            if (entry.rfind(component, 0) == 0 || entry.rfind("phase", 0) == 0 || entry == "post-instantiation")
                found.push_back(entry);
        return found;
    }

    RecordingPhases phases;
    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
};

TEST_F(EnginePhases, ElaborationAndStartRunInOrder)
{
    engine->enableDebug(false, false, true);
    elaborateAndStart(engine, evs);
    const std::string top = "IoT_Halvane_2400";
    EXPECT_EQ(names(journal(), top + "."),
              (std::vector<std::string>{
                  "phase0", "phase1", "phase2", "phase3", "post-instantiation",
                  top + ".configure", top + ".cpu.configure", top + ".timer.configure", "phase4", "phase5",
                  top + ".init", top + ".cpu.init", top + ".timer.init", "phase6",
                  top + ".interconnect", top + ".cpu.interconnect", top + ".timer.interconnect",
                  top + ".populateVESKMap", top + ".cpu.populateVESKMap", top + ".timer.populateVESKMap", "phase7", "phase8", "phase9", "phase10",
                  top + ".reset0", top + ".cpu.reset0", top + ".timer.reset0", "phase11", "phase12"}));
    // Debugging keeps the simulation stopped at the start: nothing ran it.
    EXPECT_EQ(controller().runs, 0);

    journal().clear();
    engine->end();
    EXPECT_EQ(names(journal(), top + "."),
              (std::vector<std::string>{"phase16", top + ".interrupt", top + ".cpu.interrupt", top + ".timer.interrupt",
                                        top + ".disconnect", top + ".cpu.disconnect", top + ".timer.disconnect",
                                        "phase17", "phase18", top + ".terminate", top + ".cpu.terminate",
                                        top + ".timer.terminate", "phase19"}));
    EXPECT_EQ(controller().shutdowns, 1);
    journal().clear();
    engine->end();
    EXPECT_TRUE(journal().empty());
}

// Between the start and the kernel's first park the controller still runs the kernel,
// yet a debugger sees the simulation stopped at the start: its continue is taken.
TEST_F(EnginePhases, UntilItsFirstParkAStartThatWaitsForADebuggerIsStoppedToIt)
{
    engine->enableDebug(false, false, true);
    elaborateAndStart(engine, evs);
    controller().running = true;
    fab::VESKExecutionControlProtocolFabrion debugger;
    debugger.connectTo(engine->findPort("veskExec"), fab::EdgeLabelPtr());
    EXPECT_EQ(debugger.getExecMode(), 0u);
    EXPECT_EQ(debugger.run(), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(controller().runs, 1);
    EXPECT_EQ(debugger.getExecMode(), 1u) << "run, the simulation runs for the debugger too";
}

TEST_F(EnginePhases, WithoutDebuggerTheStartRunsAllTargets)
{
    elaborateAndStart(engine, evs);
    EXPECT_EQ(controller().runs, 1);
}

TEST_F(EnginePhases, TargetsWithoutInterfaceAreDroppedAndTheRestNumberedDensely)
{
    elaborateAndStart(engine, evs);
    vadedi::VESKTargetInfo_t infos[4];
    uint32_t count = 0;
    ASSERT_EQ(engine->GetTargetInfos(0, 4, infos, &count), vadedi::VESK_STATUS_OK);
    // The top publishes a target but offers no debug interface; "ghost" is never built.
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(infos[0].instanceName, "IoT_Halvane_2400.cpu");
    EXPECT_EQ(infos[0].id, 0u);
    EXPECT_STREQ(infos[0].systemName, "Fabrion:IoT_Halvane_2400");
    EXPECT_STREQ(infos[0].targetName, "Core");
    EXPECT_EQ(engine->GetTarget(0), &TopFactory::lastTop->cpu->target);
    EXPECT_EQ(engine->GetTarget(1), nullptr);

    vadedi::VESKTargetInfo_t own;
    EXPECT_EQ(TopFactory::lastTop->cpu->target.VESKGetTargetInfo(&own), vadedi::VESK_STATUS_OK);
    EXPECT_STREQ(own.instanceName, "IoT_Halvane_2400.cpu");
}

TEST_F(EnginePhases, AShutDownDuringElaborationSkipsTheSubsystemButNotThePhases)
{
    engine->shutdown();
    engine->connect(nullptr);
    engine->connect(evs);
    engine->init();
    EXPECT_EQ(names(journal(), "IoT"),
              (std::vector<std::string>{"phase0", "phase1", "phase2", "phase3",
                                        "post-instantiation", "phase4", "phase5", "phase6", "phase7", "phase8"}));
    EXPECT_EQ(evs->getTop(), nullptr);
}

TEST_F(EnginePhases, ADebuggerResetRunsOnTheSimulationThreadWhenParked)
{
    engine->enableDebug(false, false, true);
    elaborateAndStart(engine, evs);
    journal().clear();

    fab::VESKExecutionControlProtocolFabrion debugger;
    debugger.connectTo(engine->findPort("veskExec"), fab::EdgeLabelPtr());
    EXPECT_EQ(debugger.reset(1), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(debugger.reset(0), vadedi::VESK_STATUS_OK);
    EXPECT_TRUE(journal().empty());  // queued, not run on the caller's thread

    std::thread host([&] {
        while (journal().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        controller().run();
    });
    controller().park();
    host.join();
    const std::string top = "IoT_Halvane_2400";
    EXPECT_EQ(names(journal(), top),
              (std::vector<std::string>{"phase13", "phase14", top + ".reset0", top + ".cpu.reset0",
                                        top + ".timer.reset0", "phase15"}));
}

TEST_F(EnginePhases, AResetWhileRunningOrEndedIsRefused)
{
    elaborateAndStart(engine, evs);
    controller().running = true;
    EXPECT_EQ(engine->veskExecPortReset(0), vadedi::VESK_STATUS_TargetBusy);
    controller().running = false;
    engine->end();
    EXPECT_EQ(engine->veskExecPortReset(0), vadedi::VESK_STATUS_TargetBusy);
}

TEST_F(EnginePhases, SubsystemPathsAreFoundByTheirName)
{
    struct Case
    {
        std::string path, rest;
        bool found;
    } cases[] = {
        {"IoT_Halvane_2400", "", true},
        {"IoT_Halvane_2400.cpu.core0", "cpu.core0", true},
        {"IoT_Halvane_2400x.cpu", "IoT_Halvane_2400x.cpu", false},
        {"other", "other", false},
    };
    for (Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(engine->findSubsystem(path), c.found ? evs : nullptr) << c.path;
        EXPECT_EQ(path, c.rest);
    }
    engine->setSingleSubsystem(true);
    std::string path = "cpu.core0";
    EXPECT_EQ(engine->findSubsystem(path), evs);
    EXPECT_EQ(path, "cpu.core0");
}

TEST_F(EnginePhases, ASecondSubsystemOfTheSameNameIsRefused)
{
    auto* twin = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new TopFactory);
    const std::vector<Report> errors = controller().reports.of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, "EVS already exists");
    EXPECT_EQ(errors[0].text, "'IoT_Halvane_2400'");
    EXPECT_TRUE(controller().reports.of("warning").empty());
    // Going, the refused twin leaves the registered subsystem and the simulation alone.
    delete twin;
    std::string path = "IoT_Halvane_2400";
    EXPECT_EQ(engine->findSubsystem(path), evs);
    EXPECT_EQ(controller().shutdowns, 0);
}

TEST_F(EnginePhases, TheLastSubsystemReleasesTheEngineOnce)
{
    elaborateAndStart(engine, evs);
    vadedi::VESKTargetInfo_t external{0, "Ext", "outside.target", "1", "", "", 0, false, 0, "", 0, "", false};
    engine->registerTarget(&external, &TopFactory::lastTop->cpu->target, true);
    delete evs;
    evs = nullptr;
    // Ended and released: the engine's descriptions are gone, the outside one survives.
    uint32_t count = 7;
    vadedi::VESKTargetInfo_t infos[2];
    EXPECT_EQ(engine->GetTargetInfos(0, 2, infos, &count), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(external.instanceName, "outside.target");
    EXPECT_FALSE(engine->destructSimulationEngine(false));
    EXPECT_EQ(engine->ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
}

TEST(EngineCreation, ASecondCreateKeepsTheFirstEngine)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    zav::SimulationEngine* first = initialiseEngine("first");
    zav::SimulationEngine::create("second", &controller());
    EXPECT_EQ(zav::getSimulationEngine(), first);
    EXPECT_EQ(first->getEngineName(), "first");
    EXPECT_EQ(first->getName(), "first");
}

TEST(EngineCreation, ComponentsReachTheEngineAndItsRegistries)
{
    HALVANE_NEEDS_FRESH_ENGINE();
    zav::SimulationEngine* engine = initialiseEngine();
    fab::SimulationContext& context = engine->getSimulationContext();
    EXPECT_EQ(context.getSimulationEngine(), engine);
    EXPECT_NE(engine->findPortOrNullptr("veskExec"), nullptr);
    EXPECT_NE(engine->findPortOrNullptr("simExec"), nullptr);
    EXPECT_EQ(fab::obtainComponentInterface(context.getGlobalInterface(), "scheduler",
                                            "fab.SchedulerInterfaceForComponents", 1, nullptr, nullptr),
              static_cast<vadedi::CAInterface*>(&controller().scheduler));
    EXPECT_EQ(fab::obtainComponentInterface(context.getGlobalInterface(), "veskSimulation", "vadedi.VESKBroker2", 0,
                                            nullptr, nullptr),
              static_cast<vadedi::CAInterface*>(static_cast<vadedi::VESKBroker*>(engine)));
    EXPECT_NE(engine->ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
    // Components register their debug-server instances on the engine's global instance.
    EXPECT_EQ(fab::getQuentaConnectionInterface(context.getGlobalInterface()),
              static_cast<quenta::r0main::QuentaConnectionInterface*>(&engine->getQuentaGlobalInstance()));
    EXPECT_EQ(controller().callbacks, std::vector<zav::zav_simcallback_if*>{engine});
}

TEST(EngineCreationDeathTest, WithoutInitialisationTheEngineIsMissing)
{
    EXPECT_EXIT(zav::getSimulationEngine(), testing::ExitedWithCode(1),
                "Fatal: simulation not properly initialized: did you forget to call zav_initialize\\(\\)\\?");
}

}  // namespace
