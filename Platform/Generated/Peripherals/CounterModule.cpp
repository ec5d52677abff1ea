#include "Platform/Generated/Peripherals/CounterModule.h"

#include <algorithm>

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr std::size_t CounterTimer = 0;
// The longest setting of the clock timer, in clock ticks.
constexpr uint64_t LongestSetting = 0xFFFFFFFF;
constexpr uint32_t CounterViewDecode = 0xFF;

// Control word bits.
constexpr uint32_t CounterEnableBit = 1u << 7;
constexpr uint32_t CounterPeriodicBit = 1u << 6;
constexpr uint32_t CounterInterruptEnableBit = 1u << 5;
constexpr uint32_t CounterPrescalePosition = 2;
constexpr uint32_t CounterPrescaleField = 3u << CounterPrescalePosition;
constexpr uint32_t CounterSize32Bit = 1u << 1;
constexpr uint32_t CounterOneShotBit = 1u << 0;

// log2 of the divisor of each prescale field value; 3 divides as 2 does.
constexpr uint32_t PrescaleShifts[] = {0, 4, 8, 8};

}  // namespace

Table<RegisterRow> Component__CounterModule::registerRows()
{
    using Self = Component__CounterModule;
    static const RegisterRow rows[] = {
        deviceRegister<&Self::loadWord, &Self::setLoadRegister>(0x00, "Load"),
        deviceStatus<&Self::getValueRegister>(0x04, "Value"),
        deviceRegister<&Self::getControlRegister, &Self::setControlRegister>(0x08, "Control"),
        deviceCommand<&Self::writeInterruptClear>(0x0C, "IntClr"),
        deviceStatus<&Self::rawInterruptWord>(0x10, "RIS"),
        deviceStatus<&Self::maskedInterruptWord>(0x14, "MIS"),
        deviceRegister<&Self::loadWord, &Self::setBGLoadRegister>(0x18, "BGLoad"),
    };
    return rows;
}

Component__CounterModule::Component__CounterModule(const char* name, fab::SimulationContext* context,
                                                   const fab::Params& params)
    : GeneratedComponent(name, context, params), view(registerRows(), this)
{
    timer_callback_handler.signal.addBinding(fab::memberBinding(this, &Component__CounterModule::handleTimerSignal));
}

const GeneratedDescription& Component__CounterModule::describe()
{
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hidden", "1", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties = makePropertyTable({"CounterModule", "Other",
                                                               "Internal component used by Tavik Timer module",
                                                               ReleaseVersionText, "", overrides});
    static const GeneratedChild children[] = {{"timer", fab::ClockTimer_GetFactory}};
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

void Component__CounterModule::add_abstractports__()
{
    publishMasterPort("intr_out", intr_out);
    publishSlavePort("clk_in", clk_in);
    publishMasterPort("timer_control", timer_control);
    publishSlavePort("timer_callback_handler", timer_callback_handler);
}

void Component__CounterModule::wire_connectionmap__()
{
    clk_in >> childPort(CounterTimer, "clk_in");
    timer_control >> childPort(CounterTimer, "timer_control");
    childPort(CounterTimer, "timer_callback") >> timer_callback_handler;
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__CounterModule::init()
{
    pendingTicks = 0xFFFFFFFF;
    interruptEnabled = true;
    GeneratedComponentBase::init();
}

void Component__CounterModule::reset(int level)
{
    GeneratedComponentBase::reset(level);
    periodic = 0;
    loadValue = 0;
    enabled = false;
    interruptEnabled = true;
    prescale = 0;
    size32 = 0;
    oneShot = false;
    rawInterrupt = false;
    prescaleShift = 0;
    pendingTicks = 0xFFFFFFFF;
    driveInterrupt(false);
    if (resetSeen)
        return;
    resetSeen = true;
    std::vector<std::function<void()>> calls;
    calls.swap(deferredCalls);
    for (const std::function<void()>& call : calls)
        call();
}

// ---------------------------------------------------------------------------------------
// Operations

void Component__CounterModule::setEnabled(bool enable)
{
    enabled = enable;
    if (!resetSeen) {
        deferredCalls.push_back([this, enable] { setEnabled(enable); });
        return;
    }
    reload();
}

void Component__CounterModule::setLoadRegister(uint32_t value)
{
    loadValue = value;
    if (!resetSeen) {
        deferredCalls.push_back([this, value] { setLoadRegister(value); });
        return;
    }
    reload();
}

void Component__CounterModule::setPeriodic(bool periodicMode)
{
    periodic = periodicMode ? 1 : 0;
    reload();
}

void Component__CounterModule::setControlRegister(uint32_t control)
{
    enabled = (control & CounterEnableBit) != 0;
    periodic = (control & CounterPeriodicBit) ? 1 : 0;
    interruptEnabled = (control & CounterInterruptEnableBit) != 0;
    prescale = (control & CounterPrescaleField) >> CounterPrescalePosition;
    size32 = (control & CounterSize32Bit) ? 1 : 0;
    oneShot = (control & CounterOneShotBit) != 0;
    prescaleShift = PrescaleShifts[prescale];
    reload();
}

uint32_t Component__CounterModule::getControlRegister() const
{
    return (enabled ? CounterEnableBit : 0) | (periodic == 1 ? CounterPeriodicBit : 0) |
           (interruptEnabled ? CounterInterruptEnableBit : 0) | (prescale << CounterPrescalePosition) |
           (size32 ? CounterSize32Bit : 0) | (oneShot ? CounterOneShotBit : 0);
}

uint32_t Component__CounterModule::getValueRegister()
{
    const uint64_t running = timer_control.remaining.empty() ? 0 : timer_control.remaining();
    return static_cast<uint32_t>((pendingTicks + running) >> prescaleShift);
}

void Component__CounterModule::setInt()
{
    rawInterrupt = true;
    if (interruptEnabled)
        driveInterrupt(true);
}

void Component__CounterModule::clearInt()
{
    rawInterrupt = false;
    driveInterrupt(false);
}

uint32_t Component__CounterModule::calculateRescheduleTicks() const
{
    return static_cast<uint32_t>(std::min(pendingTicks, LongestSetting));
}

uint32_t Component__CounterModule::handleTimerSignal()
{
    if (pendingTicks != 0)
        return splitOffChunk(pendingTicks);
    setInt();
    if (oneShot)
        return 0;
    return splitOffChunk(nextPeriodTicks());
}

// ---------------------------------------------------------------------------------------
// Register view

uint32_t Component__CounterModule::registerRead(uint64_t offset)
{
    return static_cast<uint32_t>(view.readRegister(static_cast<uint32_t>(offset & CounterViewDecode), 0));
}

void Component__CounterModule::registerWrite(uint64_t offset, uint32_t value)
{
    view.writeRegister(static_cast<uint32_t>(offset & CounterViewDecode), value, 0);
}

// ---------------------------------------------------------------------------------------
// Counting

void Component__CounterModule::reload()
{
    pendingTicks = uint64_t(loadValue) << prescaleShift;
    if (timer_control.set.empty())
        return;
    if (enabled)
        timer_control.set(splitOffChunk(pendingTicks));
    else
        timer_control.cancel();
}

uint64_t Component__CounterModule::nextPeriodTicks() const
{
    if (periodic == 1)
        return uint64_t(loadValue) << prescaleShift;
    return uint64_t(size32 ? 0xFFFFFFFFu : 0xFFFFu) << prescaleShift;
}

uint32_t Component__CounterModule::splitOffChunk(uint64_t ticks)
{
    const uint64_t chunk = std::min(ticks, LongestSetting);
    pendingTicks = ticks - chunk;
    return static_cast<uint32_t>(chunk);
}

void Component__CounterModule::driveInterrupt(bool set)
{
    driveIfConnected(intr_out, set);
}

}  // namespace IoT_Halvane_2400_NMS
