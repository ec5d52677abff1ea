#include "Platform/Generated/Storage/KEMBO_KMI.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

namespace {

enum KmiChild : std::size_t
{
    KmiClockDivider,
    KmiBusSlave,
};

// Control bits.
constexpr uint8_t CrClockLow = 1u << 0;
constexpr uint8_t CrDataLow = 1u << 1;
constexpr uint8_t CrTransmitInterrupt = 1u << 3;
constexpr uint8_t CrReceiveInterrupt = 1u << 4;
// Status bits; 0 to 2 are worked out at each read.
constexpr uint8_t StDataLine = 1u << 0;
constexpr uint8_t StClockLine = 1u << 1;
constexpr uint8_t StReceiveParity = 1u << 2;
constexpr uint8_t StLineBits = StDataLine | StClockLine | StReceiveParity;
constexpr uint8_t StReceiveFull = 1u << 4;
constexpr uint8_t StTransmitBusy = 1u << 5;
constexpr uint8_t StTransmitEmpty = 1u << 6;
// Raw interrupt bits, and the enable mask's.
constexpr uint8_t IrReceive = 1u << 0;
constexpr uint8_t IrTransmit = 1u << 1;

constexpr uint8_t KmiStatusAtReset = StTransmitEmpty;
// The transmitter is empty after reset, so enabling its interrupt raises it at once.
constexpr uint8_t KmiRawInterruptsAtReset = IrTransmit;

constexpr PeripheralIdentity KmiIdentity = platformBlock(0x0B4);

// The odd-parity bit of a byte: set when it holds an even number of ones.
constexpr bool oddParityBit(uint8_t byte)
{
    return __builtin_parity(byte) == 0;
}

}  // namespace

using ParameterFilter_busslave_of_PVBusSlave_to_KEMBO_KMI = WindowSlaveFilter;

// ---------------------------------------------------------------------------------------
// Tables

Table<RegisterRow> Component__KEMBO_KMI::registerRows()
{
    using Self = Component__KEMBO_KMI;
    const auto id = [](IdentificationOffset offset, const char* name, const char* description) {
        return identificationRow(KmiIdentity, offset, name).describe(description);
    };
    static const RegisterRow rows[] = {
        readWrite(KMICR, "KMICR", 0, 0xFF).writeHook(hook<&Self::controlWrite>()).describe("Control"),
        readOnly(KMISTAT, "KMISTAT", KmiStatusAtReset).readHook(hook<&Self::statusRead>()).describe("Status"),
        readWrite(KMIDATA, "KMIDATA", 0, 0xFF)
            .readHook(hook<&Self::dataRead>())
            .writeHook(hook<&Self::dataWrite>())
            .describe("Data"),
        readWrite(KMICLKDIV, "KMICLKDIV", 0, 0xF)
            .readHook(hook<&Self::clockDivisorRead>())
            .describe("Clock divisor"),
        readOnly(KMIIR, "KMIIR", 0).readHook(hook<&Self::interruptStatusRead>()).describe("Interrupt status"),
        id(PID0, "KMIPeriphID0", "Peripheral id 0"),
        id(PID1, "KMIPeriphID1", "Peripheral id 1"),
        id(PID2, "KMIPeriphID2", "Peripheral id 2"),
        id(PID3, "KMIPeriphID3", "Peripheral id 3"),
        id(CID0, "KMITvikID0", "Tenvik id 0"),
        id(CID1, "KMITvikID1", "Tenvik id 1"),
        id(CID2, "KMITvikID2", "Tenvik id 2"),
        id(CID3, "KMITvikID3", "Tenvik id 3"),
    };
    return rows;
}

const GeneratedDescription& Component__KEMBO_KMI::describe()
{
    static const fab::FabrionComponent::property_value_pair_t overrides[] = {
        {"hwversion", "N/A", 0},
        {"modelquality", "rel", 0},
        {nullptr, nullptr, 0},
    };
    static const PropertyTable properties =
        makePropertyTable({"KEMBO_KMI", "SystemIP", "VANTOR Tenvik PS2 Keyboard/Mouse Interface(KEMBO)",
                           ReleaseVersionText, "", overrides});
    static const GeneratedChild children[] = {
        {"clk_divider", fab::ClockDivider_GetFactory},
        {"busslave", windowSlaveFactory, makeFilter<ParameterFilter_busslave_of_PVBusSlave_to_KEMBO_KMI>,
         fixWindowSize},
    };
    static const auto registers = debugRegistersOf<13>(registerRows(), DebugWriteRefusal::ThroughDebugWrite);
    static const GeneratedDescription description{properties.data(), {}, children, registers};
    return description;
}

// ---------------------------------------------------------------------------------------
// Construction and lifecycle

Component__KEMBO_KMI::Component__KEMBO_KMI(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params)
    : GeneratedComponent(name, context, params), bank(registerRows(), this, RegisterBank::widthsUpTo(4))
{
    bank.setWritesWholeAtWordOffsets(RegisterBank::widthsUpTo(4));
    device.read.addBinding(fab::memberBinding(&bank, &RegisterBank::read));
    device.write.addBinding(fab::memberBinding(&bank, &RegisterBank::write));
    device.debugRead.addBinding(fab::memberBinding(&bank, &RegisterBank::debugRead));
    device.debugWrite.addBinding(fab::memberBinding(&bank, &RegisterBank::debugWrite));
    ps2device.getData.addBinding(fab::memberBinding(this, &Component__KEMBO_KMI::getData));
    ps2device.putData.addBinding(fab::memberBinding(this, &Component__KEMBO_KMI::putData));
}

void Component__KEMBO_KMI::add_abstractports__()
{
    publishSlavePort("pvbus", pvbus);
    publishMasterPort("intr", intr);
    publishSlavePort("clock", clock);
    publishSlavePort("ps2device", ps2device);
}

void Component__KEMBO_KMI::wire_connectionmap__()
{
    clock >> childPort(KmiClockDivider, "clk_in");
    rate >> childPort(KmiClockDivider, "rate");
    pvbus >> childPort(KmiBusSlave, "pvbus_s");
    childPort(KmiBusSlave, "device") >> device;
}

void Component__KEMBO_KMI::init()
{
    GeneratedComponentBase::init();
    setStatus(0);
    bank.setValue(KMICLKDIV, 0);
    interruptLevel = false;
}

void Component__KEMBO_KMI::reset(int level)
{
    GeneratedComponentBase::reset(level);
    bank.reset();
    receiveByte = 0;
    rawInterrupts = KmiRawInterruptsAtReset;
    enableMask = 0;
    reportLines(Idle);
    rebuildEnableMask();
    updateInterrupt();
    updateClock();
}

// ---------------------------------------------------------------------------------------
// Registers

void Component__KEMBO_KMI::controlWrite(RegisterAccess& access)
{
    const uint8_t written = uint8_t(access.value);
    bank.setValue(KMICR, written);
    access.store = false;
    ps2clockdata_state state;
    if (written & (CrClockLow | CrDataLow))
        state = (written & CrDataLow) ? DataLow : ClockLow;
    else if (status() & StTransmitEmpty)
        state = (status() & StReceiveFull) ? ClockLow : Idle;
    else
        state = DataLow;
    reportLines(state);
    rebuildEnableMask();
    updateInterrupt();
}

void Component__KEMBO_KMI::statusRead(RegisterAccess& access)
{
    uint8_t value = status() & ~StLineBits;
    if (oddParityBit(receiveByte))
        value |= StReceiveParity;
    if (!(control() & CrClockLow))
        value |= StClockLine;
    if (!(control() & CrDataLow))
        value |= StDataLine;
    setStatus(value);
    access.value = value;
}

void Component__KEMBO_KMI::dataRead(RegisterAccess& access)
{
    if (status() & StReceiveFull) {
        setStatus(status() & ~StReceiveFull);
        rawInterrupts &= ~IrReceive;
        updateInterrupt();
        reportLines(Idle);
    }
    access.value = receiveByte;
}

void Component__KEMBO_KMI::dataWrite(RegisterAccess& access)
{
    bank.setValue(KMIDATA, access.value & 0xFF);
    access.store = false;
    setStatus((status() & ~StTransmitEmpty) | StTransmitBusy);
    rawInterrupts &= ~IrTransmit;
    updateInterrupt();
    reportLines(DataLow);
}

void Component__KEMBO_KMI::clockDivisorRead(RegisterAccess&)
{
    updateClock();
}

void Component__KEMBO_KMI::interruptStatusRead(RegisterAccess& access)
{
    access.value = rawInterrupts & enableMask;
}

int Component__KEMBO_KMI::debug_read(unsigned id, uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    *value = id == KMIDATA ? receiveByte : bank.readRegister(id, 0, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

int Component__KEMBO_KMI::debug_write(unsigned id, const uint64_t* value, bool)
{
    if (!value)
        return vadedi::VESK_STATUS_IllegalArgument;
    bank.writeRegister(id, uint32_t(*value), 0, RegisterOrigin::Debugger);
    return vadedi::VESK_STATUS_OK;
}

// ---------------------------------------------------------------------------------------
// The device

unsigned char Component__KEMBO_KMI::getData()
{
    if (status() & StTransmitBusy) {
        setStatus((status() & ~StTransmitBusy) | StTransmitEmpty);
        rawInterrupts |= IrTransmit;
        updateInterrupt();
    }
    reportLines(Idle);
    // Also with nothing pending: the device then gets the previous byte again.
    return uint8_t(bank.value(KMIDATA));
}

void Component__KEMBO_KMI::putData(unsigned char byte)
{
    // A byte sent while the last one is unread is lost; ClockLow tells the device to stop.
    if (!(status() & StReceiveFull)) {
        setStatus(status() | StReceiveFull);
        receiveByte = byte;
        rawInterrupts |= IrReceive;
        updateInterrupt();
    }
    reportLines(ClockLow);
}

// ---------------------------------------------------------------------------------------
// Lines, interrupt and clock

void Component__KEMBO_KMI::reportLines(ps2clockdata_state state)
{
    if (!ps2device.setClockData.empty())
        ps2device.setClockData(state);
}

void Component__KEMBO_KMI::rebuildEnableMask()
{
    enableMask = uint8_t(((control() & CrTransmitInterrupt) ? IrTransmit : 0) |
                         ((control() & CrReceiveInterrupt) ? IrReceive : 0));
}

void Component__KEMBO_KMI::updateInterrupt()
{
    const bool level = (rawInterrupts & enableMask) != 0;
    if (level == interruptLevel)
        return;
    interruptLevel = level;
    if (!intr.setValue.empty())
        intr.setValue(level ? fab::Signal::Set : fab::Signal::Clear);
}

void Component__KEMBO_KMI::updateClock()
{
    if (!rate.set.empty())
        rate.set(1, uint32_t(bank.value(KMICLKDIV)) + 1);
}

}  // namespace IoT_Halvane_2400_NMS
