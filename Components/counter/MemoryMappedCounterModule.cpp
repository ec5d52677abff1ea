/*
 * Models a 64-bit counter behind two bus frames, one for control and one for reading, and calls
 * clients back when the count reaches points they asked for. While the counter runs no variable is
 * incremented: the count is the complement of the main timer's remaining ticks, and storedCount
 * holds it while stopped. enableCounter() and disableCounter() move it between the two. Signal and
 * event requests wait in separate queues with a timer apiece, armed for the earliest point. Bus
 * accesses, count requests and request callbacks hold a Snapshot, so values within one operation
 * agree.
 */
#include "Components/counter/MemoryMappedCounterModule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "Components/counter/RealtimeClockTimer.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/ClockTimer.h"
#include "Framework/Scheduling/PortBinding.h"

using namespace IoT_Halvane_2400_NMS;

namespace {

// The READ_ offsets belong to the read frame and overlap the control frame: 0x000 is CNTCR in one
// and the low count word in the other, so an offset means something only together with its bank.
enum CounterOffset : uint32_t
{
    CNTCR = 0x000,
    CNTSR = 0x004,
    CNTCV_LO = 0x008,
    CNTCV_HI = 0x00C,
    CNTSCR = 0x010,
    CNTID = 0x01C,
    CNTFID0 = 0x020,
    READ_CNTCV_LO = 0x000,
    READ_CNTCV_HI = 0x004,
    COUNTER_ID0 = 0xFD0,
};

// Fields of CNTCR.
constexpr uint32_t CntcrEnable = 1u << 0;
constexpr uint32_t CntcrScaleEnable = 1u << 2;
// The same bit position serves in CNTSR, where setCNTCR() acknowledges the request.
constexpr uint32_t CntcrFrequencyRequest = 1u << 8;

constexpr uint32_t StartAtDefault = CntcrEnable | CntcrFrequencyRequest;
constexpr uint64_t Word = 0xFFFFFFFF;

namespace reason {
constexpr const char* CountLow = "a write to CNTCV_LO when counter is enabled";
constexpr const char* Count = "a write to CNTCV when counter is enabled";
constexpr const char* Scale = "a write to CNTSCR when counter is enabled";
constexpr const char* ScaleEnable = "changing CNTCR.SCEN while CNTCR.EN is set";
}  // namespace reason

// readSettings() looks these up by name and repeats the defaults, so a renamed parameter or a
// changed default has to be altered in both places.
const vadedi::VESKParameterInfo_t CounterParameters[] = {
    {0, "non_arch_start_at_default", vadedi::VESK_PARAM_BOOL,
     "Firmware is expected to enable the timer at boot time. However, turning this parameter on is a "
     "model-specific way of enabling the counter module out of reset.",
     0, 0, 1, 0, "false"},
    {1, "base_frequency", vadedi::VESK_PARAM_INT, "Reset value for CNTFID0, base frequency in Hz", 0, 0, 0xFFFFFFFF,
     100000000, "100000000"},
    {2, "use_real_time", vadedi::VESK_PARAM_BOOL,
     "**Deprecated, this parameter will be removed in future versions** Update the Generic Timer counter at a "
     "real-time base frequency instead of simulator time",
     0, 0, 1, 0, "false"},
    {3, "non_arch_fixed_frequency", vadedi::VESK_PARAM_INT, "If set, ignore CNTFID0 and instead use this frequency in Hz",
     0, 0, 0xFFFFFFFF, 0, "0"},
    {4, "cntcidr0123_C", vadedi::VESK_PARAM_INT, "Values to be returned for control-frame CIDR registers", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {5, "cntpidr0123_C", vadedi::VESK_PARAM_INT, "Values to be returned for control-frame PIDR registers 0-3", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {6, "cntpidr4567_C", vadedi::VESK_PARAM_INT, "Values to be returned for control-frame PIDR registers 4-7", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {7, "cntcidr0123_R", vadedi::VESK_PARAM_INT, "Values to be returned for read-frame CIDR registers", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {8, "cntpidr0123_R", vadedi::VESK_PARAM_INT, "Values to be returned for read-frame PIDR registers 0-3", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {9, "cntpidr4567_R", vadedi::VESK_PARAM_INT, "Values to be returned for read-frame PIDR registers 4-7", 0, 0,
     0xFFFFFFFF, 0, "0"},
    {10, "readonly_is_WI", vadedi::VESK_PARAM_BOOL, "Ignore (rather than failing) on writes to read-frame", 0, 0, 1,
     0, "false"},
    {11, "diagnostics", vadedi::VESK_PARAM_INT, "Diagnostics", 0, 0, 4, 0, "0"},
    {12, "has_counter_scaling", vadedi::VESK_PARAM_BOOL, "Implements Vantorv8.4 generic counter scaling (FEAT_CNTSC).",
     0, 0, 1, 0, "false"},
};
const vadedi::VESKTargetInfo_t CounterTarget(0, "MemoryMappedCounterModule", "", "unreleased",
                                             "Memory Mapped Counter Module for Generic Timers", "Peripheral",
                                             sizeof CounterParameters / sizeof CounterParameters[0], false, 0, "", 0,
                                             "", false);

fab::TargetInfo counterTargetInfo()
{
    return fab::componentTargetInfo(CounterTarget, CounterParameters);
}

// The identification words, one group of four per parameter, the first register in bits
// 31:24: PIDR4-7, PIDR0-3, CIDR0-3.
const char* const IdentificationGroups[] = {"cntpidr4567", "cntpidr0123", "cntcidr0123"};

// Both frames expand the same twelve rows. The zeros are replaced by setIdentification(), which
// gives each bank its own reset values.
#define COUNTER_ID_ROWS                                                                         \
    readOnly(0xFD0, "CounterID0", 0), readOnly(0xFD4, "CounterID1", 0), readOnly(0xFD8, "CounterID2", 0), \
        readOnly(0xFDC, "CounterID3", 0), readOnly(0xFE0, "CounterID4", 0), readOnly(0xFE4, "CounterID5", 0), \
        readOnly(0xFE8, "CounterID6", 0), readOnly(0xFEC, "CounterID7", 0), readOnly(0xFF0, "CounterID8", 0), \
        readOnly(0xFF4, "CounterID9", 0), readOnly(0xFF8, "CounterID10", 0), readOnly(0xFFC, "CounterID11", 0)

struct DebugRegister
{
    const char* name;
    uint32_t id;
    const char* description;
    bool readOnly;
};

const DebugRegister ControlDebugRegisters[] = {
    {"CNTCR", CNTCR, "Counter Control Register", false},
    {"CNTCV_LO", CNTCV_LO, "Count Value register, lower 32 bits", false},
    {"CNTCV_HI", CNTCV_HI, "Count Value register, higher 32 bits", false},
    {"CNTSCR", CNTSCR, "Counter Scale Register", false},
    {"CNTID", CNTID, "Counter Identification Register", true},
    {"CNTFID0", CNTFID0, "Counter Frequency ID", false},
};
const DebugRegister ReadDebugRegisters[] = {
    {"CNTCV_LO", READ_CNTCV_LO, "Count Value register, lower 32 bits", true},
    {"CNTCV_HI", READ_CNTCV_HI, "Count Value register, higher 32 bits", true},
};

void declareGroup(pl::VESKInterface& target, const char* group, const DebugRegister* registers, std::size_t count,
                  pl::VESKInterface::ReadDelegate read, pl::VESKInterface::WriteDelegate write)
{
    target.startGroup(group, read, write, false);
    for (std::size_t index = 0; index < count; ++index)
        target.addReg(registers[index].name, registers[index].id, 32, registers[index].description,
                      registers[index].readOnly ? vadedi::VESK_REG_READ_ONLY : vadedi::VESK_REG_READ_WRITE, true,
                      vadedi::VESK_REGTYPE_HEX, -1);
    // Ids follow the bus offsets: CounterID3 gets 0xFD0 + 12 = 0xFDC.
    for (uint32_t index = 0; index < 12; ++index)
        target.addReg("CounterID" + std::to_string(index), COUNTER_ID0 + 4 * index, 32,
                      "Counter ID registers " + std::to_string(index), vadedi::VESK_REG_READ_ONLY, false,
                      vadedi::VESK_REGTYPE_HEX, -1);
}

class CounterDebugTarget : public pl::VESKInterface
{
public:
    explicit CounterDebugTarget(fab::SimulationContext* context) : pl::VESKInterface("MemoryMappedCounterModule", context)
    {
        const std::string version = std::to_string(cp::release_version[0]) + "." +
                                    std::to_string(cp::release_version[1]) + "." +
                                    std::to_string(cp::release_version[2]);
        vadedi::AssignString(features.targetName, "MemoryMappedCounterModule", sizeof features.targetName);
        vadedi::AssignString(features.targetVersion, version.c_str(), sizeof features.targetVersion);
    }
};

// Limits the value before narrowing it, so an oversized one saturates instead of losing its upper
// bits: 0x100000001 gives 0xFFFFFFFF, not 1. Diagnostics passes 4 as the limit, so 9 becomes 4.
uint32_t clampedWord(const fab::Params& params, const char* name, uint64_t fallback, uint64_t max = Word)
{
    return uint32_t(std::min<uint64_t>(params.getWithDefault<unsigned long>(name, fallback), max));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Checkpoint and snapshot

class MemoryMappedCounterModule::Checkpoint : public cp::BaseCheckpoint
{
public:
    Checkpoint(vadedi::CAInterface* component, MemoryMappedCounterModule& owner)
        : cp::BaseCheckpoint(component), owner(owner)
    {
        // Restoring writes fields and registers without telling the ports, so the base class is
        // handed a callback that sends out the frequency and the enable state. It refers to the
        // owner, which must outlive it.
        set_output_driver([&owner] { owner.driveRestoredOutputs(); });
    }
    void state() override { owner.serializeState("root", open_stream("root")); }

private:
    MemoryMappedCounterModule& owner;
};

// Holds the count for the duration of one operation, so that every value read in it agrees.
class MemoryMappedCounterModule::Snapshot
{
public:
    // Snapshots nest: the outer value is saved before it is replaced and put back at the end, so a
    // request made from within a client callback leaves the callback's own count held. With a
    // nonzero one held on a running counter, the inner one reads the same count again.
    explicit Snapshot(MemoryMappedCounterModule& owner) : owner(owner), previous(owner.snapshot)
    {
        owner.snapshot = owner.getUnadjustedPhysicalCount();
    }
    ~Snapshot() { owner.snapshot = previous; }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

private:
    MemoryMappedCounterModule& owner;
    uint64_t previous;
};

void MemoryMappedCounterModule::traceUnknown_t::init()
{
    nameIfUnnamed("ArchMsg.Warning.UnknownBehaviour",
                  "Behaviour is architecturally UNKNOWN.\nDISPLAY UNKNOWN behaviour triggered due to %{REASON}");
    describe_fields("REASON", "The reason for the UNKNOWN behaviour");
}

// ---------------------------------------------------------------------------------------
// Register maps

Table<RegisterRow> MemoryMappedCounterModule::controlRows()
{
    using Self = MemoryMappedCounterModule;
    constexpr RegisterHook readOnlyWrite = hook<&Self::onReadOnlyWrite>();
    // The count words keep no value in the bank: their hooks compute reads from the current count
    // and send writes to storedCount. The rows are static, so they are built once and outlive the
    // call.
    static const RegisterRow rows[] = {
        readWrite(CNTCR, "CNTCR", 0).writeHook(hook<&Self::onCNTCRWrite>()),
        readOnly(CNTSR, "CNTSR", 0).writeHook(readOnlyWrite),
        readWrite(CNTCV_LO, "CNTCV_LO", 0).readHook(hook<&Self::onCountRead>()).writeHook(hook<&Self::onCountWrite>()),
        readWrite(CNTCV_HI, "CNTCV_HI", 0)
            .readHook(hook<&Self::onCountHighRead>())
            .writeHook(hook<&Self::onCountWrite>()),
        readWrite(CNTSCR, "CNTSCR", 0).writeHook(hook<&Self::onScaleWrite>()),
        readOnly(CNTID, "CNTID", 0).writeHook(readOnlyWrite),
        readWrite(CNTFID0, "CNTFID0", 0).writeHook(hook<&Self::onFrequencyWrite>()),
        COUNTER_ID_ROWS,
    };
    return rows;
}

Table<RegisterRow> MemoryMappedCounterModule::readRows()
{
    using Self = MemoryMappedCounterModule;
    static const RegisterRow rows[] = {
        readOnly(READ_CNTCV_LO, "CNTCV_LO", 0).readHook(hook<&Self::onCountRead>()),
        readOnly(READ_CNTCV_HI, "CNTCV_HI", 0).readHook(hook<&Self::onCountHighRead>()),
        COUNTER_ID_ROWS,
    };
    return rows;
}

// ---------------------------------------------------------------------------------------
// Construction

MemoryMappedCounterModule::Settings MemoryMappedCounterModule::readSettings(const fab::Params& params)
{
    Settings read{};
    read.startAtDefault = params.getWithDefault<bool>("non_arch_start_at_default", false);
    read.baseFrequency = clampedWord(params, "base_frequency", 100000000);
    read.useRealTime = params.getWithDefault<bool>("use_real_time", false);
    read.fixedFrequency = clampedWord(params, "non_arch_fixed_frequency", 0);
    // Three words for the control frame, then three for the read frame, in the same order; the
    // constructor passes ids and ids + 3, and setIdentification() depends on that layout.
    const char* const ids[] = {"cntcidr0123_C", "cntpidr0123_C", "cntpidr4567_C",
                               "cntcidr0123_R", "cntpidr0123_R", "cntpidr4567_R"};
    for (std::size_t index = 0; index < 6; ++index)
        read.ids[index] = clampedWord(params, ids[index], 0);
    read.readonlyIsWI = params.getWithDefault<bool>("readonly_is_WI", false);
    read.diagnostics = clampedWord(params, "diagnostics", 0, 4);
    read.hasCounterScaling = params.getWithDefault<bool>("has_counter_scaling", false);
    return read;
}

MemoryMappedCounterModule::MemoryMappedCounterModule(const std::string& name, fab::SimulationContext* context,
                                                     const fab::Params& params)
    : fab::Component(name, context),
      settings(readSettings(params)),
      control(controlRows(), this, RegisterBank::widthsUpTo(8), RegisterDecode::WordLanes),
      readFrame(readRows(), this, RegisterBank::widthsUpTo(8) | RegisterBank::AnyAlignment,
                RegisterDecode::WordLanes)
{
    // Each request set names its timer and, through a member pointer, the port it calls, which
    // lets signals and events share one implementation.
    signals.timer = SignalTimer;
    signals.update = &fab::CounterInterface::signalUpdate;
    events.timer = EventTimer;
    events.update = &fab::CounterInterface::eventUpdate;
    control.setUnmappedHook(hook<&MemoryMappedCounterModule::onUnmappedWrite>());
    // Reset values go in before the two resets below, so that the first reset already uses them.
    control.setResetValue(CNTID, settings.hasCounterScaling ? 1 : 0);
    setIdentification(control, settings.ids);
    setIdentification(readFrame, settings.ids + 3);
    control.reset();
    readFrame.reset();
    addTimers(context);
    addPorts(context);
    addDebugTarget(params);
}

MemoryMappedCounterModule::~MemoryMappedCounterModule()
{
    // The debug target is a member destroyed after this body, so it is taken off the component
    // first.
    removeVESK("");
}

void MemoryMappedCounterModule::setIdentification(RegisterBank& bank, const uint32_t* ids)
{
    // ids: CIDR0-3, PIDR0-3, PIDR4-7; the map holds PIDR4-7, PIDR0-3, CIDR0-3 from 0xFD0.
    const uint32_t groups[3] = {ids[2], ids[1], ids[0]};
    // The first register of a group takes the top byte. With ids[2] = 0x11223344, 0xFD0 reads 0x11
    // and 0xFDC reads 0x44; index 5 takes the second byte of ids[1] and lands at 0xFE4.
    for (uint32_t index = 0; index < 12; ++index)
        bank.setResetValue(COUNTER_ID0 + 4 * index, (groups[index / 4] >> (24 - 8 * (index % 4))) & 0xFF);
}

void MemoryMappedCounterModule::addTimers(fab::SimulationContext* context)
{
    using fab::memberBinding;
    using Self = MemoryMappedCounterModule;
    // Both arrays are indexed by role and must keep the order of the TimerRole values.
    const char* const names[3] = {".timer", ".signalTimer", ".eventTimer"};
    unsigned long (Self::*const callbacks[3])() = {&Self::timerCallback, &Self::signalTimerCallback,
                                                   &Self::eventTimerCallback};
    // Makes two parallel sets whatever the setting: slots 0 to 2 count clk_in, slots 3 to 5 run at
    // realtimeFrequency. Role 1 thus has slots 1 and 4, and both report to the same callback, so
    // the code behind the callbacks does not depend on which set is in use.
    for (int role = 0; role < 3; ++role) {
        clockTimers[role] = new fab::ClockTimer64(getHierarchicalName() + names[role], context);
        add(clockTimers[role]);
        clk_in >> clockTimers[role]->clk_in;
        timerControls[role] >> clockTimers[role]->timer_control;
        timerCallbacks[role] >> clockTimers[role]->timer_callback;
        auto* realtime = new RealtimeClockTimer(getHierarchicalName() + names[role] + "_realtime", context);
        add(realtime);
        timerControls[3 + role] >> realtime->timer_control;
        timerCallbacks[3 + role] >> realtime->timer_callback;
        realtimeFrequency >> realtime->set_frequency;
        timerCallbacks[role].signal.addBinding(memberBinding(this, callbacks[role]));
        timerCallbacks[3 + role].signal.addBinding(memberBinding(this, callbacks[role]));
    }
}

void MemoryMappedCounterModule::addPorts(fab::SimulationContext* context)
{
    using fab::memberBinding;
    using Self = MemoryMappedCounterModule;
    pvbus_control_s.init(context, 0, subcompHierName("pvbus_control_s"), 0x1000, &controlInterface, this, false);
    pvbus_read_s.init(context, 1, subcompHierName("pvbus_read_s"), 0x1000, &readInterface, this, false);
    cntvalueb.getCounterValue.addBinding(memberBinding(this, &Self::cntvalueb_getCounterValue));
    cntvalueb.requestSignalUpdate.addBinding(memberBinding(this, &Self::cntvalueb_requestSignalUpdate));
    cntvalueb.requestEventUpdate.addBinding(memberBinding(this, &Self::cntvalueb_requestEventUpdate));
    counter_reset.setValue.addBinding(memberBinding(this, &Self::counterReset));
    publishSlavePort("pvbus_control_s", pvbus_control_s);
    publishSlavePort("pvbus_read_s", pvbus_read_s);
    publishSlavePort("clk_in", clk_in);
    publishMasterPort("cntvalueb", cntvalueb);
    publishSlavePort("counter_reset", counter_reset);
    // Configure and interconnect have nothing to do here, but are taken.
    getControlPort().configure.addBinding(memberBinding(this, &Self::configure));
    getControlPort().interconnect.addBinding(memberBinding(this, &Self::interconnect));
    getControlPort().init.addBinding(memberBinding(this, &Self::init));
    getControlPort().reset.addBinding(memberBinding(this, &Self::reset));
    getControlPort().terminate.addBinding(memberBinding(this, &Self::terminate));
}

void MemoryMappedCounterModule::addDebugTarget(const fab::Params& params)
{
    using Self = MemoryMappedCounterModule;
    debugTarget = std::make_unique<CounterDebugTarget>(simulationContext);
    const fab::TargetInfo info = counterTargetInfo();
    debugTarget->addParameters(&info, params);
    declareGroup(*debugTarget, "CNTControlBase", ControlDebugRegisters, 6,
                 fastdelegate::MakeDelegate(this, &Self::readRegControl),
                 fastdelegate::MakeDelegate(this, &Self::writeRegDebug));
    declareGroup(*debugTarget, "CNTReadBase", ReadDebugRegisters, 2,
                 fastdelegate::MakeDelegate(this, &Self::readRegRead),
                 fastdelegate::MakeDelegate(this, &Self::writeRegDebug));
    // The cast gives null when the target offers no such interface; the trace source is then not
    // registered. The registry below is handled the same way.
    if (auto* trace = dynamic_cast<fab::ComponentTrace*>(
            debugTarget->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), 0, nullptr))) {
        traceUnknown.init();
        trace->RegisterTraceSource(&traceUnknown);
    }
    checkpoint = std::make_unique<Checkpoint>(debugTarget.get(), *this);
    if (auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
            debugTarget->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr)))
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                    checkpoint.get());
    addVESK("", debugTarget.get());
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));
}

void MemoryMappedCounterModule::unknownBehaviour(const char* text)
{
    traceUnknown.fire(text);
}

// ---------------------------------------------------------------------------------------
// Timers of the selected set

void MemoryMappedCounterModule::timer_set(TimerRole timer, uint64_t ticks)
{
    // The real-time set sits three slots above the simulated one. The cancel, query and remaining
    // calls below add the same offset, so they reach the timer that was set here.
    timerControls[timer + (settings.useRealTime ? 3 : 0)].set(ticks);
}

void MemoryMappedCounterModule::timer_cancel(TimerRole timer)
{
    timerControls[timer + (settings.useRealTime ? 3 : 0)].cancel();
}

bool MemoryMappedCounterModule::timer_isSet(TimerRole timer)
{
    return timerControls[timer + (settings.useRealTime ? 3 : 0)].isSet();
}

uint64_t MemoryMappedCounterModule::timer_remaining(TimerRole timer)
{
    return timerControls[timer + (settings.useRealTime ? 3 : 0)].remaining();
}

// ---------------------------------------------------------------------------------------
// The count

uint64_t MemoryMappedCounterModule::getUnadjustedPhysicalCount()
{
    if (!timer_isSet(MainTimer))
        return storedCount;
    // Zero means that no snapshot is held, so a count of 0 is read from the timer afresh.
    if (snapshot)
        return snapshot;
    // Started at 100, the timer is set to ~100; after 50 ticks ~150 remain, and the complement
    // gives 150.
    const uint64_t raw = ~timer_remaining(MainTimer);
    // The scale has 24 fraction bits: 0x01800000 is 1.5, so a raw 100 becomes 150. Multiplying 64
    // by 32 bits can need 96, hence the 128-bit step.
    if (settings.hasCounterScaling && (control.value(CNTCR) & CntcrScaleEnable) && activeScale != UnitScale)
        return uint64_t((static_cast<unsigned __int128>(raw) * activeScale) >> 24);
    return raw;
}

uint64_t MemoryMappedCounterModule::getPhysicalCount()
{
    if (!timer_isSet(MainTimer))
        return storedCount;
    // The mark keeps the count from falling below a point already announced to a client. A stopped
    // counter needs no mark here, because disableCounter() stores the count with it applied.
    return std::max(getUnadjustedPhysicalCount(), lowWaterMark);
}

unsigned long MemoryMappedCounterModule::timerCallback()
{
    // The raw count wrapped to 0.
    lowWaterMark = 0;
    // Left in place, the old mark would hold the wrapped count at its former height. The returned
    // duration restarts the timer at ~0, whose complement is a count of 0.
    return ~0ul;
}

void MemoryMappedCounterModule::enableCounter()
{
    counterEnabled = true;
    driveEnabled();
    // A counter that already runs is left alone, so rewriting CNTCR with the enable bit set does
    // not disturb the count.
    if (!timer_isSet(MainTimer)) {
        // The timer takes over the count before storedCount is cleared. With 0 stored it gets the
        // longest duration, ~0.
        timer_set(MainTimer, ~storedCount);
        storedCount = 0;
        // Points queued while the counter stood still had no timer; updateTimer() arms them now
        // and would do nothing before the main timer is set.
        updateTimer(signals);
        updateTimer(events);
    }
}

void MemoryMappedCounterModule::disableCounter()
{
    counterEnabled = false;
    driveEnabled();
    if (timer_isSet(MainTimer)) {
        // Read before the cancel: once the main timer is off, getPhysicalCount() returns the old
        // storedCount.
        storedCount = getPhysicalCount();
        timer_cancel(MainTimer);
    }
    // The queued points stay, so a later enableCounter() arms them again.
    for (const TimerRole timer : {SignalTimer, EventTimer})
        if (timer_isSet(timer))
            timer_cancel(timer);
}

void MemoryMappedCounterModule::setCNTCR(uint32_t value)
{
    const uint32_t before = uint32_t(control.value(CNTCR));
    control.setValue(CNTCR, settings.hasCounterScaling ? value : value & ~CntcrScaleEnable);
    // The request is acknowledged at once, and the bit stays in CNTSR until reset() clears it.
    if (value & CntcrFrequencyRequest)
        control.setValue(CNTSR, control.value(CNTSR) | CntcrFrequencyRequest);
    if (settings.hasCounterScaling && (value & CntcrScaleEnable)) {
        if (before & CntcrEnable)
            unknownBehaviour(reason::ScaleEnable);
        // CNTSCR is latched here; a scale written later counts from the next CNTCR write with
        // scaling enabled.
        activeScale = uint32_t(control.value(CNTSCR));
    } else {
        activeScale = UnitScale;
    }
    // The scale is settled first, since enableCounter() computes timer durations from the count.
    if (value & CntcrEnable)
        enableCounter();
    else
        disableCounter();
}

void MemoryMappedCounterModule::setCNTFID0(uint32_t value)
{
    control.setValue(CNTFID0, value);
    driveFrequency();
}

void MemoryMappedCounterModule::driveFrequency()
{
    const uint32_t value = uint32_t(control.value(CNTFID0));
    // A fixed frequency replaces the register's value for the real-time timers, while CNTFID0
    // still reads as written: fixed 50 and register 100 drive 50.
    realtimeFrequency.setValue(settings.fixedFrequency ? settings.fixedFrequency : value);
}

void MemoryMappedCounterModule::driveEnabled()
{
    if (!cntvalueb.setEnabled.empty())
        cntvalueb.setEnabled(counterEnabled);
}

void MemoryMappedCounterModule::driveRestoredOutputs()
{
    // The restored timers already run; only what the clients and the real-time timers
    // were told follows the restored registers.
    driveFrequency();
    driveEnabled();
}

// ---------------------------------------------------------------------------------------
// Call-back requests

void MemoryMappedCounterModule::callUpdate(Requests& requests)
{
    fab::SlaveConnector<void()>& update = cntvalueb.*requests.update;
    if (!update.empty())
        update();
}

// Serves a request for a callback at count `at`. A point already reached is answered at once and
// not queued. Otherwise it joins the queue, and the timer is set again for whichever point is now
// earliest.
void MemoryMappedCounterModule::request(Requests& requests, uint64_t at)
{
    const bool traced = settings.diagnostics != 0 && &requests == &signals;
    Snapshot hold(*this);
    const uint64_t count = getPhysicalCount();
    if (traced)
        fab::printMessage(STDOUT_FILENO, "%s: cntvalueb_requestSignalUpdate(at=0x%lx),PhysicalCount 0x%lx\n",
                          getHierarchicalName().c_str(), static_cast<unsigned long>(at),
                          static_cast<unsigned long>(count));
    if (count >= at) {
        callUpdate(requests);
        return;
    }
    // The timer may be armed for a later point than the new one, so it is stopped and set afresh.
    if (timer_isSet(requests.timer))
        timer_cancel(requests.timer);
    requests.points.push(at);
    bool reached = false;
    // Overdue points still in the queue share one update. With the count at 100, points 90 and 150
    // queued and a new 120, the 90 is dropped, the client is called once and the timer gets 20
    // ticks for 120.
    while (!requests.points.empty() && requests.points.top() <= count) {
        requests.points.pop();
        reached = true;
    }
    if (reached)
        callUpdate(requests);
    updateTimer(requests);
}

void MemoryMappedCounterModule::updateTimer(Requests& requests)
{
    // Nothing is armed while the counter is stopped, when no point waits, or inside a callback,
    // whose return value sets the next duration.
    if (!timer_isSet(MainTimer) || requests.inCallback || requests.points.empty())
        return;
    // The raw count is used because the timer runs with it: at raw 98 with the mark at 100, point
    // 120 is 22 ticks away, not 20. A point already passed gives 0 instead of wrapping below zero.
    const uint64_t raw = getUnadjustedPhysicalCount();
    const uint64_t point = requests.points.top();
    timer_set(requests.timer, raw >= point ? 0 : point - raw);
}

unsigned long MemoryMappedCounterModule::requestTimerCallback(Requests& requests)
{
    Snapshot hold(*this);
    // The client may request new points during its update. The flag keeps updateTimer() from
    // arming the timer then; such points are covered by the duration returned at the end.
    requests.inCallback = true;
    if (!requests.points.empty()) {
        // From here on the count reads at least the point, even when the timer fired a
        // tick early in count terms.
        lowWaterMark = std::max(lowWaterMark, requests.points.top());
        requests.points.pop();
    }
    callUpdate(requests);
    const uint64_t count = getPhysicalCount();
    // Duplicates of the point just served are covered by the same update and go without another
    // call.
    while (!requests.points.empty() && requests.points.top() <= count)
        requests.points.pop();
    uint64_t next = 0;
    if (!requests.points.empty()) {
        const uint64_t raw = getUnadjustedPhysicalCount();
        // Zero is returned when no point is left, so a waiting point yields at least 1. From raw
        // 199, with the mark at 200, point 250 gives 51.
        next = requests.points.top() > raw ? requests.points.top() - raw : 1;
    }
    requests.inCallback = false;
    return next;
}

unsigned long MemoryMappedCounterModule::cntvalueb_getCounterValue()
{
    Snapshot hold(*this);
    return getPhysicalCount();
}

void MemoryMappedCounterModule::cntvalueb_requestSignalUpdate(unsigned long at)
{
    request(signals, at);
}

void MemoryMappedCounterModule::cntvalueb_requestEventUpdate(unsigned long at)
{
    request(events, at);
}

// ---------------------------------------------------------------------------------------
// Frames

pv::Tx_Result MemoryMappedCounterModule::controlDevRead(pv::ReadTransaction tx)
{
    Snapshot hold(*this);
    // An 8-byte read takes both halves from one count. Two 4-byte reads are separate transactions,
    // each with its own snapshot, so a carry from the low into the high word can fall between
    // them.
    if (tx.getAccessByteWidth() == 8 && tx.address == CNTCV_LO) {
        tx.setReturnData<uint64_t>(getPhysicalCount());
        return pv::Tx_Result::OK;
    }
    return control.read(tx);
}

pv::Tx_Result MemoryMappedCounterModule::controlDevWrite(pv::WriteTransaction tx)
{
    // A write that stops the counter stores the count as it was when the access began.
    Snapshot hold(*this);
    const uint32_t width = tx.getAccessByteWidth();
    if (width == 8) {
        if (tx.address != CNTCV_LO)
            return pv::Tx_Result::ABORT;
        // A running counter keeps its count; the write is traced and still completes as OK.
        if (counterEnabled) {
            unknownBehaviour(reason::Count);
        } else {
            storedCount = tx.getData<uint64_t>();
            // An old mark would override a lower new count: with the mark at 1000, a written 5
            // would read as 1000 once the counter runs.
            lowWaterMark = 0;
        }
        return pv::Tx_Result::OK;
    }
    if (width != 4 || (tx.address & 3) != 0 || tx.address >= 0x1000)
        return pv::Tx_Result::ABORT;
    // A refusal is dropped here, so a bus write to a read-only register completes as OK;
    // writeRegDebug() is the caller that passes it on.
    writeReg(uint32_t(tx.address), tx.getData<uint32_t>());
    return pv::Tx_Result::OK;
}

pv::Tx_Result MemoryMappedCounterModule::readDevRead(pv::ReadTransaction tx)
{
    Snapshot hold(*this);
    // Clearing the low address bits fits the any-alignment setting of this bank: an 8-byte read at
    // 0x002 returns the whole count.
    if (tx.getAccessByteWidth() == 8 && (tx.address & ~uint64_t(3)) == READ_CNTCV_LO) {
        tx.setReturnData<uint64_t>(getPhysicalCount());
        return pv::Tx_Result::OK;
    }
    return readFrame.read(tx);
}

pv::Tx_Result MemoryMappedCounterModule::readDevWrite(pv::WriteTransaction)
{
    return settings.readonlyIsWI ? pv::Tx_Result::OK : pv::Tx_Result::ABORT;
}

bool MemoryMappedCounterModule::writeReg(uint32_t offset, uint32_t value)
{
    bool refused = false;
    // The bus origin is used for debugger writes as well, so both meet the same hooks. A hook that
    // refuses is reported back through the flag.
    control.writeRegister(offset, value, 0, RegisterOrigin::Bus, &refused);
    return !refused;
}

void MemoryMappedCounterModule::onCountRead(RegisterAccess& access)
{
    access.value = getPhysicalCount() & Word;
}

void MemoryMappedCounterModule::onCountHighRead(RegisterAccess& access)
{
    access.value = getPhysicalCount() >> 32;
}

void MemoryMappedCounterModule::onCNTCRWrite(RegisterAccess& access)
{
    // setCNTCR() stores the value itself, without the scale bit when unsupported; a store by the
    // bank would put that bit back.
    access.store = false;
    setCNTCR(uint32_t(access.value));
}

void MemoryMappedCounterModule::onCountWrite(RegisterAccess& access)
{
    access.store = false;
    if (counterEnabled) {
        unknownBehaviour(reason::CountLow);
        access.refused = true;
    } else if (access.offset == CNTCV_LO) {
        // Replaces one half and keeps the other: 0x100000005 with a low write of 9 becomes
        // 0x100000009, and a high write of 2 would make it 0x200000005.
        storedCount = (storedCount & ~Word) | (access.value & Word);
        lowWaterMark = 0;
    } else {
        storedCount = (storedCount & Word) | (access.value << 32);
    }
}

void MemoryMappedCounterModule::onScaleWrite(RegisterAccess& access)
{
    // While stopped the bank stores the scale as usual; it takes effect when setCNTCR() latches
    // it.
    if (!counterEnabled)
        return;
    unknownBehaviour(reason::Scale);
    access.store = false;
    access.refused = true;
}

void MemoryMappedCounterModule::onFrequencyWrite(RegisterAccess& access)
{
    access.store = false;
    setCNTFID0(uint32_t(access.value));
}

void MemoryMappedCounterModule::onReadOnlyWrite(RegisterAccess& access)
{
    access.refused = true;
}

void MemoryMappedCounterModule::onUnmappedWrite(RegisterAccess& access)
{
    if (access.write)
        access.refused = true;
}

// ---------------------------------------------------------------------------------------
// Debug view

namespace {

vadedi::VESKReturn_t debugWordOf(RegisterBank& bank, unsigned int id, unsigned char* data)
{
    if (!data || !bank.holds(id))
        return vadedi::VESK_STATUS_GeneralError;
    const uint32_t value = uint32_t(bank.readRegister(id, 0, RegisterOrigin::Debugger));
    // Copied as bytes, so the debugger's buffer need not be aligned for a word.
    std::memcpy(data, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

}  // namespace

vadedi::VESKReturn_t MemoryMappedCounterModule::readRegControl(unsigned int id, unsigned char* data, bool)
{
    return debugWordOf(control, id, data);
}

vadedi::VESKReturn_t MemoryMappedCounterModule::readRegRead(unsigned int id, unsigned char* data, bool)
{
    return debugWordOf(readFrame, id, data);
}

vadedi::VESKReturn_t MemoryMappedCounterModule::writeRegDebug(unsigned int id, const unsigned char* data, bool)
{
    if (!data)
        return vadedi::VESK_STATUS_IllegalArgument;
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    // Setting the count while the counter runs is refused by its hook and ends as a GeneralError.
    return writeReg(id, value) ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_GeneralError;
}

// ---------------------------------------------------------------------------------------
// Lifecycle and checkpoint

void MemoryMappedCounterModule::counterReset(fab::Signal::State state)
{
    if (state == fab::Signal::Set)
        reset(0);
}

void MemoryMappedCounterModule::reset(int)
{
    storedCount = 0;
    lowWaterMark = 0;
    control.setValue(CNTSR, 0);
    setCNTFID0(settings.baseFrequency);
    // Stopping a running counter moves its count into storedCount, so the zeroing above is
    // repeated after this call. Queued points survive the reset.
    setCNTCR(0);
    // A reset zeroes the count, also one that was running.
    storedCount = 0;
    lowWaterMark = 0;
    // Comes after the zeroing, because enabling loads the timer from storedCount.
    if (settings.startAtDefault)
        setCNTCR(StartAtDefault);
    activeScale = UnitScale;
    snapshot = 0;
}

void MemoryMappedCounterModule::init()
{
    signals.inCallback = false;
    events.inCallback = false;
    storedCount = 0;
    lowWaterMark = 0;
}

void MemoryMappedCounterModule::terminate()
{
    disableCounter();
}

std::vector<uint64_t> MemoryMappedCounterModule::sorted(Points points)
{
    std::vector<uint64_t> ordered;
    // Draining the by-value copy leaves the caller's queue intact and yields the points earliest
    // first.
    for (; !points.empty(); points.pop())
        ordered.push_back(points.top());
    return ordered;
}

std::vector<uint64_t> MemoryMappedCounterModule::signalPoints() const
{
    return sorted(signals.points);
}

void MemoryMappedCounterModule::serializeState(const char*, cp::SerializationInterface* s)
{
    const bool saving = s->serializing();
    // One routine saves and restores: the locals carry the register values out when saving and are
    // filled by field() when loading.
    uint32_t cntcr = uint32_t(control.value(CNTCR));
    uint32_t cntsr = uint32_t(control.value(CNTSR));
    uint32_t cntfid0 = uint32_t(control.value(CNTFID0));
    s->start_object("registers");
    s->field("cntcr", cntcr);
    s->field("cntsr", cntsr);
    s->field("cntfid0", cntfid0);
    s->end_object("registers");
    if (!saving) {
        // Set directly and not through setCNTCR(), which would start or stop timers whose own
        // state is restored below.
        control.setValue(CNTCR, cntcr);
        control.setValue(CNTSR, cntsr);
        control.setValue(CNTFID0, cntfid0);
        // Derived from the register, as the flag is not saved as a field of its own.
        counterEnabled = cntcr & CntcrEnable;
    }
    s->start_object("internal");
    s->field("savedcountvalue", storedCount);
    s->field("lowwatermark", lowWaterMark);
    const char* const timers[3] = {"timer", "signal_timer", "event_timer"};
    for (int role = 0; role < 3; ++role)
        clockTimers[role]->serializeState(timers[role], s);
    for (Requests* requests : {&signals, &events}) {
        const char* name = requests == &signals ? "signalcbpoints" : "eventcbpoints";
        std::vector<uint64_t> points = sorted(requests->points);
        uint64_t count = points.size();
        // When loading, count comes back as the stored length, and the resize makes room before
        // the points are read; when saving it changes nothing.
        s->start_array(name, &count);
        points.resize(count);
        for (uint64_t& point : points)
            s->field(nullptr, point);
        s->end_array(name);
        if (!saving)
            requests->points = Points(points.begin(), points.end());
    }
    s->end_object("internal");
}

// ---------------------------------------------------------------------------------------
// Factory

MemoryMappedCounterModuleComponentFactory::MemoryMappedCounterModuleComponentFactory()
    : fab::PLComponentFactory(counterTargetInfo())
{
}

fab::ComponentBase* MemoryMappedCounterModuleComponentFactory::instantiate(const std::string& name,
                                                                            fab::SimulationContext* context,
                                                                            const fab::Params& params)
{
    return new MemoryMappedCounterModule(name, context, params);
}

MemoryMappedCounterModuleComponentFactory* MemoryMappedCounterModule_GetFactory()
{
    // Each call makes a new factory and hands it to the caller as a raw pointer.
    return new MemoryMappedCounterModuleComponentFactory;
}
