#include "Framework/Runtime/SCXVESKFactory.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Threads/ProgressBound.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_command_line.h"
#include "Framework/Runtime/zav_ids.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Runtime/zav_simconfig.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace zav {

namespace {

constexpr const char* BrokerId = "VESKBroker";
constexpr const char* FactoryId = "VESKSimulationFactory";
constexpr const char* SimulationId = "VESKSimulation";
constexpr const char* SimulationRegistry = "veskSimulation";
// The error callback's warning severity and the code of a parameter the engine refused.
constexpr uint32_t WarningSeverity = 1;
constexpr uint32_t ParameterErrorCode = 11;

void registerInRegistry(SimulationEngine* engine, const char* name, vadedi::CAInterface* object)
{
    if (vadedi::CAInterfaceRegistryIF* registry = get_interface_registry(engine, SimulationRegistry))
        registry->RegisterInterface(name, 0, object);
}

// Gives a name this object took over back to the engine (null: to nobody), so the
// registry never answers with an object that is gone.
void withdrawFromRegistry(SimulationEngine* engine, const char* name, vadedi::CAInterface* engineOwn)
{
    vadedi::CAInterfaceRegistryIF* registry = get_interface_registry(engine, SimulationRegistry);
    if (!registry)
        return;
    if (engineOwn)
        registry->RegisterInterface(name, 0, engineOwn);
    else
        registry->UnregisterInterface(name);
}

// The broker the host has not released yet: null before it is made and after its release.
// Guarded by releaseMutex(), which a release holds until it is done, so that an exit on
// another thread waits for a host's release under way rather than release it again.
VESKBroker* unreleasedBroker = nullptr;

// What the host's broker pointer finds once the broker is released: a call that comes after
// touches nothing of the platform, which is gone. A Release() while an exit on another
// thread is under way waits for that exit to end the process.
class ReleasedBroker : public vadedi::VESKBroker
{
public:
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    void Release() override { zav_thread_control.awaitAnExitUnderWay(); }
    vadedi::VESKReturn_t GetSimulationFactories(uint32_t, uint32_t, vadedi::VESKSimulationFactory**,
                                                uint32_t* actual) override
    {
        return nothingListed(actual);
    }
    vadedi::VESKReturn_t GetSimulationInfos(uint32_t, uint32_t, vadedi::VESKSimulationInfo_t*,
                                            uint32_t* actual) override
    {
        return nothingListed(actual);
    }
    vadedi::VESKSimulation* SelectSimulation(uint32_t, vadedi::VESKErrorCallback*, vadedi::VESKSimulationCallback*,
                                             char*) override
    {
        return nullptr;
    }

private:
    static vadedi::VESKReturn_t nothingListed(uint32_t* actual)
    {
        if (actual)
            *actual = 0;
        return vadedi::VESK_STATUS_GeneralError;
    }
};

// The one broker of the process lives here, and its released stand-in after it, to the end
// of the process: a host thread may still hold the pointer while another thread's exit
// releases the broker. Plain bytes, never destroyed; a library closed takes them along.
alignas(VESKBroker) unsigned char brokerPlace[sizeof(VESKBroker)];
static_assert(sizeof(ReleasedBroker) <= sizeof(VESKBroker) && alignof(ReleasedBroker) <= alignof(VESKBroker),
              "the released broker takes the broker's place");
bool brokerPlaceTaken = false;

// Held across the release's join of the simulation thread, so a TxMutex. Recursive: a
// record's handle that goes during the release asks for the exit's release again
// (OwningProcess.h), which finds it done. Kept at the exit (MadeAtFirstUse.h):
// the exit may take it after the statics of this library are gone.
fab::MadeAtFirstUse<TxRecursiveMutex> madeReleaseMutex;

TxRecursiveMutex& releaseMutex()
{
    return madeReleaseMutex.get();
}

// How long a host's exit waits for the simulation to end the run while it makes no progress.
constexpr std::chrono::seconds ExitReleaseBound{60};
constexpr int ExitReleaseGivenUpStatus = 1;

// The CPU time of the process's threads but the calling one (the bound's watch), in
// nanoseconds: it grows while the simulation thread or a thread of its outputs works
// (a save or a trace written, however slow the disk), and stands still while all of them
// wait for what does not come.
uint64_t othersCpuTime()
{
    timespec process{}, own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    const auto nanoseconds = [](const timespec& time) {
        return uint64_t(time.tv_sec) * 1000000000u + uint64_t(time.tv_nsec);
    };
    return nanoseconds(process) - nanoseconds(own);
}

// The simulation still runs after a whole ExitReleaseBound without progress, so the exit
// must not go on to destroy what that thread uses, nor unload its code: the process ends
// here. The end writes nothing more and runs no further exit work.
void giveUpTheExitRelease()
{
    fab::writeMessage(STDERR_FILENO, "Error: the simulation made no progress for " +
                                         std::to_string(ExitReleaseBound.count()) +
                                         " s after the host's exit; the process ends now, without it, with status " +
                                         std::to_string(ExitReleaseGivenUpStatus) + "\n");
    std::_Exit(ExitReleaseGivenUpStatus);
}

// At the exit of a host that did not release the broker: released here as Release does it.
// The simulation thread ends the run (its save, its dumps, the plug-ins' files) and takes
// the platform apart, and is joined, before the exit destroys what that thread uses; where
// it makes no progress for a whole ExitReleaseBound, the process ends there. An exit on the simulation
// thread itself (a host callback that exits) cannot wait for that thread: the platform is
// left as it is there.
void releaseAtExit()
{
    if (zav_thread_control.simThread.get_id() == std::this_thread::get_id())
        return;
    zav_thread_control.exitUnderWay = true;
    const std::lock_guard<TxRecursiveMutex> lock(releaseMutex());
    if (!unreleasedBroker)
        return;
    std::optional<fab::ProgressBound> bounded;
    try {
        bounded.emplace(ExitReleaseBound, othersCpuTime, giveUpTheExitRelease);
    } catch (const std::system_error&) {
        // No thread to be had: the release is waited for as long as it takes.
    }
    unreleasedBroker->releaseHeld();
}

}  // namespace

vadedi::CAInterfaceRegistryIF* get_interface_registry(SimulationEngine* engine, const char* component)
{
    vadedi::CAInterface* found = engine->getSimulationContext().componentRegistry().lookupComponent(component);
    auto* registry = found ? static_cast<vadedi::CAInterfaceRegistryIF*>(found->ObtainInterface(
                                 vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr))
                           : nullptr;
    if (!registry)
        zav_get_curr_report_handler()->report_fatal(ZAV_ID_INTERNAL_ERROR, __FILE__, __LINE__,
                                                    "component '%s' has no interface registry", component);
    return registry;
}

// The simulation object.

VESKSimulation::VESKSimulation(SimulationEngine* engine, SimulationHook resume) : m_engine(engine)
{
    ZAV_ENGINE_TRACE(SimulationId, "VESKSimulation(engine=%p, resume=%p)", static_cast<void*>(engine),
                     reinterpret_cast<void*>(resume));
    registerInRegistry(m_engine, vadedi::VESKSimulation::IFNAME(), this);
    try {
        resume();
    } catch (const std::exception&) {
        withdrawFromRegistry(m_engine, vadedi::VESKSimulation::IFNAME(), nullptr);
        throw;
    }
}

VESKSimulation::~VESKSimulation()
{
    withdrawFromRegistry(m_engine, vadedi::VESKSimulation::IFNAME(), static_cast<vadedi::VESKSimulation*>(m_engine));
}

vadedi::CAInterface* VESKSimulation::ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev)
{
    ZAV_ENGINE_TRACE(SimulationId, "ObtainInterface()");
    return m_engine->ObtainInterface(name, minRev, actualRev);
}

void VESKSimulation::Release(bool shutdown)
{
    ZAV_ENGINE_TRACE(SimulationId, "Release(shutdown=%s)", shutdown ? "true" : "false");
    m_engine->Release(shutdown);
}

void VESKSimulation::AddCallbackObject(vadedi::VESKSimulationCallback* callback)
{
    ZAV_ENGINE_TRACE(SimulationId, "AddCallbackObject(callbackObject=%p)", static_cast<void*>(callback));
    m_engine->AddCallbackObject(callback);
}

void VESKSimulation::RemoveCallbackObject(vadedi::VESKSimulationCallback* callback)
{
    ZAV_ENGINE_TRACE(SimulationId, "RemoveCallbackObject(callbackObject=%p)", static_cast<void*>(callback));
    m_engine->RemoveCallbackObject(callback);
}

vadedi::VESKReturn_t VESKSimulation::GetTargetInfos(uint32_t startIndex, uint32_t desired,
                                                    vadedi::VESKTargetInfo_t* infos, uint32_t* actual)
{
    ZAV_ENGINE_TRACE(SimulationId, "GetTargetInfos(desiredNumberOfTargetInfos=%u)", desired);
    return m_engine->GetTargetInfos(startIndex, desired, infos, actual);
}

vadedi::VESK* VESKSimulation::GetTarget(uint32_t targetId)
{
    ZAV_ENGINE_TRACE(SimulationId, "GetTarget(targetID=%u)", targetId);
    return m_engine->GetTarget(targetId);
}

// The factory.

VESKSimulationFactory::VESKSimulationFactory(const std::string& name, SimulationEngine* engine, SimulationHook resume)
    : m_engine(engine), m_resume(resume), m_name(name)
{
    ZAV_ENGINE_TRACE(FactoryId, "VESKSimulationFactory(name='%s', engine=%p, resume=%p)", name.c_str(),
                     static_cast<void*>(engine), reinterpret_cast<void*>(resume));
    registerInRegistry(m_engine, vadedi::VESKSimulationFactory::IFNAME(), this);
}

// Described when a host first asks: describing loads the plug-ins, which a launcher names
// on its command line after it has made the broker.
const std::vector<vadedi::VESKParameterInfo_t>& VESKSimulationFactory::parameterInfos()
{
    if (!m_paramInfosMade) {
        m_paramInfos = m_engine->getParameterInfos();
        for (std::size_t index = 0; index < m_paramInfos.size(); ++index)
            m_paramInfos[index].id = static_cast<uint32_t>(index);
        m_paramInfosMade = true;
    }
    return m_paramInfos;
}

VESKSimulationFactory::~VESKSimulationFactory()
{
    delete m_simulation;
    withdrawFromRegistry(m_engine, vadedi::VESKSimulationFactory::IFNAME(), nullptr);
}

vadedi::CAInterface* VESKSimulationFactory::ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev)
{
    ZAV_ENGINE_TRACE(FactoryId, "ObtainInterface()");
    return m_engine->ObtainInterface(name, minRev, actualRev);
}

void VESKSimulationFactory::Release()
{
    ZAV_ENGINE_TRACE(FactoryId, "Release()");
}

vadedi::VESKReturn_t VESKSimulationFactory::GetParameterInfos(uint32_t startIndex, uint32_t desired,
                                                              vadedi::VESKParameterInfo_t* infos, uint32_t* actual)
{
    ZAV_ENGINE_TRACE(FactoryId, "GetParameterInfos(desiredNumberOfParameterInfos=%u)", desired);
    if (!actual)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actual = 0;
    if (!infos)
        return vadedi::VESK_STATUS_IllegalArgument;
    const std::vector<vadedi::VESKParameterInfo_t>& described = parameterInfos();
    if (startIndex >= described.size())
        return vadedi::VESK_STATUS_OK;
    const uint32_t count = std::min<uint32_t>(desired, static_cast<uint32_t>(described.size()) - startIndex);
    std::copy_n(described.begin() + startIndex, count, infos);
    *actual = count;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKSimulation* VESKSimulationFactory::Instantiate(vadedi::VESKParameterValue_t* values,
                                                           vadedi::VESKErrorCallback* errorCallback,
                                                           vadedi::VESKSimulationCallback* simulationCallback,
                                                           char* callbackEnables)
{
    ZAV_ENGINE_TRACE(FactoryId, "Instantiate()");
    for (const vadedi::VESKParameterValue_t* value = values;
         value && value->parameterID != vadedi::VESK_PARAMETER_LIST_END; ++value) {
        const auto described =
            std::find_if(parameterInfos().begin(), parameterInfos().end(),
                         [value](const vadedi::VESKParameterInfo_t& info) { return info.id == value->parameterID; });
        std::string refused;
        if (described == parameterInfos().end()) {
            refused = pl::fmt("parameter id 0x%x: no such parameter, not set", unsigned(value->parameterID));
        } else {
            std::string text;
            const bool converted = fab::VESKParameterValue_toString(*value, text) == vadedi::VESK_STATUS_OK;
            if (converted && zav_set_parameter(described->name, text))
                continue;
            refused = std::string("'") + described->name + "': parameter not set";
        }
        zav_get_curr_report_handler()->report_warning(ZAV_ID_PARAM_ERROR, __FILE__, __LINE__, "%s", refused.c_str());
        if (errorCallback)
            errorCallback->Error(WarningSeverity, ParameterErrorCode, value->parameterID, ZAV_ID_PARAM_ERROR);
    }
    m_engine->AddCallbackObject(simulationCallback, callbackEnables);
    m_engine->AddErrorCallbackObject(errorCallback);
    return setSimulation(m_engine);
}

VESKSimulation* VESKSimulationFactory::setSimulation(SimulationEngine* engine)
{
    ZAV_ENGINE_TRACE(FactoryId, "setSimulation(engine=%p)", static_cast<void*>(engine));
    // The launcher's thread instantiates while a debugger's may already select: the second
    // waits until the first has started the one simulation, and gets it.
    const std::lock_guard<TxMutex> lock(m_simulationMutex);
    if (m_simulation)
        return m_simulation;
    try {
        m_simulation = new VESKSimulation(engine, m_resume);
        // Registered again now that the plug-ins are loaded and the platform built: the
        // exit runs it before their own exit work, which was registered meanwhile.
        fab::atExitOfThisProcess<releaseAtExit>();
    } catch (const std::exception& failure) {
        zav_get_curr_report_handler()->report_error(ZAV_ID_INTERNAL_ERROR, __FILE__, __LINE__, "%s", failure.what());
    }
    return m_simulation;
}

// The broker.

VESKBroker::VESKBroker(const char* name, SimulationHook resume, SimulationHook join)
    : m_engine(getSimulationEngine()), m_join(join), m_factory(name, m_engine, resume)
{
    ZAV_ENGINE_TRACE(BrokerId, "VESKBroker(name='%s')", name);
    registerInRegistry(m_engine, vadedi::VESKBroker::IFNAME(), this);
    registerInRegistry(m_engine, CommandLineInterface::IFNAME(), launcherCommandLine());
}

VESKBroker::~VESKBroker()
{
    ZAV_ENGINE_TRACE(BrokerId, "~VESKBroker()");
    // The simulation thread has ended: what is left of the engine is called from here.
    m_engine->registerSynchronousThread(std::this_thread::get_id());
    withdrawFromRegistry(m_engine, vadedi::VESKBroker::IFNAME(), static_cast<vadedi::VESKBroker*>(m_engine));
}

vadedi::CAInterface* VESKBroker::ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev)
{
    ZAV_ENGINE_TRACE(BrokerId, "ObtainInterface()");
    return m_engine->ObtainInterface(name, minRev, actualRev);
}

void VESKBroker::Release()
{
    ZAV_ENGINE_TRACE(BrokerId, "Release()");
    {
        const std::lock_guard<TxRecursiveMutex> lock(releaseMutex());
        // Not so where an exit on another thread released it meanwhile, which the lock
        // waited for: the broker is the released stand-in now.
        if (unreleasedBroker == this)
            releaseHeld();
    }
    // An exit on another thread that met this release ends the process once it is done.
    zav_thread_control.awaitAnExitUnderWay();
}

void VESKBroker::releaseHeld()
{
    unreleasedBroker = nullptr;
    m_engine->Release();
    m_engine->shutdown();
    m_join();
    // What the host starts from now on gets the job control it set.
    fab::restoreBackgroundWriteStops();
    this->~VESKBroker();
    new (brokerPlace) ReleasedBroker;
}

vadedi::VESKReturn_t VESKBroker::GetSimulationFactories(uint32_t startIndex, uint32_t desired,
                                                        vadedi::VESKSimulationFactory** factories, uint32_t* actual)
{
    ZAV_ENGINE_TRACE(BrokerId, "GetSimulationFactories(desiredNumberOfFactories=%u)", desired);
    if (!actual || !factories || startIndex != 0 || desired == 0)
        return vadedi::VESK_STATUS_IllegalArgument;
    factories[0] = &m_factory;
    *actual = 1;
    return vadedi::VESK_STATUS_OK;
}

vadedi::VESKReturn_t VESKBroker::GetSimulationInfos(uint32_t startIndex, uint32_t desired,
                                                    vadedi::VESKSimulationInfo_t* infos, uint32_t* actual)
{
    ZAV_ENGINE_TRACE(BrokerId, "GetSimulationInfos(desiredNumberOfSimulations=%u)", desired);
    return m_engine->GetSimulationInfos(startIndex, desired, infos, actual);
}

vadedi::VESKSimulation* VESKBroker::SelectSimulation(uint32_t simulationId, vadedi::VESKErrorCallback* errorCallback,
                                                     vadedi::VESKSimulationCallback* simulationCallback,
                                                     char* callbackEnables)
{
    ZAV_ENGINE_TRACE(BrokerId, "SelectSimulation(simulationId=%u)", simulationId);
    if (simulationId != 0)
        return nullptr;
    m_engine->SelectSimulation(0, errorCallback, simulationCallback, callbackEnables);
    return m_factory.setSimulation(m_engine);
}

vadedi::VESKBroker* CreateVESKBroker(const char* name, SimulationHook resume, SimulationHook join)
{
    ZAV_ENGINE_TRACE("CreateVESKBroker()", "name='%s', resume=%p, join=%p", name, reinterpret_cast<void*>(resume),
                     reinterpret_cast<void*>(join));
    // The host's first call: the descriptors it gave are recorded before any plug-in's copy
    // of the record is loaded.
    fab::publishCallerDescriptors();
    fab::makeStandardWriter();
    VESKBroker* broker = nullptr;
    {
        const std::lock_guard<TxRecursiveMutex> lock(releaseMutex());
        // The simulation thread runs once per process, so its start refused a second broker
        // before this; a broker of this copy made twice would overwrite the first.
        if (brokerPlaceTaken)
            throw std::runtime_error("Error: this process has a broker of this library already\n");
        broker = new (brokerPlace) VESKBroker(name, resume, join);
        brokerPlaceTaken = true;
        unreleasedBroker = broker;
    }
    fab::setExitRelease(releaseAtExit);
    fab::atExitOfThisProcess<releaseAtExit>();
    return broker;
}

}  // namespace zav
