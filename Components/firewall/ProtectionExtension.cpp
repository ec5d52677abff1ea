#include "Components/firewall/ProtectionExtension.h"

#include <algorithm>

#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "Framework/Bus/Routing/RemapRequest.h"

namespace FirewallComponent_ns {

namespace {

constexpr uint32_t ProtectionEnable = 1u << 31;
constexpr uint32_t BypassControl = 1u << 5;
constexpr uint32_t PeCtrlMask = ProtectionEnable | BypassControl;
constexpr uint32_t SizeMask = 0x1FF;
constexpr uint32_t MulNPo2Bit = 1u << 8;
constexpr uint32_t Tcfg2Mask = 0x3FFFF;
constexpr uint32_t MplMask = 0x1FFF;
constexpr unsigned RegionsPerSecurityRegister = 32;
constexpr unsigned SmallestSizeCode = 5;
constexpr unsigned LargestSizeCode = 64;

// Bits n and up, none for n of 64 or more.
uint64_t onesFrom(unsigned n)
{
    return n >= 64 ? 0 : ~uint64_t(0) << n;
}

// Bits 0 to n, all of them for n of 63 or more.
uint64_t onesUpTo(unsigned n)
{
    return n >= 63 ? ~uint64_t(0) : (uint64_t(2) << n) - 1;
}

uint32_t bit(uint32_t value, unsigned n)
{
    return (value >> n) & 1u;
}

uint32_t field(uint32_t value, unsigned shift, uint32_t mask)
{
    return (value >> shift) & mask;
}

}  // namespace

ProtectionExtension::ProtectionExtension(const Firewall_ns::FirewallDefault* config,
                                         pv::RemapDecisionGroup* decisions,
                                         Firewall_ns::InterruptInterface* interrupts)
    : config(config),
      decisions(decisions),
      interrupts(interrupts),
      translation(config),
      regions(makeStartingRegions(config)),
      secureBeyondSelectable(~std::bitset<RegionCount>()),
      bypass_state(config->bypass_if_st),
      cfg0_mask(uint32_t(onesFrom(config->mnrs + SmallestSizeCode) & onesUpTo(config->mxrs))),
      cfg1_mask(config->mxrs >= WideAddressSizeCode ? uint32_t(onesUpTo(config->mxrs - WideAddressSizeCode))
                                                     : 0xFFFFFFFFu),
      mid_mask(uint32_t(onesUpTo(config->mst_id_width)))
{
}

void ProtectionExtension::setRgnLock(bool locked)
{
    for (Region& region : regions)
        region.enable_lock(locked);
}

void ProtectionExtension::configurationError(bool flag) const
{
    interrupts->generateConfigurationAccessError(config->get_fc_id(), flag);
}

void ProtectionExtension::programmingError(bool secure) const
{
    interrupts->generateProgrammingError(config->get_fc_id(), secure);
}

void ProtectionExtension::revokeDecisions() const
{
    if (decisions)
        decisions->revokeAll();
}

// ---------------------------------------------------------------------------------------
// Decisions

ProtectionExtension::RegionMatch ProtectionExtension::get_matching_regions(uint64_t page_base) const
{
    RegionMatch match;
    const unsigned last = std::min<unsigned>(config->num_rgn, RegionCount - 1);
    for (unsigned index = 1; index <= last && match.count < 2; ++index) {
        if (!regions[index].is_within_region(page_base, page_base + PageOffsetMask))
            continue;
        if (match.count++ == 0)
            match.first = index;
    }
    return match;
}

bool ProtectionExtension::is_all_page_matched(unsigned region, const MPE& page) const
{
    return regions[region].check_number_mpe(page) == 1;
}

void ProtectionExtension::updateTransactionAttributeAndAddress(pv::RemapRequest& request, unsigned region) const
{
    if (bypass_state || !request.attributes)
        return;
    uint64_t address = request.address;
    translation.updateTransactionAttributeAndAddress(request.attributes, address, regions[region]);
    request.remappedPageBase = address & ~PageOffsetMask;
}

ProtectionExtension::AccessCheck ProtectionExtension::check_access(uint64_t lo, uint64_t hi, const MPE& access,
                                                                   bool secure) const
{
    if (!isEnabled())
        return bypass_state ? AllowedByBypass : Denied;
    unsigned allowing = 0;
    const unsigned last = std::min<unsigned>(config->num_rgn, RegionCount - 1);
    for (unsigned index = 1; index <= last; ++index) {
        const Region& region = regions[index];
        if (!region.is_within_region(lo, hi))
            continue;
        const unsigned matches = region.check_number_mpe(access);
        if (matches > 1) {
            programmingError(secure);
            return Denied;
        }
        allowing += matches;
    }
    if (allowing == 1)
        return AllowedByRegion;
    if (allowing == 0 && config->pe_lvl == 2 && config->num_rgn == 0 && regions[0].is_within_region(lo, hi) &&
        regions[0].check_number_mpe(access) == 1)
        return AllowedByRegion;
    programmingError(secure);
    return Denied;
}

// ---------------------------------------------------------------------------------------
// Region selection and security

bool ProtectionExtension::regionAccessAllowed(bool secure) const
{
    if (secure || config->se_lvl == 0 || (config->se_lvl == 2 && !selected(secure).get_isSecure()))
        return true;
    configurationError(secure);
    return false;
}

bool ProtectionExtension::selectedRegionLocked(bool secure) const
{
    return regionAccessAllowed(secure) && selected(secure).get_lock();
}

bool ProtectionExtension::regionSecure(unsigned index) const
{
    return index < regions.size() ? regions[index].get_isSecure() : secureBeyondSelectable[index];
}

void ProtectionExtension::setRegionSecure(unsigned index, bool secure)
{
    if (index < regions.size())
        regions[index].set_isSecure(secure);
    else
        secureBeyondSelectable[index] = secure;
}

uint32_t ProtectionExtension::read_rgn_sst(unsigned k) const
{
    uint32_t bitmap = 0;
    for (unsigned i = 0; i < RegionsPerSecurityRegister; ++i)
        bitmap |= uint32_t(regionSecure(RegionsPerSecurityRegister * k + i)) << i;
    return bitmap;
}

uint32_t ProtectionExtension::read_rgn_sctrl(unsigned k, bool secure) const
{
    if (secure)
        return read_rgn_sst(k);
    configurationError(false);
    return 0;
}

bool ProtectionExtension::write_rgn_sctrl(unsigned k, uint32_t value, bool secure)
{
    if (!secure) {
        configurationError(false);
        return false;
    }
    for (unsigned i = 0; i < RegionsPerSecurityRegister; ++i) {
        // Region 0 of PE.2 is the component's default region; its security stays.
        if (k == 0 && i == 0 && config->pe_lvl == 2)
            continue;
        setRegionSecure(RegionsPerSecurityRegister * k + i, bit(value, i));
    }
    return true;
}

uint32_t ProtectionExtension::read_rwe_ctrl(bool secure) const
{
    if (!secureBank(secure))
        return non_secure_selector;
    if (secure || config->se_lvl == 0)
        return secure_selector;
    configurationError(false);
    return 0;
}

bool ProtectionExtension::write_rwe_ctrl(uint32_t value, bool secure)
{
    unsigned k = 0;
    while ((1u << k) < config->num_rgn)
        ++k;
    const unsigned index = value & 0xFF & ((2u << k) - 1);
    if (index > config->num_rgn) {
        programmingError(secure);
        return false;
    }
    if (secureBank(secure) && !secure && config->se_lvl == 1) {
        configurationError(false);
        return false;
    }
    const bool indexSecure = regions[index].get_isSecure();
    if (!secureBank(secure)) {
        if (indexSecure) {
            configurationError(secure);
            return false;
        }
        non_secure_selector = uint8_t(index);
        return true;
    }
    if (config->se_lvl == 2 && !indexSecure) {
        configurationError(secure);
        return false;
    }
    secure_selector = uint8_t(index);
    return true;
}

// ---------------------------------------------------------------------------------------
// Protection control

uint32_t ProtectionExtension::read_pe_ctrl() const
{
    return (config->pe_lvl != 0 && protection_enabled ? ProtectionEnable : 0) | (bypass_control ? BypassControl : 0);
}

void ProtectionExtension::write_pe_ctrl(uint32_t value)
{
    const uint32_t v = value & PeCtrlMask;
    const bool bypassBefore = bypass_state;
    bypass_control = v & BypassControl;
    bypass_state = bypass_control ? false : config->bypass_if_st;
    if (config->pe_lvl != 0)
        protection_enabled = v & ProtectionEnable;
    // Cached routes must not outlive the enable or the bypass they were decided under.
    if (config->pe_lvl != 0 || bypass_state != bypassBefore)
        revokeDecisions();
}

uint32_t ProtectionExtension::read_pe_bps() const
{
    return (config->bypass_vld & 1u) << 31 | uint32_t(bypass_state) << 1 | uint32_t(config->bypass_if_st);
}

// ---------------------------------------------------------------------------------------
// The selected region

uint32_t ProtectionExtension::mpeEnables(const Region& region)
{
    uint32_t enables = 0;
    for (unsigned i = 0; i < MPECount; ++i)
        enables |= uint32_t(region.get_mpe_enable(i)) << (i + 1);
    return enables;
}

bool ProtectionExtension::write_rgn_ctrl0(uint32_t value, bool secure)
{
    selected(secure).enable_region(bit(value, 0));
    revokeDecisions();
    return true;
}

bool ProtectionExtension::write_rgn_ctrl1(uint32_t value, bool secure)
{
    Region& region = selected(secure);
    for (unsigned i = 0; i < MPECount; ++i)
        region.enable_mpe(bit(value, i + 1), i);
    return true;
}

bool ProtectionExtension::write_rgn_lctrl(uint32_t value, bool secure)
{
    if (config->lde_lvl <= 1) {
        configurationError(secure);
        return false;
    }
    selected(secure).enable_lock(bit(value, 0));
    return true;
}

uint32_t ProtectionExtension::read_rgn_st(bool secure) const
{
    const Region& region = selected(secure);
    return uint32_t(region.get_enable()) | mpeEnables(region);
}

bool ProtectionExtension::write_rgn_cfg0(uint32_t value, bool secure)
{
    Region& region = selected(secure);
    if (region.get_enable()) {
        configurationError(secure);
        return false;
    }
    if (config->mxrs == config->mnrs + SmallestSizeCode || config->pe_lvl != 2)
        return false;
    const uint64_t alignment = onesFrom(region.get_MULnPO2() ? config->mnrs : region.get_rgn_size());
    region.update_base_l(uint32_t(value & cfg0_mask & alignment));
    return true;
}

bool ProtectionExtension::write_rgn_cfg1(uint32_t value, bool secure)
{
    Region& region = selected(secure);
    if (region.get_enable()) {
        configurationError(secure);
        return false;
    }
    if (config->pe_lvl != 2 || config->mxrs < WideAddressSizeCode)
        return false;
    region.update_base_u(value & cfg1_mask);
    return true;
}

uint32_t ProtectionExtension::read_rgn_size(bool secure) const
{
    const Region& region = selected(secure);
    return (region.get_MULnPO2() ? MulNPo2Bit : 0) | region.get_rgn_size();
}

bool ProtectionExtension::write_rgn_size(uint32_t value, bool secure)
{
    if (config->pe_lvl != 2)
        return true;
    Region& region = selected(secure);
    const uint32_t v = value & SizeMask;
    if (config->rse_lvl != 0)
        region.set_MULnPO2(v & MulNPo2Bit);
    unsigned code = v & 0xFF;
    if (code < SmallestSizeCode || code > LargestSizeCode) {
        code = 0;
    } else {
        code = std::max(code, config->mnrs + SmallestSizeCode);
        code = std::min(code, config->mxrs);
    }
    region.update_rgn_size(uint8_t(code));
    return true;
}

bool ProtectionExtension::translationBoundsExist(bool secure) const
{
    if (config->rse_lvl != 0 || config->te_lvl == 2)
        return true;
    configurationError(secure);
    return false;
}

uint32_t ProtectionExtension::read_rgn_tcfg0(bool secure) const
{
    if (!translationBoundsExist(secure))
        return 0;
    const Region& region = selected(secure);
    return config->pe_lvl != 2 || region.get_MULnPO2() ? region.get_upper_l() : region.get_ta_l();
}

uint32_t ProtectionExtension::read_rgn_tcfg1(bool secure) const
{
    if (!translationBoundsExist(secure))
        return 0;
    const Region& region = selected(secure);
    if (config->pe_lvl != 2 || config->mxrs < WideAddressSizeCode)
        return 0;
    return region.get_MULnPO2() ? region.get_upper_u() : region.get_ta_u();
}

bool ProtectionExtension::write_rgn_tcfg0(uint32_t value, bool secure)
{
    if (!translationBoundsExist(secure))
        return false;
    Region& region = selected(secure);
    if (region.get_enable()) {
        configurationError(secure);
        return false;
    }
    if (config->pe_lvl != 2)
        return config->pe_lvl == 0;
    const uint32_t v = value & cfg0_mask;
    if (region.get_MULnPO2())
        return region.update_upper_l(v);
    region.update_ta_l(v);
    return true;
}

bool ProtectionExtension::write_rgn_tcfg1(uint32_t value, bool secure)
{
    if (!translationBoundsExist(secure) || config->pe_lvl == 1)
        return false;
    Region& region = selected(secure);
    if (region.get_enable()) {
        configurationError(secure);
        return false;
    }
    // A stored write is accepted, a zero high word included.
    if (config->pe_lvl == 0 || config->mxrs < WideAddressSizeCode)
        return true;
    const uint32_t v = value & cfg1_mask;
    if (region.get_MULnPO2())
        return region.update_upper_u(v);
    region.update_ta_u(v);
    return true;
}

bool ProtectionExtension::isDefaultRegionOfComponent0(unsigned index) const
{
    return config->get_fc_id() == 0 && index <= (config->se_lvl == 2 ? 3u : 2u);
}

uint32_t ProtectionExtension::read_rgn_tcfg2(bool secure) const
{
    if (config->te_lvl == 0) {
        configurationError(secure);
        return 0;
    }
    return selected(secure).get_tcfg2() & Tcfg2Mask;
}

bool ProtectionExtension::write_rgn_tcfg2(uint32_t value, bool secure)
{
    const uint32_t v = value & Tcfg2Mask;
    Region& region = selected(secure);
    if (region.get_enable() || config->te_lvl == 0) {
        configurationError(secure);
        return false;
    }
    if (config->sec_ext)
        region.set_ns(field(v, 0, 3));
    if (config->sh_spt)
        region.set_sh(field(v, 2, 3));
    if (config->ma_spt) {
        region.set_ma(uint8_t(field(v, 4, 0xFF)));
        region.set_ma_trans_en(bit(v, 16));
    }
    if (config->priv_spt)
        region.set_priv(field(v, 12, 3));
    if (config->inst_spt)
        region.set_inst(field(v, 14, 3));
    if (config->te_lvl > 1 && !isDefaultRegionOfComponent0(selectorOf(secure)))
        region.set_addr_trans_en(bit(v, 17));
    return true;
}

// ---------------------------------------------------------------------------------------
// Master permission entries

uint32_t ProtectionExtension::read_rgn_mid(unsigned i, bool secure) const
{
    if (config->single_mst || i <= config->num_mpe)
        return selected(secure).get_mpe_master_id(i);
    configurationError(secure);
    return 0;
}

bool ProtectionExtension::write_rgn_mid(unsigned i, uint32_t value, bool secure)
{
    if (config->single_mst)
        return true;
    if (i > config->num_mpe) {
        configurationError(secure);
        return false;
    }
    selected(secure).set_mpe_master_id(value & mid_mask, i);
    return true;
}

uint32_t ProtectionExtension::read_rgn_mpl(unsigned i, bool secure) const
{
    if (i <= config->num_mpe)
        return selected(secure).get_mpe_mpl_attributes(i);
    configurationError(secure);
    return 0;
}

bool ProtectionExtension::write_rgn_mpl(unsigned i, uint32_t value, bool secure)
{
    if (i > config->num_mpe) {
        configurationError(secure);
        return false;
    }
    selected(secure).set_mpe_mpl(MPL(update_attribute_supported(value & MplMask, i)), i);
    return true;
}

uint32_t ProtectionExtension::update_attribute_supported(uint32_t value, unsigned index) const
{
    const bool S = config->sec_ext != 0;
    const bool I = config->inst_spt != 0;
    const bool P = config->priv_spt != 0;
    const struct
    {
        uint32_t bits;
        bool cleared;
    } rules[] = {
        {1u << 2, !I},
        {3u << 3, !P},
        {1u << 5, !I && !P},
        {3u << 6, !S},
        {1u << 8, !S && !I},
        {3u << 9, !S && P},
        {1u << 11, !S && !I && !P},
        {MPL::AnyMaster, index != 0 || config->single_mst != 0},
    };
    for (const auto& rule : rules)
        if (rule.cleared)
            value &= ~rule.bits;
    return value;
}

}  // namespace FirewallComponent_ns
