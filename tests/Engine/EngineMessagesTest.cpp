// Component and engine messages: reports by level, the host's error callbacks, the
// error count, and the end of the simulation after a fatal error.

#include "tests/Engine/EngineTestSupport.h"

#include <cstdlib>

namespace {

using namespace engine_test;

struct ErrorCallback : vadedi::VESKErrorCallback
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Error(uint32_t severity, uint32_t code, uint32_t parameter, const char* message) override
    {
        calls.push_back(std::to_string(severity) + "," + std::to_string(code) + "," + std::to_string(parameter) +
                        "," + message);
    }
    std::vector<std::string> calls;
};

class EngineMessages : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = initialiseEngine();
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new TopFactory);
        engine->SelectSimulation(0, &first, nullptr, nullptr);
        engine->AddErrorCallbackObject(&second);
    }
    ~EngineMessages() override { delete evs; }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    ErrorCallback first, second;
};

TEST_F(EngineMessages, EachLevelIsReportedUnderTheEnginesName)
{
    struct Case
    {
        int level;
        std::string kind;
    } cases[] = {{0, "warning"}, {1, "info"}, {2, "info500"}, {7, "info"}, {-1, "error"}, {-2, "fatal"}};
    for (const Case& c : cases)
        engine->message("text " + std::to_string(c.level), c.level);
    for (const Case& c : cases) {
        const std::vector<Report> reports = controller().reports.of(c.kind);
        const Report expected{c.kind, "IoT_Halvane_2400", "(unknown)", "text " + std::to_string(c.level), 0};
        EXPECT_NE(std::find(reports.begin(), reports.end(), expected), reports.end()) << expected;
    }
    EXPECT_EQ(engine->getErrorCount(), 2u);
}

TEST_F(EngineMessages, ErrorsReachEveryErrorCallbackLabelled)
{
    engine->message("no memory at 0x10", -1);
    engine->message("just a warning", 0);
    EXPECT_EQ(first.calls, std::vector<std::string>{"2,12,0,ERROR: no memory at 0x10"});
    EXPECT_EQ(second.calls, first.calls);
    EXPECT_EQ(controller().shutdowns, 0);
}

TEST_F(EngineMessages, AFatalComponentMessageEndsTheSimulationOnce)
{
    engine->connect(evs);
    TopFactory::lastTop->timer->say("clock lost\n", -2);
    EXPECT_EQ(first.calls, std::vector<std::string>{"2,12,0,FATAL ERROR: clock lost"});
    EXPECT_TRUE(engine->isShuttingDown());
    EXPECT_EQ(controller().shutdowns, 1);
    engine->message("again", -2);
    EXPECT_EQ(controller().shutdowns, 1);
    EXPECT_EQ(engine->getErrorCount(), 2u);
}

TEST_F(EngineMessages, WithOneSubsystemAComponentsDebugMessageAlwaysShows)
{
    engine->setSingleSubsystem(true);
    engine->connect(evs);
    TopFactory::lastTop->cpu->say("step", 2);
    engine->message("own", 2);
    const std::vector<Report> shown = controller().reports.of("info0");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "step");
    EXPECT_EQ(controller().reports.of("info500").size(), 1u);
}

TEST_F(EngineMessages, AFatalErrorFromAComponentPortStopsAndReports)
{
    fab::SimExecutionControlProtocolFabrion component;
    component.connectTo(engine->findPort("simExec"), fab::EdgeLabelPtr());
    component.stopAndFatalError("bus hang");
    EXPECT_EQ(controller().stops, 1);
    const std::vector<Report> fatal = controller().reports.of("fatal");
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0].id, "IoT_Halvane_2400");
    EXPECT_EQ(fatal[0].text, "bus hang");
    EXPECT_EQ(component.getGlobalInterface(), engine->getSimulationContext().getGlobalInterface());
}

}  // namespace
