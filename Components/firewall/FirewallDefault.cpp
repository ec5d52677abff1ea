#include "Components/firewall/FirewallDefault.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "Components/firewall/FirewallParameters.h"
#include "Framework/Base/DynLib.h"
#include "Framework/Components/FABComponent.h"
#include "Framework/Components/FABParams.h"

namespace Firewall_ns {

namespace {

constexpr int ConfigurationErrorSeverity = -1;
constexpr int RegionFileWarningSeverity = 0;

// The row's value for the whole firewall, or the row's default when it lies outside
// the row's range; false, with `field` untouched, when the parameter is absent.
bool readInteger(const fab::Params& params, FirewallParameterId id, uint32_t& field)
{
    const FirewallParameter& row = firewallParameter(id);
    unsigned long long value = 0;
    if (!params.get(row.name, value))
        return false;
    field = value < row.minValue || value > row.maxValue ? row.defaultValue : static_cast<uint32_t>(value);
    return true;
}

// The row's list entry of component `fc_id`; `field` untouched when the list is absent.
void readEntry(const fab::Params& params, FirewallParameterId id, uint8_t fc_id, uint32_t& field)
{
    const FirewallParameter& row = firewallParameter(id);
    std::string list;
    if (params.get(row.name, list))
        field = get_value_from_list(list, fc_id, row.minValue, row.maxValue, row.defaultValue);
}

bool isReadable(const std::string& path)
{
    return std::ifstream(path).is_open();
}

bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// The region file as named, or, when no file of that name is there and the name is
// relative, the one beside the running executable.
std::string locateRegionFile(const std::string& name)
{
    if (isReadable(name) || exists(name) || name.front() == '/')
        return name;
    std::string directory;
    if (fab::GetExecutableDir(directory) != 0 || directory.empty())
        return name;
    return directory + "/" + name;
}

// `value` placed at bit `first` of a register, unmasked: exact for values within the
// parameter ranges.
constexpr uint32_t place(uint32_t value, unsigned first)
{
    return value << first;
}

}  // namespace

FirewallDefault::FirewallDefault(uint8_t fc_id_, const fab::Params& params, fab::Component* component)
{
    fc_id = fc_id_;
    readLevelsAndBypass(params);
    readEntry(params, MNRS, fc_id, mnrs);
    readProtection(params);
    sec_ext = se_lvl == 1 || se_lvl == 2 ? 1 : 0;
    readSupport(params);
    readInteger(params, NUM_FC, num_fc);
    if (pe_lvl == 1 && fc_id != 0)
        loadRegions(params, component);
    if (single_mst == 1)
        num_mpe = 0;
}

void FirewallDefault::readLevelsAndBypass(const fab::Params& params)
{
    readInteger(params, SE_LVL, se_lvl);
    readInteger(params, SRE_LVL, sre_lvl);
    readInteger(params, LDE_LVL, lde_lvl);
    readEntry(params, ME_LVL, fc_id, me_lvl);
    readEntry(params, PE_LVL, fc_id, pe_lvl);
    readInteger(params, BYPASS_VLD, bypass_vld);
    params.get(firewallParameter(BYPASS_IF_ST).name, bypass_if_st);
}

void FirewallDefault::readProtection(const fab::Params& params)
{
    if (pe_lvl == 0) {
        te_lvl = rse_lvl = num_mpe = prot_size = mxrs = min_region_size = 0;
        return;
    }
    readEntry(params, RSE_LVL, fc_id, rse_lvl);
    readEntry(params, TE_LVL, fc_id, te_lvl);
    readEntry(params, NUM_MPE, fc_id, num_mpe);
    readEntry(params, MXRS, fc_id, mxrs);
    min_region_size = 1u << (mnrs + 5);

    uint32_t protected_size = 0;
    readEntry(params, PROT_SIZE, fc_id, protected_size);
    if (protected_size == 0 || (protected_size >= 5 && protected_size - 5 < mnrs))
        protected_size = mnrs + 5;
    if (mxrs < protected_size || pe_lvl == 1)
        protected_size = mxrs;
    prot_size = protected_size;
}

void FirewallDefault::readSupport(const fab::Params& params)
{
    if (te_lvl != 0) {
        readEntry(params, MA_SPT, fc_id, ma_spt);
        readEntry(params, SH_SPT, fc_id, sh_spt);
    } else {
        ma_spt = sh_spt = 0;
    }
    readEntry(params, INST_SPT, fc_id, inst_spt);
    readEntry(params, PRIV_SPT, fc_id, priv_spt);
    readEntry(params, NUM_RGN, fc_id, num_rgn);
    readEntry(params, SINGLE_MST, fc_id, single_mst);
    readEntry(params, MST_ID_WIDTH, fc_id, mst_id_width);
    readEntry(params, ADDR_WIDTH, fc_id, addr_width);
}

void FirewallDefault::loadRegions(const fab::Params& params, fab::Component* component)
{
    std::string name;
    params.get(ConfigFileParameter, name);
    if (name.empty()) {
        if (component)
            component->message("Default region configurations must be set at design-time for PE_1 FC\n",
                               ConfigurationErrorSeverity);
        return;
    }
    const std::string path = locateRegionFile(name);
    // A file that is not there leaves the component without starting regions, silently;
    // one that is there but unreadable or malformed is worth a warning.
    if (component && exists(path)) {
        region_parser.error_callback = [component](const std::string& report) {
            component->message(report.substr(0, report.size() - 1), RegionFileWarningSeverity);
        };
    }
    regions = region_parser.parseRegionData(path, fc_id, num_rgn);
    region_parser.error_callback = nullptr;
}

uint32_t FirewallDefault::get_fc_cap0() const
{
    uint32_t value = place(pe_lvl, 0) | place(me_lvl, 4) | place(rse_lvl, 8) | place(te_lvl, 12);
    if (fc_id == 0)
        value |= place(lde_lvl, 16) | place(sre_lvl, 20) | place(se_lvl, 24);
    return value;
}

uint32_t FirewallDefault::get_fc_cfg1() const
{
    return place(num_rgn, 0) | place(mnrs, 8) | place(num_mpe, 12) | place(priv_spt, 16) | place(inst_spt, 17) |
           place(sh_spt, 18) | place(ma_spt, 19) | place(sec_ext, 20);
}

uint32_t FirewallDefault::get_fc_cfg2() const
{
    return place(mxrs, 0) | place(mst_id_width, 8) | place(prot_size, 13) | place(single_mst, 31);
}

uint32_t FirewallDefault::get_iidr() const
{
    return place(iidr_implementer, 0) | place(iidr_revision, 12) | place(iidr_variant, 16) |
           place(iidr_product_id, 20);
}

void FirewallDefault::print_config() const
{
    const std::ios_base::fmtflags format = std::cout.flags();
    std::cout << "FirewallDefault " << unsigned(fc_id) << " register values:" << std::endl;
    const struct
    {
        const char* name;
        uint32_t value;
    } lines[] = {{"FC_CAP0", get_fc_cap0()}, {"FC_CAP1", get_fc_cap1()}, {"FC_CAP2", get_fc_cap2()},
                 {"FC_CAP3", get_fc_cap3()}, {"FC_CFG1", get_fc_cfg1()}, {"FC_CFG2", get_fc_cfg2()},
                 {"FC_CFG3", get_fc_cfg3()}};
    for (const auto& line : lines)
        std::cout << " " << line.name << " 0x" << std::hex << line.value << std::endl;
    std::cout.flags(format);
}

}  // namespace Firewall_ns
