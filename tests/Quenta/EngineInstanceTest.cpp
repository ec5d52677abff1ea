// The simulation engine's own instance "framework.SimulationEngine" with the real engine
// and a small platform: simulation time, and resets by the mode of the platform and the
// state of the controller.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InstanceRig.h"
#include "tests/Engine/EngineTestSupport.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

struct EngineInstance : testing::Test
{
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        engine = engine_test::initialiseEngine();
        evs = new zav::ExportedVirtualSubsystem("IoT_Halvane_2400", new engine_test::TopFactory);
        client = instanceOn(engine->getQuentaGlobalInstance(), "client");
    }
    ~EngineInstance() override
    {
        client.reset();
        delete evs;
    }
    Answer call(const std::string& method, const std::string& arguments = "{}")
    {
        return callOf(*client, method, 0, arguments);
    }

    zav::SimulationEngine* engine = nullptr;
    zav::ExportedVirtualSubsystem* evs = nullptr;
    std::unique_ptr<QuentaInstance> client;
};

}  // namespace

TEST_F(EngineInstance, ServesTimeAndResetsByTheModeOfThePlatform)
{
    engine->enableDebug(false, false, true);
    EXPECT_EQ(call("simulation_reset").code, E_function_not_supported_by_instance) << "not instantiated yet";
    engine_test::elaborateAndStart(engine, evs);
    EXPECT_EQ(call("simulationTime_get"), (Answer{E_ok, "{\"ticks\":0,\"tickHz\":1000000000000,\"running\":false}"}));
    EXPECT_EQ(call("simulation_instantiate").code, E_function_not_supported_by_instance);

    engine_test::journal().clear();
    EXPECT_EQ(call("simulation_reset"), (Answer{E_full_reset_not_supported, "Failed to reset simulation."}));
    EXPECT_TRUE(engine_test::journal().empty());
    EXPECT_EQ(call("simulation_reset", "{allowPartialReset:true}"), (Answer{E_ok, "null"}));
    EXPECT_FALSE(engine_test::journal().empty()) << "the components were reset";
    engine->setSingleSubsystem(true);
    EXPECT_EQ(call("simulation_reset"), (Answer{E_ok, "null"}));

    engine_test::controller().running = true;
    EXPECT_EQ(call("simulation_reset"), (Answer{E_simulation_running, "Failed to reset simulation."}));
    EXPECT_EQ(call("simulationTime_get").text, "{\"ticks\":0,\"tickHz\":1000000000000,\"running\":true}");
    const int runs = engine_test::controller().runs;
    EXPECT_EQ(call("simulationTime_run"), (Answer{E_ok, "null"}));
    EXPECT_EQ(engine_test::controller().runs, runs + 1);
    engine_test::controller().running = false;
    engine->end();
}
