#include "Framework/Scheduling/RuntimeServices.h"

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zav {

namespace {

using fab::v1_scheduler::SchedulerInterfaceForComponents;

std::unique_ptr<SimulationEngine> theEngine;

[[noreturn]] void initializeNotCalled()
{
    std::fprintf(stderr, "Fatal: %s\n", ZAV_ID_INITIALIZE_NOT_CALLED);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

SimulationEngine::SimulationEngine(const std::string& name, zav_simcontrol_if* simcontrol)
    : name_(name),
      simcontrol_(simcontrol),
      mapping_(simcontrol ? simcontrol->get_scheduler() : nullptr),
      scheduler_(mapping_ ? static_cast<SchedulerInterfaceForComponents*>(mapping_->ObtainInterface(
                                SchedulerInterfaceForComponents::IFNAME(),
                                SchedulerInterfaceForComponents::IFREVISION(), nullptr))
                          : nullptr)
{
}

void SimulationEngine::create(const std::string& name, zav_simcontrol_if* simcontrol)
{
    if (!theEngine)
        theEngine.reset(new SimulationEngine(name, simcontrol));
}

SimulationEngine* getSimulationEngine()
{
    if (!theEngine)
        initializeNotCalled();
    return theEngine.get();
}

void zav_initialize(const std::string& id, zav_simcontrol_if* simcontrol)
{
    report_handler_ptr = simcontrol ? simcontrol->get_report_handler() : nullptr;
    if (!report_handler_ptr) {
        std::fprintf(stderr, "\nFatal: get report handler failedzav_initialize(%s)\n", id.c_str());
        std::exit(1);
    }
    SimulationEngine::create(id, simcontrol);
}

}  // namespace zav
