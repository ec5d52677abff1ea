#pragma once

// What a firewall component checks accesses against: permission words (MPL), master
// permission entries (MPE) and regions, with the geometry of a region's window, the
// matching rules and the regions a component holds before software programs it.

#include <array>
#include <cstdint>
#include <vector>

#include "Components/firewall/FirewallDefault.h"

namespace pv {
class RemapRequest;
struct MemoryAttributes;
}  // namespace pv

namespace FirewallComponent_ns {

enum TRANS_TYPE : uint32_t
{
    TRANS_READ = 0,
    TRANS_WRITE = 1,
    TRANS_INSTRUCTION = 2
};

enum PRIV_TYPE : uint32_t
{
    PRIV_UNPRIVILEGED = 0,
    PRIV_PRIVILEGED = 1
};

// 1 is secure, every other value non-secure.
enum SEC_TYPE : uint32_t
{
    SEC_NON_SECURE = 0,
    SEC_SECURE = 1
};

// A permission word. Bits 0-11 are the twelve kinds of access, bit = type + 3 × privileged
// + 6 × secure (0x1 non-secure unprivileged read ... 0x800 secure privileged
// instruction fetch); bit 12 matches any master. An access is a word with one kind bit.
class MPL
{
public:
    static constexpr uint32_t AnyMaster = 0x1000;
    static constexpr uint32_t UsedBits = 0x1FFF;

    MPL() = default;
    explicit MPL(uint32_t word) : attribute(word) {}
    // The single bit of that kind; 0x1 for an unknown type, 0 for an unknown privilege.
    MPL(TRANS_TYPE type, PRIV_TYPE privilege, SEC_TYPE security);

    void set_attribute(uint32_t word) { attribute = word; }
    uint32_t get_attribute() const { return attribute; }
    // Of an access word; 0 for any other word.
    uint32_t get_security() const;
    uint32_t get_priviledge() const;
    TRANS_TYPE get_type() const;

private:
    uint32_t attribute = 0x1;
};

class MPE
{
public:
    MPE() = default;
    MPE(uint32_t master_id, MPL mpl) : mpl(mpl), master_id(master_id) {}
    MPE(MPL mpl, uint32_t master_id, bool enabled) : mpl(mpl), master_id(master_id), enabled(enabled) {}
    // The access of a page that a bus mapper asks about: its direction, and its privilege,
    // security and master from the request's attributes; not enabled.
    explicit MPE(const pv::RemapRequest& request);

    // An access of `type` with `attributes`: privileged from bit 10, secure unless bit 11,
    // and the master's stream ID (bits 31:16 of its master ID), which RGN_MIDn holds.
    static MPE ofAccess(TRANS_TYPE type, const pv::MemoryAttributes& attributes);

    void copy(const MPE& other) { *this = other; }
    // Whether this entry permits `access`, whose word has one bit: enabled, for the
    // access's master (or any master), with the kind supported by the configuration and
    // present in the entry's word.
    bool compare(const MPE& access, const Firewall_ns::FirewallDefault* config) const;

    MPL mpl;
    uint32_t master_id = 0;
    bool enabled = false;
};

struct TranslationAttributes
{
    bool addr_trans_en = false;
    uint64_t ta = 0;  // translation address
    bool ma_trans_en = false;
    uint8_t ma = 0;
    uint32_t ns = 0;  // 0 to 3 each
    uint32_t sh = 0;
    uint32_t inst = 0;
    uint32_t priv = 0;
};

constexpr unsigned MPECount = 4;
using MPESet = std::array<MPE, MPECount>;

// The offset within a 4 KiB page: regions are matched and remapped a page at a time.
constexpr uint64_t PageOffsetMask = 0xFFF;
// The MXRS from which addresses and region bases have an upper half.
constexpr unsigned WideAddressSizeCode = 32;

// One region. Its window is computed, [base, base + size], under PE.2 unless the region
// size extension and MULnPO2 give it an explicit upper bound; otherwise [base, upper].
// Bounds and size change only while the region is disabled.
class Region
{
public:
    // Disabled, unlocked, secure, every bound and size 0, default entries.
    explicit Region(const Firewall_ns::FirewallDefault* config);
    // Region `index` as the configuration's region list gives it; base 0 and size code 0
    // when the list holds no such region.
    Region(const Firewall_ns::FirewallDefault* config, unsigned index);
    Region(const Firewall_ns::FirewallDefault* config, bool enabled, bool locked, bool MULnPO2, bool secure,
           uint64_t base, uint64_t upper, uint8_t size_code, const MPESet& mpes,
           const TranslationAttributes& translation);

    // Each refused (false, nothing changed) while the region is enabled or without PE.2;
    // the upper bound also without the region size extension or MULnPO2. A new bound is
    // rounded up to a multiple of the minimum region size.
    bool update_base_l(uint32_t value);
    bool update_base_u(uint32_t value);
    bool update_upper_l(uint32_t value);
    bool update_upper_u(uint32_t value);
    // Stores the code; the size becomes 2^code bytes for codes 5 to 63, else 0 (kept
    // when the region size extension and MULnPO2 make the window explicit).
    bool update_rgn_size(uint8_t code);

    uint32_t get_base_l() const { return static_cast<uint32_t>(base); }
    uint32_t get_base_u() const { return static_cast<uint32_t>(base >> 32); }
    // The window's upper bound.
    uint32_t get_upper_l() const { return static_cast<uint32_t>(windowUpper()); }
    uint32_t get_upper_u() const { return static_cast<uint32_t>(windowUpper() >> 32); }
    uint8_t get_rgn_size() const { return size_code; }
    uint64_t get_size_bytes() const { return size_bytes; }
    bool get_MULnPO2() const { return MULnPO2; }
    void set_MULnPO2(bool value) { MULnPO2 = value; }
    bool get_enable() const { return enabled; }
    void enable_region(bool value) { enabled = value; }
    bool get_lock() const { return locked; }
    void enable_lock(bool value) { locked = value; }
    bool get_isSecure() const { return is_secure; }
    // Also disables and unlocks the region and disables its entries.
    void set_isSecure(bool secure);

    // Entries beyond NUM_MPE take no updates and read as disabled, 0 and MPE().
    void enable_mpe(bool value, unsigned index);
    void set_mpe_master_id(uint32_t id, unsigned index);
    void set_mpe_mpl(MPL mpl, unsigned index);
    bool get_mpe_enable(unsigned index) const { return get_mpe(index).enabled; }
    uint32_t get_mpe_master_id(unsigned index) const { return get_mpe(index).master_id; }
    uint32_t get_mpe_mpl_attributes(unsigned index) const;
    MPE get_mpe(unsigned index) const;

    TranslationAttributes getTranslationAttributes() const { return translation; }
    void update_ta_l(uint32_t value);
    void update_ta_u(uint32_t value);
    uint32_t get_ta_l() const { return static_cast<uint32_t>(translation.ta); }
    uint32_t get_ta_u() const { return static_cast<uint32_t>(translation.ta >> 32); }
    uint64_t get_ta() const { return translation.ta; }
    void set_addr_trans_en(bool value) { translation.addr_trans_en = value; }
    void set_ma_trans_en(bool value) { translation.ma_trans_en = value; }
    void set_ma(uint8_t value) { translation.ma = value; }
    // Values above 3 are ignored.
    void set_ns(uint32_t value);
    void set_sh(uint32_t value);
    void set_inst(uint32_t value);
    void set_priv(uint32_t value);
    // The attributes as RGN_TCFG2 packs them.
    uint32_t get_tcfg2() const;

    // Whether [lo, hi] lies inside the window; a window of zero extent holds the minimum
    // region size from its bound. A disabled region holds nothing.
    bool is_within_region(uint64_t lo, uint64_t hi) const;
    // How many entries 0 to NUM_MPE permit `access`.
    unsigned check_number_mpe(const MPE& access) const;

private:
    bool hasComputedWindow() const;
    bool boundsFixed() const;
    uint64_t windowUpper() const;
    uint64_t roundedUp(uint64_t value) const;
    bool hasEntry(unsigned index) const;

    const Firewall_ns::FirewallDefault* config;
    bool enabled = false;
    bool locked = false;
    bool MULnPO2 = false;
    bool is_secure = true;
    uint64_t base = 0;
    uint64_t upper = 0;
    uint8_t size_code = 0;
    uint64_t size_bytes = 0;
    MPESet mpes;
    TranslationAttributes translation;
};

// a + b, held at the end of the address space instead of wrapping: where a window or an
// access ends.
uint64_t saturatedSum(uint64_t a, uint64_t b);

constexpr unsigned RegionCount = 256;

// The regions software can select and accesses can match: 0 to NUM_RGN, and at least the
// four that component 0 starts with. Of the others up to RegionCount only the security
// bit can be read or written.
unsigned selectableRegionCount(const Firewall_ns::FirewallDefault* config);

// The selectable regions a component holds before software programs it: the configured
// ones from the region list, under PE.2 with a single region one that covers MXRS, and
// for component 0 the regions over the firewall's own programming frames.
std::vector<Region> makeStartingRegions(const Firewall_ns::FirewallDefault* config);

}  // namespace FirewallComponent_ns
