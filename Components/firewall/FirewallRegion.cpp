/*
 * Matches accesses against firewall regions and builds the regions a component starts with.
 * MPE::ofAccess turns an access into a one-bit permission word; Region::is_within_region tests its
 * address range, and check_number_mpe counts the entries whose compare accepts it. The two tests
 * are independent: a disabled region holds no address, yet its enabled entries still count. Bounds
 * and size change only under PE.2 while the region is disabled, so a region is programmed first
 * and enabled last. Regions read the configuration through a shared pointer.
 */
#include "Components/firewall/FirewallRegion.h"

#include <algorithm>

#include <limits>

#include "Framework/Bus/Routing/RemapRequest.h"

namespace FirewallComponent_ns {

namespace {

constexpr uint64_t AddressSpaceEnd = std::numeric_limits<uint64_t>::max();

// 2^code bytes; 0 for a code the address space cannot hold.
uint64_t bytesOfCode(uint8_t code)
{
    // Shifting a 64-bit value by 64 or more is undefined, so such codes are caught first. Code 12
    // gives 0x1000 bytes.
    return code < 64 ? uint64_t(1) << code : 0;
}

constexpr unsigned KindsPerSecurity = 6;
constexpr unsigned KindsPerPrivilege = 3;

// Whether the configuration supports the kind of access that bit `kind` (0 to 11) of a
// permission word stands for.
bool isSupported(unsigned kind, const Firewall_ns::FirewallDefault& config)
{
    // Undoes type + 3 × privileged + 6 × secure. Bit 10: 10 / 6 = 1 is secure, 10 % 6 / 3 = 1 is
    // privileged, 10 % 3 = 1 is a write.
    const bool secure = kind / KindsPerSecurity != 0;
    const bool privileged = kind % KindsPerSecurity / KindsPerPrivilege != 0;
    const bool instruction = kind % KindsPerPrivilege == TRANS_INSTRUCTION;
    return (!secure || config.sec_ext) && (!privileged || config.priv_spt) && (!instruction || config.inst_spt);
}

// The single kind bit of an access word, or -1.
int kindOf(uint32_t word)
{
    // The whole word is compared, so 0, a word with two kind bits and one that also carries bit 12
    // all end in -1.
    for (unsigned kind = 0; kind < 12; ++kind)
        if (word == 1u << kind)
            return static_cast<int>(kind);
    return -1;
}

constexpr uint64_t LowHalf = 0xFFFFFFFFull;

uint64_t withLowHalf(uint64_t value, uint32_t low)
{
    return (value & ~LowHalf) | low;
}

uint64_t withHighHalf(uint64_t value, uint32_t high)
{
    return (value & LowHalf) | uint64_t(high) << 32;
}

constexpr uint32_t MaxTranslationField = 3;

}  // namespace

MPL::MPL(TRANS_TYPE type, PRIV_TYPE privilege, SEC_TYPE security)
{
    // The type is tested first, so an unknown type gives 0x1 even when the privilege is unknown
    // too. A secure privileged write is 1 + 3 + 6 = 10, hence 0x400.
    if (type > TRANS_INSTRUCTION)
        attribute = 0x1;
    else if (privilege > PRIV_PRIVILEGED)
        attribute = 0;
    else
        attribute = 1u << (type + KindsPerPrivilege * privilege + (security == SEC_SECURE ? KindsPerSecurity : 0));
}

uint32_t MPL::get_security() const
{
    const int kind = kindOf(attribute);
    // The sign is tested before the cast, because -1 as unsigned would divide to a nonzero result
    // and read as secure.
    return kind >= 0 && unsigned(kind) / KindsPerSecurity != 0;
}

uint32_t MPL::get_priviledge() const
{
    const int kind = kindOf(attribute);
    return kind >= 0 && unsigned(kind) % KindsPerSecurity / KindsPerPrivilege != 0;
}

TRANS_TYPE MPL::get_type() const
{
    const int kind = kindOf(attribute);
    return kind < 0 ? TRANS_READ : TRANS_TYPE(unsigned(kind) % KindsPerPrivilege);
}

// The request's own attributes win when present; the incoming ones are the fallback. Only read or
// write is derived here, so the resulting word never carries an instruction kind.
MPE::MPE(const pv::RemapRequest& request)
    : MPE(ofAccess(request.isRead ? TRANS_READ : TRANS_WRITE,
                   request.attributes ? *request.attributes : request.incomingAttributes))
{
}

MPE MPE::ofAccess(TRANS_TYPE type, const pv::MemoryAttributes& attributes)
{
    constexpr unsigned StreamIdShift = 16;
    const MPL kind(type, attributes.hasFlag(pv::ATTR_PRIVILEGED) ? PRIV_PRIVILEGED : PRIV_UNPRIVILEGED,
                   attributes.hasFlag(pv::ATTR_NON_SECURE) ? SEC_NON_SECURE : SEC_SECURE);
    return MPE(attributes.masterID >> StreamIdShift, kind);
}

bool MPE::compare(const MPE& access, const Firewall_ns::FirewallDefault* config) const
{
    if (!enabled)
        return false;
    if (master_id != access.master_id && !(mpl.get_attribute() & MPL::AnyMaster))
        return false;
    const uint32_t word = access.mpl.get_attribute();
    // A word of bit 12 alone has no kind to look up. It skips the support test and matches only
    // entries that have bit 12 themselves.
    if (word != MPL::AnyMaster) {
        const int kind = kindOf(word);
        if (kind < 0 || !isSupported(unsigned(kind), *config))
            return false;
    }
    return (mpl.get_attribute() & word) != 0;
}

// The pointer is stored, not the configuration, and copies of the region share it, so the
// configuration must outlive them all.
Region::Region(const Firewall_ns::FirewallDefault* config) : config(config) {}

Region::Region(const Firewall_ns::FirewallDefault* config, unsigned index) : config(config)
{
    const std::vector<RegionParser_ns::region_t>& configured = config->regions;
    if (index < configured.size()) {
        base = configured[index].base_address;
        size_code = configured[index].size;
        MULnPO2 = configured[index].MULnPO2;
    }
    size_bytes = bytesOfCode(size_code);
    // The upper bound is filled in for explicit windows too, so the region has a usable one before
    // software writes it.
    upper = saturatedSum(base, size_bytes);
}

Region::Region(const Firewall_ns::FirewallDefault* config, bool enabled, bool locked, bool MULnPO2, bool secure,
               uint64_t base, uint64_t upper, uint8_t size_code, const MPESet& mpes,
               const TranslationAttributes& translation)
    : config(config),
      enabled(enabled),
      locked(locked),
      MULnPO2(MULnPO2),
      is_secure(secure),
      base(base),
      upper(upper),
      size_code(size_code),
      size_bytes(bytesOfCode(size_code)),
      mpes(mpes),
      translation(translation)
{
}

bool Region::hasComputedWindow() const
{
    return config->pe_lvl == 2 && !(config->rse_lvl != 0 && MULnPO2);
}

bool Region::boundsFixed() const
{
    return enabled || config->pe_lvl != 2;
}

uint64_t Region::windowUpper() const
{
    // Changing base or size leaves the stored upper bound as it was, so a computed window derives
    // its end here.
    return hasComputedWindow() ? saturatedSum(base, size_bytes) : upper;
}

uint64_t Region::roundedUp(uint64_t value) const
{
    // A minimum of 0 means no rounding and must not reach the modulo. With 0x1000, 0x1234 becomes
    // 0x1234 + 0x1000 - 0x234 = 0x2000.
    const uint64_t minimum = config->min_region_size;
    if (minimum == 0 || value % minimum == 0)
        return value;
    return value + minimum - value % minimum;
}

bool Region::update_base_l(uint32_t value)
{
    if (boundsFixed())
        return false;
    // Rounding works on the full 64 bits, so a low half of 0xFFFFF800 with a 0x1000 minimum
    // carries into the upper half. A later update_base_u replaces that carry.
    base = roundedUp(withLowHalf(base, value));
    return true;
}

bool Region::update_base_u(uint32_t value)
{
    if (boundsFixed())
        return false;
    base = roundedUp(withHighHalf(base, value));
    return true;
}

bool Region::update_upper_l(uint32_t value)
{
    if (boundsFixed() || config->rse_lvl == 0 || !MULnPO2)
        return false;
    upper = roundedUp(withLowHalf(upper, value));
    return true;
}

bool Region::update_upper_u(uint32_t value)
{
    if (boundsFixed() || config->rse_lvl == 0 || !MULnPO2)
        return false;
    upper = roundedUp(withHighHalf(upper, value));
    return true;
}

bool Region::update_rgn_size(uint8_t code)
{
    if (boundsFixed())
        return false;
    size_code = code;
    // The code is stored in either case, but an explicit window keeps its byte size. Codes 0 to 4
    // count as size 0 here, not as 1 to 16 bytes.
    if (!(config->rse_lvl != 0 && MULnPO2))
        size_bytes = code >= 5 ? bytesOfCode(code) : 0;
    return true;
}

void Region::set_isSecure(bool secure)
{
    // Bounds, master IDs and permission words survive the change; only the enables and the lock
    // are cleared.
    is_secure = secure;
    enabled = false;
    locked = false;
    for (MPE& entry : mpes)
        entry.enabled = false;
}

bool Region::hasEntry(unsigned index) const
{
    // num_mpe is the highest index, not a count: 0 still leaves one entry. The second test keeps
    // the index inside the array.
    return index <= config->num_mpe && index < MPECount;
}

void Region::enable_mpe(bool value, unsigned index)
{
    if (hasEntry(index))
        mpes[index].enabled = value;
}

void Region::set_mpe_master_id(uint32_t id, unsigned index)
{
    if (hasEntry(index))
        mpes[index].master_id = id;
}

void Region::set_mpe_mpl(MPL mpl, unsigned index)
{
    if (hasEntry(index))
        mpes[index].mpl = mpl;
}

uint32_t Region::get_mpe_mpl_attributes(unsigned index) const
{
    // Does not go through get_mpe, whose default entry would read as 0x1 instead of 0.
    return hasEntry(index) ? mpes[index].mpl.get_attribute() : 0;
}

MPE Region::get_mpe(unsigned index) const
{
    return hasEntry(index) ? mpes[index] : MPE();
}

void Region::update_ta_l(uint32_t value)
{
    // Translation fields are neither rounded nor tied to the enable, so they can change while the
    // region is enabled.
    translation.ta = withLowHalf(translation.ta, value);
}

void Region::update_ta_u(uint32_t value)
{
    translation.ta = withHighHalf(translation.ta, value);
}

void Region::set_ns(uint32_t value)
{
    // get_tcfg2 gives this field two bits; a larger value would spill into its neighbours.
    if (value <= MaxTranslationField)
        translation.ns = value;
}

void Region::set_sh(uint32_t value)
{
    if (value <= MaxTranslationField)
        translation.sh = value;
}

void Region::set_inst(uint32_t value)
{
    if (value <= MaxTranslationField)
        translation.inst = value;
}

void Region::set_priv(uint32_t value)
{
    if (value <= MaxTranslationField)
        translation.priv = value;
}

uint32_t Region::get_tcfg2() const
{
    // For example, ns 1, sh 1, ma 0x44 and ma_trans_en set pack to 0x1 | 0x4 | 0x440 | 0x10000 =
    // 0x10445.
    return translation.ns | translation.sh << 2 | uint32_t(translation.ma) << 4 | translation.priv << 12 |
           translation.inst << 14 | uint32_t(translation.ma_trans_en) << 16 | uint32_t(translation.addr_trans_en) << 17;
}

uint64_t saturatedSum(uint64_t a, uint64_t b)
{
    // Comparing against the remaining room avoids an addition that could itself wrap.
    return a > AddressSpaceEnd - b ? AddressSpaceEnd : a + b;
}

bool Region::is_within_region(uint64_t lo, uint64_t hi) const
{
    if (!enabled)
        return false;
    const bool computed = hasComputedWindow();
    if (!computed && base != upper)
        return lo >= base && hi <= upper;
    if (computed && size_bytes != 0)
        return lo >= base && hi <= saturatedSum(base, size_bytes);
    // Only zero extent is left: a computed window of size 0, or an explicit one with base equal to
    // upper. With both at 0x4000 and a 0x1000 minimum, the range ends at 0x5000.
    const uint64_t bound = computed ? base : upper;
    return lo >= bound && hi <= saturatedSum(bound, config->min_region_size);
}

unsigned Region::check_number_mpe(const MPE& access) const
{
    unsigned matches = 0;
    for (unsigned index = 0; hasEntry(index); ++index)
        matches += mpes[index].compare(access, config);
    return matches;
}

unsigned selectableRegionCount(const Firewall_ns::FirewallDefault* config)
{
    constexpr unsigned StartingRegionsOfComponent0 = 4;
    // num_rgn is the highest region index, hence the + 1: 0 gives 4 regions, 9 gives 10, and 255
    // or more gives 256.
    return std::min(RegionCount, std::max(unsigned(config->num_rgn) + 1, StartingRegionsOfComponent0));
}

std::vector<Region> makeStartingRegions(const Firewall_ns::FirewallDefault* config)
{
    std::vector<Region> regions(selectableRegionCount(config), Region(config));
    for (unsigned index = 0; index <= config->num_rgn && index < RegionCount; ++index)
        regions[index] = Region(config, index);

    // Read and write of the most privileged kind the configuration supports, as compare rejects
    // unsupported ones: bits 9 and 10, 6 and 7, 3 and 4, or 0 and 1. Bit 12 is clear, so the entry
    // serves master 0 only.
    const uint32_t permission = config->sec_ext ? (config->priv_spt ? 0x600 : 0xC0) : (config->priv_spt ? 0x18 : 0x3);
    const MPESet open = {MPE(MPL(permission), 0, true), MPE(), MPE(), MPE()};
    const MPESet closed = {MPE(MPL(0), 0, false), MPE(), MPE(), MPE()};
    TranslationAttributes translation;
    translation.sh = 1;
    const auto mxrs = static_cast<uint8_t>(config->mxrs);

    if (config->pe_lvl == 2 && config->num_rgn == 0)
        regions[0] = Region(config, true, false, false, true, 0, 0, mxrs, open, translation);

    // Component 0 sits in front of the firewall's own programming frames: frame 0 open,
    // the other components' frames closed until software opens them.
    if (config->get_fc_id() != 0)
        return regions;
    constexpr uint64_t FrameSize = 0x10000;
    const uint64_t frame0Upper = FrameSize - config->min_region_size;
    // Replaces whatever was set for these indexes above. Indexes up to 3 exist even when num_rgn
    // is 0, because selectableRegionCount returns at least 4.
    regions[0] = Region(config, true, false, true, true, 0, frame0Upper, mxrs, open, translation);
    regions[1] = Region(config, false, false, true, true, 0, frame0Upper, mxrs, closed, translation);
    if (config->num_fc != 0) {
        // With num_fc 2 and a 0x1000 minimum this is 3 × 0x10000 - 0x1000 = 0x2F000.
        const uint64_t framesUpper = (uint64_t(config->num_fc) + 1) * FrameSize - config->min_region_size;
        regions[2] = Region(config, false, false, true, true, FrameSize, framesUpper, mxrs, closed, translation);
        if (config->se_lvl == 2)
            regions[3] = regions[2];
    }
    return regions;
}

}  // namespace FirewallComponent_ns
