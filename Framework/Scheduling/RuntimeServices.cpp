#include "Framework/Scheduling/RuntimeServices.h"

#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zav {

const char* const ZAV_ID_KV_DEPRECATION = "/VANTOR/Kelvane/deprecated";

namespace {

using fab::v1_scheduler::SchedulerInterfaceForComponents;

std::unique_ptr<SimulationEngine> theEngine;
zav_report_handler_if* currentReportHandler = nullptr;

[[noreturn]] void initializeNotCalled()
{
    std::fputs("Fatal: simulation not properly initialized: did you forget to call zav_initialize()?\n", stderr);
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

zav_report_handler_if* zav_get_curr_report_handler()
{
    if (!currentReportHandler)
        initializeNotCalled();
    return currentReportHandler;
}

void zav_initialize(const std::string& id, zav_simcontrol_if* simcontrol)
{
    currentReportHandler = simcontrol ? simcontrol->get_report_handler() : nullptr;
    if (!currentReportHandler) {
        std::fprintf(stderr, "\nFatal: get report handler failedzav_initialize(%s)\n", id.c_str());
        std::exit(1);
    }
    SimulationEngine::create(id, simcontrol);
}

}  // namespace zav
