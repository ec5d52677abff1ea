#include "Platform/Generated/Peripherals/RIVNA_RTC.h"

#include <sys/time.h>

#include <algorithm>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum RtcChild : std::size_t
{
    RtcBusslave,
    RtcTimer
};

enum RtcOffset : uint32_t
{
    RTCDR = 0x000,
    RTCMR = 0x004,
    RTCLR = 0x008,
    RTCCR = 0x00C,
    RTCIMSC = 0x010,
    RTCRIS = 0x014,
    RTCMIS = 0x018,
    RTCICR = 0x01C,
};

constexpr int RtcFatal = -2;
// The longest arming of the timer; longer distances to the match run in pieces.
constexpr uint64_t LongestArming = uint64_t(1) << 31;
// The counter counts seconds of the 32768 Hz clock: the position's low 15 bits are the
// cycles into the current second.
constexpr unsigned SecondBits = 15;
constexpr uint64_t CyclesOfASecond = uint64_t(1) << SecondBits;
// Where the position wraps, with the counter.
constexpr uint64_t PositionRange = uint64_t(1) << (32 + SecondBits);

constexpr uint64_t startOfSecond(uint32_t count)
{
    return uint64_t(count) << SecondBits;
}

constexpr PeripheralIdentity RtcBlock = platformBlock(0x8C4);

}  // namespace

Table<RegisterRow> Component__RIVNA_RTC::registerRows()
{
    using Self = Component__RIVNA_RTC;
    static const RegisterRow rows[] = {
        deviceStatus<&Self::readData>(RTCDR, "RTCDR").describe("Data Register"),
        deviceRegister<&Self::readMatch, &Self::writeMatch>(RTCMR, "RTCMR").describe("Match Register"),
        deviceRegister<&Self::readLoad, &Self::writeLoad>(RTCLR, "RTCLR").describe("Load Register"),
        deviceRegister<&Self::readControl, &Self::writeControl>(RTCCR, "RTCCR").describe("Control Register"),
        deviceRegister<&Self::readMask, &Self::writeMask>(RTCIMSC, "RTCIMSC").describe("Interrupt Mask"),
        deviceStatus<&Self::readRaw>(RTCRIS, "RTCRIS").describe("Raw interrupt status"),
        deviceStatus<&Self::readMasked>(RTCMIS, "RTCMIS").describe("Masked interrupt status"),
        deviceCommand<&Self::writeInterruptClear>(RTCICR, "RTCICR"),
        identificationRow(RtcBlock, PID0, "PeriphID0"),
        identificationRow(RtcBlock, PID1, "PeriphID1"),
        identificationRow(RtcBlock, PID2, "PeriphID2"),
        identificationRow(RtcBlock, PID3, "PeriphID3"),
        identificationRow(RtcBlock, CID0, "PCellID0"),
        identificationRow(RtcBlock, CID1, "PCellID1"),
        identificationRow(RtcBlock, CID2, "PCellID2"),
        identificationRow(RtcBlock, CID3, "PCellID3"),
    };
    return rows;
}

Component__RIVNA_RTC::Component__RIVNA_RTC(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params)
    : GeneratedComponent(name, context, params), bank(registerRows(), this)
{
    bank.bindDevice(device);
    timer_callback_handler.signal.addBinding(
        fab::memberBinding(this, &Component__RIVNA_RTC::abstract_port__timer_callback_handler__signal));
}

const GeneratedDescription& Component__RIVNA_RTC::describe()
{
    using Self = Component__RIVNA_RTC;
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hwversion", "r1p3", 0},
        {"modelquality", "rel", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties = makePropertyTable(
        {"RIVNA_RTC", "SystemIP", "VANTOR Tenvik Real Time Clock(RIVNA)", ReleaseVersionText, "", overrides});
    static const GeneratedParameter parameters[] = {
        parameter<&Self::RTCDR_reset_value>(intParameter(0x100000AB, "RTCDR_reset_value", "Reset value for RTCDR",
                                                         FullRangeMin, FullRangeMax, 0, "0")),
        parameter<&Self::RTCDR_use_current_time>(boolParameter(
            0x100000AC, "RTCDR_use_current_time",
            "Use current Unix/POSIX time for reset value for RTCDR. If true RTCDR_reset_value is ignored", true,
            "true")),
    };
    static const GeneratedChild children[] = {
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_RIVNA_RTC>,
         fixWindowSize},
        {"timer", ClockTimerThread_GetFactory},
    };
    static const auto registers = debugRegistersOf<7>(registerRows());
    static const GeneratedDescription description{properties.data(), parameters, children, registers};
    return description;
}

void Component__RIVNA_RTC::add_abstractports__()
{
    publishMasterPort("intr", intr);
    publishSlavePort("clock", clock);
    publishSlavePort("pvbus", pvbus);
}

void Component__RIVNA_RTC::wire_connectionmap__()
{
    clock >> childPort(RtcTimer, "clk_in");
    pvbus >> childPort(RtcBusslave, "pvbus_s");
    childPort(RtcBusslave, "device") >> device;
    childPort(RtcTimer, "timer_callback") >> timer_callback_handler;
    timer_control >> childPort(RtcTimer, "timer_control");
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Component__RIVNA_RTC::common_reset()
{
    if (RTCDR_use_current_time) {
        timeval now{};
        if (gettimeofday(&now, nullptr) != 0)
            message("\ngettimeofday returned with an error\n", RtcFatal);
        else
            positionAtArming = startOfSecond(static_cast<uint32_t>(now.tv_sec + now.tv_usec / 1000000));
    } else {
        positionAtArming = startOfSecond(static_cast<uint32_t>(RTCDR_reset_value));
    }
    armedCycles = 0;
    match = load = control = mask = raw = masked = 0;
}

void Component__RIVNA_RTC::init()
{
    GeneratedComponentBase::init();
    common_reset();
}

void Component__RIVNA_RTC::reset(int level)
{
    GeneratedComponentBase::reset(level);
    common_reset();
    timer_control.cancel();
    updateInterrupt();
}

// ---------------------------------------------------------------------------------------
// Counting

uint64_t Component__RIVNA_RTC::position()
{
    if (control != 1)
        return positionAtArming;
    return positionAtArming + (armedCycles - timer_control.remaining());
}

uint32_t Component__RIVNA_RTC::counter()
{
    return static_cast<uint32_t>(position() >> SecondBits);
}

uint32_t Component__RIVNA_RTC::armFrom(uint64_t now)
{
    // A match is seen only on an increment: at the match value itself the next one is a wrap away.
    const uint32_t seconds = match - static_cast<uint32_t>(now >> SecondBits);
    const uint64_t toMatch = (seconds == 0 ? PositionRange : startOfSecond(seconds)) - (now & (CyclesOfASecond - 1));
    positionAtArming = now & (PositionRange - 1);
    armedCycles = static_cast<uint32_t>(std::min(toMatch, LongestArming));
    return armedCycles;
}

uint32_t Component__RIVNA_RTC::abstract_port__timer_callback_handler__signal()
{
    const uint64_t now = positionAtArming + armedCycles;
    if ((now & (CyclesOfASecond - 1)) == 0 && static_cast<uint32_t>(now >> SecondBits) == match) {
        raw = 1;
        masked = mask & 1;
        driveIfConnected(intr, masked != 0);
    }
    return armFrom(now);
}

void Component__RIVNA_RTC::updateInterrupt()
{
    masked = raw & mask;
    driveIfConnected(intr, masked != 0);
}

// ---------------------------------------------------------------------------------------
// Registers

void Component__RIVNA_RTC::writeMatch(uint32_t value)
{
    const uint64_t now = position();
    match = value;
    if (control == 1)
        timer_control.set(armFrom(now));
}

void Component__RIVNA_RTC::writeLoad(uint32_t value)
{
    load = value;
    if (control == 1)
        timer_control.set(armFrom(startOfSecond(value)));
    else
        positionAtArming = startOfSecond(value);
}

void Component__RIVNA_RTC::writeControl(uint32_t value)
{
    if (!(value & 1) || control == 1)
        return;
    control = 1;
    timer_control.set(armFrom(positionAtArming));
}

void Component__RIVNA_RTC::writeMask(uint32_t value)
{
    mask = value & 1;
    updateInterrupt();
}

void Component__RIVNA_RTC::writeInterruptClear(uint32_t value)
{
    if (!(value & 1))
        return;
    raw = 0;
    updateInterrupt();
}

}  // namespace IoT_Halvane_2400_NMS
