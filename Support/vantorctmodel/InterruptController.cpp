/*
 * Models an interrupt controller as a bus slave with signal ports. Shared and timer inputs record
 * wire levels, register accesses change enable, pending, active and target state, and
 * updateOutputs then works out what each CPU interface drives. Ids below 32 live in `banked`, one
 * set per interface; higher ids live in vectors indexed by id. Software reads GICC_IAR to take the
 * lowest deliverable id, which becomes active, and writes GICC_EOIR so that it can be delivered
 * again. Code here that changes delivery state must end in updateOutputs, or an output keeps its
 * old level.
 */
#include "Support/vantorctmodel/InterruptController.h"

#include <string>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/VESKBase.h"
#include "Framework/Scheduling/PortBinding.h"

namespace vantorct {

namespace {

using fab::Signal;
using IoT_Halvane_2400_NMS::Signal_63;

constexpr uint64_t SlaveSize = 0x8000;
constexpr uint64_t FirstPage = 0x1000;

// Register offsets.
constexpr uint64_t GICD_CTLR = 0x1000, GICD_TYPER = 0x1004;
// Each clear bank starts GICD_WORDS bytes after its set bank, so the decoders test one range of
// twice that size and take the remainder to find the word.
constexpr uint64_t GICD_ISENABLER = 0x1100, GICD_ICENABLER = 0x1180, GICD_ISPENDR = 0x1200, GICD_ICPENDR = 0x1280;
constexpr uint64_t GICD_WORDS = 0x80;  // 32 words of each bank
constexpr uint64_t GICD_ITARGETSR = 0x1800, GICD_ITARGETSR_END = 0x1C00;
constexpr uint64_t GICC_CTLR = 0x2000, GICC_IAR = 0x200C, GICC_EOIR = 0x2010, GICC_HPPIR = 0x2018;

// The private interrupt of each timer input, in input order.
constexpr uint32_t TimerInterrupts[] = {30, 29, 27, 26};
// Paired by index with TimerInterrupts: "cntvirq" is input 2 and raises interrupt 27.
const char* const TimerInputs[] = {"cntpnsirq", "cntpsirq", "cntvirq", "cnthpirq"};

// The limit is applied before the value is narrowed to unsigned, so an oversized setting becomes
// the limit instead of wrapping to a small number.
unsigned parameter(const fab::Params& params, const std::string& name, unsigned fallback, unsigned limit)
{
    unsigned long value = fallback;
    fab::Params::ConstParamRef(params, name).get_value(value);
    return unsigned(value > limit ? limit : value);
}

}  // namespace

InterruptController::InterruptController(const std::string& name, fab::SimulationContext* context,
                                         const fab::Params& params)
    : fab::Component(name, context), cpus(parameter(params, "NUM_CPUS", 4, 8))
{
    // At least one interface must exist, since `cpus - 1` is used below as the port limit and
    // would wrap at zero.
    if (cpus == 0)
        cpus = 1;
    const unsigned spis = parameter(params, "NUM_SPIS", 224, 988);
    interfaces.resize(cpus);
    for (unsigned k = 0; k < cpus; ++k) {
        const std::string prefix = "interface" + std::to_string(k) + ".";
        interfaces[k].clusterId = parameter(params, prefix + "cluster_id", 0, 255);
        interfaces[k].coreId = parameter(params, prefix + "core_id", k, 255);
        // Limited to cpus - 1 because the port indexes both `driven` and `irqcpu`, which have one
        // element per CPU.
        interfaces[k].port = parameter(params, prefix + "inout_port_number_to_use", k, cpus - 1);
    }
    // The vectors also cover the 32 private ids, whose entries stay unused, so that a shared
    // interrupt is indexed by its id without an offset.
    const unsigned count = PrivateInterrupts + spis;
    enabled.assign(count, false);
    pending.assign(count, false);
    active.assign(count, false);
    level.assign(count, false);
    // Bit n of a target byte selects interface n, so shared interrupts start out aimed at
    // interface 0.
    targets.assign(count, 1);
    banked.assign(cpus, Banked());
    interfaceEnabled.assign(cpus, false);
    driven.assign(cpus, Signal::Clear);
    pvbus_s.init(context, 0, "pvbus_s", SlaveSize, this, this, false);
    publishSlavePort("pvbus_s", pvbus_s);
    makePorts(spis);
    publishCheckpoint(context);
}

void InterruptController::makePorts(unsigned spis)
{
    // Ports are allocated one by one, so the references and the pointers kept in `irqcpu` stay
    // valid while the `ports` vector grows.
    auto make = [this]() -> Signal_63& {
        ports.push_back(std::make_unique<Signal_63>());
        return *ports.back();
    };
    for (unsigned n = 0; n < spis; ++n) {
        Signal_63& port = make();
        port.setValue.bind_vector_behaviour(n, this, &InterruptController::onSharedInput);
        publishSlavePortIndex("irqs", port, n);
    }
    Signal_63& reset = make();
    reset.setValue.addBinding(fab::memberBinding(this, &InterruptController::onReset));
    publishSlavePort("reset_signal", reset);
    Signal_63& cfgsdisable = make();
    cfgsdisable.setValue.addBinding(fab::memberBinding(this, &InterruptController::onIgnored));
    publishSlavePort("cfgsdisable", cfgsdisable);
    for (unsigned k = 0; k < cpus; ++k) {
        Signal_63& irq = make();
        publishMasterPortIndex("irqcpu", irq, k);
        irqcpu.push_back(&irq);
        for (const char* quiet : {"fiqcpu", "virqcpu", "vfiqcpu"})
            publishMasterPortIndex(quiet, make(), k);
        for (unsigned t = 0; t < 4; ++t) {
            Signal_63& timer = make();
            timer.setValue.bind_vector_behaviour(k * 4 + t, this, &InterruptController::onTimerInput);
            publishSlavePortIndex(TimerInputs[t], timer, k);
        }
    }
}

// Input levels are left alone, as they mirror wires that a reset does not move: an input still
// high is pending again once software has enabled it. With the distributor disabled, the final
// update lowers the outputs that were high.
void InterruptController::resetState()
{
    const size_t count = enabled.size();
    enabled.assign(count, false);
    pending.assign(count, false);
    active.assign(count, false);
    targets.assign(count, 1);
    for (Banked& b : banked)
        b.enabled = b.pending = b.active = 0;
    interfaceEnabled.assign(cpus, false);
    distributorEnabled = false;
    updateOutputs();
}

void InterruptController::onReset(Signal::State state)
{
    if (state == Signal::Set)
        resetState();
}

void InterruptController::onSharedInput(uint32_t spi, Signal::State state)
{
    level[PrivateInterrupts + spi] = state == Signal::Set;
    updateOutputs();
}

// Undoes the packing of makePorts, four inputs per CPU: packed 6 is CPU 1, input 2, hence bit 27
// of that CPU's banked level.
void InterruptController::onTimerInput(uint32_t packed, Signal::State state)
{
    const unsigned k = packed / 4;
    const uint32_t bit = 1u << TimerInterrupts[packed % 4];
    banked[k].level = state == Signal::Set ? banked[k].level | bit : banked[k].level & ~bit;
    updateOutputs();
}

int InterruptController::interfaceOf(const pv::TransactionAttributes* attributes) const
{
    // An access without attributes counts as master id 0. Id 0x0102 looks for core 2 in cluster 1;
    // if several interfaces share the same ids, the lowest numbered one wins.
    const uint32_t id = attributes ? attributes->masterID : 0;
    for (unsigned k = 0; k < cpus; ++k)
        if (interfaces[k].coreId == (id & 0xFF) && interfaces[k].clusterId == ((id >> 8) & 0xFF))
            return int(k);
    return -1;
}

// A latched pending bit or a high input both count, but an active interrupt is held back until its
// end of interrupt. The target byte matters for shared ids only. The caller checks the distributor
// and interface enables.
bool InterruptController::isPending(unsigned k, uint32_t id) const
{
    if (id < PrivateInterrupts) {
        const Banked& b = banked[k];
        const uint32_t bit = 1u << id;
        return (b.enabled & bit) && ((b.pending | b.level) & bit) && !(b.active & bit);
    }
    return enabled[id] && (pending[id] || level[id]) && !active[id] && (targets[id] >> k & 1);
}

uint32_t InterruptController::highestPending(unsigned k) const
{
    if (!distributorEnabled || !interfaceEnabled[k])
        return Spurious;
    // There are no priorities: the lowest id wins, so private interrupts come before shared ones.
    // An active id blocks only itself, and others can still be delivered meanwhile.
    for (uint32_t id = 0; id < enabled.size(); ++id)
        if (isPending(k, id))
            return id;
    return Spurious;
}

// Has side effects, unlike highestPending: the id moves from pending to active, which may lower
// the output. If the input is still high at the end of interrupt, the same id becomes deliverable
// again.
uint32_t InterruptController::acknowledge(unsigned k)
{
    const uint32_t id = highestPending(k);
    if (id == Spurious)
        return id;
    if (id < PrivateInterrupts) {
        banked[k].active |= 1u << id;
        banked[k].pending &= ~(1u << id);
    } else {
        active[id] = true;
        pending[id] = false;
    }
    updateOutputs();
    return id;
}

// Ids beyond the configured count are ignored, which covers Spurious, since at most 1020 ids
// exist.
void InterruptController::endOfInterrupt(unsigned k, uint32_t id)
{
    if (id < PrivateInterrupts)
        banked[k].active &= ~(1u << id);
    else if (id < active.size())
        active[id] = false;
    updateOutputs();
}

void InterruptController::updateOutputs(bool all)
{
    for (unsigned k = 0; k < cpus; ++k) {
        const Signal::State state = highestPending(k) != Spurious ? Signal::Set : Signal::Clear;
        // `driven` is indexed by output port, not by interface, because the parameters may route
        // interface k to another port.
        const unsigned port = interfaces[k].port;
        if (state == driven[port] && !all)
            continue;
        // Recorded even when nothing is bound to the port, and before the call, so that an update
        // nested inside the signal compares against the new level.
        driven[port] = state;
        if (!irqcpu[port]->setValue.empty())
            irqcpu[port]->setValue(state);
    }
}

uint32_t InterruptController::bitsOf(const std::vector<bool>& bits, unsigned word, int k,
                                     uint32_t Banked::*bank) const
{
    // Word 0 holds the private interrupts and so depends on who is asking; an unknown master reads
    // zero.
    if (word == 0)
        return k < 0 ? 0 : banked[unsigned(k)].*bank;
    uint32_t value = 0;
    for (unsigned b = 0; b < 32; ++b) {
        const size_t id = size_t(word) * 32 + b;
        if (id < bits.size() && bits[id])
            value |= 1u << b;
    }
    return value;
}

void InterruptController::changeBits(std::vector<bool>& bits, unsigned word, int k, uint32_t Banked::*bank,
                                     uint32_t mask, bool set)
{
    // Word 0 goes to the caller's own bank, and a write from an unknown master is dropped without
    // an error. In the other words, mask bits past the last id have no effect.
    if (word == 0) {
        if (k >= 0)
            banked[unsigned(k)].*bank = set ? banked[unsigned(k)].*bank | mask : banked[unsigned(k)].*bank & ~mask;
        return;
    }
    for (unsigned b = 0; b < 32; ++b) {
        const size_t id = size_t(word) * 32 + b;
        if ((mask >> b & 1) && id < bits.size())
            bits[id] = set;
    }
}

uint32_t InterruptController::readRegister(uint64_t offset, int k, bool& ok)
{
    ok = true;
    if (offset == GICD_CTLR)
        return distributorEnabled;
    // With the default 224 shared interrupts and 4 CPUs there are 256 ids: 256 / 32 - 1 = 7 and 3
    // << 5 = 0x60, giving 0x67.
    if (offset == GICD_TYPER)
        return ((unsigned(enabled.size()) / 32 - 1) & 0x1F) | ((cpus - 1) << 5);
    if (offset >= GICD_ISENABLER && offset < GICD_ISENABLER + 2 * GICD_WORDS)
        return bitsOf(enabled, unsigned((offset - GICD_ISENABLER) % GICD_WORDS) / 4, k, &Banked::enabled);
    if (offset >= GICD_ISPENDR && offset < GICD_ISPENDR + 2 * GICD_WORDS) {
        const unsigned word = unsigned((offset - GICD_ISPENDR) % GICD_WORDS) / 4;
        // A high input reads as pending although no pending bit is latched, so clearing the
        // pending bit does not hide it.
        uint32_t value = bitsOf(pending, word, k, &Banked::pending) | bitsOf(level, word, k, &Banked::level);
        return value;
    }
    if (offset >= GICD_ITARGETSR && offset < GICD_ITARGETSR_END) {
        uint32_t value = 0;
        for (unsigned b = 0; b < 4; ++b) {
            const size_t id = size_t(offset - GICD_ITARGETSR) + b;
            // One byte per id, so offset 0x1820 starts at id 32. Private ids report just the
            // reading interface, 0x04 for interface 2, and ids past the end read zero.
            const uint32_t byte = id < PrivateInterrupts ? (k >= 0 ? 1u << k : 0) : id < targets.size() ? targets[id] : 0;
            value |= byte << (8 * b);
        }
        return value;
    }
    if (k < 0) {
        ok = offset < GICC_CTLR;  // CPU interface registers need a known interface
        return 0;
    }
    if (offset == GICC_CTLR)
        return interfaceEnabled[unsigned(k)];
    if (offset == GICC_IAR)
        return acknowledge(unsigned(k));
    if (offset == GICC_HPPIR)
        return highestPending(unsigned(k));
    return 0;  // reserved within the pages: reads as zero
}

void InterruptController::writeRegister(uint64_t offset, int k, uint32_t value, bool& ok)
{
    ok = true;
    if (offset == GICD_CTLR) {
        distributorEnabled = value & 1;
    } else if (offset >= GICD_ISENABLER && offset < GICD_ISENABLER + 2 * GICD_WORDS) {
        // The bank decides the direction. Writing 0x4 to 0x1184 lies in the clear bank, word 0x84
        // % 0x80 / 4 = 1, and so disables interrupt 32 + 2 = 34.
        const bool set = offset < GICD_ICENABLER;
        changeBits(enabled, unsigned((offset - GICD_ISENABLER) % GICD_WORDS) / 4, k, &Banked::enabled, value, set);
    } else if (offset >= GICD_ISPENDR && offset < GICD_ISPENDR + 2 * GICD_WORDS) {
        const bool set = offset < GICD_ICPENDR;
        changeBits(pending, unsigned((offset - GICD_ISPENDR) % GICD_WORDS) / 4, k, &Banked::pending, value, set);
    } else if (offset >= GICD_ITARGETSR && offset < GICD_ITARGETSR_END) {
        for (unsigned b = 0; b < 4; ++b) {
            const size_t id = size_t(offset - GICD_ITARGETSR) + b;
            // Target bytes of private ids are fixed, so writes to them are skipped.
            if (id >= PrivateInterrupts && id < targets.size())
                targets[id] = uint8_t(value >> (8 * b));
        }
    } else if (offset >= GICC_CTLR && k < 0) {
        ok = false;
        return;
    } else if (offset == GICC_CTLR) {
        interfaceEnabled[unsigned(k)] = value & 1;
    } else if (offset == GICC_EOIR) {
        endOfInterrupt(unsigned(k), value & 0x3FF);
    }
    // Offsets without a branch are accepted and ignored. The update is harmless there, as it
    // signals only ports whose level changed.
    updateOutputs();
}

pv::Tx_Result InterruptController::read(uint32_t, pv::ReadTransaction tx)
{
    const uint64_t offset = tx.getAddress();
    // Only aligned 32-bit accesses from the first page on are decoded; others abort before any
    // register is touched, so a rejected read cannot acknowledge an interrupt.
    if (offset < FirstPage || tx.getAccessByteWidth() != 4 || offset % 4 != 0)
        return pv::Tx_Result::ABORT;
    bool ok = false;
    const uint32_t value = readRegister(offset, interfaceOf(tx.getAttributes()), ok);
    if (!ok)
        return pv::Tx_Result::ABORT;
    tx.setReturnData<uint32_t>(value);
    return pv::Tx_Result::OK;
}

pv::Tx_Result InterruptController::write(uint32_t, pv::WriteTransaction tx)
{
    const uint64_t offset = tx.getAddress();
    if (offset < FirstPage || tx.getAccessByteWidth() != 4 || offset % 4 != 0)
        return pv::Tx_Result::ABORT;
    bool ok = false;
    writeRegister(offset, interfaceOf(tx.getAttributes()), tx.getData<uint32_t>(), ok);
    return ok ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

}  // namespace vantorct
