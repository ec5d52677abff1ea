// The platform of the host program's tests, standing in for the real top until it
// exists: a top with two processor models, "cpu0" and "cpu1", made by the processor-model
// library's "TestCore" through the runtime's loader, and the library's exported entry.
// For the start-up failures, HOST_TEST_PLATFORM_FAILURE makes building the platform fail:
// "nothing" builds no top, "throw" throws out of the build.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "Framework/Base/Export.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/FABControlProtocol.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Runtime/SCXVESKFactory.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Scheduling/PortBinding.h"

namespace {

const char* const CoreNames[] = {"cpu0", "cpu1"};
const vadedi::VESKTargetInfo_t TopTarget(0, "TestPlatform", "", "1.0", "Two test cores", "Container", 0, false, 1, "",
                                         0, "", false);

fab::ComponentFactory* TestCore_GetFactory()
{
    return zav::CreateFactory("TestCore");
}

class TestPlatform : public fab::Component
{
public:
    TestPlatform(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::Component(name, context)
    {
        for (const char* core : CoreNames) {
            fab::ComponentFactory* factory = TestCore_GetFactory();
            add(factory->instantiate(subcompHierName(core), context, params.getParamsFor(core)));
            factory->dereference();
        }
        getControlPort().populateVESKMap.addBinding(fab::memberBinding(this, &TestPlatform::listTargets));
    }

private:
    void listTargets(fab::VESKMap& map, const std::string& prefix) { populateVESKMap(map, prefix); }
};

class TestPlatformFactory : public fab::BasicComponentFactory
{
public:
    TestPlatformFactory()
    {
        fab::TargetInfo top;
        top.targetInfo = &TopTarget;
        publishTarget(top, "");
        for (const char* core : CoreNames) {
            fab::ComponentFactory* factory = TestCore_GetFactory();
            publishComponent(factory, core, true);
            factory->dereference();
        }
    }
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        const char* failure = std::getenv("HOST_TEST_PLATFORM_FAILURE");
        if (failure && std::strcmp(failure, "nothing") == 0)
            return nullptr;
        if (failure && std::strcmp(failure, "throw") == 0)
            throw std::runtime_error("the test platform cannot be built");
        return new TestPlatform(name, context, params);
    }
};

}  // namespace

namespace IoT_Halvane_2400_NMS {

fab::ComponentFactory* IoT_Halvane_2400_GetFactory()
{
    return new TestPlatformFactory;
}

}  // namespace IoT_Halvane_2400_NMS

extern "C" HALVANE_EXPORT vadedi::VESKBroker* CreateVESKBroker()
{
    try {
        IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400_create_sim_thread();
        return zav::CreateVESKBroker("IoT_Halvane_2400", IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400_sim_thread_resume,
                                     IoT_Halvane_2400_NMS::zav_evs_IoT_Halvane_2400_sim_thread_join);
    } catch (const std::runtime_error& failure) {
        std::fputs(failure.what(), stderr);
    } catch (...) {
        std::fputs("Caught unknown exception\n", stderr);
    }
    return nullptr;
}
