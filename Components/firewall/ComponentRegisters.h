#pragma once

// The register frame of one firewall component, offsets relative to the frame: lockdown
// control, region security, protection enable and bypass, region selection, the
// registers of the selected region, fault and error records and identification. Its
// table of rows names each register, says how the write filter treats it and what a read
// or a write does; the debug view names the registers from the same table.

#include <cstdint>
#include <vector>

#include "Components/firewall/RegisterModel.h"

namespace Firewall_ns {
class FirewallDefault;
class InterruptInterface;
class LockdownInterface;
}  // namespace Firewall_ns

namespace FirewallComponent_ns {

class FaultHandler;
class Monitor;
class ProtectionExtension;

class RegisterMap_Component
{
public:
    // What the write filter asks of a register beyond the lockdown state.
    enum class Filter : uint8_t
    {
        Always,      // written under any lockdown state
        Ordinary,    // refused under full lockdown, and under partial with the region locked
        Window,      // also the region access rule, and refused while the region is locked
        RegionLock,  // the region access rule, written while the region is locked
        Security     // refused while the region is locked
    };
    // One access as a row's handlers see it: `index` is the register's within its row.
    struct Access
    {
        RegisterMap_Component& map;
        unsigned index;
        bool secure;
    };
    struct Handlers
    {
        Filter filter;
        uint32_t (*read)(const Access&);
        bool (*write)(const Access&, uint32_t value);  // true when accepted
    };
    using FrameRow = Register::register_frame_row_t<Handlers>;

    // The frame in offset order.
    static const std::vector<FrameRow>& frame();

    RegisterMap_Component(const Firewall_ns::FirewallDefault* config, ProtectionExtension* protection,
                          Monitor* monitor, FaultHandler* faults, Firewall_ns::InterruptInterface* interrupts,
                          Firewall_ns::LockdownInterface* lockdown);

    // Always completes; 0, and a configuration error, for an offset the frame lacks.
    uint32_t read(uint32_t offset, bool secure);
    // Whether the write was accepted; see the rows for where a refusal raises an error.
    bool write(uint32_t offset, uint32_t value, bool secure);

private:
    void configurationError(bool flag) const;
    // FC_SCTRL and FC_SST: whether the access may see them, else an error.
    bool componentSecurityVisible(bool secure, bool needs_secure_bank) const;

    const Firewall_ns::FirewallDefault* config;
    ProtectionExtension* protection;
    Monitor* monitor;
    FaultHandler* faults;
    Firewall_ns::InterruptInterface* interrupts;
    Firewall_ns::LockdownInterface* lockdown;
};

}  // namespace FirewallComponent_ns
