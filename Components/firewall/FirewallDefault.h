#pragma once

// The configuration of one firewall component, fixed when the firewall is built: its
// values picked from the firewall's parameters (see FirewallParameters.h), the
// dependencies between them applied, its starting regions read from the region file,
// and the identification register values derived from it. It also decides which bank of
// the state kept per security state an access uses.

#include <cstdint>
#include <string>
#include <vector>

#include "Components/firewall/RegionParser.h"

namespace fab {
class Component;
class Params;
}  // namespace fab

namespace Firewall_ns {

class FirewallDefault
{
public:
    // Every number 0, bypass interface enabled, no regions.
    FirewallDefault() = default;
    // The configuration of component `fc_id` from the firewall's parameters; `component`
    // (may be null) receives the messages about the region file.
    FirewallDefault(uint8_t fc_id, const fab::Params& params, fab::Component* component);

    // The read-only identification registers.
    enum IdentificationRegister
    {
        FC_CAP0,
        FC_CAP1,
        FC_CAP2,
        FC_CAP3,
        FC_CFG0,
        FC_CFG1,
        FC_CFG2,
        FC_CFG3,
        IIDR,
        AIDR
    };
    // The register's fields placed as its layout says, unmasked (exact for values
    // within the parameter ranges); bits no field covers read 0.
    uint32_t identification(IdentificationRegister reg) const;

    uint32_t get_fc_cap0() const { return identification(FC_CAP0); }
    uint32_t get_fc_cap1() const { return identification(FC_CAP1); }
    uint32_t get_fc_cap2() const { return identification(FC_CAP2); }
    uint32_t get_fc_cap3() const { return identification(FC_CAP3); }
    uint32_t get_fc_cfg0() const { return identification(FC_CFG0); }
    uint32_t get_fc_cfg1() const { return identification(FC_CFG1); }
    uint32_t get_fc_cfg2() const { return identification(FC_CFG2); }
    uint32_t get_fc_cfg3() const { return identification(FC_CFG3); }
    uint32_t get_iidr() const { return identification(IIDR); }
    uint32_t get_aidr() const { return identification(AIDR); }
    uint8_t get_fc_id() const { return fc_id; }

    // Whether state kept per security state uses its secure copy: `secure` under SE.2,
    // always otherwise.
    bool is_secure_component(bool secure) const { return se_lvl == 2 ? secure : true; }

    // The identification registers on standard output.
    void print_config() const;

    uint32_t se_lvl = 0;
    uint32_t sre_lvl = 0;
    uint32_t lde_lvl = 0;
    uint32_t te_lvl = 0;
    uint32_t rse_lvl = 0;
    uint32_t me_lvl = 0;
    uint32_t pe_lvl = 0;
    uint32_t sec_ext = 0;
    uint32_t ma_spt = 0;
    uint32_t sh_spt = 0;
    uint32_t inst_spt = 0;
    uint32_t priv_spt = 0;
    uint32_t num_mpe = 0;
    uint32_t mnrs = 0;
    uint32_t min_region_size = 0;  // bytes
    uint32_t num_rgn = 0;          // the component has num_rgn + 1 regions
    uint32_t single_mst = 0;
    uint32_t prot_size = 0;
    uint32_t mst_id_width = 0;
    uint32_t addr_width = 0;
    uint32_t mxrs = 0;
    uint32_t bypass_vld = 0;
    bool bypass_if_st = true;
    uint32_t num_fc = 0;
    std::vector<RegionParser_ns::region_t> regions;
    uint32_t iidr_product_id = IidrProductId;
    uint32_t iidr_variant = IidrVariant;
    uint32_t iidr_revision = IidrRevision;
    uint32_t iidr_implementer = IidrImplementer;
    uint32_t aidr_major = 0;
    uint32_t aidr_minor = 0;
    uint8_t fc_id = 0;
    RegionParser_ns::RegionParserBase region_parser;

    // This model's identification.
    static constexpr uint32_t IidrProductId = 0x5A4;
    static constexpr uint32_t IidrVariant = 0;
    static constexpr uint32_t IidrRevision = 1;
    static constexpr uint32_t IidrImplementer = 0x4B6;

private:
    void readLevelsAndBypass(const fab::Params& params);
    void readProtection(const fab::Params& params);
    void readSupport(const fab::Params& params);
    void loadRegions(const fab::Params& params, fab::Component* component);
};

}  // namespace Firewall_ns
