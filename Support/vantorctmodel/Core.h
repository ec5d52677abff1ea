#pragma once

// A script-driven core: it runs programs of the instruction set of Isa.h as a scheduler
// thread, in quanta of instructions, one instruction per clock cycle of "clk_in". Loads,
// stores and fetches go through the core's bus master, straight into host memory where
// the bus grants direct access and over the bus otherwise. Interrupt inputs wake a
// waiting core and enter an exception handler at VBAR + 8 * vector. The core answers as
// a debug target (registers, memory, breakpoints, single steps, "LoadApp:") and fires
// the trace sources of CoreTrace.h.
//
// Two profiles: A-class cores, the members of a cluster, with per-core reset,
// interrupt and configuration lines; and M-class cores, models of their own, with an
// array of external interrupts, a non-maskable interrupt and a reset request output.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/InstructionCount_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/Value_63.h"
#include "Platform/Generated/Protocols/Value_64_63.h"
#include "Support/vantorctmodel/CoreTrace.h"
#include "Support/vantorctmodel/Isa.h"
#include "Support/vantorctmodel/Prefetch.h"

namespace cp {
class SerializationInterface;
}

namespace vantorct {

class CoreDebugTarget;
struct ProgramImage;

struct CoreConfig
{
    std::string typeName;  // the debug target's and the trace's component type
    ArchProfile profile = ArchProfile::A64;
    unsigned externalInterrupts = 0;  // M-class: elements of "intisr"
    uint32_t masterId = 0;            // low 16 bits of the bus master id
    uint64_t resetAddress = 0;
    std::string busPortName = "pvbus_m";  // "" for a cluster member: the cluster joins "bus"
    // A cluster member's position, which data prefetch plug-ins are asked about.
    bool clusterMember = false;
    uint32_t clusterId = 0;
    uint32_t coreNumber = 0;
};

class Core : public fab::Component, public pv::BusMasterObserver
{
public:
    // What the core does; "ticks" answers it as its run state.
    enum RunState : uint32_t
    {
        Running = 0,
        Waiting = 1,  // in wfi
        Halted = 2,   // exited, or stopped by an error
        InReset = 3
    };

    static constexpr double DefaultFrequency = 100e6;  // without a clock on "clk_in"
    static constexpr uint64_t DefaultQuantum = 10000;  // instructions, without a global quantum

    Core(const std::string& name, fab::SimulationContext* context, const CoreConfig& config);
    ~Core() override;

    // The lifecycle, also reached through "$control".
    void init();
    void reset(int level);
    void terminate();

    // Loads a program file through the bus: its segments into memory, its entry into
    // the PC and its vector base into VBAR. False with a message in `error`.
    bool loadProgram(const std::string& file, std::string& error);
    bool loadImage(const ProgramImage& image, std::string& error);
    // Debug access to `count` bytes of memory from `address` through the bus master, in
    // units of `unit` bytes, without side effects on the core: straight into host memory
    // where the bus grants direct access, elsewhere in the bus's own pieces (debugBusRun).
    // The bytes of the units done, in order from the first: fewer than `count` when a unit
    // failed. `count` is a multiple of `unit`.
    uint64_t debugAccess(bool write, uint64_t address, uint8_t* bytes, uint64_t count, uint64_t unit);

    // Architectural state, for the debug target. Work served amid a quantum may write it:
    // the quantum goes on from what the work left, whatever it wrote.
    uint64_t reg(unsigned number) const { return state.r[number]; }
    uint64_t pc() const { return state.pc; }
    uint32_t statusWord() const { return state.status; }
    uint64_t vbar() const { return vectorBase; }
    uint64_t savedPc() const { return state.savedPc; }
    uint32_t savedStatus() const { return state.savedStatus; }
    void setReg(unsigned number, uint64_t value) { state.r[number] = value; }
    void setPc(uint64_t value) { state.pc = value; }
    // Bits other than the writable ones read as zero.
    void setStatusWord(uint32_t value) { state.status = value & status::WRITABLE; }
    void setVbar(uint64_t value) { vectorBase = value; }
    void setSavedPc(uint64_t value) { state.savedPc = value; }
    void setSavedStatus(uint32_t value) { state.savedStatus = value & status::WRITABLE; }
    uint64_t instructionCount() const { return instructions; }
    // What a CPI plug-in's handler counted, or one cycle per instruction without one.
    uint64_t cycleCount() const { return prefetch.hasCpi() ? uint64_t(std::llround(cycles)) : instructions; }
    RunState runState() const { return run; }
    const std::string& haltReason() const { return haltText; }
    int32_t exitCode() const { return exitValue; }
    bool hasExited() const { return exited; }
    const CoreConfig& config() const { return configuration; }
    CoreTrace& trace() { return traceSources; }
    CoreDebugTarget& debugTarget() { return *target; }

    // Work from outside the core's instructions that changes its run (a restore, a reset, a
    // step asked for) says so: a quantum that served it amid its instructions ends there,
    // and the quanta from it start afresh, with no rest of a quantum a stop cut short.
    void noteRestart()
    {
        restartNoted = true;
        nextQuantum = 0;
    }

    // The debugger's program breakpoints changed: (address, id) of the enabled ones.
    void setBreakpoints(std::vector<std::pair<uint64_t, uint32_t>> breakpoints);
    // Runs `count` instructions, then asks for a stop.
    void stepInstructions(uint64_t count);
    // Runs until `count` more cycles have passed (cycleCount), then asks for a stop.
    void stepCycles(uint64_t count);

    // Inputs the owner (a cluster) drives.
    static constexpr unsigned ClusterResetLine = 2;
    void setResetLine(unsigned line, fab::Signal::State state);
    void setInterruptLine(unsigned vector, fab::Signal::State state);
    void setResetAddress(uint64_t address) { resetTarget = address; }

    // What the core's scheduler thread runs and is asked (Runnable below).
    void threadProc();
    void breakQuantum(uint64_t instructionsLeft);
    bool stopRequest();
    bool setThreadProperty(fab::v1_scheduler::SchedulerRunnable::ThreadProperty property, uint64_t value);

    // The whole state, saved or restored through `s` (CoreCheckpoint.cpp); a restore
    // that does not fit the core throws and changes nothing.
    void serializeState(cp::SerializationInterface* s);

    // BusMasterObserver.
    void invalidateDirectMemPtr(fab::range_t<unsigned long> range) override;
    void busDeadlock(bool, bool, bool) override {}

    // The bus port the core's accesses leave through.
    pv::Bus bus{0u};
    IoT_Halvane_2400_NMS::ClockSignal_63 clk_in;
    IoT_Halvane_2400_NMS::InstructionCount_63 ticks;

private:
    class Runnable : public fab::v1_scheduler::SchedulerRunnable, public fab::v1_scheduler::QuantumInterrupt
    {
    public:
        explicit Runnable(Core& core) : core(core) {}
        const char* getName() const override { return core.threadName.c_str(); }
        void threadProc() override { core.threadProc(); }
        void breakQuantum(uint64_t ticks) override { core.breakQuantum(ticks); }
        bool stopRequest() override { return core.stopRequest(); }
        void clearStopRequest() override {}
        bool setThreadProperty(ThreadProperty property, uint64_t value) override
        {
            return core.setThreadProperty(property, value);
        }
        bool getThreadProperty(ThreadProperty property, uint64_t& value) override;
        void interruptQuantum() override { core.interruptQuantum(); }

    private:
        Core& core;
    };

    struct ArchState
    {
        uint64_t r[RegisterCount];
        uint64_t pc;
        uint32_t status;
        uint64_t savedPc;
        uint32_t savedStatus;
    };

    // A range of host memory the bus granted, or refused ([start, start + length)).
    struct Window
    {
        uint64_t start = 0;
        uint64_t length = 0;
        uint8_t* pointer = nullptr;

        bool covers(uint64_t address, unsigned size) const
        {
            const uint64_t offset = address - start;
            return offset < length && length - offset >= size;
        }
    };
    // Attribute sets of accesses: secure/non-secure x privileged/unprivileged.
    static constexpr unsigned AttributeSets = 4;
    // The widest beat the core sends: an instruction, or its widest load or store.
    static constexpr unsigned MaxBeatBytes = 8;
    // A break after more instructions than any quantum has: it ends the current run of
    // instructions only.
    static constexpr uint64_t KeepQuantum = UINT64_MAX - 1;

    void publishPorts();
    void bindLifecycle();
    void makeAttributes();

    // The scheduler's time now, in ticks.
    uint64_t now() const;
    // The simulated time the core's instructions have reached: the engine's, or ahead of it
    // by the part of a quantum the core ran before the engine's time got there; a restored
    // core's, until it goes on from there.
    uint64_t timeReached() const
    {
        if (restoredTime != 0)
            return restoredTime;
        if (!inQuantum)
            return quantumEndTime;
        // A restore amid the quantum may have put back an earlier count.
        return quantumStartTime + (instructions > quantumStart ? localTime(instructions) : 0);
    }
    // A restored core first lets the time pass that it had run ahead of the engine when it
    // was saved, as the saved run's core waited for it; true when it waited.
    bool waitForRestoredTime();
    void runQuantum();
    // Runs instructions until `done` reaches `budget` or the quantum must end; an
    // untraced run also ends when a trace consumer comes.
    template <bool Traced>
    void runInstructions(ArchState& s, uint64_t& budget, uint64_t& done);
    template <bool Traced>
    uint64_t execute(ArchState& s, uint64_t budget);
    // The word at the PC, or false when the fetch failed.
    bool fetch(uint64_t pc, uint64_t& word);
    bool fetchSlow(uint64_t pc, uint64_t& word);
    template <bool Traced>
    __attribute__((always_inline)) inline void memoryAccess(ArchState& s, Instruction i);
    pv::Tx_Result accessSlow(bool write, unsigned attributeSet, uint64_t address, unsigned size, uint64_t& data);
    pv::Tx_Result busAccess(bool write, const pv::TransactionAttributes& attributes, uint64_t address,
                            unsigned size, uint8_t* bytes, bool debug);
    // The `length` bytes, whole units of `unit`, of a debug access that the bus serves.
    uint64_t debugBusRun(bool write, uint64_t address, uint8_t* bytes, uint64_t length, uint64_t unit);
    // `count` beats of `size` bytes from `address`, one burst.
    pv::Tx_Result busBeats(bool write, const pv::TransactionAttributes& attributes, uint64_t address, unsigned size,
                           uint64_t count, uint8_t* bytes, bool debug);
    // One beat of 1, 2, 4 or 8 bytes.
    pv::Tx_Result busBeat(bool write, const pv::TransactionAttributes& attributes, uint64_t address,
                          unsigned size, uint8_t* bytes, bool debug);
    void dropWindows();

    // Interrupts, stops, breaks and resets seen between instructions.
    void raiseAttention() { attention.store(true, std::memory_order_relaxed); }
    // Any thread: work was handed over, which the core serves at its next instruction (or,
    // without the scheduler's hand-over service, ends its quantum there).
    void interruptQuantum()
    {
        quantumInterrupted.store(true, std::memory_order_relaxed);
        attention.store(true, std::memory_order_release);
    }
    // True when the current run of instructions must end.
    bool serviceAttention(ArchState& s);
    // Serves the callbacks handed over amid the quantum, after `done` of its instructions.
    void serveHandedOver(ArchState& s, uint64_t done);
    bool takeInterrupt(ArchState& s);
    // The vector to take now with the status `statusWord`, or -1.
    int pendingVector(uint32_t statusWord) const;
    void acknowledgeStop();
    bool cycleStepReached() const { return cycleStepEnd != 0 && cycleCount() >= cycleStepEnd; }
    void halt(const std::string& reason);
    void exitWith(int32_t code);
    // Says the software exited with `exitValue` and tells the platform (its exit code, and
    // the end of the simulation).
    void reportExit();
    void reportRestoredStop();
    void enterReset();
    void leaveReset();
    void resetState();
    bool heldInReset() const;
    void updateTiming();
    // The simulated time since the quantum started, in ticks, before instruction `count`.
    uint64_t localTime(uint64_t count) const
    {
        const uint64_t done = count - quantumStart;
        if (done < wholeTicksLimit)
            return done * wholeTicks;
        return uint64_t(std::llround(double(done) * ticksPerInstruction));
    }
    void traceRegister(unsigned number, uint64_t value);
    void traceStatus(uint32_t before, uint32_t after);

    // Port behaviours.
    void onReset(uint32_t line, fab::Signal::State state);
    void onInterrupt(uint32_t vector, fab::Signal::State state);
    void onIgnoredLine(fab::Signal::State) {}
    void onResetAddress(unsigned long address) { setResetAddress(address); }
    void onCalibration(unsigned int) {}
    unsigned long ticksValue() { return instructions; }
    unsigned int ticksRunState() { return run; }
    void loadFromControl(const std::string& file);
    void collectDebugTargets(fab::VESKMap& map, const std::string& prefix) { populateVESKMap(map, prefix); }

    CoreConfig configuration;
    std::string threadName;
    ArchState state{};
    uint64_t vectorBase = 0;
    uint64_t resetTarget = 0;
    uint64_t instructions = 0;
    double cycles = 0;  // with a CPI handler
    RunState run = Running;
    bool exited = false;
    int32_t exitValue = 0;
    // Whether this run was told why the core stopped (its exit, or its error): a restored
    // stop is told once the core runs.
    bool stopReported = false;
    std::string haltText;

    // Lines: per reset line its level; per vector whether it is asserted.
    std::vector<bool> resetLines;
    std::vector<bool> interruptLines;
    unsigned assertedInterrupts = 0;

    // Timing.
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    Runnable runnable{*this};
    std::unique_ptr<fab::v1_scheduler::SchedulerThread> thread;
    std::unique_ptr<fab::v1_scheduler::ThreadSignal> wake;
    uint64_t quantum = DefaultQuantum;
    uint64_t quantumProperty = 0;  // set by the scheduler, 0 for none
    uint64_t nextQuantum = 0;      // the size of the next quantum only (the scheduler's, or the rest
                                   // of one a stop cut short), 0 for none
    double ticksPerInstruction = 0;
    // ticksPerInstruction rounded, and the instruction count below which a count times it
    // is the count times ticksPerInstruction rounded: the traced path's time stamps
    // without a conversion.
    uint64_t wholeTicks = 0;
    uint64_t wholeTicksLimit = 0;
    uint64_t quantumStart = 0;  // the instruction count when the quantum started
    bool inQuantum = false;     // running its instructions, the quantum's time not yet waited for
    uint64_t quantumStartTime = 0;
    uint64_t quantumEndTime = 0;  // of the last quantum, its instructions waited for
    uint64_t restoredTime = 0;    // a restore's time reached, until the core goes on

    std::atomic<bool> attention{false};
    std::atomic<bool> quantumInterrupted{false};
    // The scheduler's, to serve handed-over work without ending the quantum; null: an
    // interrupt ends it.
    fab::v1_scheduler::HandOverService* handOver = nullptr;
    bool handOverPending = false;
    bool restartNoted = false;  // by the work served now
    bool stopPending = false;
    uint64_t breakAfter = UINT64_MAX;  // instructions left in the quantum after a break
    uint64_t stepsLeft = 0;            // 0: not stepping
    bool stepping = false;
    uint64_t cycleStepEnd = 0;  // the cycle count a step in CPI-counted cycles ends at; 0: none

    std::vector<std::pair<uint64_t, uint32_t>> breakpoints;
    bool breakpointsArmed = false;
    uint64_t resumeFrom = UINT64_MAX;  // a breakpoint just reported, passed over once

    // Bus.
    pv::TransactionMasterControl masterControl;
    fab::ComponentBase* busMaster = nullptr;  // a child
    std::unique_ptr<pv::RandomContextTransactionGenerator> generator;
    pv::TransactionAttributes dataAttributes[AttributeSets];
    pv::TransactionAttributes fetchAttributes;
    Window readWindows[AttributeSets];
    Window writeWindows[AttributeSets];
    Window refusedReads[AttributeSets];
    Window refusedWrites[AttributeSets];
    Window fetchWindow;

    CoreTrace traceSources;
    // A consumer of the instruction stream that comes while a quantum runs untraced (a
    // trace switched on by a UART line the software writes) ends the untraced run of
    // instructions with a break that keeps the quantum's length: the traced run takes
    // over at the next instruction, and the quantum ends where it would have.
    struct TraceWatch final : ActivationFlagObserver
    {
        TraceWatch(Core& core, const ActivationValue& activity);
        ~TraceWatch() override;
        void flagStateChanged(bool active) override;
        void flagDestroyed() override {}
        Core& core;
        const ActivationValue& activity;
    } traceWatch{*this, traceSources.instructionStreamActivity()};
    std::unique_ptr<CoreDebugTarget> target;
    CorePrefetch prefetch;

    // Profile-specific ports, owned here and published under their names.
    std::vector<std::unique_ptr<fab::Port>> ownedPorts;

    // A checkpoint record being restored, and how it takes effect.
    struct Record;
    void apply(const Record& record);

    friend class Cluster;
};

}  // namespace vantorct
