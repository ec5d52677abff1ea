#pragma once

// Component__PS2Keyboard: turns key presses and releases on "keyboard" into make and break
// codes of scan-code set 1, 2 or 3 (2 after reset), answers the host's keyboard commands,
// and exchanges whole bytes with a PS/2 host interface on "ps2". Bytes to the host wait
// in a queue and leave one per timer callback, 8 ticks of "clk_in" after the lines are
// released; a byte from the host is fetched 64 ticks after the host asks to send, and
// first discards everything still queued. There is no typematic repeat.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Storage/PS2Protocol.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/KeyboardStatus_63.h"
#include "Platform/Generated/Protocols/PS2Data_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__PS2Keyboard : public GeneratedComponent<Component__PS2Keyboard, Component__PS2Keyboard_VESK>
{
public:
    // The queue holds at most this many bytes; a sequence that would not fit is dropped whole.
    static constexpr uint32_t QueueLimit = 127;
    static constexpr uint32_t SendDelayTicks = 8;
    static constexpr uint32_t FetchDelayTicks = 64;

    Component__PS2Keyboard(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;

    // The behaviours of "keyboard", "ps2" and the timer.
    void keyDown(ATKeyCode code);
    void keyUp(ATKeyCode code);
    void setClockData(ps2clockdata_state state);
    unsigned int signal();

    uint32_t queuedBytes() const { return count; }
    uint8_t scanCodeSet() const { return scanSet; }
    bool pacingTimerSet() { return timerControl.isSet(); }

    ClockSignal_63 clk_in;
    PS2Data_63 ps2;
    KeyboardStatus_63 keyboard;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    // Builds the primary and extended maps of each set from the key-code table.
    void initKeymaps();
    void resetState();
    // The scan code of `code` in the current set, or NoScanCode.
    uint16_t scanCodeOf(ATKeyCode code) const;
    // Queues `length` bytes whole, or none of them when the queue would overflow.
    void queueData(const uint8_t* bytes, uint32_t length);
    void clearQueue();
    void executeCommand(uint8_t byte);
    void executeParameter(uint8_t byte);

    // The output queue: a ring of 128 bytes.
    uint8_t queue[QueueLimit + 1] = {};
    uint32_t count = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;

    bool hostRequest = false;
    bool maySend = false;
    bool lineStateKnown = false;
    unsigned int nextPeriod = 0;
    bool inCallback = false;
    uint8_t scanSet = 2;
    uint8_t parameterPending = 0;
    uint8_t lastCommand = 0;
    uint8_t lastTransmitted = 0;
    // By set (1 to 3 at 0 to 2) and key code: the primary byte (0xE0 for an extended key,
    // 0 for none) and the extended byte.
    uint8_t primaryMap[ScanCodeSets][ATKeyCodeCount] = {};
    uint8_t extendedMap[ScanCodeSets][ATKeyCodeCount] = {};

    TimerCallback_63 ps2_timer_callback;
    TimerControl_63 timerControl;
};
HALVANE_GENERATED_FACTORY(PS2Keyboard)

}  // namespace IoT_Halvane_2400_NMS
