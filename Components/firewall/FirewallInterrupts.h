#pragma once

// A firewall's interrupt, tamper and lockdown state, shared by its controller and its 32
// components. The interrupt interface keeps each component's interrupt status and mask,
// banked by security state, the firewall summary of both, and drives the interrupt and
// tamper outputs. The lockdown interface keeps the lock state software sets through
// LD_CTRL and the level of the lockdown input, and reports refused accesses.

#include <array>
#include <cstdint>

#include "Components/firewall/FirewallParameters.h"

namespace fab {
class Signal;
}

namespace Firewall_ns {

class FirewallDefault;

// The configurations of the components, by component id; each registered by its
// component, which keeps it. Looking up an unregistered or out-of-range id throws
// std::out_of_range.
class ComponentConfigurations
{
public:
    void add(const FirewallDefault* config);
    const FirewallDefault& at(uint8_t n) const;

private:
    std::array<const FirewallDefault*, FirewallComponentCount> configs{};
};

class InterruptInterface
{
public:
    // Status and mask bits of a component.
    enum Cause : unsigned
    {
        AccessError = 0,
        ProgrammingError = 1,
        FaultEntryOverflow = 2,
        ErrorDetection = 3,  // also a configuration access error
        ErrorDetectionOverflow = 4
    };
    static constexpr unsigned NonSecureBank = 0;
    static constexpr unsigned SecureBank = 1;

    void init(fab::Signal* irq_out, fab::Signal* tamper_out);
    void addComponentConfiguration(const FirewallDefault* config) { configs.add(config); }

    // Record the cause for component n and raise the interrupt, unless the component
    // lacks the extension the cause needs or the cause is masked in the event's bank.
    void generateProgrammingError(uint8_t n, bool secure);
    void generateFaultEntryOverflow(uint8_t n, bool secure);
    void generateErrorDetectionOverflow(uint8_t n, bool secure);
    // A refused or malformed access to the firewall's registers: error detection under
    // ME, and, under LDE, the tamper output whatever the mask says.
    void generateConfigurationAccessError(uint8_t n, bool secure);

    // Write-one-to-clear of bits 4:0; the interrupt output clears once neither bank's
    // summary holds a component.
    void write_fc_id_int_st(uint8_t n, uint32_t value, bool secure);
    // Keeps only the bits of the extensions the component implements.
    void write_fc_id_int_msk(uint8_t n, uint32_t value, bool secure);
    // 0 for n of 32 or more.
    uint32_t read_fc_id_int_st(uint8_t n, bool secure) const;
    uint32_t read_fc_id_int_msk(uint8_t n, bool secure) const;
    // The summary of the bank that component n's configuration selects.
    uint32_t read_fw_int_st(uint8_t n, bool secure) const;

private:
    unsigned bankOf(uint8_t n, bool secure) const;
    void raise(uint8_t n, Cause cause, bool needs_level, bool secure);
    void generateTamper(uint8_t n);

    fab::Signal* irq_out = nullptr;
    fab::Signal* tamper_out = nullptr;
    ComponentConfigurations configs;
    uint32_t fc_int_st[2][FirewallComponentCount] = {};
    uint32_t fw_int_st[2] = {};
    uint32_t fc_int_msk[2][FirewallComponentCount] = {};
};

class LockdownInterface
{
public:
    enum LockState : uint32_t
    {
        NoLockdown = 0,
        PartialLockdown = 2,
        FullLockdown = 3
    };

    void init(InterruptInterface* interrupts, bool lockdown_input);
    void addComponentConfiguration(const FirewallDefault* config) { configs.add(config); }

    // Refused, with a configuration access error, without LDE or while a partial or full
    // lockdown is held by the lockdown input; true when accepted. Writing 1 means 0.
    bool write_ld_ctrl(uint8_t n, uint32_t value, bool secure);
    // The lock state, bit 2 showing the lockdown input in component 0's frame; without
    // LDE a configuration access error and 0.
    uint32_t read_ld_ctrl(uint8_t n, bool secure);
    uint32_t getLockState() const { return lock_state; }

private:
    InterruptInterface* interrupts = nullptr;
    bool lockdown_input = false;
    uint32_t lock_state = NoLockdown;
    ComponentConfigurations configs;
};

}  // namespace Firewall_ns
