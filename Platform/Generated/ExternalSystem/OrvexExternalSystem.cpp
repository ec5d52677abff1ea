/*
 * Assembles a processor subsystem from sixteen children and adds the reset behaviour that ties
 * them together. describe() tabulates the parameters and children, the fix functions turn the
 * container's settings into child parameters, and wire_connectionmap__ joins the children by their
 * table position. Clocks and bus accesses then pass between the children directly, while the
 * container's own code acts on cpuwait, on the reset request and on reset. cpuwait sets the
 * processor's two reset lines and selects its clock; the reset request drives the peripheral reset
 * and, when Set, resets the component.
 */
#include "Platform/Generated/ExternalSystem/OrvexExternalSystem.h"

#include <ostream>

#include "Components/Visualisation/TelnetTerminal.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Peripherals/BREVIK_Timer.h"
#include "Platform/Generated/DriveWhenConnected.h"
#include "Platform/Generated/Common/FrequencyProbe.h"
#include "Platform/Generated/Common/Labeller.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Common/SwitchedClockControl.h"
#include "Platform/Generated/Peripherals/Watchdogs.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The children in child order.
enum ExtsysChild : std::size_t
{
    // Each value is the child's position in the children table of describe(), and childEnd() finds
    // the child by it. A child added or moved must change place in both, or the wiring rows reach
    // the wrong components.
    ExtsysClock,
    ExtsysClockControl,
    ExtsysCpu,
    ExtsysLabeller,
    ExtsysClock32MHz,
    ExtsysClock25kHz,
    ExtsysClockRef,
    ExtsysDecoder,
    ExtsysTerminal,
    ExtsysUart,
    ExtsysSram,
    ExtsysExclusiveMonitor,
    ExtsysTimer0,
    ExtsysTimer1,
    ExtsysWatchdog,
    ExtsysClockWatcher,
};

// The processor's interrupt inputs that the container drives itself.
constexpr int ExtsysTimer0Interrupt = 0;
constexpr int ExtsysTimer1Interrupt = 1;
constexpr int ExtsysUartInterrupt = 11;
// Inputs 13, 14 and 15 each have a line of their own, which reset() drives Clear.
constexpr int ExtsysFirstTiedOff = 13;
// shared_interrupts[3..10] reach inputs 16..23.
constexpr int ExtsysFirstSharedInterrupt = 3;
constexpr int ExtsysFirstSharedInput = 16;
// Also decides which elements get the ignoring handler in the constructor: those below 3 and those
// from 3 + 8 = 11 upwards.
constexpr std::size_t ExtsysSharedInterruptCount = 8;

// 32 KB, the smallest SRAM size; fixSramSize() shifts it left by SRAM0_config.
constexpr uint32_t ExtsysSramWindowBytes = 0x8000;
// The input of the clock control that `cpuwait` selects: the reference clock.
constexpr uint32_t ExtsysReferenceClockInput = 0;

// ---------------------------------------------------------------------------------------
// The parameter filters: what the container sets itself is hidden from the published list.

constexpr ParameterRecord ExtsysCpuFilter[] = {
    setByParent(boolParameter(0x10000029, "WIC", "Include support for WIC-mode deep sleep", true, "true")),
};
// passedOnByParent marks a value handed on unchanged from a parameter of the container, here
// extsys_label; setByParent in these tables marks one that the container fixes or works out.
constexpr ParameterRecord ExtsysLabellerFilter[] = {
    passedOnByParent(intParameter(0x1000002A, "label",
                                  "The label to apply to all transactions flowing through the labeller", 0, 0xFFFF, 0,
                                  "0")),
};
// Left unmarked because the filters below mark it differently: the multiplier is fixed for the 32
// MHz and 25 kHz clocks but comes from ref_clk_frequency for clkRef. The divisor is 1 for all
// three, so its record carries the mark already.
constexpr ParameterRecord ExtsysDividerMul = intParameter(
    0x10000010, "mul", "Clock Rate Multiplier. This parameter is not exposed via VESK and can only be set in Morvic",
    FullRangeMin, FullRangeMax, 1, "1");
constexpr ParameterRecord ExtsysDividerDiv = setByParent(intParameter(
    0x10000011, "div", "Clock Rate Divider. This parameter is not exposed via VESK and can only be set in Morvic",
    FullRangeMin, FullRangeMax, 1, "1"));
constexpr ParameterRecord ExtsysFixedDividerFilter[] = {setByParent(ExtsysDividerMul), ExtsysDividerDiv};
constexpr ParameterRecord ExtsysClockRefFilter[] = {passedOnByParent(ExtsysDividerMul), ExtsysDividerDiv};
constexpr ParameterRecord ExtsysUartFilter[] = {
    setByParent(textParameter(0x1000002B, "revision", "Revision to simulate", "r1p4")),
};
// The default listed here is 4 GB, but fixSramSize() replaces it with 32 KB to 256 KB.
constexpr ParameterRecord ExtsysSramFilter[] = {
    setByParent(intParameter(0x1000000F, "size", "Memory Size", FullRangeMin, FullRangeMax, 0x100000000,
                             "0x100000000")),
};
constexpr ParameterRecord ExtsysClockWatcherFilter[] = {
    setByParent(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
};

// ---------------------------------------------------------------------------------------
// The values the container fixes.

void fixExtsysCpu(const GeneratedComponentBase&, fab::Params& cpu)
{
    // Overrides the default of true listed in ExtsysCpuFilter, so the processor is built without
    // WIC support.
    fab::Params::ParamRef(cpu, "WIC") = false;
}

// The multiplier is a template argument so that each instance is a plain function the children
// table can hold. With the 1 Hz master clock it equals the frequency in hertz: 1 Hz * 25000 / 1 =
// 25 kHz.
template <unsigned long Multiplier>
void fixExtsysDivider(const GeneratedComponentBase&, fab::Params& divider)
{
    fab::Params::ParamRef(divider, "mul") = Multiplier;
    fab::Params::ParamRef(divider, "div") = 1ul;
}

void fixExtsysUart(const GeneratedComponentBase&, fab::Params& uart)
{
    fab::Params::ParamRef(uart, "revision") = "r1p5";
}

fab::ComponentFactory* extsysDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

fab::ComponentFactory* extsysExclusiveMonitorFactory()
{
    return PVBusExclusiveMonitor_GetFactory();
}

const char* extsysLevel(fab::Signal::State level)
{
    return level == fab::Signal::Set ? "Set" : "Clear";
}

}  // namespace

using ParameterFilter_cpu_of_VANTORPellixM6CT_to_Orvex_External_System = TableParameterFilter<ExtsysCpuFilter>;
using ParameterFilter_cpu_labeller_of_Labeller_to_Orvex_External_System = TableParameterFilter<ExtsysLabellerFilter>;
using ParameterFilter_clk32Mhz_of_ClockDivider_to_Orvex_External_System =
    TableParameterFilter<ExtsysFixedDividerFilter>;
using ParameterFilter_clk25khz_of_ClockDivider_to_Orvex_External_System =
    TableParameterFilter<ExtsysFixedDividerFilter>;
using ParameterFilter_clkRef_of_ClockDivider_to_Orvex_External_System = TableParameterFilter<ExtsysClockRefFilter>;
using ParameterFilter_uart0_of_XELTO_Uart_to_Orvex_External_System = TableParameterFilter<ExtsysUartFilter>;
using ParameterFilter_SRAM0_of_RAMDevice_to_Orvex_External_System = TableParameterFilter<ExtsysSramFilter>;
using ParameterFilter_clockWatcher_of_FrequencyProbe_to_Orvex_External_System =
    TableParameterFilter<ExtsysClockWatcherFilter>;

// ---------------------------------------------------------------------------------------
// Tables

const GeneratedDescription& Component__Orvex_External_System::describe()
{
    using C = Component__Orvex_External_System;
    // The tables are static because the description built from them is returned by reference. They
    // are made once, on the first call, and serve every instance, so they name members of the
    // class and not addresses inside one object.
    static const PropertyTable properties =
        makePropertyTable({"Orvex_External_System", "System", "External System", "unreleased"});
    // Each row pairs a member with its published range and default. The fix functions read these
    // members without a range check of their own, so they rely on the limits given here.
    static const GeneratedParameter parameters[] = {
        parameter<&C::diagnostics>(intParameter(0x10000000, "diagnostics", "Diagnostics", 0, 4, 0, "0")),
        parameter<&C::SRAM0_config>(intParameter(0x10000026, "SRAM0_config",
                                                 "SRAM0 size (0=32KB, 1=64KB,  2=128KB, 3=256KB)", 0, 3, 0, "0")),
        parameter<&C::ref_clk_frequency>(intParameter(0x1000000A, "ref_clk_frequency",
                                                      "Reference clock frequency in Hz: default 50MHz", 25000000,
                                                      1000000000, 50000000, "50000000")),
        parameter<&C::extsys_label>(
            intParameter(0x10000027, "extsys_label", "External System label : default 16", 16, 19, 16, "16")),
        parameter<&C::monitor_clocks>(
            boolParameter(0x10000028, "monitor_clocks", "Monitor clock changes", false, "false")),
    };
    // Rows must follow the order of ExtsysChild. Each child with a filter also has a function that
    // sets the parameters the filter hides. fixedBy wraps a member function, for values that
    // depend on the container's own parameters; the plain functions set constants.
    static const GeneratedChild children[] = {
        {"clock", fab::MasterClock_GetFactory},
        {"clkctrl", SwitchedClockControl_GetFactory},
        {"cpu", VANTORPellixM6CT_GetFactory,
         makeFilter<ParameterFilter_cpu_of_VANTORPellixM6CT_to_Orvex_External_System>, fixExtsysCpu},
        {"cpu_labeller", Labeller_GetFactory,
         makeFilter<ParameterFilter_cpu_labeller_of_Labeller_to_Orvex_External_System>, fixedBy<&C::fixLabel>()},
        {"clk32Mhz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clk32Mhz_of_ClockDivider_to_Orvex_External_System>, fixExtsysDivider<32000000>},
        {"clk25khz", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clk25khz_of_ClockDivider_to_Orvex_External_System>, fixExtsysDivider<25000>},
        {"clkRef", fab::ClockDivider_GetFactory,
         makeFilter<ParameterFilter_clkRef_of_ClockDivider_to_Orvex_External_System>,
         fixedBy<&C::fixReferenceClock>()},
        {"ahbdecoder", extsysDecoderFactory},
        {"extsys_terminal", TelnetTerminal_GetFactory},
        {"uart0", XELTO_Uart_GetFactory, makeFilter<ParameterFilter_uart0_of_XELTO_Uart_to_Orvex_External_System>,
         fixExtsysUart},
        {"SRAM0", RAMDevice_GetFactory, makeFilter<ParameterFilter_SRAM0_of_RAMDevice_to_Orvex_External_System>,
         fixedBy<&C::fixSramSize>()},
        {"excl_mon", extsysExclusiveMonitorFactory},
        {"timer0", BREVIK_Timer_GetFactory},
        {"timer1", BREVIK_Timer_GetFactory},
        {"watchdog", BREVIK_Watchdog_GetFactory},
        {"clockWatcher", FrequencyProbe_GetFactory,
         makeFilter<ParameterFilter_clockWatcher_of_FrequencyProbe_to_Orvex_External_System>,
         fixedBy<&C::fixClockWatcher>()},
    };
    static const GeneratedDescription description{properties.data(), parameters, children};
    return description;
}

// Decides the upper half of the master id on the processor's accesses: the default label 16
// (0x0010) turns master id 0x00000003 into 0x00100003.
void Component__Orvex_External_System::fixLabel(fab::Params& labeller) const
{
    fab::Params::ParamRef(labeller, "label") = extsys_label;
}

// The master clock runs at 1 Hz, so the multiplier is the frequency in hertz: the default gives 1
// Hz * 50000000 / 1 = 50 MHz. The parameter must have its final value before this runs.
void Component__Orvex_External_System::fixReferenceClock(fab::Params& divider) const
{
    fab::Params::ParamRef(divider, "mul") = ref_clk_frequency;
    fab::Params::ParamRef(divider, "div") = 1ul;
}

void Component__Orvex_External_System::fixSramSize(fab::Params& ram) const
{
    // Each step of SRAM0_config doubles the size: 0 gives 0x8000 (32 KB), 2 gives 0x20000 (128 KB)
    // and 3 gives 0x40000 (256 KB). The parameter's range of 0 to 3 keeps the result well inside
    // int32_t.
    fab::Params::ParamRef(ram, "size") = int32_t(ExtsysSramWindowBytes << SRAM0_config);
}

void Component__Orvex_External_System::fixClockWatcher(fab::Params& probe) const
{
    // 1 is enough, as the probe prints its message for a non-zero diagnostics. With 0 the
    // frequency still goes out on extsys_freq.
    fab::Params::ParamRef(probe, "diagnostics") = int32_t(monitor_clocks ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Construction

Component__Orvex_External_System::Component__Orvex_External_System(const char* name,
                                                                   fab::SimulationContext* context,
                                                                   const fab::Params& params)
    : WiredComponent(name, context, params)
{
    using C = Component__Orvex_External_System;
    // This input and the next end in the container's own code instead of being wired to a child.
    cpuwait.setValue.addBinding(fab::memberBinding(this, &C::abstract_port__cpuwait__setValue));
    extsys_reset_request.setValue.addBinding(
        fab::memberBinding(this, &C::abstract_port__extsys_reset_request__setValue));
    // The top drives all of them; elements 3 to 10 go on to the processor, the others
    // end here.
    for (unsigned index = 0; index < SharedInterrupts; ++index)
        if (index < unsigned(ExtsysFirstSharedInterrupt) ||
            index >= ExtsysFirstSharedInterrupt + ExtsysSharedInterruptCount)
            shared_interrupts[index].setValue.addBinding(fab::memberBinding(this, &C::ignore_shared_interrupt));
}

// Lines such as cpu_poreset_out, clkctrl_select and the interrupt tie-offs are not published: the
// container drives them, and wire_connectionmap__ takes them to its children.
void Component__Orvex_External_System::add_abstractports__()
{
    publishSlavePort("cpuwait", cpuwait);
    publishSlavePort("extsys_reset_request", extsys_reset_request);
    publishSlavePort("master_clock", master_clock);
    publishSlavePort("refclk_in", refclk_in);
    publishSlavePort("sysclk_in", sysclk_in);
    publishMasterPort("ticks", ticks);
    publishMasterPort("extsys_freq", extsys_freq);
    for (unsigned index = 0; index < SharedInterrupts; ++index)
        publishSlavePortIndex("shared_interrupts", shared_interrupts[index], index);
    for (unsigned index = 0; index < ProcessorInterrupts; ++index)
        publishSlavePortIndex("irqs", irqs[index], index);
    publishMasterPort("wd_reset", wd_reset);
    publishMasterPort("extsys_pvbus_m", extsys_pvbus_m);
}

// The reference clock feeds the timers and the watchdog directly and not through the clock
// control, so the clock selection affects the processor and the clock watcher but not them.
void Component__Orvex_External_System::wire_connectionmap__()
{
    using C = Component__Orvex_External_System;
    // Row order matters for the decoder: the window over the whole address space comes first, and
    // the later ones cut pieces out of it. An access to 0x40001010 goes to timer1, while
    // 0x40003000 matches no later window and leaves on extsys_pvbus_m. A third entry in a row is a
    // count of consecutive elements to join: shared_interrupts[3] to input 16, [4] to 17, up to
    // [10] to 23.
    static const WiringRow rows[] = {
        // The clock tree: a 1 Hz master clock and the dividers that multiply it.
        {childEnd(ExtsysClock, "clk_out"), ownEnd<&C::master_clock>()},
        {childEnd(ExtsysClock, "clk_out"), childEnd(ExtsysClock32MHz, "clk_in")},
        {childEnd(ExtsysClock, "clk_out"), childEnd(ExtsysClock25kHz, "clk_in")},
        {childEnd(ExtsysClock, "clk_out"), childEnd(ExtsysClockRef, "clk_in")},
        {childEnd(ExtsysClock32MHz, "clk_out"), ownEnd<&C::sysclk_in>()},
        {childEnd(ExtsysClock32MHz, "clk_out"), childEnd(ExtsysClockControl, "sysClk_in")},
        {childEnd(ExtsysClock32MHz, "clk_out"), childEnd(ExtsysUart, "clk_in_ref")},
        {childEnd(ExtsysClockRef, "clk_out"), ownEnd<&C::refclk_in>()},
        {childEnd(ExtsysClockRef, "clk_out"), childEnd(ExtsysClockControl, "refClk_in")},
        {childEnd(ExtsysClockRef, "clk_out"), childEnd(ExtsysTimer0, "clock")},
        {childEnd(ExtsysClockRef, "clk_out"), childEnd(ExtsysTimer1, "clock")},
        {childEnd(ExtsysClockRef, "clk_out"), childEnd(ExtsysWatchdog, "clk_in")},
        {childEnd(ExtsysClock25kHz, "clk_out"), childEnd(ExtsysCpu, "stclk")},
        {childEnd(ExtsysClockControl, "clk_out"), childEnd(ExtsysCpu, "clk_in")},
        {childEnd(ExtsysClockControl, "clk_out"), childEnd(ExtsysClockWatcher, "clk_in")},
        {ownEnd<&C::clkctrl_select>(), childEnd(ExtsysClockControl, "clkSel")},
        // The processor's bus, labelled, and the address map: a later window wins.
        {childEnd(ExtsysCpu, "pvbus_m"), childEnd(ExtsysLabeller, "pvbus_s")},
        {childEnd(ExtsysLabeller, "pvbus_m"), childEnd(ExtsysDecoder, "pvbus_s")},
        {passThroughWindowOf(ExtsysDecoder, 0x00000000, 0xFFFFFFFF), ownEnd<&C::extsys_pvbus_m>()},
        {passThroughWindowOf(ExtsysDecoder, 0x20000000, 0x20000000 + ExtsysSramWindowBytes - 1),
         childEnd(ExtsysExclusiveMonitor, "pvbus_s")},
        {childEnd(ExtsysExclusiveMonitor, "pvbus_m"), childEnd(ExtsysSram, "pvbus")},
        {windowOf(ExtsysDecoder, 0x40000000, 0x40000FFF), childEnd(ExtsysTimer0, "pvbus")},
        {windowOf(ExtsysDecoder, 0x40001000, 0x40001FFF), childEnd(ExtsysTimer1, "pvbus")},
        {windowOf(ExtsysDecoder, 0x40002000, 0x40002FFF), childEnd(ExtsysUart, "pvbus")},
        {windowOf(ExtsysDecoder, 0x40008000, 0x40008FFF), childEnd(ExtsysWatchdog, "pvbus_s")},
        // Interrupts and signals.
        {ownEnd<&C::irqs>(0), childEnd(ExtsysCpu, "intisr", 0), ProcessorInterrupts},
        {childEnd(ExtsysTimer0, "irq_out"), childEnd(ExtsysCpu, "intisr", ExtsysTimer0Interrupt)},
        {childEnd(ExtsysTimer1, "irq_out"), childEnd(ExtsysCpu, "intisr", ExtsysTimer1Interrupt)},
        {childEnd(ExtsysUart, "intr"), childEnd(ExtsysCpu, "intisr", ExtsysUartInterrupt)},
        {ownEnd<&C::irq13_tieoff>(), childEnd(ExtsysCpu, "intisr", ExtsysFirstTiedOff)},
        {ownEnd<&C::irq14_tieoff>(), childEnd(ExtsysCpu, "intisr", ExtsysFirstTiedOff + 1)},
        {ownEnd<&C::irq15_tieoff>(), childEnd(ExtsysCpu, "intisr", ExtsysFirstTiedOff + 2)},
        {ownEnd<&C::shared_interrupts>(ExtsysFirstSharedInterrupt),
         childEnd(ExtsysCpu, "intisr", ExtsysFirstSharedInput), ExtsysSharedInterruptCount},
        {childEnd(ExtsysWatchdog, "irq_out"), childEnd(ExtsysCpu, "intnmi")},
        {childEnd(ExtsysExclusiveMonitor, "excl_cleared"), childEnd(ExtsysCpu, "event")},
        {childEnd(ExtsysWatchdog, "reset_out"), ownEnd<&C::wd_reset>()},
        {ownEnd<&C::es_peripherals_reset_out>(), childEnd(ExtsysWatchdog, "reset_in")},
        {ownEnd<&C::cpu_poreset_out>(), childEnd(ExtsysCpu, "poreset")},
        {ownEnd<&C::cpu_sysreset_out>(), childEnd(ExtsysCpu, "sysreset")},
        {childEnd(ExtsysCpu, "ticks"), ownEnd<&C::ticks>()},
        {childEnd(ExtsysClockWatcher, "freq_changed"), ownEnd<&C::extsys_freq>()},
        {childEnd(ExtsysUart, "serial_out"), childEnd(ExtsysTerminal, "serial")},
    };
    connectRows(rows);
}

// ---------------------------------------------------------------------------------------
// Behaviour

void Component__Orvex_External_System::traceEnter(const char* behaviour, fab::Signal::State level) const
{
    // Levels 1 to 4 trace alike. A Set on cpuwait prints cpuwait(Set) enter, drive_cpu_reset(Set)
    // enter, drive_cpu_reset() leave and cpuwait() leave, each after the instance path.
    if (diagnostics != 0)
        fab::MessageStream(STDOUT_FILENO)
            << getInstancePath() << "::" << behaviour << "(" << extsysLevel(level) << ") enter\n";
}

void Component__Orvex_External_System::traceLeave(const char* behaviour) const
{
    if (diagnostics != 0)
        fab::MessageStream(STDOUT_FILENO) << getInstancePath() << "::" << behaviour << "() leave\n";
}

void Component__Orvex_External_System::abstract_port__cpuwait__setValue(fab::Signal::State level)
{
    traceEnter("cpuwait", level);
    drive_cpu_reset(level);
    traceLeave("cpuwait");
}

// Passes the level unchanged to both processor resets, so Set on cpuwait asserts them and Clear
// releases them.
void Component__Orvex_External_System::drive_cpu_reset(fab::Signal::State level)
{
    traceEnter("drive_cpu_reset", level);
    driveWhenConnected(cpu_poreset_out, level);
    driveWhenConnected(cpu_sysreset_out, level);
    // Sent for either level. The clock control samples rates only when a selection number arrives,
    // so repeating input 0 also makes it take up the current rates.
    driveWhenConnected(clkctrl_select, ExtsysReferenceClockInput);
    traceLeave("drive_cpu_reset");
}

// Set asserts the peripheral reset and then resets the component; Clear only releases the line.
// The level is not compared with the previous one, so a repeated Set resets again.
void Component__Orvex_External_System::abstract_port__extsys_reset_request__setValue(fab::Signal::State level)
{
    traceEnter("extsys_reset_request", level);
    // Driven before reset(0), so the watchdog's reset input is already Set while the component
    // resets.
    drive_es_peripherals_reset(level);
    if (level == fab::Signal::Set)
        reset(0);
    traceLeave("extsys_reset_request");
}

void Component__Orvex_External_System::drive_es_peripherals_reset(fab::Signal::State level)
{
    traceEnter("drive_es_peripherals_reset", level);
    driveWhenConnected(es_peripherals_reset_out, level);
    traceLeave("drive_es_peripherals_reset");
}

// Gives the shared interrupts that go no further a bound handler, and drops their level.
void Component__Orvex_External_System::ignore_shared_interrupt(fab::Signal::State) {}

// Also entered from the reset request, with level 0. The tie-offs are driven after the base class
// has reset, which leaves processor inputs 13 to 15 Clear on those lines after each reset.
void Component__Orvex_External_System::reset(int level)
{
    GeneratedComponentBase::reset(level);
    for (Signal_63* tieoff : {&irq13_tieoff, &irq14_tieoff, &irq15_tieoff})
        driveWhenConnected(*tieoff, fab::Signal::Clear);
}

}  // namespace IoT_Halvane_2400_NMS
