/*
 * Implements a watchdog as one register-driven core that two thin component classes set up with
 * constant data. Bus accesses reach the register bank, whose hooks read or change the members,
 * while the count itself runs in a child timer that calls back when it expires. updateInterrupt()
 * and updateReset() derive the two outputs from pairs of flags, a request and its enable. Driving
 * the reset output may lead straight back into reset() on the same object, so the time-out step
 * checks for that before it arms the timer again.
 */
#include "Platform/Generated/Peripherals/Watchdogs.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// Positions in the children tables of both describe() functions. wire_connectionmap__() addresses
// the children by them, so both tables must list the bus slave first and the timer second.
enum WatchdogChild : std::size_t
{
    WatchdogBusslave,
    WatchdogClockTimer
};

enum WatchdogRegister : uint32_t
{
    WdogLoad = 0x000,
    WdogValue = 0x004,
    WdogControl = 0x008,
    WdogIntClr = 0x00C,
    WdogRis = 0x010,
    WdogMis = 0x014,
    WdogLock = 0xC00,
    WdogTestControl = 0xF00,
    WdogTestOutput = 0xF04,
};

// The rows after these exist only with the integration-test registers.
constexpr std::size_t CommonWatchdogRows = 15;

// A zero first field makes reset() cancel the timer; any other value is the count that reset()
// starts. Both constants last for the whole run, which matters because the component keeps a
// reference to its variant and not a copy.
constexpr WatchdogVariant BoardWatchdog{0, false, platformBlock(0x8C2)};
constexpr WatchdogVariant ApbWatchdog{0xFFFFFFFF, true, platformBlock(0x8C3)};

}  // namespace

// ---------------------------------------------------------------------------------------
// Tables

template <void (WatchdogComponent::*Write)(uint32_t)>
void WatchdogComponent::unlessLocked(RegisterAccess& access)
{
    // Cleared before the lock is tested, so a refused write is not stored by the bank either.
    access.store = false;
    if (!locked)
        (this->*Write)(static_cast<uint32_t>(access.written));
}

// Both variants share one static array and differ in how much of it they see: 15 rows, or 18 with
// the integration-test registers. A new row meant for both has to go before the last three and
// raise CommonWatchdogRows.
Table<RegisterRow> WatchdogComponent::registerRows(bool integrationTest)
{
    using Self = WatchdogComponent;
    constexpr RegisterHook identification = hook<&Self::readIdentification>();
    auto guarded = [](uint32_t offset, const char* name, RegisterHook read, RegisterHook write) {
        return readWrite(offset, name, 0).readHook(read).writeHook(write);
    };
    // LOCK is the only writable row whose hook skips the lock test; with the test, a locked
    // watchdog could not be unlocked by a register write.
    static const RegisterRow rows[] = {
        guarded(WdogLoad, "Load", readsFrom<&Self::readLoad>(), hook<&Self::unlessLocked<&Self::writeLoad>>()),
        deviceStatus<&Self::readValue>(WdogValue, "VALUE"),
        guarded(WdogControl, "CONTROL", readsFrom<&Self::readControl>(),
                hook<&Self::unlessLocked<&Self::writeControl>>()),
        writeOnly(WdogIntClr, "INT_CLR").writeHook(hook<&Self::unlessLocked<&Self::writeInterruptClear>>()),
        deviceStatus<&Self::readRawStatus>(WdogRis, "RAW_INT_STATUS"),
        deviceStatus<&Self::readMaskedStatus>(WdogMis, "MASKED_INT_STATUS"),
        deviceRegister<&Self::readLock, &Self::writeLock>(WdogLock, "LOCK"),
        readOnly(PID0, "PeriphID0", 0).readHook(identification),
        readOnly(PID1, "PeriphID1", 0).readHook(identification),
        readOnly(PID2, "PeriphID2", 0).readHook(identification),
        readOnly(PID3, "PeriphID3", 0).readHook(identification),
        readOnly(CID0, "PCellID0", 0).readHook(identification),
        readOnly(CID1, "PCellID1", 0).readHook(identification),
        readOnly(CID2, "PCellID2", 0).readHook(identification),
        readOnly(CID3, "PCellID3", 0).readHook(identification),
        // With the integration-test registers only.
        guarded(WdogTestControl, "TEST_CONTROL", readsFrom<&Self::readTestControl>(),
                hook<&Self::unlessLocked<&Self::writeTestControl>>()),
        writeOnly(WdogTestOutput, "TEST_OUTPUT").writeHook(hook<&Self::unlessLocked<&Self::writeTestOutput>>()),
        readOnly(PID4, "PeriphID4", 0).readHook(identification),
    };
    // 15 + 3 = 18. A common row added without raising the constant stops the build instead of
    // falling out of the shorter table.
    static_assert(sizeof rows / sizeof rows[0] == CommonWatchdogRows + 3, "three integration-test rows");
    return Table<RegisterRow>(rows, integrationTest ? sizeof rows / sizeof rows[0] : CommonWatchdogRows);
}

// Both descriptions copy this one entry, so the parameter has the same id, text and default in
// each. updateReset() reads simhalt at every call, so a change made during the run counts from the
// next call on.
const GeneratedParameter& WatchdogComponent::simhaltParameter()
{
    static const GeneratedParameter simhaltEntry = [] {
        GeneratedParameter entry =
            parameter<&WatchdogComponent::simhalt>(boolParameter(0x10000025, "simhalt", "Halt on reset.", false, "false"));
        entry.record.runTime = true;
        return entry;
    }();
    return simhaltEntry;
}

// Static because its result is an argument to the base class constructor, before the members
// exist. The tables are built once, at the first call.
const GeneratedDescription& Component__WENDAL_Watchdog::describe()
{
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hwversion", "r1p0", 0},
        {"modelquality", "rel", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties = makePropertyTable(
        {"WENDAL_Watchdog", "SystemIP", "VANTOR Watchdog Module(WENDAL)", ReleaseVersionText, "", overrides});
    static const GeneratedParameter parameters[] = {simhaltParameter()};
    static const GeneratedChild children[] = {
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_WENDAL_Watchdog>,
         fixWindowSize},
        {"clocktimer", ClockTimerThread_GetFactory},
    };
    // The test registers are left out, since registerRows() gives this variant no rows at 0xF00
    // and 0xF04.
    static const GeneratedRegister registers[] = {
        debugRegister("WENDAL_WDOG_Load", WdogLoad),
        debugRegister("WENDAL_WDOG_VALUE", WdogValue),
        debugRegister("WENDAL_WDOG_CONTROL", WdogControl),
        debugRegister("WENDAL_WDOG_INT_CLR", WdogIntClr),
        debugRegister("WENDAL_WDOG_RAW_INT_STATUS", WdogRis),
        debugRegister("WENDAL_WDOG_MASKED_INT_STATUS", WdogMis),
        debugRegister("WENDAL_WDOG_LOCK", WdogLock),
    };
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

const GeneratedDescription& Component__BREVIK_Watchdog::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"BREVIK_Watchdog", "Peripheral", "VANTOR Watchdog Module", "unreleased"});
    static const GeneratedParameter parameters[] = {simhaltParameter()};
    static const GeneratedChild children[] = {
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_BREVIK_Watchdog>,
         fixWindowSize},
        {"clocktimer", fab::ClockTimer_GetFactory},
    };
    static const GeneratedRegister registers[] = {
        debugRegister("BREVIK_WDOG_Load", WdogLoad),
        debugRegister("BREVIK_WDOG_VALUE", WdogValue),
        debugRegister("BREVIK_WDOG_CONTROL", WdogControl),
        debugRegister("BREVIK_WDOG_INT_CLR", WdogIntClr),
        debugRegister("BREVIK_WDOG_RAW_INT_STATUS", WdogRis),
        debugRegister("BREVIK_WDOG_MASKED_INT_STATUS", WdogMis),
        debugRegister("BREVIK_WDOG_LOCK", WdogLock),
        debugRegister("BREVIK_WDOG_TEST_CONTROL", WdogTestControl),
        debugRegister("BREVIK_WDOG_TEST_OUTPUT", WdogTestOutput),
    };
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

// ---------------------------------------------------------------------------------------
// Construction and lifecycle

WatchdogComponent::WatchdogComponent(const char* name, fab::SimulationContext* context, const fab::Params& params,
                                     const GeneratedDescription& description, const WatchdogVariant& variant)
    : GeneratedComponentBase(name, context, params, description),
      variant(variant),
      bank(registerRows(variant.integrationTest), this)
{
    using Self = WatchdogComponent;
    // From here on, accesses that arrive at the device port end in the hooks of registerRows().
    bank.bindDevice(device);
    reset_in.setValue.addBinding(fab::memberBinding(this, &Self::abstract_port__reset_in__setValue));
    timer_callback.signal.addBinding(fab::memberBinding(this, &Self::abstract_port__timer_callback__signal));
}

// The description and the variant have to match: a debug list may name the test registers only
// where the variant creates their rows.
Component__WENDAL_Watchdog::Component__WENDAL_Watchdog(const char* name, fab::SimulationContext* context,
                                                       const fab::Params& params)
    : WatchdogComponent(name, context, params, describe(), BoardWatchdog)
{
}

Component__BREVIK_Watchdog::Component__BREVIK_Watchdog(const char* name, fab::SimulationContext* context,
                                                       const fab::Params& params)
    : WatchdogComponent(name, context, params, describe(), ApbWatchdog)
{
}

void WatchdogComponent::add_abstractports__()
{
    publishMasterPort("irq_out", irq_out);
    publishMasterPort("reset_out", reset_out);
    publishSlavePort("clk_in", clk_in);
    publishSlavePort("pvbus_s", pvbus_s);
    publishSlavePort("reset_in", reset_in);
}

// Clock and bus go in through the children, whose device and timer_callback ports lead back to the
// members bound in the constructor. timer_control runs the other way, from this component to the
// timer.
void WatchdogComponent::wire_connectionmap__()
{
    clk_in >> childPort(WatchdogClockTimer, "clk_in");
    pvbus_s >> childPort(WatchdogBusslave, "pvbus_s");
    childPort(WatchdogBusslave, "device") >> device;
    childPort(WatchdogClockTimer, "timer_callback") >> timer_callback;
    timer_control >> childPort(WatchdogClockTimer, "timer_control");
}

// Leaves the timer, the outputs and the resets counter alone; reset() deals with those. The lock
// ends up open, so the registers can be programmed straight after a reset.
void WatchdogComponent::commonReset()
{
    load = 0xFFFFFFFF;
    rawInterrupt = interruptEnable = resetPending = resetEnable = locked = testMode = false;
}

void WatchdogComponent::init()
{
    GeneratedComponentBase::init();
    commonReset();
}

void WatchdogComponent::reset(int level)
{
    GeneratedComponentBase::reset(level);
    commonReset();
    // handleTimeout() may be further up the call stack; it compares this counter to learn that its
    // own reset output led here.
    ++resets;
    // The APB variant counts down from 0xFFFFFFFF although CONTROL reads 0. The board's stays
    // stopped until CONTROL bit 0 is set or Load is written.
    if (variant.countAfterReset)
        timer_control.set(variant.countAfterReset);
    else
        cancelTimer();
    updateInterrupt();
    // commonReset() has cleared the request, so this withdraws reset_out. Where that output is
    // wired to reset_in, the resulting Clear is ignored and the recursion ends.
    updateReset();
}

// Only the Set state acts, and a repeated Set resets again even without a Clear in between.
void WatchdogComponent::abstract_port__reset_in__setValue(fab::Signal::State state)
{
    if (state == fab::Signal::Set)
        reset(1);
}

// ---------------------------------------------------------------------------------------
// Counting and outputs

void WatchdogComponent::updateInterrupt()
{
    // Masking hides the raw flag without clearing it, so an expiry that came while the interrupt
    // was disabled shows up once it is enabled.
    driveIfConnected(irq_out, rawInterrupt && interruptEnable);
}

void WatchdogComponent::updateReset()
{
    const bool requested = resetPending && resetEnable;
    // With simhalt a request stops the simulation, and reset_out is not driven at all, neither
    // high nor low.
    if (!simhalt)
        driveIfConnected(reset_out, requested);
    else if (requested)
        simHalt();
}

// A load value of 0 counts as expired at once: the timer is stopped and the raw interrupt raised
// without a callback. Clearing the interrupt while it is enabled and the load is 0 therefore
// raises it again immediately.
void WatchdogComponent::reloadTimer()
{
    if (load != 0) {
        timer_control.set(load);
        return;
    }
    cancelTimer();
    rawInterrupt = true;
    updateInterrupt();
}

void WatchdogComponent::cancelTimer()
{
    timer_control.cancel();
}

uint32_t WatchdogComponent::readValue()
{
    return timer_control.remaining();
}

// With a load of 1000, the first expiry raises the raw interrupt; 1000 ticks later, if it was not
// cleared, the second one requests the reset. The return value arms the timer, so no
// timer_control.set() is needed here.
uint32_t WatchdogComponent::handleTimeout()
{
    // Taken first, because updateReset() below can run reset() on this object before it returns.
    const uint64_t resetsBefore = resets;
    if (!rawInterrupt) {
        rawInterrupt = true;
        updateInterrupt();
    } else {
        resetPending = true;
        updateReset();
    }
    // A reset that this step's own reset output caused has stopped or restarted the count:
    // arming the timer again with the load value would undo it.
    return resets == resetsBefore ? load : variant.countAfterReset;
}

// ---------------------------------------------------------------------------------------
// Registers

void WatchdogComponent::readIdentification(RegisterAccess& access)
{
    // One hook serves all identification rows; the offset selects the byte.
    access.value = identificationValue(variant.identity, access.offset);
}

void WatchdogComponent::writeLoad(uint32_t value)
{
    load = value;
    reloadTimer();
}

void WatchdogComponent::writeControl(uint32_t value)
{
    const bool enable = (value & 1) != 0;
    // Only a change of bit 0 from 0 to 1 restarts the count: writing 3 after 1 adds the reset
    // enable and lets the count run on. The test needs the old interruptEnable, which is why the
    // member is assigned afterwards.
    if (enable && !interruptEnable)
        reloadTimer();
    else if (!enable)
        cancelTimer();
    interruptEnable = enable;
    resetEnable = (value & 2) != 0;
    // Needed even after reloadTimer(): with a load of 0, that call computed irq_out while the
    // enable was still false.
    updateInterrupt();
    updateReset();
}

// Any written value clears, and since both flags go, the next expiry is a first one again.
void WatchdogComponent::writeInterruptClear(uint32_t)
{
    rawInterrupt = false;
    resetPending = false;
    // While the interrupt is disabled, only the flags are cleared and a running count goes on
    // undisturbed.
    if (interruptEnable)
        reloadTimer();
    updateInterrupt();
    updateReset();
}

// Sets both requests, so that the enables alone decide the outputs. Leaving test mode does not
// withdraw them; INT_CLR or a reset does. The outputs are not updated here, but by a write to
// TEST_OUTPUT.
void WatchdogComponent::writeTestControl(uint32_t value)
{
    testMode = (value & 1) != 0;
    if (testMode)
        rawInterrupt = resetPending = true;
}

void WatchdogComponent::writeTestOutput(uint32_t value)
{
    if (testMode) {
        // Bits 0 and 1 switch on the interrupt and reset enables: in test mode, 3 requests both
        // outputs. A zero bit leaves its enable as it was.
        interruptEnable = interruptEnable || (value & 1);
        resetEnable = resetEnable || (value & 2);
    }
    updateInterrupt();
    updateReset();
}

}  // namespace IoT_Halvane_2400_NMS
