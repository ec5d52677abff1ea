#include "Components/firewall/FaultRecords.h"

#include "Framework/Bus/Routing/RemapDecisionGroup.h"

namespace FirewallComponent_ns {

namespace {

constexpr uint32_t OneEntry = 1u << 31;
constexpr uint32_t FrontValid = 1u << 30;
constexpr uint32_t RemoveFront = 1;
constexpr uint32_t MonitorEnable = 1u << 31;
constexpr unsigned FaultTypeShift = 3;

// The bank of the queues an access or event of that security uses.
unsigned recordBank(const Firewall_ns::FirewallDefault& config, bool secure)
{
    return config.is_secure_component(secure) ? Firewall_ns::InterruptInterface::SecureBank
                                              : Firewall_ns::InterruptInterface::NonSecureBank;
}

// The transaction properties word of FE_TP and EDR_TP.
uint32_t transactionProperties(uint32_t master_id, uint32_t security, uint32_t privilege, uint32_t instruction,
                               uint32_t type)
{
    return master_id | security << 16 | privilege << 17 | instruction << 18 | type << 21;
}

uint32_t lowHalf(uint64_t address)
{
    return static_cast<uint32_t>(address);
}

uint32_t highHalf(uint64_t address)
{
    return static_cast<uint32_t>(address >> 32);
}

template <class Field>
uint32_t controlView(const BankedRecords<Field>& records, unsigned bank)
{
    if (!records.front(bank))
        return 0;
    return (records.holdsOne(bank) ? OneEntry : 0) | FrontValid;
}

}  // namespace

FaultHandler::FaultHandler(const Firewall_ns::FirewallDefault* config, Firewall_ns::InterruptInterface* interrupts)
    : interrupts(interrupts), config(config)
{
}

bool FaultHandler::add_fault(const MPE& access, bool instruction, uint64_t address, FAULT_TYPE type)
{
    if (type > FAULT_TYPE_1)
        return false;
    const bool secure = access.mpl.get_security() == 1;
    if (records.full()) {
        interrupts->generateFaultEntryOverflow(config->get_fc_id(), secure);
        return false;
    }
    records.append(recordBank(*config, secure), FaultField{type, access, instruction, address, true});
    return true;
}

const FaultField* FaultHandler::oldest(bool secure) const
{
    return records.front(recordBank(*config, secure));
}

uint32_t FaultHandler::read_fe_tal(bool secure) const
{
    const FaultField* fault = oldest(secure);
    return fault ? lowHalf(fault->address) : 0;
}

uint32_t FaultHandler::read_fe_tau(bool secure) const
{
    const FaultField* fault = oldest(secure);
    return fault ? highHalf(fault->address) : 0;
}

uint32_t FaultHandler::read_fe_tp(bool secure) const
{
    const FaultField* fault = oldest(secure);
    if (!fault)
        return 0;
    const MPL& kind = fault->access.mpl;
    return transactionProperties(0, kind.get_security(), kind.get_priviledge(), fault->instruction,
                                 kind.get_type() == TRANS_WRITE);
}

uint32_t FaultHandler::read_fe_mid(bool secure) const
{
    const FaultField* fault = oldest(secure);
    return fault ? fault->access.master_id : 0;
}

uint32_t FaultHandler::read_fe_ctrl(bool secure) const
{
    const unsigned bank = recordBank(*config, secure);
    const FaultField* fault = records.front(bank);
    return fault ? controlView(records, bank) | fault->type << FaultTypeShift : 0;
}

bool FaultHandler::update_fe_ctrl(uint32_t value, bool secure)
{
    if (value & RemoveFront)
        records.removeFront(recordBank(*config, secure));
    return true;
}

bool FaultHandler::write_pe_ctrl_fault(uint32_t value, bool)
{
    control_bit4 = value & (1u << 4);
    if (value & (1u << 3)) {
        control_field = (value >> 2) & 3;
        control_bit1 = value & (1u << 1);
        control_bit0 = value & 1;
    } else {
        control_field = 3;
        control_bit1 = false;
        control_bit0 = false;
    }
    return true;
}

uint32_t FaultHandler::read_pe_ctrl_fault(bool) const
{
    return uint32_t(control_bit1) << 1 | uint32_t(control_bit0);
}

uint32_t FaultHandler::read_pe_st_fault(bool secure) const
{
    return uint32_t(control_bit4) << 4 | control_field << 2 | read_pe_ctrl_fault(secure);
}

Monitor::Monitor(const Firewall_ns::FirewallDefault* config, Firewall_ns::InterruptInterface* interrupts,
                 pv::RemapDecisionGroup* decisions)
    : config(config), interrupts(interrupts), decisions(decisions)
{
}

bool Monitor::add_error(const MPE& access, bool instruction, uint64_t address)
{
    if (!isEnabled())
        return true;
    const MPL& kind = access.mpl;
    const bool secure = kind.get_security() == 1;
    if (records.full()) {
        interrupts->generateErrorDetectionOverflow(config->get_fc_id(), secure);
        return false;
    }
    ErrorDetectionField error;
    error.valid = true;
    error.master_id = access.master_id;
    error.security = config->se_lvl != 0 ? kind.get_security() : 0;
    error.privilege = config->priv_spt ? kind.get_priviledge() : 0;
    error.type = kind.get_type();
    error.instruction = instruction;
    error.address = config->me_lvl == 2 ? address : 0;
    records.append(recordBank(*config, secure), error);
    return true;
}

bool Monitor::update_me_ctrl(uint32_t value, bool)
{
    enabled = value & MonitorEnable;
    // Pages decide again, with or without the monitoring intermediary.
    if (decisions)
        decisions->revokeAll();
    return true;
}

uint32_t Monitor::read_me_ctrl(bool) const
{
    return enabled ? MonitorEnable : 0;
}

uint32_t Monitor::read_me_st(bool secure) const
{
    return read_me_ctrl(secure);
}

const ErrorDetectionField* Monitor::oldest(bool secure) const
{
    return records.front(recordBank(*config, secure));
}

uint32_t Monitor::read_edr_tal(bool secure) const
{
    const ErrorDetectionField* error = oldest(secure);
    return error ? lowHalf(error->address) : 0;
}

uint32_t Monitor::read_edr_tau(bool secure)
{
    if (config->me_lvl != 2) {
        interrupts->generateConfigurationAccessError(config->get_fc_id(), secure);
        return 0;
    }
    const ErrorDetectionField* error = oldest(secure);
    return error && config->mxrs >= WideAddressSizeCode ? highHalf(error->address) : 0;
}

uint32_t Monitor::read_edr_tp(bool secure) const
{
    const ErrorDetectionField* error = oldest(secure);
    if (!error)
        return 0;
    return transactionProperties(error->master_id, error->security, error->privilege, error->instruction,
                                 error->type);
}

uint32_t Monitor::read_edr_ctrl(bool secure) const
{
    return controlView(records, recordBank(*config, secure));
}

bool Monitor::update_edr_ctrl(uint32_t value, bool secure)
{
    if (value & RemoveFront)
        records.removeFront(recordBank(*config, secure));
    return true;
}

}  // namespace FirewallComponent_ns
