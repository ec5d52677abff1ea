#include "Components/firewall/ComponentRegisters.h"

#include "Components/firewall/FaultRecords.h"
#include "Components/firewall/FirewallInterrupts.h"
#include "Components/firewall/ProtectionExtension.h"

namespace FirewallComponent_ns {

namespace {

using Map = RegisterMap_Component;
using Access = Map::Access;
using Filter = Map::Filter;

bool refuse(const Access&, uint32_t)
{
    return false;
}

}  // namespace

const std::vector<Map::FrameRow>& RegisterMap_Component::frame()
{
    using ID = Firewall_ns::FirewallDefault;
    // Reads and writes by register, each given the map, the register's index in its row
    // and the access's security.
    static const std::vector<FrameRow> rows = {
        {0x010, "LD_CTRL",
         {Filter::Ordinary, [](const Access& a) { return a.map.lockdown->read_ld_ctrl(a.map.config->get_fc_id(), a.secure); },
          [](const Access& a, uint32_t v) {
              return a.map.lockdown->write_ld_ctrl(a.map.config->get_fc_id(), v, a.secure);
          }}},
        {0x020, "RGN_SCTRL%u",
         {Filter::Security, [](const Access& a) { return a.map.protection->read_rgn_sctrl(a.index, a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_sctrl(a.index, v, a.secure); }},
         8},
        {0x040, "RGN_SST%u", {Filter::Ordinary, [](const Access& a) { return a.map.protection->read_rgn_sst(a.index); }, refuse},
         8},
        {0x060, "FC_SCTRL",
         {Filter::Ordinary,
          [](const Access& a) {
              a.map.componentSecurityVisible(a.secure, true);
              return 0u;
          },
          [](const Access& a, uint32_t) {
              a.map.componentSecurityVisible(a.secure, true);
              return false;
          }}},
        {0x064, "FC_SST",
         {Filter::Ordinary,
          [](const Access& a) {
              a.map.componentSecurityVisible(a.secure, false);
              return 0u;
          },
          [](const Access& a, uint32_t) {
              a.map.componentSecurityVisible(a.secure, false);
              return false;
          }}},
        {0x100, "PE_CTRL",
         {Filter::Ordinary,
          [](const Access& a) { return a.map.protection->read_pe_ctrl() | a.map.faults->read_pe_ctrl_fault(a.secure); },
          [](const Access& a, uint32_t v) {
              a.map.protection->write_pe_ctrl(v);
              a.map.faults->write_pe_ctrl_fault(v, a.secure);
              return true;
          }}},
        {0x104, "PE_ST",
         {Filter::Ordinary,
          [](const Access& a) { return a.map.protection->read_pe_ctrl() | a.map.faults->read_pe_st_fault(a.secure); },
          refuse}},
        {0x108, "PE_BPS", {Filter::Ordinary, [](const Access& a) { return a.map.protection->read_pe_bps(); }, refuse}},
        {0x10C, "RWE_CTRL",
         {Filter::Always, [](const Access& a) { return a.map.protection->read_rwe_ctrl(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rwe_ctrl(v, a.secure); }}},
        {0x110, "RGN_CTRL0",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_ctrl0(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_ctrl0(v, a.secure); }}},
        {0x114, "RGN_CTRL1",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_ctrl1(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_ctrl1(v, a.secure); }}},
        {0x118, "RGN_LCTRL",
         {Filter::RegionLock, [](const Access& a) { return a.map.protection->read_rgn_lctrl(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_lctrl(v, a.secure); }}},
        {0x11C, "RGN_ST", {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_st(a.secure); }, refuse}},
        {0x120, "RGN_CFG0",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_cfg0(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_cfg0(v, a.secure); }}},
        {0x124, "RGN_CFG1",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_cfg1(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_cfg1(v, a.secure); }}},
        {0x128, "RGN_SIZE",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_size(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_size(v, a.secure); }}},
        {0x130, "RGN_TCFG0",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_tcfg0(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_tcfg0(v, a.secure); }}},
        {0x134, "RGN_TCFG1",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_tcfg1(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_tcfg1(v, a.secure); }}},
        {0x138, "RGN_TCFG2",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_tcfg2(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_tcfg2(v, a.secure); }}},
        {0x140, "RGN_MID%u",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_mid(a.index, a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_mid(a.index, v, a.secure); }},
         4, 8},
        {0x144, "RGN_MPL%u",
         {Filter::Window, [](const Access& a) { return a.map.protection->read_rgn_mpl(a.index, a.secure); },
          [](const Access& a, uint32_t v) { return a.map.protection->write_rgn_mpl(a.index, v, a.secure); }},
         4, 8},
        {0x180, "FE_TAL", {Filter::Ordinary, [](const Access& a) { return a.map.faults->read_fe_tal(a.secure); }, refuse}},
        {0x184, "FE_TAU", {Filter::Ordinary, [](const Access& a) { return a.map.faults->read_fe_tau(a.secure); }, refuse}},
        {0x188, "FE_TP", {Filter::Ordinary, [](const Access& a) { return a.map.faults->read_fe_tp(a.secure); }, refuse}},
        {0x18C, "FE_MID", {Filter::Ordinary, [](const Access& a) { return a.map.faults->read_fe_mid(a.secure); }, refuse}},
        {0x190, "FE_CTRL",
         {Filter::Always, [](const Access& a) { return a.map.faults->read_fe_ctrl(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.faults->update_fe_ctrl(v, a.secure); }}},
        {0x200, "ME_CTRL",
         {Filter::Always, [](const Access& a) { return a.map.monitor->read_me_ctrl(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.monitor->update_me_ctrl(v, a.secure); }}},
        {0x204, "ME_ST", {Filter::Ordinary, [](const Access& a) { return a.map.monitor->read_me_st(a.secure); }, refuse}},
        {0x260, "EDR_TAL", {Filter::Ordinary, [](const Access& a) { return a.map.monitor->read_edr_tal(a.secure); }, refuse}},
        {0x264, "EDR_TAU", {Filter::Ordinary, [](const Access& a) { return a.map.monitor->read_edr_tau(a.secure); }, refuse}},
        {0x268, "EDR_TP", {Filter::Ordinary, [](const Access& a) { return a.map.monitor->read_edr_tp(a.secure); }, refuse}},
        {0x26C, "EDR_CTRL",
         {Filter::Always, [](const Access& a) { return a.map.monitor->read_edr_ctrl(a.secure); },
          [](const Access& a, uint32_t v) { return a.map.monitor->update_edr_ctrl(v, a.secure); }}},
        {0xFA0, "FC_CAP%u",
         {Filter::Ordinary,
          [](const Access& a) { return a.map.config->identification(ID::IdentificationRegister(ID::FC_CAP0 + a.index)); },
          refuse},
         4},
        {0xFB0, "FC_CFG%u",
         {Filter::Ordinary,
          [](const Access& a) { return a.map.config->identification(ID::IdentificationRegister(ID::FC_CFG0 + a.index)); },
          refuse},
         4},
    };
    return rows;
}

RegisterMap_Component::RegisterMap_Component(const Firewall_ns::FirewallDefault* config,
                                             ProtectionExtension* protection, Monitor* monitor,
                                             FaultHandler* faults, Firewall_ns::InterruptInterface* interrupts,
                                             Firewall_ns::LockdownInterface* lockdown)
    : config(config),
      protection(protection),
      monitor(monitor),
      faults(faults),
      interrupts(interrupts),
      lockdown(lockdown)
{
}

void RegisterMap_Component::configurationError(bool flag) const
{
    interrupts->generateConfigurationAccessError(config->get_fc_id(), flag);
}

bool RegisterMap_Component::componentSecurityVisible(bool secure, bool needs_secure_bank) const
{
    if (config->se_lvl == 2 && (!needs_secure_bank || config->is_secure_component(secure)))
        return true;
    configurationError(secure);
    return false;
}

uint32_t RegisterMap_Component::read(uint32_t offset, bool secure)
{
    const auto match = Register::decode_frame<Handlers>(frame(), offset);
    if (!match.row) {
        configurationError(secure);
        return 0;
    }
    const Handlers& handlers = match.row->what;
    const bool ruled = handlers.filter == Filter::Window || handlers.filter == Filter::RegionLock;
    if (ruled && !protection->regionAccessAllowed(secure))
        return 0;
    return handlers.read(Access{*this, match.index, secure});
}

bool RegisterMap_Component::write(uint32_t offset, uint32_t value, bool secure)
{
    const auto match = Register::decode_frame<Handlers>(frame(), offset);
    // The filter reads the selected region's lock through the access rule, whatever the
    // register; a failing rule raises its error here.
    const bool locked = protection->selectedRegionLocked(secure);
    const Filter filter = match.row ? match.row->what.filter : Filter::Ordinary;
    if (filter != Filter::Always) {
        const uint32_t state = lockdown->getLockState();
        if (state == Firewall_ns::LockdownInterface::FullLockdown ||
            (state == Firewall_ns::LockdownInterface::PartialLockdown && locked)) {
            configurationError(secure);
            return false;
        }
    }
    if (!match.row) {
        configurationError(secure);
        return false;
    }
    if ((filter == Filter::Window || filter == Filter::Security) && locked)
        return false;
    if ((filter == Filter::Window || filter == Filter::RegionLock) && !protection->regionAccessAllowed(secure))
        return false;
    return match.row->what.write(Access{*this, match.index, secure}, value);
}

}  // namespace FirewallComponent_ns
