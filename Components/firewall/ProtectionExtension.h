#pragma once

// The protection state of one firewall component: its 256 regions, the secure and
// non-secure region selections, protection enable and bypass; the registers that act on
// them, and the checks a page or a single access is put through.
//
// The region-window registers (RGN_CTRL0 to RGN_MPL3) act on the selected region of the
// access's bank and are reached only through the region access rule, which the register
// map applies first. Software-visible failures raise configuration or programming errors
// through the interrupt interface; a write answers whether it was accepted.

#include <bitset>
#include <cstdint>
#include <vector>

#include "Components/firewall/FirewallInterrupts.h"
#include "Components/firewall/FirewallRegion.h"
#include "Components/firewall/TranslationExtention.h"

namespace pv {
class RemapDecisionGroup;
class RemapRequest;
}  // namespace pv

namespace FirewallComponent_ns {

class ProtectionExtension
{
public:
    // What the per-access check decides.
    enum AccessCheck : unsigned
    {
        AllowedByRegion = 0,
        AllowedByBypass = 1,
        Denied = 2
    };

    // The regions a page lies in: how many (2 stands for two or more) and the first.
    struct RegionMatch
    {
        unsigned count = 0;
        unsigned first = 0;
    };

    ProtectionExtension(const Firewall_ns::FirewallDefault* config, pv::RemapDecisionGroup* decisions,
                        Firewall_ns::InterruptInterface* interrupts);

    // Protection is on: PE_LVL non-zero and PE_CTRL bit 31 set.
    bool isEnabled() const { return config->pe_lvl != 0 && protection_enabled; }
    bool get_bypass_st() const { return bypass_state; }
    // Every region's lock.
    void setRgnLock(bool locked);

    // The page decision: the enabled regions 1 up that hold the whole page from
    // `page_base`; whether exactly one entry of `region` permits `page`; the request
    // rewritten as `region` translates it (nothing while the bypass state is set).
    RegionMatch get_matching_regions(uint64_t page_base) const;
    bool is_all_page_matched(unsigned region, const MPE& page) const;
    void updateTransactionAttributeAndAddress(pv::RemapRequest& request, unsigned region) const;
    // One access of `access` from lo up to hi, one past its last byte (held at the top of
    // the address space); ambiguity raises a programming error.
    AccessCheck check_access(uint64_t lo, uint64_t hi, const MPE& access, bool secure) const;

    // The selected region's rule: a failure raises a configuration error.
    bool regionAccessAllowed(bool secure) const;
    // The selected region's lock, read through the rule (0 when it fails).
    bool selectedRegionLocked(bool secure) const;

    // Region security, all 256 regions.
    uint32_t read_rgn_sctrl(unsigned k, bool secure) const;
    bool write_rgn_sctrl(unsigned k, uint32_t value, bool secure);
    uint32_t read_rgn_sst(unsigned k) const;

    // Protection control; the fault handler's bits are the register map's to add.
    uint32_t read_pe_ctrl() const;
    void write_pe_ctrl(uint32_t value);
    uint32_t read_pe_bps() const;

    uint32_t read_rwe_ctrl(bool secure) const;
    bool write_rwe_ctrl(uint32_t value, bool secure);

    // The region-window registers, on the selected region, after the region access rule.
    uint32_t read_rgn_ctrl0(bool secure) const { return selected(secure).get_enable(); }
    bool write_rgn_ctrl0(uint32_t value, bool secure);
    uint32_t read_rgn_ctrl1(bool secure) const { return mpeEnables(selected(secure)); }
    bool write_rgn_ctrl1(uint32_t value, bool secure);
    uint32_t read_rgn_lctrl(bool secure) const { return selected(secure).get_lock(); }
    bool write_rgn_lctrl(uint32_t value, bool secure);
    uint32_t read_rgn_st(bool secure) const;
    uint32_t read_rgn_cfg0(bool secure) const { return selected(secure).get_base_l(); }
    bool write_rgn_cfg0(uint32_t value, bool secure);
    uint32_t read_rgn_cfg1(bool secure) const { return selected(secure).get_base_u(); }
    bool write_rgn_cfg1(uint32_t value, bool secure);
    uint32_t read_rgn_size(bool secure) const;
    bool write_rgn_size(uint32_t value, bool secure);
    uint32_t read_rgn_tcfg0(bool secure) const;
    bool write_rgn_tcfg0(uint32_t value, bool secure);
    uint32_t read_rgn_tcfg1(bool secure) const;
    bool write_rgn_tcfg1(uint32_t value, bool secure);
    uint32_t read_rgn_tcfg2(bool secure) const;
    bool write_rgn_tcfg2(uint32_t value, bool secure);
    uint32_t read_rgn_mid(unsigned i, bool secure) const;
    bool write_rgn_mid(unsigned i, uint32_t value, bool secure);
    uint32_t read_rgn_mpl(unsigned i, bool secure) const;
    bool write_rgn_mpl(unsigned i, uint32_t value, bool secure);

    // The permission word `value` of entry `index` without the kinds the configuration
    // does not support.
    uint32_t update_attribute_supported(uint32_t value, unsigned index) const;

private:
    bool secureBank(bool secure) const { return config->is_secure_component(secure); }
    uint8_t selectorOf(bool secure) const { return secureBank(secure) ? secure_selector : non_secure_selector; }
    Region& selected(bool secure) { return regions[selectorOf(secure)]; }
    const Region& selected(bool secure) const { return regions[selectorOf(secure)]; }
    static uint32_t mpeEnables(const Region& region);
    bool regionSecure(unsigned index) const;
    void setRegionSecure(unsigned index, bool secure);
    // TCFG0 and TCFG1 exist with the region size extension or TE.2; else an error.
    bool translationBoundsExist(bool secure) const;
    bool isDefaultRegionOfComponent0(unsigned index) const;
    void configurationError(bool flag) const;
    void programmingError(bool secure) const;
    void revokeDecisions() const;

    const Firewall_ns::FirewallDefault* config;
    pv::RemapDecisionGroup* decisions;
    Firewall_ns::InterruptInterface* interrupts;
    TranslationExtention translation;
    std::vector<Region> regions;  // the selectable ones
    // The security bits of the regions beyond, all that is left of them to read or write.
    std::bitset<RegionCount> secureBeyondSelectable;
    bool protection_enabled = false;
    bool bypass_control = false;
    bool bypass_state = true;
    uint8_t secure_selector = 0;
    uint8_t non_secure_selector = 0;
    uint32_t cfg0_mask = 0;  // also RGN_TCFG0's
    uint32_t cfg1_mask = 0;  // also RGN_TCFG1's
    uint32_t mid_mask = 0;
};

}  // namespace FirewallComponent_ns
