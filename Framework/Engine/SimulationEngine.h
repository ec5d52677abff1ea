#pragma once

// The run-time core of the model library: the one simulation engine of the process.
//
// The engine is a component named after the platform. It drives the exported
// subsystems through the phases of elaboration and simulation, keeps the registry of
// the platform's debug targets, answers the host as debug broker and as simulation,
// turns component messages into reports, and carries debugger calls from other threads
// onto the simulation thread through its queue. Components and debug targets reach it
// through its two slave ports, "veskExec" and "simExec"; the simulation controller tells
// it when the kernel runs, stops, may serve debug work and is idle.
//
// Threads: construction, the phases, messages and the controller notifications run on
// the simulation thread. Host and debugger threads call the broker and simulation
// operations and the "veskExec" behaviours; the state they share with the simulation
// thread is guarded by the queue mutex (event queue, debug-ready flag, synchronous
// threads), the callbacks mutex, the error-callbacks mutex and the selection-count
// mutex. The target maps are filled during elaboration and only read afterwards.

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "DebugLogger/VESKLogger.h"
#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Components/Checkpoint/CPEngineCheckpoint.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/FABComponentWithPorts.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/SimExecutionControlProtocol.h"
#include "Framework/Debug/VESKExecutionControlProtocol.h"
#include "Framework/Debug/VESKSimulation.h"
#include "Framework/Engine/SimulationContext.h"
#include "Framework/Engine/TargetDescription.h"
#include "Framework/Engine/VESKSimulationImpl.h"
#include "Framework/Runtime/zav_exitcode_entry.h"
#include "Framework/Scheduling/RuntimeServices.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/zav/AsyncEvent.h"
#include "Framework/zav/ZAVDebugTargetController.h"
#include "Plugins/ZIVOPlugin.h"
#include "Quenta/QuentaGlobalInstance.h"
#include "Quenta/Facets/QuentaInstanceResource.h"
#include "Quenta/Facets/QuentaInstanceSimulation.h"
#include "Quenta/Facets/QuentaInstanceSimulationTime.h"
#include "Quenta/QuentaSimulationPhase.h"

class FABTraceManager;

namespace fab {
class TracePluginManager;
class TracePluginInstancesManager;
class VESKQuentaAdapterManager;
}  // namespace fab

namespace zav {

class ExportedVirtualSubsystem;

class VESKCallbackObj;

// What plug-ins report: reports of the runtime's handler under the id "plug-in error",
// so that they end the run with status 1 like the platform's own, or "plug-in warning".
class PluginErrorReports : public ZIVO::v1::ErrorReportInterface
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision, uint32_t* actualRevision) override;
    void ReportError(const char* source, const char* text) override;
    void ReportWarning(const char* source, const char* text) override;
};

class SimulationEngine : public fab::ComponentWithPorts,
                         public vadedi::VESKSimulation,
                         public vadedi::VESKBroker,
                         public fab::CAQuentaInterface,
                         public quenta::r0main::QuentaProxyInterface,
                         public zav_simcallback_if,
                         public SchedulerProvider,
                         public SimulationEngineServices
{
public:
    // Makes the queue drain on the simulation thread in the next delta cycle of a
    // running simulation.
    class SchedulerCallback : public fab::v1_scheduler::SchedulerCallback
    {
    public:
        explicit SchedulerCallback(SimulationEngine* engine) : engine_(engine) {}
        const char* getName() const override;
        void schedulerCallback() override;

    private:
        SimulationEngine* engine_;
    };

    // A platform reset requested by a debugger; nobody waits for it.
    class ResetVESKEvent : public FABAsyncEvent
    {
    public:
        explicit ResetVESKEvent(SimulationEngine* engine) : FABAsyncEvent(false), engine_(engine) {}

    protected:
        bool execute() override;

    private:
        SimulationEngine* engine_;
    };

    // Creates the one engine of the process; a second call does nothing.
    static void create(const std::string& name, zav_simcontrol_if* simcontrol);
    // Releases the engine's resources early; nothing happens without an engine.
    static void destroy();
    // As destroy, but only once no exported subsystem is registered any more.
    static void destroyAfterLastEVS();
    // The common release step; runs once. false when it did nothing.
    bool destructSimulationEngine(bool fromDestructor);
    // Held by the thread that ends the engine, releases it or deletes the platform it ran,
    // so that a signal's end of the process never walks what another thread frees. Held
    // across the end's long work, so a TxMutex. Recursive: a release takes it again as it
    // ends the engine.
    static TxRecursiveMutex& teardownMutex();
    ~SimulationEngine() override;

    const std::string& getEngineName() const { return name_; }
    SimulationContext& getSimulationContext() { return context_; }

    // Controller notifications.
    void notify_stopped() override;
    void notify_running() override;
    void notify_debuggable() override;
    void notify_idle() override;

    // The engine's own interfaces: "vadedi.VESKSimulation2", "vadedi.VESKBroker2",
    // "fab.CAQuentaInterface", "CheckpointInterface0", and whatever the host-side
    // objects registered in their place.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;
    // The global instance's connection, on which the instances of components are built.
    quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface() override;

    // The process's debug-server TCP server: an empty connection text scans the port range.
    // False, with an error report, when no server runs.
    bool startQuentaServer(const std::string& connectionSpec);
    void stopQuentaServer();
    // 0 while no server was started.
    uint16_t getQuentaServerPortNumber() const { return quentaServerPort_; }
    void setQuentaServerPortRange(uint16_t first, uint16_t last);
    void printPortNumber(bool enable);
    void enableQuentaLog(unsigned level);
    // A protocol log message as an engine message of the severity's level.
    quenta::r0main::QuentaErrorCode logQuentaMessage(const std::string& text, const std::string& severity);

    // Hand-over to the simulation thread.
    void quentaHandleMessageInProxy(quenta::r0main::QuentaInterface* target, uint64_t channelId,
                                    const uint64_t* message) override;
    quenta::r0main::QuentaErrorCode processAsyncMessagesInProxy(bool wait) override;
    // Queues an event from any thread.
    void pushAsyncEvent(fab::AsyncEvent* event);
    // Drains the queue on the calling thread; `reject` rejects every event.
    void processDebug(bool reject);
    bool isSynchronousThread();
    // Calls from `id` run directly; ids are never removed.
    void registerSynchronousThread(std::thread::id id);

    // The simulation, as the host sees it.
    void Release(bool shutdown) override;
    void AddCallbackObject(vadedi::VESKSimulationCallback* callback) override;
    void AddCallbackObject(vadedi::VESKSimulationCallback* callback, char* enableFlags);
    void RemoveCallbackObject(vadedi::VESKSimulationCallback* callback) override;
    vadedi::VESKReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredCount, vadedi::VESKTargetInfo_t* infos,
                                        uint32_t* actualCount) override;
    vadedi::VESK* GetTarget(uint32_t id) override;
    // The broker: one simulation, the engine itself.
    void Release() override;
    vadedi::VESKReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredCount,
                                                vadedi::VESKSimulationFactory** factories,
                                                uint32_t* actualCount) override;
    vadedi::VESKReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredCount,
                                            vadedi::VESKSimulationInfo_t* infos, uint32_t* actualCount) override;
    vadedi::VESKSimulation* SelectSimulation(uint32_t simulationId, vadedi::VESKErrorCallback* errorCallback,
                                             vadedi::VESKSimulationCallback* simulationCallback,
                                             char* enableFlags) override;
    // Appends a non-null callback; one added twice is called twice.
    void AddErrorCallbackObject(vadedi::VESKErrorCallback* callback);

    // Phases, on the simulation thread.
    void registerSubsystem(ExportedVirtualSubsystem* evs);
    void unregisterSubsystem(ExportedVirtualSubsystem* evs);
    // The subsystem that `path` starts with, which is stripped from `path`; null when none.
    ExportedVirtualSubsystem* findSubsystem(std::string& path) const;
    // The registered name of a target given in full or below its subsystem (in
    // single-subsystem mode); a name of no subsystem comes back unchanged.
    std::string fullTargetName(const std::string& instance) const;
    bool hasSubsystems() const { return !subsystems_.empty(); }
    void connect(ExportedVirtualSubsystem* evs);
    void init();
    void reset(ExportedVirtualSubsystem* evs);
    // A platform reset while the simulation is stopped.
    void doReset();
    // Requests the end of the simulation; may be called many times, from any thread.
    void shutdown();
    bool isShuttingDown() const { return shuttingDown_; }
    // A subsystem could not build its platform: the simulation must not start, so the
    // engine shuts down and the start reports the failure.
    void reportStartFailure();
    bool hasStartFailed() const { return startFailed_; }
    // Something the run needed failed (an image that did not load, a checkpoint that did
    // not restore, a breakpoint that stopped it with no debugger to take over): the run
    // does not report success. Before the simulation runs, it ends the run instead.
    void failRun() { runFailed_ = true; }
    bool hasRunFailed() const { return runFailed_; }
    // The quiet setting of the command line: no banner, no informational reports.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool isQuiet() const { return quiet_; }
    // Releasing the last host selection ends the simulation.
    void setShutdownOnRelease(bool enable) { shutdownOnRelease_ = enable; }
    bool isShutdownOnRelease() const { return shutdownOnRelease_; }
    // A target stopped at one of its breakpoints; read when the stop ends the run.
    void noteBreakpointHit(const std::string& instance, uint32_t breakpoint);
    void reportBreakpointStop();
    void announceBreakpointHold();
    std::string breakpointAddress();
    // End of simulation; runs once.
    void end();
    // With one exported subsystem only (zav_set_single_evs).
    void setSingleSubsystem(bool single) { singleSubsystem_ = single; }

    // Parameters by name, resolved in this order: the plug-ins' parameters, the external
    // targets' parameters ("<instance>.<parameter>"), then the subsystem that owns them
    // ("*." sets the rest of the name in every subsystem); in single-subsystem mode names
    // carry no subsystem prefix. A name nobody owns is a warning and false.
    bool setParameter(const std::string& name, const std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameterList();
    // The names, as getParameterList() gives them, of the parameters whose values are secret.
    std::set<std::string> getSecretParameterNames();
    std::vector<vadedi::VESKParameterInfo_t> queryParameterInfos(std::ostream& errors,
                                                                 const std::map<std::string, std::string>& values);
    std::vector<vadedi::VESKParameterInfo_t> getParameterInfos();
    // The external targets' parameters, refreshed from the targets at every use.
    void loadExternalParams();
    bool includeExternalParam(const std::string& name);
    // The target of "<instance>.<parameter>", split at the last "."; on success `name`
    // becomes the parameter's own name.
    vadedi::VESK* findExternalVesk(std::string& name);
    bool getExternalParameter(const std::string& name, std::string& value);
    bool setExternalParameter(const std::string& name, const std::string& value);
    std::map<std::string, std::string> getExternalParameterList();
    std::map<std::string, std::string> getExternalParameterInfos();
    void setParameterComplete();
    bool setDeferredParameters();
    // Sets every "name=value" line of the file; after any bad line, ends the process
    // with exit status 1 once all lines were tried. An empty name does nothing.
    void loadParametersFromFile(const std::string& fileName);

    // Plug-ins. A request appends to KV_PLUGINS and is refused once they are loaded.
    void loadPlugin(const std::string& entry);
    void loadPlugins();
    // Once the plug-ins are loaded: whether the plug-ins of `entry` (in the list format),
    // asked for by loadPlugin, loaded; the plug-in manager has said why one did not.
    bool pluginLoaded(const std::string& entry);
    bool instantiatePlugins();
    bool registerPlugins();
    void releasePlugins();
    void deletePlugins(bool quiet);
    bool wasNewTranslatorLoaded() const { return newTranslatorLoaded_; }
    bool getPluginParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getPluginParameterList();
    std::map<std::string, std::string> getPluginParameterInfos();
    bool includePluginParam(const std::string& name);
    bool setPluginParameter(const std::string& name, const std::string& value);

    // Time limits in seconds, set before the start; negative for none.
    void setCpuTimeLimit(double seconds) { cpuTimeLimit_ = seconds; }
    void setRunTimeLimit(double seconds) { runTimeLimit_ = seconds; }
    void initCpuTimeLimits();
    void endCpuTimeLimits(bool quiet);
    // The body of the thread "KV CPUTimeLimit".
    virtual void runThread();

    // Images, start addresses and breakpoints, by target instance name ("*" or "*.*":
    // every core; "*." the rest of the name in every subsystem).
    void loadApplication(const std::string& instance, const std::string& file);
    void loadApplicationAll(const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    void loadDataAll(const std::string& file, const std::string& address);
    void addStartPC(const std::string& instance, uint64_t address);
    void setStartPC();
    void addBreakPoint(const std::string& instance, uint64_t address, bool conditionalOnThread, uint32_t threadId,
                       const std::string& memorySpace);
    void setBreakPoints();

    // Run statistics and listings of the debug targets.
    void setStatisticsEnabled(bool enable) { statEnabled_ = enable; }
    bool isInitialised() const { return initialised_; }
    void initStatistics();
    void collectStatistics();
    void printStatistics();
    uint32_t getNumberOfCores() const;
    std::string getFirstExecTargetName() const;
    bool listAllInstances(const std::string& file);
    bool listAllRegisters(const std::string& file);
    bool checkAllRegisters(const std::string& file);
    bool listAllMemory(const std::string& file);
    void printAllInstances(std::ostream& out);
    void printAllRegisters(std::ostream& out);
    void printAllMemory(std::ostream& out);
    void printRegGroup(uint32_t groupId, uint32_t registerCount, vadedi::VESK* vesk, const std::string& instance,
                       std::ostream& out);
    void printReg(const vadedi::VESKRegInfo_t& reg, const std::string& indentation, vadedi::VESK* vesk,
                  const std::string& instance, std::ostream& out);

    // Memory written to files at the end of simulation.
    void addMemoryDump(const std::string& instance, const std::string& file, const std::string& memorySpace,
                       uint64_t address, uint64_t size);
    void dumpMemoryToFile();

    // Exit codes announced by the platform's software.
    void initTrace();
    void endTrace();
    void registerExitCodeTrace();
    void unregisterExitCodeTrace();
    const std::vector<zav_exitcode_entry>& getExitcodeList() const { return exitCodes_; }

    // Checkpoints: restored at the start of simulation, saved at its end.
    void addSaveCheckpoint(const std::string& directory) { saveDirectory_ = directory; }
    void addRestoreCheckpoint(const std::string& directory);
    void saveCheckpoint();
    void restoreCheckpoint();
    // As the run is about to start: the open files its save needs are held for it, or the
    // run fails, checkpointFailure_ saying why.
    void reserveSaveFiles();
    // The names that the records of a save of the whole platform may have, "<owner>-<stream>":
    // the engine's and every debug target's.
    std::set<std::string> checkpointRecordOwners() const;

    // Execution ports.
    vadedi::VESKReturn_t veskExecPortRun();
    vadedi::VESKReturn_t veskExecPortStepCycle(uint64_t cycles);
    vadedi::VESKReturn_t veskExecPortStop();
    vadedi::VESKReturn_t veskExecPortReset(uint32_t level);
    std::string veskExecPortGetSystemProperty(const std::string& name);
    vadedi::VESKReturn_t veskExecPortGetTargetInfo(vadedi::VESK* vesk, vadedi::VESKTargetInfo_t* info);
    uint32_t veskExecPortGetExecMode();
    void* veskExecPortLockSimState() { return nullptr; }
    void veskExecPortReleaseSimState(void*) {}
    vadedi::VESKReturn_t veskExecPortRunRunnable(fab::Runnable& runnable);
    bool veskExecPortGetProxyingOK();
    void simExecPortStop();
    void simExecPortStopAndFatalError(const std::string& message);
    void simExecPortSimShutdown();
    void simExecPortSimMessage(const char* message);
    void simExecPortSimKilled();
    vadedi::CAInterface* simExecPortGetGlobalInterface() { return context_.getGlobalInterface(); }

    // Debug targets.
    void registerTarget(vadedi::VESKTargetInfo_t* info, vadedi::CAInterface* target, bool external);
    void unregisterTarget(const std::string& instanceName);
    void updateVESKTargetInfo(const std::string& instanceName, const vadedi::VESKTargetInfo_t* info);
    // Whether `instanceName` names a target with a debug interface.
    bool isRegisteredTarget(const std::string& instanceName) const { return targets_.count(instanceName) != 0; }
    void enableDebug(bool veskServer, bool runSimulation, bool debugOnly);
    void enableLogging(bool enable);
    // The debug-target controller's operations.
    void registerControlTarget(zav_debug_control_if* target, const std::string& name)
    {
        controller_.registerControlTarget(target, name);
    }
    void unregisterControlTarget(zav_debug_control_if* target) { controller_.unregisterControlTarget(target); }
    bool controlRun() { return controller_.controlRun(); }
    bool controlStep(zav_debug_control_if* target, uint32_t count) { return controller_.controlStep(target, count); }
    bool broadcastRunOrStep(zav_debug_control_if* target, uint32_t count)
    {
        return controller_.broadcastRunOrStep(target, count);
    }
    bool controlStop(zav_debug_control_if* target) { return controller_.controlStop(target); }
    void controlTargetHalted(zav_debug_control_if* target, bool atDebug)
    {
        controller_.controlTargetHalted(target, atDebug);
    }
    bool isControlTargetDebuggable(zav_debug_control_if* target)
    {
        return controller_.isControlTargetDebuggable(target);
    }
    void initializeStopTimeoutThread() { controller_.initializeStopTimeoutThread(); }
    void cleanupStopTimeoutThread() { controller_.cleanupStopTimeoutThread(); }
    void startStopTimer() { controller_.startStopTimer(); }
    void resetStopTimer() { controller_.resetStopTimer(); }

    // A message of a component or of the engine's own services; level 0 warning, 1 info,
    // 2 debug, -1 error, -2 fatal error (which ends the simulation).
    void message(const std::string& text, int level);
    // Set while a component's message passed on by an exported subsystem is reported.
    void setComponentMessage(bool fromComponent) { componentMessage_ = fromComponent; }
    uint64_t getErrorCount() const { return errorCount_; }

    // Where the engine's debug-server instance set-up puts its simulation facet, which
    // is told of every phase; null until then.
    void setQuentaSimulation(quenta::r0main::QuentaInstanceSimulation* simulation) { quentaSimulation_ = simulation; }
    quenta::r0main::QuentaGlobalInstance& getQuentaGlobalInstance() { return *quentaGlobalInstance_; }

    // For the scheduling layer and the checkpoint object.
    zav_simcontrol_if* getSimControl() const override { return simcontrol_; }
    Scheduler* getScheduler() const override { return scheduler_; }
    vadedi::CAInterface* getSchedulerMapping() const override { return schedulerMapping_; }
    uint64_t getCycleLimit() const override { return cycleLimit_; }
    void setCycleLimit(uint64_t cycles) override { cycleLimit_ = cycles; }
    // The processor target whose cycles the cycle limit counts, given in full or below its
    // subsystem; empty, or not a processor target: the first processor target.
    void setCycleLimitCore(const std::string& instance) { cycleLimitCore_ = instance; }
    fab::v1_scheduler::SchedulerInterfaceForComponents* getSchedulerInterface() override { return scheduler_; }

private:
    // What the debug-target controller asks of the engine.
    class ControllerLink : public DebugTargetController::Engine
    {
    public:
        explicit ControllerLink(SimulationEngine* engine) : engine_(engine) {}
        zav_simcontrol_if* get_simcontrol() override { return engine_->simcontrol_; }
        bool has_exported_subsystem() override { return engine_->hasSubsystems(); }

    private:
        SimulationEngine* engine_;
    };

    using SubsystemOperation = void (ExportedVirtualSubsystem::*)();

    SimulationEngine(const std::string& name, zav_simcontrol_if* simcontrol);
    // Construction steps that need the scheduler; false when it is missing.
    bool obtainScheduler();
    void registerComponentsAndInterfaces();
    void bindPorts();
    void readProxyingSwitch();
    // Makes the engine the proxy of the global instance, creates its instance and starts
    // the server when the environment asks for it.
    void initializeQuenta();

    void connect_impl();
    void connect_impl(ExportedVirtualSubsystem* evs);
    void connect_begin();
    void connect_end();
    void reset_impl();
    void reset_impl(ExportedVirtualSubsystem* evs);
    void reset_pre();
    void reset_post();
    // What a run that ends before its platform simulated did not write, for its reason line:
    // " or saved", " or dumped", ", saved or dumped" or nothing.
    const char* undoneBeforeRun() const;
    // The reason line of a run that ends before its platform simulated, `why` first.
    void sayEndedBeforeRun(const char* why) const;
    // Whether the platform simulated past where it stood as it began to run; true when it
    // never began.
    bool platformRan();
    void adoptSimulationThread(const char* text);
    void collectDebugTargets();
    void registerSubsystemTargets(ExportedVirtualSubsystem* evs);
    // The target's callback object registers for its mode changes too.
    void askForModeChanges(const std::string& instance);
    void printBanner() const;
    void invokeSubsystemAll(SubsystemOperation op, bool stopOnShutdown);
    void invokeSubsystemEVS(ExportedVirtualSubsystem* evs, SubsystemOperation op, bool stopOnShutdown);
    void notifySimPhase(quenta::r0main::QuentaSimulationPhase phase);
    void notifySimPhases(std::initializer_list<quenta::r0main::QuentaSimulationPhase> phases);

    // The engine's instance and its facets: the delegates they call, each answering a
    // debug-server error code.
    void initQuentaFacets();
    void initQuentaResources();
    void initQuentaCheckpointInterface();
    void notifyQuentaSimulationTime();
    // The scheduler's time in ticks of its resolution, and the ticks per second.
    uint64_t quentaTicks() const;
    uint64_t quentaTickHz() const;
    quenta::r0main::QuentaErrorCode quentaSimTimeRun();
    quenta::r0main::QuentaErrorCode quentaSimTimeStop();
    quenta::r0main::QuentaErrorCode quentaSimTimeGet(uint64_t& ticks, uint64_t& tickHz, bool& running);
    quenta::r0main::QuentaErrorCode quentaSimRequestShutdown();
    quenta::r0main::QuentaErrorCode quentaSimReset(const quenta::r0main::QuentaSimulationResetContext& context);
    quenta::r0main::QuentaErrorCode quentaGetParameterInfo(std::vector<quenta::r0main::ResourceInfo>& parameters);
    quenta::r0main::QuentaErrorCode quentaSetParameterValue(const quenta::r0main::InstantiationParameterValue& value);
    quenta::r0main::QuentaErrorCode quentaResourceRead(const quenta::r0main::ResourceInfo& resource,
                                                       quenta::r0main::ResourceReadResult& result);
    quenta::r0main::QuentaErrorCode quentaResourceWrite(const quenta::r0main::ResourceInfo& resource,
                                                        const quenta::r0main::ResourceWriteValue& value);
    quenta::r0main::QuentaErrorCode saveQuentaCheckpoint(const std::string& directory);
    quenta::r0main::QuentaErrorCode restoreQuentaCheckpoint(const std::string& directory);

    // Steps the cycle limit's core by the cycle limit instead of running all.
    void runCycleLimit();
    // The target the cycle limit is counted on; null when there is no processor target.
    const TargetDescription* cycleLimitTarget() const;
    void initDebug();
    // Puts a call logger in front of each of `targets`, or fails the run, callLogFailure_
    // saying why, where the logs cannot all be opened.
    void openCallLogs(std::vector<std::pair<std::string, vadedi::VESK*>>& targets);
    void startDebug();
    void endDebug();
    // Takes the debug targets' instances and callback objects off the targets; again it
    // does nothing.
    void dropDebugObjects();
    void clearTargetInfos();

    bool proxyingDisabledAndDebugReady();
    bool isSynchronousThreadLocked() const;
    bool isRunning() const { return simcontrol_ && simcontrol_->is_running(); }
    bool hasEndedOrShutsDown() const { return ended_ || shuttingDown_; }
    void wakeSimulationThread();
    std::vector<VESKSimulationImpl::Callback> copySimulationCallbacks();

    struct cmdbp
    {
        std::string instance;
        uint64_t address;
        bool conditionalOnThread;
        uint32_t threadId;
        std::string memorySpace;
    };
    struct DataImage
    {
        std::string file;
        std::string memorySpace;
        uint64_t address;
        uint64_t size;
    };
    struct ExitCodeTraceCallbackParameters
    {
        SimulationEngine* engine;
        uint32_t componentIndex;
    };
    // Writes one dump request; false, with a report, when it wrote no whole file.
    bool writeMemoryDump(std::string instance, const DataImage& image);
    // The core an entry without an instance name goes to: empty with `problem` set to
    // "multiple" or "none" when there is not exactly one.
    std::string defaultCore(const char*& problem) const;
    // The warning of a load that failed, which fails the run.
    template <class... Args>
    void warnLoadFailed(const char* id, const char* format, Args... args);
    unsigned limitWaitMilliseconds(bool cpuLimited, bool runLimited) const;
    void writeListings();
    // Calls each(checkpoint, owner, isEngine) for every debug target's checkpoint, then the
    // engine's.
    template <class Each>
    void forEachCheckpoint(Each each);
    // Warns of an owner whose state did not save or restore, and fails the run.
    void warnCheckpointFailed(const char* failureId, const char* targetText, const char* engineText,
                              const std::string& owner, bool isEngine);
    // The outputs go on where the save in `directory` left them, or afresh (said of a file
    // that no longer holds what it recorded); one that cannot fails the restore.
    void resumeRunOutputs(const std::string& directory, const std::vector<fab::SavedRunOutput>& saved);
    static void TraceExitCode(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record);
    // The instruction count of every core that answers, under the name the statistics show.
    std::map<std::string, uint64_t> coreInstructionCounts();
    double currentSimulatedSeconds();
    // Where the platform stands: its simulated time and each core's instruction count.
    struct PlatformProgress
    {
        uint64_t ticks = 0;
        std::map<std::string, uint64_t> instructions;
        bool operator==(const PlatformProgress& other) const
        {
            return ticks == other.ticks && instructions == other.instructions;
        }
    };
    PlatformProgress platformProgress();

    // Members in the order of their construction.
    std::vector<std::thread::id> synchronousThreads_;
    bool destructed_ = false;
    ControllerLink controllerLink_;
    DebugTargetController controller_;
    std::atomic<bool> componentMessage_{false};
    bool singleSubsystem_ = false;
    std::map<std::string, ExportedVirtualSubsystem*> subsystems_;
    SimulationContext context_;
    vadedi::CAInterfaceRegistry veskSimulationInterfaceRegistry_;
    vadedi::CAInterfaceRegistry zivoInterfaceRegistry_;
    PluginErrorReports pluginErrorReports_;
    vadedi::CAInterfaceRegistry schedulerInterfaceRegistry_;
    zav_simcontrol_if* simcontrol_;
    vadedi::CAInterface* schedulerMapping_ = nullptr;
    Scheduler* scheduler_ = nullptr;
    std::unique_ptr<ZAVSimulationEngineCP> checkpoint_;
    std::map<std::string, vadedi::CAInterface*> targets_;
    std::unordered_map<vadedi::CAInterface*, std::string> targetNames_;
    std::list<TargetDescription> targetInfos_;
    std::unordered_map<std::string, TargetDescription*> infosByName_;
    std::unordered_map<uint32_t, std::string> namesById_;
    fab::VESKExecutionControlProtocolFabrion veskExecPort_;
    fab::SimExecutionControlProtocolFabrion simExecPort_;
    std::vector<VESKSimulationImpl::Callback> simulationCallbacks_;
    std::list<vadedi::VESKErrorCallback*> errorCallbacks_;
    TxMutex callbacksMutex_;
    TxMutex errorCallbacksMutex_;
    // With component debug call logging: one per target, in front of it; declared first so that
    // the callback objects, which take themselves off through them, go first.
    std::list<std::unique_ptr<VESK2Logger::VESKLogger>> callLoggers_;
    // What the call loggers could not write, told in one line once they have ended.
    std::shared_ptr<VESK2Logger::VESKLogFailures> callLogFailures_;
    // Why the call log cannot be written, which ends the run before it simulates.
    std::string callLogFailure_;
    std::list<std::unique_ptr<VESKCallbackObj>> callbackObjects_;
    std::map<std::string, vadedi::CAInterface*> externalTargets_;
    std::unique_ptr<quenta::r0main::QuentaGlobalInstance> quentaGlobalInstance_;
    // Owned here, released after the instance, whose event streams sit in their registries.
    std::unique_ptr<quenta::r0main::QuentaInstanceSimulationTime> quentaSimulationTime_;
    std::unique_ptr<quenta::r0main::QuentaInstanceSimulation> quentaSimulationFacet_;
    // Released by the destructor, before the event queue and the global instance go.
    std::unique_ptr<quenta::r0main::QuentaInstance> quentaInstance_;
    // The instances of the debug targets and traced components, from init() to endDebug().
    std::unique_ptr<fab::VESKQuentaAdapterManager> quentaAdapterManager_;
    std::pair<uint16_t, uint16_t> quentaPortRange_{7100, 7163};
    uint16_t quentaServerPort_ = 0;
    quenta::r0main::QuentaInstanceSimulation* quentaSimulation_ = nullptr;
    bool connectBegun_ = false;
    bool initialised_ = false;
    bool simulationStarted_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> startFailed_{false};
    std::atomic<bool> runFailed_{false};
    // The run failed before it simulated anything: it saves and dumps nothing.
    std::atomic<bool> endedBeforeRun_{false};
    // A component asked for the end of the simulation (the host may take its time to end it).
    std::atomic<bool> shutdownAsked_{false};
    bool bannerDue_ = false;
    // Why the checkpoint did not restore, every record that failed named, or why the run
    // cannot make its save; empty when neither.
    std::string checkpointFailure_;
    // The target and number of the breakpoint that stopped the simulation last.
    std::string breakpointTarget_;
    uint32_t breakpointHit_ = 0;
    uint64_t subsystemsReset_ = 0;
    uint64_t subsystemsConnected_ = 0;
    bool debugEnabled_ = false;
    bool runSimulation_ = false;
    // From a start that waits for a debugger until the kernel first parks or is run: the
    // kernel still heads for that park, yet for a debugger the simulation is stopped.
    std::atomic<bool> heldAtStart_{false};
    bool veskServerRequested_ = false;
    std::thread::id simulationThread_;
    bool debugReady_ = false;
    std::deque<fab::AsyncEvent*> eventQueue_;
    std::string name_;
    TxMutex queueMutex_;
    TxConditionVariable queueCondition_;
    SchedulerCallback schedulerCallback_;
    bool proxying_ = true;
    bool veskLogging_;
    std::atomic<bool> shutdownOnRelease_{false};
    bool quiet_ = false;
    bool validation_;
    uint32_t selectionCount_ = 0;
    TxMutex selectionMutex_;
    uint64_t cycleLimit_ = 0;
    std::string cycleLimitCore_;
    std::atomic<uint64_t> errorCount_{0};
    bool singleThreadedValidation_ = false;
    VESKSimulationImpl simulationImpl_;
    std::unique_ptr<fab::TracePluginManager> pluginManager_;
    std::unique_ptr<fab::TracePluginInstancesManager> pluginInstances_;
    std::unique_ptr<FABTraceManager> traceManager_;
    bool pluginsLoadFailed_ = false;
    bool newTranslatorLoaded_ = false;
    std::map<std::string, std::string> pluginParameters_;
    std::vector<vadedi::VESKParameterInfo_t> pluginParameterInfos_;
    std::unordered_map<std::string, vadedi::VESKParameterInfo_t> externalParameterInfos_;
    std::map<std::string, std::string> externalParameters_;
    double cpuTimeLimit_ = -1.0;
    double runTimeLimit_ = -1.0;
    TxEvent limitEvent_{1, 0};
    std::thread limitThread_;
    std::vector<std::pair<std::string, uint64_t>> startPCs_;
    std::vector<cmdbp> breakpoints_;
    bool statEnabled_ = false;
    bool subsystemsAtStatisticsStart_ = false;
    uint64_t userTimeStart_ = 0, systemTimeStart_ = 0, userTimeEnd_ = 0, systemTimeEnd_ = 0;
    uint64_t wallTimeStart_ = 0, wallTimeEnd_ = 0;
    uint64_t hostInstructionCount_ = 0;
    // At the end, and at the start of the measured span (a resumed run starts from the
    // restored counts and time).
    std::map<std::string, uint64_t> instructionCounts_, instructionCountsAtStart_;
    double simulatedTimeAtStart_ = 0;
    // Where the platform stood as it began to run, its restore done; none before that.
    std::optional<PlatformProgress> progressAtRunStart_;
    bool listInstances_ = false, listRegisters_ = false, checkRegisters_ = false, listMemory_ = false;
    std::string instancesFile_, registersFile_, memoryFile_;
    std::vector<vadedi::VESKRegInfo_t> allRegisters_;
    std::set<uint32_t> printedCompoundMembers_;
    std::vector<std::pair<std::string, DataImage>> memoryDumps_;
    std::list<ExitCodeTraceCallbackParameters> exitCodeCallbackParameters_;
    std::vector<std::pair<ZIVO::v1::EventClass*, ExitCodeTraceCallbackParameters*>> exitCodeSubscriptions_;
    std::vector<zav_exitcode_entry> exitCodes_;
    std::string saveDirectory_;
    std::string restoreDirectory_;
};

// The engine; without one, writes the fatal line of a missing zav_initialize to standard
// error and ends the process with exit status 1.
SimulationEngine* getSimulationEngine();

}  // namespace zav
