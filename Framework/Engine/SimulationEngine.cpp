#include "Framework/Engine/SimulationEngine.h"

#include <cstdio>
#include <cstdlib>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Quenta/Adapter/VESKQuentaAdapterManager.h"
#include "Framework/Engine/VESKCallbackObj.h"
#include "Plugins/FABTraceManager.h"
#include "Plugins/TracePluginInstancesManager.h"
#include "Plugins/TracePluginManager.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace zav {

namespace {

constexpr const char* EngineTraceId = "SimulationEngine";
constexpr const char* SchedulerInterfaceName = fab::v1_scheduler::SchedulerInterfaceForComponents::IFNAME();
constexpr uint32_t SchedulerInterfaceRevision = fab::v1_scheduler::SchedulerInterfaceForComponents::IFREVISION();

const char* const ProxyingDisabledWarning =
    "Marshalling Quenta and VESK function calls onto the simulation thread is globally\n"
    "disabled because KV_ZAV_DISABLE_VESK_PROXYING is set to 1.\n"
    "This is only safe when calling Quenta or VESK functions from threads which are\n"
    "inherently synchronized with the simulation thread (e.g. while the simulation\n"
    "thread is blocked by a surrounding tool).\n"
    "Calling Quenta or VESK functions from threads without any additional\n"
    "synchronization will lead to random crashes or other misbehavior.\n"
    "The intended way is to not set this environment variable and instead declare\n"
    "each thread that is inherently synchronous with the simulation thread by\n"
    "calling zav_register_synchronous_thread(). For these threads the marshalling is\n"
    "then disabled.";

// Written once by create, cleared by the destructor.
SimulationEngine* theEngine = nullptr;
// The engine create made, for the exit to destroy.
SimulationEngine* madeEngine = nullptr;

void destroyMadeEngine()
{
    delete madeEngine;
}

}  // namespace

void SimulationEngine::create(const std::string& name, zav_simcontrol_if* simcontrol)
{
    ZAV_ENGINE_TRACE(EngineTraceId, "create('%s', %p)", name.c_str(), static_cast<void*>(simcontrol));
    // Made once even when first calls race; destroyed at the exit of this process, not of a
    // child a fork makes of it, where the engine's threads are the parent's.
    static const bool made = [&] {
        madeEngine = new SimulationEngine(name, simcontrol);
        return fab::atExitOfThisProcess<destroyMadeEngine>();
    }();
    (void)made;
    if (!theEngine && !madeEngine->destructed_)
        theEngine = madeEngine;
}

SimulationEngine::SimulationEngine(const std::string& name, zav_simcontrol_if* simcontrol)
    : fab::ComponentWithPorts(name),
      controllerLink_(this),
      controller_(controllerLink_),
      veskSimulationInterfaceRegistry_("zav::SimulationEngine::m_veskSimulationInterfaceRegistry", true),
      zivoInterfaceRegistry_("zav::SimulationEngine::m_zivoInterfaceRegistry", true),
      schedulerInterfaceRegistry_("zav::SimulationEngine::m_schedulerInterfaceRegistry", true),
      simcontrol_(simcontrol),
      quentaGlobalInstance_(new quenta::r0main::QuentaGlobalInstance),
      simulationThread_(std::this_thread::get_id()),
      name_(name),
      schedulerCallback_(this),
      veskLogging_(fab::is_env_present("FAB_ENABLE_VESK_LOG")),
      validation_(fab::is_env_present("PLINTOR_VALIDATION")),
      simulationImpl_(&simulationCallbacks_, &callbacksMutex_, &selectionCount_, &selectionMutex_, &shutdownOnRelease_,
                      &targetInfos_, &singleSubsystem_, &namesById_, &targets_)
{
    ZAV_ENGINE_TRACE(EngineTraceId, "SimulationEngine('%s', %p)", name.c_str(), static_cast<void*>(simcontrol));
    context_.setEngine(this);
    context_.interfaceRegistry().RegisterInterface(fab::ComponentRegistry::IFNAME(),
                                                   fab::ComponentRegistry::IFREVISION(), &context_.componentRegistry());
    if (!obtainScheduler())
        return;
    registerComponentsAndInterfaces();
    if (simcontrol_)
        simcontrol_->add_callback(this);
    bindPorts();
    readProxyingSwitch();
    synchronousThreads_.push_back(simulationThread_);
    singleThreadedValidation_ = fab::is_env_present("VANTOR_VALIDATION_DSO_SINGLE_THREADED");
    initializeQuenta();
}

bool SimulationEngine::obtainScheduler()
{
    schedulerMapping_ = simcontrol_ ? simcontrol_->get_scheduler() : nullptr;
    if (!schedulerMapping_) {
        zav_get_curr_report_handler()->report_error("get scheduler failed", __FILE__, __LINE__,
                                                    "%s: null pointer returned", name_.c_str());
        return false;
    }
    scheduler_ = static_cast<Scheduler*>(
        schedulerMapping_->ObtainInterface(SchedulerInterfaceName, SchedulerInterfaceRevision, nullptr));
    if (!scheduler_) {
        zav_get_curr_report_handler()->report_error("get scheduler failed", __FILE__, __LINE__,
                                                    "%s: %s:%u: interface not found", name_.c_str(),
                                                    SchedulerInterfaceName, SchedulerInterfaceRevision);
        return false;
    }
    return true;
}

void SimulationEngine::registerComponentsAndInterfaces()
{
    fab::SimpleComponentRegistry& components = context_.componentRegistry();
    components.registerComponent("scheduler", &schedulerInterfaceRegistry_);
    schedulerInterfaceRegistry_.RegisterInterface(SchedulerInterfaceName, SchedulerInterfaceRevision, scheduler_);
    components.registerComponent("veskSimulation", &veskSimulationInterfaceRegistry_);
    components.registerComponent("zivoRegistry", &zivoInterfaceRegistry_);
    zivoInterfaceRegistry_.RegisterInterface(ZIVO::v1::ErrorReportInterface::IFNAME(),
                                             ZIVO::v1::ErrorReportInterface::IFREVISION(), &pluginErrorReports_);

    veskSimulationInterfaceRegistry_.RegisterInterface(vadedi::VESKSimulation::IFNAME(), 0,
                                                       static_cast<vadedi::VESKSimulation*>(this));
    veskSimulationInterfaceRegistry_.RegisterInterface(vadedi::VESKBroker::IFNAME(), 0,
                                                       static_cast<vadedi::VESKBroker*>(this));
    veskSimulationInterfaceRegistry_.RegisterInterface(fab::CAQuentaInterface::IFNAME(), 0,
                                                       static_cast<fab::CAQuentaInterface*>(this));
    auto* global = static_cast<vadedi::CAInterfaceRegistryIF*>(context_.getGlobalInterface()->ObtainInterface(
        vadedi::CAInterfaceRegistryIF::IFNAME(), vadedi::CAInterfaceRegistryIF::IFREVISION(), nullptr));
    if (global)
        global->RegisterInterface(fab::CAQuentaInterface::IFNAME(), 0, static_cast<fab::CAQuentaInterface*>(this));

    if (vadedi::CAInterface* simulation =
            fab::obtainComponentInterface(context_.getGlobalInterface(), "veskSimulation",
                                          vadedi::VESKSimulation::IFNAME(), 0, nullptr, nullptr)) {
        checkpoint_.reset(new ZAVSimulationEngineCP(simulation, this));
        veskSimulationInterfaceRegistry_.RegisterInterface("CheckpointInterface0", 0, checkpoint_.get());
    }
}

void SimulationEngine::readProxyingSwitch()
{
    std::string value;
    if (!fab::get_env_as_string("KV_ZAV_DISABLE_VESK_PROXYING", value, true))
        return;
    const bool disable = string2bool(value);
    proxying_ = !disable;
    if (disable)
        zav_get_curr_report_handler()->report_warning("disabling thread marshalling", __FILE__, __LINE__, "%s",
                                                      ProxyingDisabledWarning);
}

namespace {

// Kept at the exit (MadeAtFirstUse.h): the engine's static destructor still takes it then.
fab::MadeAtFirstUse<TxRecursiveMutex> madeTeardownMutex;

}  // namespace

TxRecursiveMutex& SimulationEngine::teardownMutex()
{
    return madeTeardownMutex.get();
}

bool SimulationEngine::destructSimulationEngine(bool fromDestructor)
{
    const std::lock_guard<TxRecursiveMutex> teardown(teardownMutex());
    if (destructed_)
        return false;
    destructed_ = true;
    if (theEngine != this)
        return false;
    if (!fromDestructor)
        ZAV_ENGINE_TRACE(EngineTraceId, "destructSimulationEngine()");
    controller_.cleanupStopTimeoutThread();
    if (!fromDestructor)
        end();
    // Done by end(), unless the exit destroys an engine whose run did not end: the host
    // exited on the simulation thread (in a callback, even one inside end()), and the exit
    // cannot wait for that thread. The callback objects leave their targets while the
    // targets are still there: the plug-ins own some of them, and go next.
    dropDebugObjects();
    endCpuTimeLimits(true);
    deletePlugins(fromDestructor);
    clearTargetInfos();
    checkpoint_.reset();
    veskSimulationInterfaceRegistry_.UnregisterInterface("CheckpointInterface0");
    return true;
}

void SimulationEngine::clearTargetInfos()
{
    targetInfos_.clear();
    infosByName_.clear();
    namesById_.clear();
}

void SimulationEngine::destroy()
{
    if (!theEngine)
        return;
    ZAV_ENGINE_TRACE(EngineTraceId, "destroy()");
    theEngine->destructSimulationEngine(false);
}

void SimulationEngine::destroyAfterLastEVS()
{
    if (theEngine && theEngine->subsystems_.empty())
        destroy();
}

SimulationEngine::~SimulationEngine()
{
    try {
        destructSimulationEngine(true);
    } catch (...) {
    }
    if (theEngine == this)
        theEngine = nullptr;
    // Events still queued belong to the queue; they can no longer run.
    processDebug(true);
    // The engine's instance leaves before the queue goes, delivered to directly: nothing
    // serves the queue any more.
    quentaGlobalInstance_->setQuentaProxyInterface(nullptr);
    quentaAdapterManager_.reset();
    quentaInstance_.reset();
}

SimulationEngine* getSimulationEngine()
{
    if (!theEngine) {
        fab::printMessage(STDERR_FILENO, "Fatal: %s\n", ZAV_ID_INITIALIZE_NOT_CALLED);
        std::exit(1);
    }
    return theEngine;
}

SimulationEngineServices* getSimulationEngineServices()
{
    return getSimulationEngine();
}

}  // namespace zav
