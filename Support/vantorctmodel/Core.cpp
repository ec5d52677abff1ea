#include "Support/vantorctmodel/Core.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Framework/Bus/Masters/DMIRequestGenerator.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Transactions/BusPage.h"
#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Support/vantorctmodel/CoreDebugTarget.h"
#include "Support/vantorctmodel/Program.h"

namespace vantorct {

namespace {

using fab::Signal;
using IoT_Halvane_2400_NMS::Signal_63;

// A core is held while any of its reset lines is asserted: its own two, and the reset of
// the cluster around it (an A-class core's cluster drives the third with its L2 reset).
constexpr unsigned ResetLines = 3;
constexpr uint64_t LoadChunk = 4096;

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// Moves the low `Size` bytes of `data` to or from host memory (a little-endian host).
template <unsigned Size>
inline void copyAccess(bool write, uint8_t* host, uint64_t& data)
{
    if (write) {
        std::memcpy(host, &data, Size);
    } else {
        uint64_t value = 0;
        std::memcpy(&value, host, Size);
        data = value;
    }
}

int widthCode(unsigned size)
{
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

}  // namespace

Core::Core(const std::string& name, fab::SimulationContext* context, const CoreConfig& config)
    : fab::Component(name, context),
      configuration(config),
      threadName(getHierarchicalName()),
      resetTarget(config.resetAddress),
      resetLines(ResetLines, false),
      interruptLines(config.profile == ArchProfile::M ? CoreTrace::VectorFirstExternal + config.externalInterrupts
                                                      : CoreTrace::VectorIRQ + 1,
                     false),
      traceSources(config.profile, config.externalInterrupts, quantum),
      prefetch(context, config.clusterMember, config.clusterId, config.coreNumber, threadName, config.typeName)
{
    scheduler = fab::findSchedulerInterface(context);
    makeAttributes();

    pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
    busMaster = factory->instantiate(subcompHierName("pvbusmaster"), context, fab::Params());
    factory->dereference();
    add(busMaster);
    masterControl >> busMaster->findPort("control");
    busMaster->findPort("pvbus_m") >> bus;
    generator.reset(masterControl.createRandomContextTransactionGenerator());
    generator->setBusMasterObserver(this);

    ticks.getValue.addBinding(fab::memberBinding(this, &Core::ticksValue));
    ticks.getRunState.addBinding(fab::memberBinding(this, &Core::ticksRunState));
    publishPorts();
    bindLifecycle();

    target.reset(new CoreDebugTarget(*this, context ? context->getSimulationEngine() : nullptr));
    if (auto* componentTrace = static_cast<fab::ComponentTrace*>(
            target->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr)))
        traceSources.registerWith(*componentTrace);
    addVESK("", target.get());
    resetState();
}

Core::~Core()
{
    terminate();
    generator.reset();
}

void Core::makeAttributes()
{
    for (unsigned set = 0; set < AttributeSets; ++set) {
        pv::TransactionAttributes& attributes = dataAttributes[set];
        attributes.masterID = configuration.masterId;
        attributes.setFlag(pv::ATTR_NON_SECURE, set & MOD_NON_SECURE);
        attributes.setFlag(pv::ATTR_PRIVILEGED, !(set & MOD_UNPRIVILEGED));
    }
    fetchAttributes = dataAttributes[0];
    fetchAttributes.setFlag(pv::ATTR_INSTRUCTION, true);
}

void Core::publishPorts()
{
    if (!configuration.busPortName.empty())
        publishMasterPort(configuration.busPortName, bus);
    publishSlavePort("clk_in", clk_in);
    publishMasterPort("ticks", ticks);

    auto input = [this](const std::string& name, int index, void (Core::*behaviour)(uint32_t, Signal::State),
                        uint32_t argument) {
        auto port = std::make_unique<Signal_63>();
        port->setValue.bind_vector_behaviour(argument, this, behaviour);
        if (index < 0)
            publishSlavePort(name, *port);
        else
            publishSlavePortIndex(name, *port, unsigned(index));
        ownedPorts.push_back(std::move(port));
    };
    auto ignored = [this](const std::string& name, bool output) {
        auto port = std::make_unique<Signal_63>();
        if (output) {
            publishMasterPort(name, *port);
        } else {
            port->setValue.addBinding(fab::memberBinding(this, &Core::onIgnoredLine));
            publishSlavePort(name, *port);
        }
        ownedPorts.push_back(std::move(port));
    };

    if (configuration.profile == ArchProfile::M) {
        input("poreset", -1, &Core::onReset, 0);
        input("sysreset", -1, &Core::onReset, 1);
        input("intnmi", -1, &Core::onInterrupt, CoreTrace::VectorNMI);
        for (unsigned n = 0; n < configuration.externalInterrupts; ++n)
            input("intisr", int(n), &Core::onInterrupt, CoreTrace::VectorFirstExternal + n);
        ignored("event", false);
        ignored("sysresetreq", true);
        auto clock = std::make_unique<IoT_Halvane_2400_NMS::ClockSignal_63>();
        publishSlavePort("stclk", *clock);
        ownedPorts.push_back(std::move(clock));
        for (const char* name : {"stcalib", "io_port_in"}) {
            auto value = std::make_unique<IoT_Halvane_2400_NMS::Value_63>();
            value->setValue.addBinding(fab::memberBinding(this, &Core::onCalibration));
            publishSlavePort(name, *value);
            ownedPorts.push_back(std::move(value));
        }
        auto out = std::make_unique<IoT_Halvane_2400_NMS::Value_63>();
        publishMasterPort("io_port_out", *out);
        ownedPorts.push_back(std::move(out));
        return;
    }
    input("reset", -1, &Core::onReset, 0);
    input("cpuporeset", -1, &Core::onReset, 1);
    input("fiq", -1, &Core::onInterrupt, CoreTrace::VectorFIQ);
    input("irq", -1, &Core::onInterrupt, CoreTrace::VectorIRQ);
    for (const char* name : {"virq", "vfiq", "cryptodisable", "cfgend", "vinithi", "aa64naa32", "cfgte", "cp15sdisable"})
        ignored(name, false);
    for (const char* name : {"CNTPNSIRQ", "CNTPSIRQ", "CNTVIRQ", "CNTHPIRQ"})
        ignored(name, true);
    auto rvbar = std::make_unique<IoT_Halvane_2400_NMS::Value_64_63>();
    rvbar->setValue.addBinding(fab::memberBinding(this, &Core::onResetAddress));
    publishSlavePort("rvbaraddr", *rvbar);
    ownedPorts.push_back(std::move(rvbar));
}

void Core::bindLifecycle()
{
    fab::FABControlProtocol& control = getControlPort();
    control.init.addBinding(fab::memberBinding(this, &Core::init));
    control.reset.addBinding(fab::memberBinding(this, &Core::reset));
    control.terminate.addBinding(fab::memberBinding(this, &Core::terminate));
    control.loadApplicationFile.addBinding(fab::memberBinding(this, &Core::loadFromControl));
    control.populateVESKMap.addBinding(fab::memberBinding(this, &Core::collectDebugTargets));
}

void Core::init()
{
    if (thread || !scheduler) {
        if (!scheduler)
            message(getHierarchicalName() + ": no scheduler found; the core cannot run", -1);
        return;
    }
    wake.reset(scheduler->createThreadSignal((threadName + ".wake").c_str()));
    thread.reset(scheduler->createThread(threadName.c_str(), &runnable));
    thread->start();
}

void Core::reset(int)
{
    prefetch.reset();
    resetState();
    run = heldInReset() ? InReset : Running;
    if (wake)
        wake->notify();
}

void Core::terminate()
{
    // Deleting the thread ends a threadProc that is still suspended.
    thread.reset();
    wake.reset();
    prefetch.release();
}

void Core::resetState()
{
    noteRestart();
    std::memset(&state, 0, sizeof state);
    state.pc = resetTarget;
    vectorBase = resetTarget;
    exited = false;
    exitValue = 0;
    haltText.clear();
    stopPending = false;
    stepsLeft = 0;
    stepping = false;
    cycleStepEnd = 0;
    resumeFrom = UINT64_MAX;
    dropWindows();
}

bool Core::heldInReset() const
{
    for (bool line : resetLines)
        if (line)
            return true;
    return false;
}

void Core::onReset(uint32_t line, Signal::State level)
{
    resetLines[line] = level == Signal::Set;
    if (heldInReset()) {
        enterReset();
    } else if (run == InReset) {
        leaveReset();
    }
}

void Core::enterReset()
{
    noteRestart();
    run = InReset;
    raiseAttention();
}

void Core::leaveReset()
{
    resetState();
    run = Running;
    if (wake)
        wake->notify();
}

void Core::setResetLine(unsigned line, Signal::State level)
{
    onReset(line, level);
}

void Core::setInterruptLine(unsigned vector, Signal::State level)
{
    onInterrupt(vector, level);
}

void Core::onInterrupt(uint32_t vector, Signal::State level)
{
    const bool asserted = level == Signal::Set;
    if (vector >= interruptLines.size() || interruptLines[vector] == asserted)
        return;
    interruptLines[vector] = asserted;
    if (asserted)
        ++assertedInterrupts;
    else
        --assertedInterrupts;
    if (!asserted)
        return;
    raiseAttention();
    if (run == Waiting && wake)
        wake->notify();
}

int Core::pendingVector(uint32_t statusWord) const
{
    if (assertedInterrupts == 0 || (statusWord & status::HANDLER))
        return -1;
    const bool masked = statusWord & status::I;
    for (unsigned vector = 1; vector < interruptLines.size(); ++vector) {
        if (!interruptLines[vector])
            continue;
        const bool nonMaskable = configuration.profile == ArchProfile::M && vector == CoreTrace::VectorNMI;
        if (!masked || nonMaskable)
            return int(vector);
    }
    return -1;
}

bool Core::takeInterrupt(ArchState& s)
{
    const int vector = pendingVector(s.status);
    if (vector < 0)
        return false;
    const uint32_t before = s.status;
    s.savedPc = s.pc;
    s.savedStatus = s.status;
    s.status |= status::I | status::HANDLER;
    s.pc = vectorBase + InstructionBytes * unsigned(vector);
    traceSources.exception.fire(s.savedPc, uint16_t(vector));
    traceSources.modeChange.fire(uint8_t(1));
    traceStatus(before, s.status);
    traceSources.spsr.fire(s.savedStatus, uint8_t(1));
    traceSources.exceptionEnd.fire();
    return true;
}

bool Core::serviceAttention(ArchState& s)
{
    attention.store(false, std::memory_order_relaxed);
    // Pairs with interruptQuantum's release: its flag is seen with the attention it raised.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (quantumInterrupted.exchange(false, std::memory_order_relaxed)) {
        if (handOver)
            handOverPending = true;
        else
            breakAfter = 0;
    }
    if (run != Running || stopPending || breakAfter != UINT64_MAX || handOverPending) {
        // Looked at again at the next instruction: an interrupt pending now is taken there.
        if (assertedInterrupts)
            raiseAttention();
        return true;
    }
    takeInterrupt(s);
    return false;
}

void Core::breakQuantum(uint64_t instructionsLeft)
{
    breakAfter = instructionsLeft;
    raiseAttention();
}

bool Core::stopRequest()
{
    if (run != Running)
        return false;
    stopPending = true;
    raiseAttention();
    return true;
}

void Core::acknowledgeStop()
{
    stopPending = false;
    scheduler->stopAcknowledge(&runnable);
}

bool Core::Runnable::getThreadProperty(ThreadProperty property, uint64_t& value)
{
    if (property != TP_QUANTUM_INTERRUPT)
        return false;
    value = reinterpret_cast<uintptr_t>(static_cast<fab::v1_scheduler::QuantumInterrupt*>(this));
    return true;
}

bool Core::setThreadProperty(fab::v1_scheduler::SchedulerRunnable::ThreadProperty property, uint64_t value)
{
    if (property == fab::v1_scheduler::SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE) {
        quantumProperty = value;
        return true;
    }
    if (property == fab::v1_scheduler::SchedulerRunnable::TP_BREAK_QUANTUM) {
        nextQuantum = value;
        return true;
    }
    if (property == fab::v1_scheduler::SchedulerRunnable::TP_HAND_OVER_SERVICE) {
        handOver = reinterpret_cast<fab::v1_scheduler::HandOverService*>(static_cast<uintptr_t>(value));
        return true;
    }
    return false;
}

void Core::updateTiming()
{
    fab::v1_scheduler::FrequencySource* clock = clk_in.getClock.empty() ? nullptr : clk_in.getClock();
    double frequency = clock ? clock->getFrequency() : 0.0;
    if (!(frequency > 0.0))
        frequency = DefaultFrequency;
    ticksPerInstruction = 1.0 / (frequency * scheduler->getSimulatedTimeResolution());
    // Below the limit the exact product is within a quarter tick of the whole ticks' and
    // its rounding to a double an eighth more, so that rounding it gives the whole ticks'.
    const double whole = std::round(ticksPerInstruction);
    const double error = std::fabs(ticksPerInstruction - whole);
    wholeTicks = uint64_t(whole);
    wholeTicksLimit = whole >= 1 && whole < 0x1p40
                          ? uint64_t(std::min(error > 0 ? 0.25 / error : 0x1p50, 0x1p50 / ticksPerInstruction))
                          : 0;
    quantum = nextQuantum ? nextQuantum : quantumProperty ? quantumProperty : DefaultQuantum;
    nextQuantum = 0;
}

void Core::threadProc()
{
    for (;;) {
        if (run == InReset || run == Halted) {
            if (run == Halted && !stopReported)
                reportRestoredStop();
            scheduler->wait(wake.get());
            continue;
        }
        if (waitForRestoredTime())
            continue;
        if (run == Waiting) {
            if (assertedInterrupts == 0) {
                scheduler->wait(wake.get());
                continue;
            }
            run = Running;
            traceSources.wfiEnd.fire();
        }
        if (stopPending) {
            acknowledgeStop();
            continue;
        }
        runQuantum();
    }
}

Core::TraceWatch::TraceWatch(Core& core, const ActivationValue& activity) : core(core), activity(activity)
{
    activity.addObserver(this);
}

Core::TraceWatch::~TraceWatch()
{
    activity.removeObserver(this);
}

void Core::TraceWatch::flagStateChanged(bool active)
{
    if (active && core.breakAfter == UINT64_MAX)
        core.breakQuantum(KeepQuantum);
}

uint64_t Core::now() const
{
    return scheduler->getCurrentSimulatedTime(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr));
}

bool Core::waitForRestoredTime()
{
    if (restoredTime == 0)
        return false;
    const uint64_t until = std::exchange(restoredTime, 0);
    const uint64_t time = now();
    // Reached already: a save while the core waits for it keeps it.
    quantumEndTime = std::max(until, time);
    if (until <= time)
        return false;
    scheduler->wait(until - time);
    return true;
}

void Core::runQuantum()
{
    updateTiming();
    quantumStart = instructions;
    quantumStartTime = now();
    inQuantum = true;
    traceSources.periodic.fire(instructions);
    traceSources.sync.fire();
    const bool steppedFrom = stepping;
    uint64_t budget = stepping ? std::min(quantum, stepsLeft) : quantum;
    uint64_t done = 0;
    if (!traceSources.instructionStreamActive()) {
        ArchState local = state;
        runInstructions<false>(local, budget, done);
        state = local;
        // A trace that joined missed the quantum's SYNC: told again, it takes the
        // quantum's start, which the instructions' local time counts from.
        if (traceSources.instructionStreamActive())
            traceSources.sync.fire();
    }
    // The whole quantum, or the rest of it after a trace joined: the quantum keeps its
    // length, so tracing changes no time the program sees.
    runInstructions<true>(state, budget, done);
    if (stepping) {
        stepsLeft -= std::min(stepsLeft, done);
        if (stepsLeft == 0 || cycleStepReached()) {
            stepping = false;
            cycleStepEnd = 0;
            scheduler->stopRequest();
        }
    }
    const uint64_t ticks = uint64_t(std::llround(double(done) * ticksPerInstruction));
    quantumEndTime = quantumStartTime + ticks;
    inQuantum = false;
    // A stop ends the quantum where the core is; the rest of it follows the stop, so that
    // the quanta after it begin where they would have without it (a scheduler that sizes
    // the next quantum after the wait sizes it anew).
    if (stopPending && !steppedFrom && run == Running && done < budget)
        nextQuantum = budget - done;
    if (done > 0)
        scheduler->wait(ticks);
    else if (run == Running && !stopPending)
        scheduler->wait(uint64_t(0));
    if (stopPending)
        acknowledgeStop();
}

template <bool Traced>
void Core::runInstructions(ArchState& s, uint64_t& budget, uint64_t& done)
{
    // A step in CPI-counted cycles runs one instruction at a time, so that it ends at the
    // first instruction boundary at or after its last cycle.
    const uint64_t chunk = cycleStepEnd ? 1 : UINT64_MAX;
    while (done < budget && run == Running && !stopPending && !cycleStepReached()) {
        if (breakAfter != UINT64_MAX) {
            if (breakAfter < budget - done)
                budget = done + breakAfter;
            breakAfter = UINT64_MAX;
        }
        done += execute<Traced>(s, std::min(chunk, budget - done));
        if (handOverPending)
            serveHandedOver(s, done);
        if (!Traced && traceSources.instructionStreamActive())
            return;
    }
}

// The work handed over, served between two instructions of the quantum, which goes on from
// the registers as the work left them, whatever it wrote, with its breakpoints, program,
// stop or joining trace; a change of the run ends the quantum here.
void Core::serveHandedOver(ArchState& s, uint64_t done)
{
    handOverPending = false;
    state = s;
    restartNoted = false;
    const bool served = handOver->serveHandedOver();
    s = state;
    if (!served || restartNoted)
        breakAfter = 0;
    // The quantum's instructions so far are no part of a step asked for or restored now.
    if (restartNoted && stepping)
        stepsLeft = stepsLeft > UINT64_MAX - done ? UINT64_MAX : stepsLeft + done;
    raiseAttention();
}

template <bool Traced>
inline void Core::memoryAccess(ArchState& s, Instruction i)
{
    const unsigned size = accessBytes(i.opcode);
    const uint64_t address = s.r[i.rs] + uint64_t(int64_t(i.imm));
    const unsigned set = i.modifier & (MOD_NON_SECURE | MOD_UNPRIVILEGED);
    const bool write = isStore(i.opcode);
    const uint32_t before = s.status;
    uint64_t data = write ? s.r[i.rd] : 0;
    Window& window = write ? writeWindows[set] : readWindows[set];
    pv::Tx_Result result = pv::Tx_Result::OK;
    if (window.covers(address, size)) {
        uint8_t* host = window.pointer + (address - window.start);
        switch (size) {
        case 1:
            copyAccess<1>(write, host, data);
            break;
        case 2:
            copyAccess<2>(write, host, data);
            break;
        case 4:
            copyAccess<4>(write, host, data);
            break;
        default:
            copyAccess<8>(write, host, data);
        }
    } else {
        if (!Traced)
            state = s;
        result = accessSlow(write, set, address, size, data);
    }
    prefetch.access(address, &dataAttributes[set]);
    if (result.isOK()) {
        s.status &= ~status::A;
        if (!write)
            s.r[i.rd] = data;
    } else {
        s.status |= status::A;
    }
    if (Traced) {
        const uint8_t response = responseOf(result.getCode());
        const fab::size_and_pointer<8> bytes(size, &data);
        (write ? traceSources.stores : traceSources.loads)
            .fire(address, response, uint8_t(0), uint8_t(0), uint8_t(size), uint8_t(size), bytes);
        if (!write && result.isOK())
            traceRegister(i.rd, data);
        traceStatus(before, s.status);
    }
}

template <bool Traced>
uint64_t Core::execute(ArchState& s, uint64_t budget)
{
    uint64_t done = 0;
    while (done < budget) {
        if (attention.load(std::memory_order_relaxed) && serviceAttention(s))
            break;
        const uint64_t pc = s.pc;
        if (breakpointsArmed) {
            if (pc != resumeFrom) {
                auto hit = std::find_if(breakpoints.begin(), breakpoints.end(),
                                        [pc](const std::pair<uint64_t, uint32_t>& b) { return b.first == pc; });
                if (hit != breakpoints.end()) {
                    resumeFrom = pc;
                    state = s;
                    instructions += done;
                    target->SignalBreakpoint(hit->second);
                    scheduler->stopRequest();
                    return done;
                }
            }
            resumeFrom = UINT64_MAX;
        }
        uint64_t word;
        if (fetchWindow.covers(pc, InstructionBytes))
            std::memcpy(&word, fetchWindow.pointer + (pc - fetchWindow.start), InstructionBytes);
        else if (!fetchSlow(pc, word))
            break;
        const Instruction i = decode(reservedBitsClear(word) ? word : 0);
        const double cost = prefetch.cpiOf(uint32_t(word));
        // Traced, `s` is `state` itself, which the callbacks read: nothing to hand over.
        if (Traced) {
            traceSources.instStart.fire();
            traceSources.inst.fire(pc, uint32_t(word), CoreTrace::InstructionSet, uint8_t(s.status & status::HANDLER),
                                   instructions + done, traceSources.disassembly(word, pc),
                                   uint8_t(InstructionBytes), pc, false, pc, false, localTime(instructions + done));
        }
        ++done;
        s.pc = pc + InstructionBytes;
        // Read only by the instructions that have a second operand.
        auto operand = [&s, &i] { return (i.modifier & MOD_IMMEDIATE) ? uint64_t(int64_t(i.imm)) : s.r[i.rt]; };
        switch (i.opcode) {
        case OP_NOP:
            break;
        case OP_MOV:
            s.r[i.rd] = uint64_t(int64_t(i.imm));
            break;
        case OP_MOVZ:
            s.r[i.rd] = uint32_t(i.imm);
            break;
        case OP_MOVH:
            s.r[i.rd] = (s.r[i.rd] & 0xFFFFFFFFu) | uint64_t(uint32_t(i.imm)) << 32;
            break;
        case OP_ADD:
            s.r[i.rd] = s.r[i.rs] + operand();
            break;
        case OP_SUB:
            s.r[i.rd] = s.r[i.rs] - operand();
            break;
        case OP_AND:
            s.r[i.rd] = s.r[i.rs] & operand();
            break;
        case OP_OR:
            s.r[i.rd] = s.r[i.rs] | operand();
            break;
        case OP_XOR:
            s.r[i.rd] = s.r[i.rs] ^ operand();
            break;
        case OP_CMP: {
            const uint32_t before = s.status;
            s.status = (s.status & ~(status::N | status::Z | status::C | status::V)) | compareFlags(s.r[i.rs], operand());
            if (Traced)
                traceStatus(before, s.status);
            break;
        }
        case OP_B:
            if (i.modifier >= COND_COUNT)
                goto undefined;
            if (conditionHolds(i.modifier, s.status)) {
                s.pc = pc + uint64_t(int64_t(i.imm));
                prefetch.takenBranch(pc, s.pc);
                if (Traced)
                    traceSources.directBranch.fire(pc, s.pc, CoreTrace::InstructionSet, instructions + done - 1);
            } else if (Traced) {
                traceSources.condFail.fire();
            }
            break;
        case OP_LD1:
        case OP_LD2:
        case OP_LD4:
        case OP_LD8:
        case OP_ST1:
        case OP_ST2:
        case OP_ST4:
        case OP_ST8:
            memoryAccess<Traced>(s, i);
            break;
        case OP_WFI:
            if (assertedInterrupts == 0) {
                run = Waiting;
                budget = done;
            }
            break;
        case OP_SVC:
            state = s;
            instructions += done;
            cycles += cost;
            traceSources.syscall.fire(uint32_t(i.imm));
            if (i.imm == SvcExit)
                exitWith(int32_t(uint32_t(s.r[0])));
            else
                halt("unsupported supervisor call #" + std::to_string(i.imm) + " at " + hex(pc));
            if (Traced)
                traceSources.instEnd.fire();
            return done;
        case OP_ERET:
            if (!(s.status & status::HANDLER))
                goto undefined;
            {
                const uint32_t before = s.status;
                s.pc = s.savedPc;
                s.status = s.savedStatus & status::WRITABLE;
                if (Traced) {
                    traceSources.exceptionReturn.fire(pc, CoreTrace::InstructionSet, s.pc, CoreTrace::InstructionSet,
                                                      instructions + done - 1);
                    traceSources.modeChange.fire(uint8_t(s.status & status::HANDLER));
                    traceStatus(before, s.status);
                }
                if (assertedInterrupts)
                    raiseAttention();
            }
            break;
        default:
        undefined:
            s.pc = pc;
            state = s;
            instructions += done - 1;
            traceSources.undefinedInstruction.fire(word, pc);
            halt("undefined instruction " + hex(word) + " at " + hex(pc));
            return done - 1;
        }
        if (Traced) {
            if (i.opcode >= OP_MOV && i.opcode <= OP_XOR)
                traceRegister(i.rd, s.r[i.rd]);
            traceSources.instEnd.fire();
        }
        cycles += cost;
    }
    instructions += done;
    return done;
}

bool Core::fetchSlow(uint64_t pc, uint64_t& word)
{
    if (pc % InstructionBytes != 0) {
        halt("instruction fetch from the misaligned address " + hex(pc));
        return false;
    }
    pv::DirectMemPtrData grant;
    ACE::Payload ace;
    if (generator->getDirectMemPtr(true, &fetchAttributes, &ace, pc, &grant) && grant.pointer) {
        fetchWindow = Window{grant.start, grant.end - grant.start + 1, grant.pointer};
        if (fetchWindow.covers(pc, InstructionBytes)) {
            std::memcpy(&word, fetchWindow.pointer + (pc - fetchWindow.start), InstructionBytes);
            return true;
        }
    }
    uint8_t bytes[InstructionBytes];
    const pv::Tx_Result result = busAccess(false, fetchAttributes, pc, InstructionBytes, bytes, false);
    if (!result.isOK()) {
        halt("instruction fetch at " + hex(pc) + " failed: " + pv::getResultName(result));
        return false;
    }
    std::memcpy(&word, bytes, InstructionBytes);
    return true;
}

pv::Tx_Result Core::accessSlow(bool write, unsigned set, uint64_t address, unsigned size, uint64_t& data)
{
    Window& refused = write ? refusedWrites[set] : refusedReads[set];
    if (!refused.covers(address, size)) {
        pv::DirectMemPtrData grant;
        ACE::Payload ace;
        const bool granted = generator->getDirectMemPtr(!write, &dataAttributes[set], &ace, address, &grant);
        if (granted && grant.pointer) {
            Window& window = write ? writeWindows[set] : readWindows[set];
            window = Window{grant.start, grant.end - grant.start + 1, grant.pointer};
            if (window.covers(address, size)) {
                uint8_t* host = window.pointer + (address - window.start);
                if (write)
                    std::memcpy(host, &data, size);
                else
                    std::memcpy(&data, host, size);
                return pv::Tx_Result::OK;
            }
        } else if (grant.start <= grant.end && grant.start <= address && address <= grant.end) {
            refused = Window{grant.start, grant.end - grant.start + 1, nullptr};
        }
    }
    return busAccess(write, dataAttributes[set], address, size, reinterpret_cast<uint8_t*>(&data), false);
}

// The bus serves a beat from the block of its width that holds its address, so an access
// at an address that is not a multiple of its size goes out as the naturally aligned beats
// that cover its bytes, each the widest its address and the bytes left allow (8 at most).
pv::Tx_Result Core::busAccess(bool write, const pv::TransactionAttributes& attributes, uint64_t address,
                              unsigned size, uint8_t* bytes, bool debug)
{
    for (unsigned done = 0; done < size;) {
        const unsigned beat = pv::widestAlignedBeat(address + done, size - done, MaxBeatBytes);
        const pv::Tx_Result result = busBeat(write, attributes, address + done, beat, bytes + done, debug);
        if (!result.isOK())
            return result;
        done += beat;
    }
    return pv::Tx_Result::OK;
}

pv::Tx_Result Core::busBeat(bool write, const pv::TransactionAttributes& attributes, uint64_t address,
                            unsigned size, uint8_t* bytes, bool debug)
{
    return busBeats(write, attributes, address, size, 1, bytes, debug);
}

pv::Tx_Result Core::busBeats(bool write, const pv::TransactionAttributes& attributes, uint64_t address,
                             unsigned size, uint64_t count, uint8_t* bytes, bool debug)
{
    pv::TransactionAttributes access = attributes;
    access.setFlag(pv::ATTR_DEBUG, debug);
    pv::RandomContextTransactionGenerator::buffer_t buffer;
    buffer.widthCode = widthCode(size);
    buffer.beatCount = uint32_t(count);
    buffer.data = bytes;
    ACE::Payload ace;
    return write ? generator->write(&access, &ace, address, &buffer) : generator->read(&access, &ace, address, &buffer);
}

// A unit the bus serves in host memory is copied there: the same bytes the program's
// accesses find, and what the core itself has in its windows points at them. Elsewhere the
// units go out on the bus (debugBusRun); a refusal of direct access holds for its range, or
// else for the rest of its page.
uint64_t Core::debugAccess(bool write, uint64_t address, uint8_t* bytes, uint64_t count, uint64_t unit)
{
    const pv::TransactionAttributes& attributes = dataAttributes[0];
    uint64_t done = 0;
    while (done < count) {
        const uint64_t at = address + done;
        const uint64_t left = count - done;
        pv::DirectMemPtrData grant;
        ACE::Payload ace;
        if (generator->getDirectMemPtr(!write, &attributes, &ace, at, &grant) && grant.pointer &&
            grant.start <= at && at <= grant.end) {
            // Whole units only, so that a unit is either served here or on the bus.
            const uint64_t inGrant = grant.end - at;  // bytes after the first
            const uint64_t copied = left - 1 <= inGrant ? left : (inGrant + 1) / unit * unit;
            if (copied > 0) {
                uint8_t* host = grant.pointer + (at - grant.start);
                if (write)
                    std::memcpy(host, bytes + done, copied);
                else
                    std::memcpy(bytes + done, host, copied);
                done += copied;
                continue;
            }
        }
        const bool refusalHere = !grant.pointer && grant.start <= grant.end && grant.start <= at && at <= grant.end;
        const uint64_t last = refusalHere ? grant.end : at | (pv::BUS_PAGE_SIZE - 1);
        // At least the unit at `at`, then every unit that starts up to `last`.
        const uint64_t length = std::min((last - at) / unit + 1, left / unit) * unit;
        const uint64_t served = debugBusRun(write, at, bytes + done, length, unit);
        done += served;
        if (served < length)
            break;
    }
    return done;
}

// The bus's own pieces: the widest aligned beats, those of the widest size as one burst of
// up to a page, so that a run of small units costs no more accesses than its bytes need. A
// device may take only narrower accesses: from the unit where a piece failed on, each unit
// goes in the beats a program's load or store of it would use, up to the first that fails.
// The bytes of whole units done.
uint64_t Core::debugBusRun(bool write, uint64_t address, uint8_t* bytes, uint64_t length, uint64_t unit)
{
    const pv::TransactionAttributes& attributes = dataAttributes[0];
    uint64_t done = 0;
    while (done < length) {
        const unsigned beat = pv::widestAlignedBeat(address + done, length - done, MaxBeatBytes);
        const uint64_t beats =
            beat == MaxBeatBytes ? std::min<uint64_t>((length - done) / beat, pv::BUS_PAGE_SIZE / beat) : 1;
        if (!busBeats(write, attributes, address + done, beat, beats, bytes + done, true).isOK())
            break;
        done += beat * beats;
    }
    for (done = done / unit * unit; done < length; done += unit)
        if (!busAccess(write, attributes, address + done, unsigned(unit), bytes + done, true).isOK())
            break;
    return done;
}

void Core::invalidateDirectMemPtr(fab::range_t<unsigned long> range)
{
    (void)range;
    // Grants are cheap to ask for again: every window goes.
    dropWindows();
}

void Core::dropWindows()
{
    for (unsigned set = 0; set < AttributeSets; ++set)
        readWindows[set] = writeWindows[set] = refusedReads[set] = refusedWrites[set] = Window();
    fetchWindow = Window();
}

// The core stops on an error: a debugger finds it stopped there, and without one the
// stop ends the simulation.
void Core::halt(const std::string& reason)
{
    run = Halted;
    haltText = reason;
    stopReported = true;
    message(getHierarchicalName() + ": " + reason, -1);
    if (scheduler)
        scheduler->stopRequest();
}

void Core::exitWith(int32_t code)
{
    run = Halted;
    exited = true;
    exitValue = code;
    reportExit();
}

void Core::reportExit()
{
    stopReported = true;
    traceSources.exitCode.fire(exitValue, "exit", "supervisor call #0");
    message(getHierarchicalName() + ": software exited with code " + std::to_string(exitValue), 1);
    fab::FABControlProtocol& control = getControlPort();
    if (!control.quit.empty())
        control.quit();
}

// A run resumed from a save taken as the core stopped ends as the saved run did: with the
// software's exit, or stopped on the error, said again, that stopped it.
void Core::reportRestoredStop()
{
    stopReported = true;
    if (exited)
        reportExit();
    else if (!haltText.empty())
        halt(haltText);
}

void Core::traceRegister(unsigned number, uint64_t value)
{
    traceSources.coreRegs.fire(uint8_t(number), value);
}

void Core::traceStatus(uint32_t before, uint32_t after)
{
    if (before != after)
        traceSources.statusRegister.fire(after);
}

void Core::setBreakpoints(std::vector<std::pair<uint64_t, uint32_t>> list)
{
    breakpoints = std::move(list);
    breakpointsArmed = !breakpoints.empty();
}

void Core::stepInstructions(uint64_t count)
{
    noteRestart();
    stepsLeft = count;
    stepping = count > 0;
    cycleStepEnd = 0;
    raiseAttention();
}

void Core::stepCycles(uint64_t count)
{
    // Without a CPI handler a cycle is an instruction.
    if (!prefetch.hasCpi() || count == 0) {
        stepInstructions(count);
        return;
    }
    stepInstructions(UINT64_MAX);
    const uint64_t now = cycleCount();
    cycleStepEnd = count < UINT64_MAX - now ? now + count : UINT64_MAX;
}

bool Core::loadProgram(const std::string& file, std::string& error)
{
    ProgramImage image;
    return readProgramFile(file, image, error) && loadImage(image, error);
}

bool Core::loadImage(const ProgramImage& image, std::string& error)
{
    for (const Segment& segment : image.segments) {
        for (uint64_t offset = 0; offset < segment.bytes.size(); offset += LoadChunk) {
            const unsigned count = unsigned(std::min<uint64_t>(LoadChunk, segment.bytes.size() - offset));
            std::vector<uint8_t> chunk(segment.bytes.begin() + offset, segment.bytes.begin() + offset + count);
            if (debugAccess(true, segment.address + offset, chunk.data(), count, count) != count) {
                error = "no memory to load the program into at " + hex(segment.address + offset);
                return false;
            }
        }
    }
    state.pc = image.entry;
    vectorBase = image.vectorBase;
    if (run == Halted) {
        run = Running;
        exited = false;
        haltText.clear();
        if (wake)
            wake->notify();
    }
    return true;
}

void Core::loadFromControl(const std::string& file)
{
    std::string error;
    if (!loadProgram(file, error))
        message(getHierarchicalName() + ": " + error, -1);
}

}  // namespace vantorct
