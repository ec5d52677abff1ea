/*
 * Latches interrupt causes per component and security bank and drives the firewall's interrupt and
 * tamper outputs. The generate methods look up the component's extension level and go through
 * raise, which fills the component status and the firewall summary together; write_fc_id_int_st
 * takes both back in step. The lockdown interface reports refused accesses through the interrupt
 * interface, so its init has to come before such an access, and a component must be registered
 * with both.
 */
#include "Components/firewall/FirewallInterrupts.h"

#include <stdexcept>
#include <string>

#include "Components/firewall/FirewallDefault.h"
#include "Framework/Scheduling/Signal.h"

namespace Firewall_ns {

namespace {

constexpr uint32_t CauseBits = 0x1F;
constexpr uint32_t ProtectionCauseBits = 0x7;  // the causes that need a protection extension

void drive(fab::Signal* output, fab::Signal::State level)
{
    if (output)
        output->setValue(level);
}

}  // namespace

void ComponentConfigurations::add(const FirewallDefault* config)
{
    configs.at(config->get_fc_id()) = config;
}

const FirewallDefault& ComponentConfigurations::at(uint8_t n) const
{
    const FirewallDefault* config = configs.at(n);
    if (!config)
        throw std::out_of_range("firewall component " + std::to_string(n) + " has no configuration");
    return *config;
}

void InterruptInterface::init(fab::Signal* irq, fab::Signal* tamper)
{
    irq_out = irq;
    tamper_out = tamper;
}

unsigned InterruptInterface::bankOf(uint8_t n, bool secure) const
{
    return configs.at(n).is_secure_component(secure) ? SecureBank : NonSecureBank;
}

void InterruptInterface::raise(uint8_t n, Cause cause, bool needs_level, bool secure)
{
    if (!needs_level)
        return;
    const unsigned bank = bankOf(n, secure);
    // A masked cause is dropped, not held back: nothing is recorded, so clearing the mask later
    // does not bring it up.
    if (fc_int_msk[bank][n] & (1u << cause))
        return;
    // A programming error in component 3 sets 0x2 in its status and 0x8 in the summary.
    fc_int_st[bank][n] |= 1u << cause;
    fw_int_st[bank] |= 1u << n;
    drive(irq_out, fab::Signal::Set);
}

void InterruptInterface::generateProgrammingError(uint8_t n, bool secure)
{
    raise(n, ProgrammingError, configs.at(n).pe_lvl != 0, secure);
}

void InterruptInterface::generateFaultEntryOverflow(uint8_t n, bool secure)
{
    raise(n, FaultEntryOverflow, configs.at(n).pe_lvl != 0, secure);
}

void InterruptInterface::generateErrorDetectionOverflow(uint8_t n, bool secure)
{
    raise(n, ErrorDetectionOverflow, configs.at(n).me_lvl != 0, secure);
}

void InterruptInterface::generateConfigurationAccessError(uint8_t n, bool secure)
{
    raise(n, ErrorDetection, configs.at(n).me_lvl != 0, secure);
    generateTamper(n);
}

void InterruptInterface::generateTamper(uint8_t n)
{
    if (configs.at(n).lde_lvl != 0)
        drive(tamper_out, fab::Signal::Set);
}

void InterruptInterface::write_fc_id_int_st(uint8_t n, uint32_t value, bool secure)
{
    if (n >= FirewallComponentCount)
        return;
    const unsigned bank = bankOf(n, secure);
    uint32_t& status = fc_int_st[bank][n];
    // Status 0x0A with 0x02 written leaves 0x08, so the component stays in the summary and the
    // output is left as it is.
    status &= ~(value & CauseBits);
    if (status != 0)
        return;
    fw_int_st[bank] &= ~(1u << n);
    // Both banks share one output, so a cause pending in the other bank keeps it set.
    if (fw_int_st[NonSecureBank] == 0 && fw_int_st[SecureBank] == 0)
        drive(irq_out, fab::Signal::Clear);
}

void InterruptInterface::write_fc_id_int_msk(uint8_t n, uint32_t value, bool secure)
{
    if (n >= FirewallComponentCount)
        return;
    const FirewallDefault& config = configs.at(n);
    // Writing 0xFF keeps 0x1F with both extensions, 0x07 with protection alone, 0x18 with
    // monitoring alone and 0 with neither.
    uint32_t mask = value & (config.me_lvl != 0 ? CauseBits : ProtectionCauseBits);
    if (config.pe_lvl == 0)
        mask &= ~ProtectionCauseBits;
    fc_int_msk[bankOf(n, secure)][n] = mask;
}

uint32_t InterruptInterface::read_fc_id_int_st(uint8_t n, bool secure) const
{
    return n < FirewallComponentCount ? fc_int_st[bankOf(n, secure)][n] : 0;
}

uint32_t InterruptInterface::read_fc_id_int_msk(uint8_t n, bool secure) const
{
    return n < FirewallComponentCount ? fc_int_msk[bankOf(n, secure)][n] : 0;
}

uint32_t InterruptInterface::read_fw_int_st(uint8_t n, bool secure) const
{
    return fw_int_st[bankOf(n, secure)];
}

void LockdownInterface::init(InterruptInterface* interrupt_interface, bool input)
{
    interrupts = interrupt_interface;
    lockdown_input = input;
}

bool LockdownInterface::write_ld_ctrl(uint8_t n, uint32_t value, bool secure)
{
    // The input alone does not block: with no lockdown set, software can still enter one, and with
    // the input low the state can be changed freely.
    const bool held = lockdown_input && (lock_state == PartialLockdown || lock_state == FullLockdown);
    if (configs.at(n).lde_lvl == 0 || held) {
        interrupts->generateConfigurationAccessError(n, secure);
        return false;
    }
    const uint32_t state = value & 3;
    lock_state = state == 1 ? NoLockdown : state;
    return true;
}

uint32_t LockdownInterface::read_ld_ctrl(uint8_t n, bool secure)
{
    if (configs.at(n).lde_lvl == 0) {
        interrupts->generateConfigurationAccessError(n, secure);
        return 0;
    }
    // With full lockdown and the input high, component 0 reads 7 and the others 3.
    return lock_state | (n == 0 && lockdown_input ? 1u << 2 : 0);
}

}  // namespace Firewall_ns
