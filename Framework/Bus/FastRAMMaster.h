#pragma once

// The master side of the process-wide sparse storage: the callbacks through which the
// storage obtains a slab's host memory with a direct-access probe along a master's own
// bus path and revokes direct pointers a master holds, and the element every storage
// user embeds. The storage itself is not part of this build, so no element is ever
// FastRAM-enabled and no callback is ever made by it.

#include <cstdint>

namespace FastRAM {

namespace CallBack {

class DMIManagement
{
public:
    virtual ~DMIManagement() = default;
    // The host address of `address`, or null when the master's route grants none.
    virtual uint8_t* FastRAM_obtainDMI(uint64_t, uint64_t) { return nullptr; }
    virtual void FastRAM_revokeReadDMI(uint64_t, uint64_t) {}
    virtual void FastRAM_revokeWriteDMI(uint64_t, uint64_t) {}
};

class EventNotification
{
public:
    virtual ~EventNotification() = default;
    virtual void FastRAM_notifyEvent() = 0;
};

}  // namespace CallBack

namespace DMI {

class Master : public CallBack::DMIManagement
{
public:
    // Copied from the owning bus master's decision when the user is made; every fast
    // path checks it first.
    bool fastRAMEnabled = false;
    CallBack::EventNotification* notification = nullptr;
    // The notification is wanted when a store clears a monitor on a watched page.
    bool notifyPending = false;
};

}  // namespace DMI

}  // namespace FastRAM
