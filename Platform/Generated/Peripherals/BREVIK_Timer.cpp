#include "Platform/Generated/Peripherals/BREVIK_Timer.h"

#include "Framework/Scheduling/SchedulerComponentFactories.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum TimerChild : std::size_t
{
    ClkDiv,
    Busslave,
    Counter
};

enum TimerOffset : uint32_t
{
    TimerControl = 0x000,
    TimerValue = 0x004,
    TimerReload = 0x008,
    TimerStatusIntClr = 0x00C,
};

// Fields of TimerControl.
constexpr uint32_t TimerEnableBit = 1u << 0;
constexpr uint32_t TimerInterruptEnableBit = 1u << 3;

constexpr PeripheralIdentity TimerBlock = platformBlock(0x8C5);

}  // namespace

Table<RegisterRow> Component__BREVIK_Timer::registerRows()
{
    using Self = Component__BREVIK_Timer;
    static const RegisterRow rows[] = {
        deviceRegister<&Self::readControl, &Self::writeControl>(TimerControl, "TimerControl"),
        deviceRegister<&Self::readValue, &Self::writeLoad>(TimerValue, "TimerValue"),
        deviceRegister<&Self::readReload, &Self::writeLoad>(TimerReload, "TimerReload"),
        deviceRegister<&Self::readStatus, &Self::writeInterruptClear>(TimerStatusIntClr, "TimerStatusIntClr"),
        identificationRow(TimerBlock, PID4, "PeriphID4"),
        identificationRow(TimerBlock, PID0, "PeriphID0"),
        identificationRow(TimerBlock, PID1, "PeriphID1"),
        identificationRow(TimerBlock, PID2, "PeriphID2"),
        identificationRow(TimerBlock, CID0, "PCellID0"),
        identificationRow(TimerBlock, CID1, "PCellID1"),
        identificationRow(TimerBlock, CID2, "PCellID2"),
        identificationRow(TimerBlock, CID3, "PCellID3"),
    };
    return rows;
}

Component__BREVIK_Timer::Component__BREVIK_Timer(const char* name, fab::SimulationContext* context,
                                                 const fab::Params& params)
    : GeneratedComponent(name, context, params), bank(registerRows(), this)
{
    bank.bindDevice(device);
}

const GeneratedDescription& Component__BREVIK_Timer::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"BREVIK_Timer", "Peripheral", "VANTOR Timer Module", "unreleased"});
    static const GeneratedChild children[] = {
        {"clk_div", fab::ClockDivider_GetFactory},
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_BREVIK_Timer>,
         fixWindowSize},
        {"counter", CounterModule_GetFactory},
    };
    static const auto registers = debugRegistersOf<4>(registerRows());
    static const GeneratedDescription description{properties.data(), {}, children, registers};
    return description;
}

void Component__BREVIK_Timer::add_abstractports__()
{
    publishMasterPort("irq_out", irq_out);
    publishSlavePort("clock", clock);
    publishSlavePort("pvbus", pvbus);
}

void Component__BREVIK_Timer::wire_connectionmap__()
{
    childPort(Counter, "intr_out") >> irq_out;
    clock >> childPort(ClkDiv, "clk_in");
    pvbus >> childPort(Busslave, "pvbus_s");
    childPort(Busslave, "device") >> device;
    childPort(ClkDiv, "clk_out") >> childPort(Counter, "clk_in");
}

Component__CounterModule& Component__BREVIK_Timer::counter() const
{
    return *childAs<Component__CounterModule>(Counter);
}

void Component__BREVIK_Timer::reset(int level)
{
    GeneratedComponentBase::reset(level);
    counter().setLoadRegister(0);
    counter().setPeriodic(true);
    counter().setInterruptEnabled(false);
}

uint32_t Component__BREVIK_Timer::readControl()
{
    return (counter().getEnabled() ? TimerEnableBit : 0) | (counter().getInterruptEnabled() ? TimerInterruptEnableBit : 0);
}

void Component__BREVIK_Timer::writeControl(uint32_t value)
{
    counter().setEnabled((value & TimerEnableBit) != 0);
    counter().setInterruptEnabled((value & TimerInterruptEnableBit) != 0);
}

void Component__BREVIK_Timer::writeInterruptClear(uint32_t value)
{
    if (value & 1)
        counter().clearInt();
}

}  // namespace IoT_Halvane_2400_NMS
