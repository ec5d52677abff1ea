// The platform's top module on the SystemC kernel, with the runtime's own simulation
// controller: SystemC's phase callbacks carry the exported subsystem through elaboration
// and the start, loads queued before the start are applied after the reset, and a
// platform that cannot be built ends the kernel before any time passes. One kernel and
// one engine per process: each case needs a process of its own.

#include "tests/Engine/ClusterPlatform.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <systemc>

#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/ZavModuleBase.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "tests/Engine/FreshEngine.h"

namespace {

using namespace cluster_test;

class TopModule : public sc_core::sc_module, public zav::zav_evs_base
{
public:
    TopModule(const char* name, fab::ComponentFactory* factory)
        : sc_core::sc_module(sc_core::sc_module_name(name)), zav::zav_evs_base(name, factory)
    {
    }

private:
    void before_end_of_elaboration() override { zav::zav_evs_base::before_end_of_elaboration(); }
    void end_of_elaboration() override { zav::zav_evs_base::end_of_elaboration(); }
    void start_of_simulation() override { zav::zav_evs_base::start_of_simulation(); }
    void end_of_simulation() override { zav::zav_evs_base::end_of_simulation(); }
};

class TopModuleOnTheKernel : public testing::Test
{
protected:
    void SetUp() override
    {
        HALVANE_NEEDS_FRESH_ENGINE();
        setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
        zav::zav_initialize("IoT_Halvane_2400", zav::zav_get_default_simcontrol());
        engine = zav::getSimulationEngine();
        // As the platform's main does: errors and fatal errors are shown, not thrown.
        sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR, sc_core::SC_DISPLAY);
        sc_core::sc_report_handler::set_actions(sc_core::SC_FATAL, sc_core::SC_DISPLAY);
        factory = new ClusterFactory;
    }

    zav::SimulationEngine* engine = nullptr;
    ClusterFactory* factory = nullptr;
};

TEST_F(TopModuleOnTheKernel, ThePhasesBuildLoadAndRunThePlatform)
{
    auto* top = new TopModule("IoT_Halvane_2400", factory);
    ASSERT_TRUE(top->set_parameter("cluster.num_cores", "4"));
    ASSERT_TRUE(top->set_parameter("cluster.cpu3.rvbar", "0x8000"));
    top->load_application("cluster.cpu*", "app.elf");
    EXPECT_EQ(&top->find_fab_port("$control"), &fab::ComponentBase::NoPort);

    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_NS));
    ASSERT_NE(ClusterFactory::lastTop, nullptr);
    ClusterTop* platform = ClusterFactory::lastTop;
    EXPECT_EQ(platform->params.get("cluster.cpu3.rvbar"), "0x8000");
    ASSERT_EQ(platform->cores.size(), 4u);
    EXPECT_EQ(platform->cores[0].commands, std::vector<std::string>{"LoadApp:app.elf"});
    EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::sc_time(10, sc_core::SC_NS));
    EXPECT_FALSE(engine->hasStartFailed());
    EXPECT_NE(&top->find_fab_port("$control"), &fab::ComponentBase::NoPort);

    vadedi::VESKTargetInfo_t infos[8];
    uint32_t count = 0;
    ASSERT_EQ(engine->GetTargetInfos(0, 8, infos, &count), vadedi::VESK_STATUS_OK);
    ASSERT_EQ(count, 6u);  // the top, the four cores that were built and the RAM
    EXPECT_STREQ(infos[0].instanceName, "IoT_Halvane_2400");
    EXPECT_STREQ(infos[4].instanceName, "IoT_Halvane_2400.cluster.cpu3");
    delete top;
}

TEST_F(TopModuleOnTheKernel, APlatformThatCannotBeBuiltEndsTheKernelBeforeTimePasses)
{
    factory->buildsNothing = true;
    auto* top = new TopModule("IoT_Halvane_2400", factory);
    top->load_application("cluster.cpu*", "app.elf");
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_NS));
    EXPECT_TRUE(engine->hasStartFailed());
    EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::SC_ZERO_TIME);
    EXPECT_NE(sc_core::sc_get_status(), sc_core::SC_PAUSED);
    EXPECT_EQ(top->subsystem()->getTop(), nullptr);
    delete top;
}

}  // namespace
