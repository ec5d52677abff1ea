#pragma once

// What both ends of the PS/2 protocol (PS2Data) name: the interface's line states, and the
// keyboard's key-code table, one row per ATKeyCode (KeyboardStatus) with its scan code in
// each of the three scan-code sets.

#include <cstdint>

#include "Platform/Generated/GeneratedComponentTables.h"
#include "Platform/Generated/Storage/PS2Types.h"

// The host's clock and data lines, as the interface reports them to the device.
enum ps2clockdata_state : int
{
    ClockLow = 0,  // clock held low: the device may neither send nor fetch
    DataLow = 1,   // data held low, clock released: a byte waits for the device
    Idle = 2,      // both released: the device may send
};

namespace IoT_Halvane_2400_NMS {

// Key codes run from 0 to 129; 130 is no key.
constexpr int32_t ATKeyCodeCount = 130;
constexpr uint32_t ScanCodeSets = 3;

// A key's scan code in one set: a byte, an extended byte sent behind an E0 prefix, or none.
constexpr uint16_t NoScanCode = 0;
constexpr uint8_t ExtendedPrefix = 0xE0;
constexpr uint16_t extendedScanCode(uint8_t byte)
{
    return uint16_t(ExtendedPrefix << 8 | byte);
}
constexpr bool isExtendedScanCode(uint16_t code)
{
    return code >> 8 == ExtendedPrefix;
}

struct PS2KeyCodeRow
{
    int32_t key;
    const char* name;
    uint16_t set[ScanCodeSets];  // sets 1, 2 and 3
};

// Every key that has a scan code in at least one set, in key-code order; the others have
// none in any.
Table<PS2KeyCodeRow> ps2KeyCodeTable();

}  // namespace IoT_Halvane_2400_NMS
