#pragma once

// The plug-in instance: its settings, the trace state its bindings share (instruction
// counter, time stamps, tracing window), its output and its bindings, one per traced
// core. Registration with the simulation selects the components, binds their trace
// sources and opens their output; the layers replace the operations that create and
// bind bindings.
//
// Simulation thread only: construction, registration, trace events, parameter and toggle
// calls and release never overlap, and nothing here locks; only the block is written from
// another thread as the process ends (writeBlockAtEnd).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Components/Trace/TraceToggleController.h"
#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK.h"
#include "Plugins/PatternBuffer.h"
#include "Plugins/ZIVOPlugin.h"
#include "TracePlugin/Plugin/KorrinOutput.h"
#include "TracePlugin/Records/StampText.h"

namespace fab {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace fab

namespace korrin {

class KorrinVESKCallback;
class PerComponent;

// The base parameters (ids 0 to 24), under their parameter names.
struct BaseSettings
{
    std::string traceFile;
    bool traceFilePerComp = false;
    std::string traceInstStem;
    bool traceInstructions = true;
    bool traceCoreRegisters = true;
    bool traceVfp = true;
    bool traceMaskSRegs = false;
    bool traceCp15 = true;
    bool traceLoadsStores = true;
    bool traceTagLoadsStores = true;
    bool traceBusAccesses = false;
    bool traceEvents = true;
    bool traceBranches = false;
    bool traceGenericEvents = false;
    uint64_t startInstructionCount = 0;
    uint64_t endInstructionCount = 0;
    int64_t quantumSize = 10000;
    uint32_t loadstoreDisplayWidth = 4;
    bool updatedRegisters = false;
    bool quiet = false;
    bool unbuffered = false;
    bool traceZelbit64VfpFullWidth = false;
    bool instructionCountIsPerTarget = true;
    bool useInstrCntAsTimestamp = false;
    bool useInstEndForInstCounter = false;
};

// What the instruction sources and the window share between all bindings.
struct TraceState
{
    uint64_t instructionCounter = 0;
    uint64_t localTime = 0;
    uint64_t baseTime = 0;
    bool timeStale = true;
    std::string timeUnitText;
    bool useSimulationTime = false;
    bool inInstruction = false;
    uint64_t maxInstructionCount = 0;
    // Bindings whose records are pending: most events find none and pass the cores by.
    uint32_t pendingComponents = 0;
    bool emittedOnce = false;
    bool emittingAll = false;
    // The text of the time stamp last shown, which the records of an emission, of every
    // core, share.
    StampText stamp;
};

// What the end waits on while the simulation thread uses the block it took
// (KorrinTrace::writeBlockAtEnd): an eventfd the simulation thread writes as it leaves
// such a use.
class BlockLeft
{
public:
    BlockLeft();
    ~BlockLeft();
    BlockLeft(const BlockLeft&) = delete;
    BlockLeft& operator=(const BlockLeft&) = delete;

    // The simulation thread's word that it left its use.
    void tell();
    // Until a word came since the last wait, or until the end's deadline once the end was
    // asked (fab::readableByEndOfRun); false then, or without an eventfd.
    bool await();

private:
    int fd_;
};

class KorrinTrace : public ZIVO::v1::PluginInstance,
                    public ZIVO::v0::ParameterInterface,
                    public ToggleInterface::ToggleZIVOInterface
{
public:
    KorrinTrace(const char* instanceName, uint32_t count, const vadedi::VESKParameterValue_t* values);
    // Writes the last instruction's records when the counter is in the window, withdraws
    // every callback and counter (and the debug target's callback object), closes the
    // outputs, then destroys the bindings and releases them.
    ~KorrinTrace() override;
    KorrinTrace(const KorrinTrace&) = delete;
    KorrinTrace& operator=(const KorrinTrace&) = delete;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision, uint32_t* actualRevision) override;
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() const override { return instanceName_.c_str(); }

    vadedi::VESKReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                       vadedi::VESKParameterInfo_t* params) override;
    vadedi::VESKReturn_t GetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) override;
    vadedi::VESKReturn_t GetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                            vadedi::VESKParameterValue_t* paramValuesOut) override;
    vadedi::VESKReturn_t SetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                       vadedi::VESKFactoryErrorMessage_t* error) override;

    // The toggle unit's on and off.
    void turnOn() override { enableAllComponents(); }
    void turnOff() override { disableAllComponents(); }

    // Stores the values of the base parameters in order; while running a new trace file
    // is opened at once.
    enum class Phase
    {
        Construction,
        Running
    };
    vadedi::VESKReturn_t applyParameters(uint32_t count, const vadedi::VESKParameterValue_t* values, Phase phase);
    // Stores `name` as the trace file and, with one shared stream, replaces it.
    bool openTraceFile(const std::string& name);

    // The layers' hooks into the registration.
    virtual std::unique_ptr<PerComponent> newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                         const std::string& label, const Output& output);
    virtual bool bindComponent(PerComponent& core);
    // Null: the component is not traced.
    virtual std::unique_ptr<PerComponent> newComponentBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                              const std::string& coreLabel,
                                                              const std::string& componentLabel, const Output& output,
                                                              const char* componentType);
    virtual bool bindComponentSources(PerComponent& component, const char* componentType, bool extraCopy);
    virtual void componentBound(PerComponent& component, const char* componentType);
    virtual void enableAllComponents();
    virtual void disableAllComponents();
    virtual void emitAllCoresAndCount();

    // The window and the emission; inline, as every event asks.
    bool inWindow() const
    {
        const uint64_t count = state.instructionCounter;
        const uint64_t start = settings.startInstructionCount;
        const uint64_t end = settings.endInstructionCount;
        return end > start ? start <= count && count <= end : count >= start;
    }
    uint64_t currentTimeStamp();
    // Inline: most events find nothing pending, and a time stamp that is not stale needs
    // no taking.
    void emitAllCores()
    {
        state.emittedOnce = false;
        if (state.pendingComponents != 0 || (state.useSimulationTime && state.timeStale))
            emitPendingCores();
    }
    void emitAllCoresIfInWindow()
    {
        if (inWindow())
            emitAllCores();
    }
    void emitAllCoresOnce();
    // The unbuffered path: prints, writes and clears the component's records and flushes.
    void emitCoreNow(PerComponent& component);
    // The block that takes the records of `file`, which the emission prints into straight:
    // files that are not standard streams take their records in few large writes. What it
    // held for another file, or what leaves too little room for an emission's lines, is
    // written first; null when that write failed. Inline: most emissions find the block
    // theirs, with room.
    // Only while the block is in use (BlockUse).
    FormattedBuffer* blockFor(const Output& file)
    {
        if (file == blockFile_ && block_.length + EmissionRoom <= BlockSize)
            return &block_;
        return changeBlock(file);
    }
    // The simulation thread's use of the block and of the files it goes to, which the end
    // may take from another thread (writeBlockAtEnd): false once it did, and the block's
    // records are then dropped. Its side of the lock is two stores and two loads, which the
    // emission of every record pays; once the block is taken, leaving a use also tells the
    // end, which waits for it. A use within a use only counts.
    class BlockUse
    {
    public:
        explicit BlockUse(KorrinTrace& trace) : trace_(trace)
        {
            if (trace_.blockUses_++ == 0) {
                trace_.blockInUse_.store(true, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
            }
            taken_ = trace_.blockTaken_.load(std::memory_order_relaxed);
        }
        ~BlockUse()
        {
            if (--trace_.blockUses_ != 0)
                return;
            trace_.blockInUse_.store(false, std::memory_order_release);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (trace_.blockTaken_.load(std::memory_order_relaxed))
                trace_.blockLeft_.tell();
        }
        BlockUse(const BlockUse&) = delete;
        BlockUse& operator=(const BlockUse&) = delete;
        explicit operator bool() const { return !taken_; }

    private:
        KorrinTrace& trace_;
        bool taken_;
    };
    // Writes what the block holds; before anything else writes to, flushes or closes a file.
    void writeBlock();
    // From any thread, as the process ends: the block written into its file and taken, so
    // that the simulation thread, which may still trace, writes nothing of it again. Waits
    // while the simulation thread uses the block (a write to a slow file), for as long as
    // no end was asked; once one was, until the end's deadline, after which the block is
    // given up. A failure is told on standard error, and so is a block given up.
    void writeBlockAtEnd();
    KorrinTrace* nextLive() const { return nextLive_; }
    // False in a fork child of the process that made the instance: the block it holds there
    // is that process's to write.
    bool madeInThisProcess() const { return madeBy_.isThisOne(); }
    // A buffer could not grow, or the output failed: reports "<text>" (when given) the
    // first time and switches all tracing off, so that no event is delivered half
    // recorded; switched on again, tracing goes off at the next failure.
    void tracingFailed(const char* text);
    // A write or flush of `file` failed: the failure above, naming the file and the cause.
    void outputFailed(const fab::CheckedFile& file);
    // Reports of the simulation's, through the reports it offers at registration; made
    // before, they wait for it. Without them, a line "Error: <text>" or "Warning: <text>"
    // on the standard error stream.
    void reportError(const std::string& text);
    void reportWarning(const std::string& text);

    BaseSettings settings;
    TraceState state;
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    Output output;
    bool simulationStateLines = false;
    // Owned, in creation order.
    std::vector<std::unique_ptr<PerComponent>> components;
    // The sources a binding found missing, and the binding steps' notes, warned about: what
    // several cores lack is reported once.
    std::set<std::string> missingSources;
    // The debug target of the component with the shortest path that offers one, and the
    // callback object added to it.
    vadedi::VESK* debugTarget = nullptr;
    std::unique_ptr<KorrinVESKCallback> veskCallback;

protected:
    // Adds the callback object that writes the simulation-state lines to `target`.
    virtual void registerVeskCallback(vadedi::VESK* target);

private:
    struct Selection;

    // The value of a base parameter other than the two texts.
    int64_t numberSetting(uint32_t id) const;

    // An error report of the simulation's (see reportError), made for the first failure
    // only; it ends the run with status 1.
    void reportFailure(const std::string& text);
    ReportError errorReporter();
    ReportError warningReporter();
    // Warnings of the writing thread, which may outlast the instance (waitReports_).
    ReportError waitReporter() const;
    // `name` opened as the output of the instance, among the run's outputs until closed.
    Output openOutput(const std::string& name, const char* suffix = "");
    // Closes the shared stream and those of the bindings, telling a failed close.
    void closeOutputs();
    // Writes out what the block holds for `file` and flushes it, telling a failure: what was
    // traced is in the file before a checkpoint's save (the records of the instruction under
    // way go out as it ends). 0, or the errno of the file's first failure.
    int flushOutput(fab::CheckedFile& file);
    // False, with an error naming both counts, for an end count at or below the start.
    bool windowValid();
    // The emission of emitAllCores once something may be pending or the stamp is stale.
    void emitPendingCores();

    vadedi::VESKReturn_t bindSelection(const Selection& selection);
    bool bindCore(const Selection& selection, const std::string& core, int labelDepth, bool firstCore);
    Output coreOutput(const std::string& label, size_t coreCount);
    void chooseDebugTarget(ZIVO::v1::SystemTraceInterface& system);
    void select(ZIVO::v1::SystemTraceInterface& system, Selection& selection);

    // `each` of the instance's file and of every core's.
    template <class Each>
    void forEachOutput(Each each) const;
    // Writes the block to its file and empties it; false when the write failed (told).
    bool emptyBlock();
    // emptyBlock(), and the block let go of its file.
    void releaseBlock();
    // blockFor's other cases: the block taken over for `file`, or emptied.
    FormattedBuffer* changeBlock(const Output& file);
    // The instances alive in the process, so that one it exits without releasing still
    // gets its block into the file, as the stream gets what it buffers.
    void joinLiveInstances();
    void leaveLiveInstances();
    friend struct BlocksAtExit;

    // A block is written once it holds more than BlockSize - EmissionRoom bytes; an
    // emission longer than EmissionRoom grows it.
    static constexpr uint64_t BlockSize = 64 * 1024;
    static constexpr uint64_t EmissionRoom = 4 * 1024;
    Output blockFile_;
    FormattedBuffer block_{BlockSize};
    unsigned blockUses_ = 0;  // the simulation thread's BlockUses under way
    std::atomic<bool> blockInUse_{false};
    std::atomic<bool> blockTaken_{false};
    BlockLeft blockLeft_;
    KorrinTrace* nextLive_ = nullptr;
    fab::OwningProcess madeBy_;

    std::string instanceName_;
    // The files the instance opened, among the run's outputs.
    std::vector<std::unique_ptr<fab::RunOutput>> runOutputs_;
    vadedi::CAInterfaceRegistry registry_;
    bool failed_ = false;
    ZIVO::v1::ErrorReportInterface* errorReports_ = nullptr;
    // errorReports_ for the writing thread's warnings, null once the instance is gone.
    std::shared_ptr<std::atomic<ZIVO::v1::ErrorReportInterface*>> waitReports_ =
        std::make_shared<std::atomic<ZIVO::v1::ErrorReportInterface*>>(nullptr);
    // Until RegisterSimulation: the reports made so far, an error when true.
    bool registered_ = false;
    std::vector<std::pair<bool, std::string>> heldReports_;
    void report(bool error, const std::string& text);
    void deliverHeldReports();
};

// Labels of paths: the last `n` dot-separated elements (the whole path when it has fewer,
// or when the n-th dot from the end is its first character); and the fewest elements that
// tell all paths of a list apart, -1 (after a warning through `reportWarning`) for two
// equal paths.
std::string pathTail(const std::string& path, int n);
int labelDepth(const std::vector<std::string>& paths, const ReportError& reportWarning);

}  // namespace korrin
