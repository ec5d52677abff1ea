#pragma once

// What a guest driver of a virtio MMIO card sees, shared by the networking tests' rig and
// the virtio benchmark: the window's register offsets and the RAM behind the card's bus
// master, read and written page by page through the RAM's own storage.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Framework/Bus/Slaves/PVBusSlaveControl.h"

namespace virtio_test {

// Window offsets.
enum Reg : uint32_t
{
    MagicValue = 0x000,
    Version = 0x004,
    DeviceID = 0x008,
    VendorID = 0x00C,
    DeviceFeatures = 0x010,
    DeviceFeaturesSel = 0x014,
    DriverFeatures = 0x020,
    DriverFeaturesSel = 0x024,
    GuestPageSize = 0x028,
    QueueSel = 0x030,
    QueueNumMax = 0x034,
    QueueNum = 0x038,
    QueueAlign = 0x03C,
    QueuePFN = 0x040,
    QueueReady = 0x044,
    QueueNotify = 0x050,
    InterruptStatus = 0x060,
    InterruptACK = 0x064,
    Status = 0x070,
    QueueDescLow = 0x080,
    QueueDescHigh = 0x084,
    QueueAvailLow = 0x090,
    QueueAvailHigh = 0x094,
    QueueUsedLow = 0x0A0,
    QueueUsedHigh = 0x0A4,
    ConfigGeneration = 0x0FC,
    Config = 0x100,
};

inline void pokeGuest(pv::BusSlaveControl& ram, uint64_t address, const void* bytes, uint64_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    while (length) {
        unsigned long limit = 0;
        uint8_t* storage = ram.getWriteStorage(address, &limit);
        const uint64_t run = std::min<uint64_t>(length, limit - address);
        std::memcpy(storage, in, run);
        address += run;
        in += run;
        length -= run;
    }
}

inline void peekGuest(pv::BusSlaveControl& ram, uint64_t address, void* bytes, uint64_t length)
{
    uint8_t* out = static_cast<uint8_t*>(bytes);
    while (length) {
        unsigned long limit = 0;
        uint8_t* storage = ram.getWriteStorage(address, &limit);
        const uint64_t run = std::min<uint64_t>(length, limit - address);
        std::memcpy(out, storage, run);
        address += run;
        out += run;
        length -= run;
    }
}

}  // namespace virtio_test
