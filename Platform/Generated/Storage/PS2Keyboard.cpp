#include "Platform/Generated/Storage/PS2Keyboard.h"

#include <cstring>

#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Common/ClockTimerThread.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr std::size_t KeyboardTimer = 0;

constexpr uint8_t Acknowledge = 0xFA;
constexpr uint8_t BreakPrefix = 0xF0;
constexpr uint8_t SetOneBreakBit = 0x80;
constexpr uint8_t SelectScanCodeSet = 0xF0;
constexpr uint8_t ReportScanCodeSet = 0x00;

// What a host command does besides queueing its reply.
enum class CommandEffect : uint8_t
{
    None,
    TakesParameter,  // the next byte is its parameter
    Resend,          // the reply is the last byte transmitted
};

struct KeyboardCommand
{
    uint8_t command;
    uint8_t replyLength;
    uint8_t reply[2];
    CommandEffect effect;
};

// Every other byte (enable, disable, set defaults, ...) is acknowledged and does nothing.
constexpr KeyboardCommand OtherCommand{0, 1, {Acknowledge}, CommandEffect::None};
constexpr KeyboardCommand KeyboardCommands[] = {
    {0xED, 1, {Acknowledge}, CommandEffect::TakesParameter},  // set LEDs
    {0xEE, 1, {0xEE}, CommandEffect::None},                   // echo
    {SelectScanCodeSet, 1, {Acknowledge}, CommandEffect::TakesParameter},
    {0xF2, 2, {0xAB, 0x83}, CommandEffect::None},             // identification, without an acknowledge
    {0xF3, 1, {Acknowledge}, CommandEffect::TakesParameter},  // typematic rate and delay
    {0xFE, 0, {}, CommandEffect::Resend},
    {0xFF, 2, {Acknowledge, 0xAA}, CommandEffect::None},      // reset: the scan-code set stays
};

const KeyboardCommand& commandOf(uint8_t byte)
{
    for (const KeyboardCommand& command : KeyboardCommands)
        if (command.command == byte)
            return command;
    return OtherCommand;
}

constexpr const char* KeyboardDescription =
    "Interface component, which takes the keypress/release signals from the Visualisation component and translates "
    "them into clocked PS2Data signals which can be routed to a KEMBO_KMI component.";

}  // namespace

const GeneratedDescription& Component__PS2Keyboard::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"PS2Keyboard", "Peripheral", KeyboardDescription, ReleaseVersionText});
    static const GeneratedChild children[] = {{"ps2_clocktimer", ClockTimerThread_GetFactory}};
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

// ---------------------------------------------------------------------------------------
// Construction and lifecycle

Component__PS2Keyboard::Component__PS2Keyboard(const char* name, fab::SimulationContext* context,
                                               const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    using Self = Component__PS2Keyboard;
    keyboard.keyDown.addBinding(fab::memberBinding(this, &Self::keyDown));
    keyboard.keyUp.addBinding(fab::memberBinding(this, &Self::keyUp));
    ps2.setClockData.addBinding(fab::memberBinding(this, &Self::setClockData));
    ps2_timer_callback.signal.addBinding(fab::memberBinding(this, &Self::signal));
}

void Component__PS2Keyboard::add_abstractports__()
{
    publishSlavePort("clk_in", clk_in);
    publishMasterPort("ps2", ps2);
    publishSlavePort("keyboard", keyboard);
}

void Component__PS2Keyboard::wire_connectionmap__()
{
    clk_in >> childPort(KeyboardTimer, "clk_in");
    childPort(KeyboardTimer, "timer_callback") >> ps2_timer_callback;
    timerControl >> childPort(KeyboardTimer, "timer_control");
}

void Component__PS2Keyboard::init()
{
    GeneratedComponentBase::init();
    initKeymaps();
    resetState();
}

void Component__PS2Keyboard::reset(int level)
{
    GeneratedComponentBase::reset(level);
    resetState();
}

void Component__PS2Keyboard::initKeymaps()
{
    std::memset(primaryMap, 0, sizeof primaryMap);
    std::memset(extendedMap, 0, sizeof extendedMap);
    for (const PS2KeyCodeRow& row : ps2KeyCodeTable()) {
        for (uint32_t set = 0; set < ScanCodeSets; ++set) {
            const uint16_t code = row.set[set];
            primaryMap[set][row.key] = isExtendedScanCode(code) ? ExtendedPrefix : uint8_t(code);
            extendedMap[set][row.key] = isExtendedScanCode(code) ? uint8_t(code) : 0;
        }
    }
}

void Component__PS2Keyboard::resetState()
{
    // Once the interface has reported its lines they stay known: its reset may come first.
    if (!lineStateKnown)
        hostRequest = maySend = false;
    clearQueue();
    lastTransmitted = 0;
    nextPeriod = 0;
    inCallback = false;
    scanSet = 2;
    parameterPending = 0;
}

// ---------------------------------------------------------------------------------------
// Keys

uint16_t Component__PS2Keyboard::scanCodeOf(ATKeyCode code) const
{
    if (code < 0 || code >= ATKeyCodeCount)
        return NoScanCode;
    const uint8_t primary = primaryMap[scanSet - 1][code];
    if (primary != ExtendedPrefix)
        return primary;
    const uint8_t extended = extendedMap[scanSet - 1][code];
    return extended ? extendedScanCode(extended) : NoScanCode;
}

void Component__PS2Keyboard::keyDown(ATKeyCode code)
{
    const uint16_t scanCode = scanCodeOf(code);
    if (scanCode == NoScanCode)
        return;
    if (isExtendedScanCode(scanCode)) {
        const uint8_t make[] = {ExtendedPrefix, uint8_t(scanCode)};
        queueData(make, 2);
    } else {
        const uint8_t make[] = {uint8_t(scanCode)};
        queueData(make, 1);
    }
}

void Component__PS2Keyboard::keyUp(ATKeyCode code)
{
    const uint16_t scanCode = scanCodeOf(code);
    if (scanCode == NoScanCode)
        return;
    const uint8_t byte = uint8_t(scanCode);
    const bool extended = isExtendedScanCode(scanCode);
    if (scanSet == 1) {
        const uint8_t breakCode[] = {ExtendedPrefix, uint8_t(byte + SetOneBreakBit)};
        queueData(extended ? breakCode : breakCode + 1, extended ? 2 : 1);
    } else {
        const uint8_t breakCode[] = {ExtendedPrefix, BreakPrefix, byte};
        queueData(extended ? breakCode : breakCode + 1, extended ? 3 : 2);
    }
}

// ---------------------------------------------------------------------------------------
// The queue and the byte exchange

void Component__PS2Keyboard::queueData(const uint8_t* bytes, uint32_t length)
{
    if (maySend && !timerControl.isSet())
        timerControl.set(SendDelayTicks);
    if (count + length > QueueLimit)
        return;
    for (uint32_t index = 0; index < length; ++index) {
        queue[writeIndex] = bytes[index];
        writeIndex = (writeIndex + 1) % sizeof queue;
    }
    count += length;
}

void Component__PS2Keyboard::clearQueue()
{
    count = writeIndex = readIndex = 0;
}

void Component__PS2Keyboard::setClockData(ps2clockdata_state state)
{
    hostRequest = state == DataLow;
    maySend = state == Idle;
    lineStateKnown = true;
    // Inside the callback its result sets the timer instead.
    if (maySend && count > 0) {
        nextPeriod = SendDelayTicks;
        if (!inCallback)
            timerControl.set(SendDelayTicks);
    } else if (hostRequest) {
        nextPeriod = FetchDelayTicks;
        if (!inCallback)
            timerControl.set(FetchDelayTicks);
    } else {
        nextPeriod = 0;
        if (!inCallback)
            timerControl.cancel();
    }
}

unsigned int Component__PS2Keyboard::signal()
{
    inCallback = true;
    if (hostRequest)
        executeCommand(ps2.getData());
    if (maySend && count > 0) {
        const uint8_t byte = queue[readIndex];
        --count;
        readIndex = (readIndex + 1) % sizeof queue;
        lastTransmitted = byte;
        ps2.putData(byte);
    }
    inCallback = false;
    return nextPeriod;
}

// ---------------------------------------------------------------------------------------
// Host commands

void Component__PS2Keyboard::executeCommand(uint8_t byte)
{
    // Whatever was still to be sent is discarded.
    clearQueue();
    if (parameterPending) {
        parameterPending = 0;
        executeParameter(byte);
        return;
    }
    lastCommand = byte;
    const KeyboardCommand& command = commandOf(byte);
    if (command.effect == CommandEffect::Resend) {
        queueData(&lastTransmitted, 1);
        return;
    }
    if (command.effect == CommandEffect::TakesParameter)
        parameterPending = 1;
    queueData(command.reply, command.replyLength);
}

void Component__PS2Keyboard::executeParameter(uint8_t byte)
{
    if (lastCommand != SelectScanCodeSet) {
        queueData(&Acknowledge, 1);
        return;
    }
    if (byte == ReportScanCodeSet) {
        const uint8_t reply[] = {Acknowledge, scanSet};
        queueData(reply, 2);
        return;
    }
    scanSet = byte >= 1 && byte <= ScanCodeSets ? byte : 1;
    queueData(&Acknowledge, 1);
}

}  // namespace IoT_Halvane_2400_NMS
