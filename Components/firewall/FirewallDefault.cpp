/*
 * Turns the firewall's parameters into the settled configuration of one component and packs that
 * into identification register values. The constructor runs its read steps in a fixed order, since
 * later steps use fields set by earlier ones: levels first, then protection sizes, support bits
 * and last the regions. Ranges and defaults come from the rows of the parameter table.
 * identification() computes a register anew on each call from the public fields and a layout
 * table, so a changed field shows at once.
 */
#include "Components/firewall/FirewallDefault.h"

#include <sys/stat.h>

#include <ostream>

#include "Components/firewall/FirewallParameters.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Host/DynLib.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABParams.h"

namespace Firewall_ns {

namespace {

constexpr int ConfigurationErrorSeverity = -1;
constexpr int RegionFileWarningSeverity = 0;

// The row's value for the whole firewall, or the row's default when it lies outside
// the row's range; `field` untouched when the parameter is absent.
void readInteger(const fab::Params& params, FirewallParameterId id, uint32_t& field)
{
    // The value is fetched into at least 64 bits, so the range test sees it whole before it is
    // narrowed. SE_LVL has range 0 to 2 and default 1: 5 gives 1, and so does 0x100000002, which
    // would pass as 2 if narrowed first.
    const FirewallParameter& row = firewallParameter(id);
    unsigned long long value = 0;
    if (params.get(row.name, value))
        field = value < row.minValue || value > row.maxValue ? row.defaultValue : static_cast<uint32_t>(value);
}

// The row's list entry of component `fc_id`; `field` untouched when the list is absent.
void readEntry(const fab::Params& params, FirewallParameterId id, uint8_t fc_id, uint32_t& field)
{
    // Absent and short lists differ: without the parameter the field keeps what it had, while a
    // list with no entry for this component still goes through get_value_from_list and overwrites
    // the field.
    const FirewallParameter& row = firewallParameter(id);
    std::string list;
    if (params.get(row.name, list))
        field = get_value_from_list(list, fc_id, row.minValue, row.maxValue, row.defaultValue);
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
    // front() needs a non-empty name; loadRegions returns before this call when the name is empty.
    if (exists(name) || name.front() == '/')
        return name;
    std::string directory;
    if (fab::GetExecutableDir(directory) != 0 || directory.empty())
        return name;
    return directory + "/" + name;
}

// Turns a member into a plain function, so that the layout table can hold one pointer type for the
// 8-bit fc_id and the 32-bit fields alike.
template <auto Member>
uint32_t fieldOf(const FirewallDefault& config)
{
    return static_cast<uint32_t>(config.*Member);
}

// One field of an identification register: its lowest bit and where its value comes from.
struct IdentificationField
{
    FirewallDefault::IdentificationRegister reg;
    unsigned lowestBit;
    uint32_t (*value)(const FirewallDefault&);
    // Hides the field just in the register value. The configuration of each component still holds
    // it, because bank selection reads se_lvl and tamper reporting reads lde_lvl per component.
    bool componentZeroOnly;  // reads 0 in the other components
};

constexpr bool AllComponents = false;
constexpr bool ComponentZeroOnly = true;

// The layouts of the identification registers; FC_CAP1 to FC_CAP3 hold no field.
constexpr IdentificationField identificationLayout[] = {
    {FirewallDefault::FC_CAP0, 0, &fieldOf<&FirewallDefault::pe_lvl>, AllComponents},
    {FirewallDefault::FC_CAP0, 4, &fieldOf<&FirewallDefault::me_lvl>, AllComponents},
    {FirewallDefault::FC_CAP0, 8, &fieldOf<&FirewallDefault::rse_lvl>, AllComponents},
    {FirewallDefault::FC_CAP0, 12, &fieldOf<&FirewallDefault::te_lvl>, AllComponents},
    {FirewallDefault::FC_CAP0, 16, &fieldOf<&FirewallDefault::lde_lvl>, ComponentZeroOnly},
    {FirewallDefault::FC_CAP0, 20, &fieldOf<&FirewallDefault::sre_lvl>, ComponentZeroOnly},
    {FirewallDefault::FC_CAP0, 24, &fieldOf<&FirewallDefault::se_lvl>, ComponentZeroOnly},
    {FirewallDefault::FC_CFG0, 0, &fieldOf<&FirewallDefault::fc_id>, AllComponents},
    {FirewallDefault::FC_CFG1, 0, &fieldOf<&FirewallDefault::num_rgn>, AllComponents},
    {FirewallDefault::FC_CFG1, 8, &fieldOf<&FirewallDefault::mnrs>, AllComponents},
    {FirewallDefault::FC_CFG1, 12, &fieldOf<&FirewallDefault::num_mpe>, AllComponents},
    {FirewallDefault::FC_CFG1, 16, &fieldOf<&FirewallDefault::priv_spt>, AllComponents},
    {FirewallDefault::FC_CFG1, 17, &fieldOf<&FirewallDefault::inst_spt>, AllComponents},
    {FirewallDefault::FC_CFG1, 18, &fieldOf<&FirewallDefault::sh_spt>, AllComponents},
    {FirewallDefault::FC_CFG1, 19, &fieldOf<&FirewallDefault::ma_spt>, AllComponents},
    {FirewallDefault::FC_CFG1, 20, &fieldOf<&FirewallDefault::sec_ext>, AllComponents},
    {FirewallDefault::FC_CFG2, 0, &fieldOf<&FirewallDefault::mxrs>, AllComponents},
    {FirewallDefault::FC_CFG2, 8, &fieldOf<&FirewallDefault::mst_id_width>, AllComponents},
    {FirewallDefault::FC_CFG2, 13, &fieldOf<&FirewallDefault::prot_size>, AllComponents},
    {FirewallDefault::FC_CFG2, 31, &fieldOf<&FirewallDefault::single_mst>, AllComponents},
    {FirewallDefault::FC_CFG3, 0, &fieldOf<&FirewallDefault::num_fc>, AllComponents},
    {FirewallDefault::IIDR, 0, &fieldOf<&FirewallDefault::iidr_implementer>, AllComponents},
    {FirewallDefault::IIDR, 12, &fieldOf<&FirewallDefault::iidr_revision>, AllComponents},
    {FirewallDefault::IIDR, 16, &fieldOf<&FirewallDefault::iidr_variant>, AllComponents},
    {FirewallDefault::IIDR, 20, &fieldOf<&FirewallDefault::iidr_product_id>, AllComponents},
    {FirewallDefault::AIDR, 0, &fieldOf<&FirewallDefault::aidr_minor>, AllComponents},
    {FirewallDefault::AIDR, 4, &fieldOf<&FirewallDefault::aidr_major>, AllComponents},
};

// What the diagnostic printout shows, in order.
constexpr struct
{
    const char* name;
    FirewallDefault::IdentificationRegister reg;
} printedRegisters[] = {{"FC_CAP0", FirewallDefault::FC_CAP0}, {"FC_CAP1", FirewallDefault::FC_CAP1},
                        {"FC_CAP2", FirewallDefault::FC_CAP2}, {"FC_CAP3", FirewallDefault::FC_CAP3},
                        {"FC_CFG1", FirewallDefault::FC_CFG1}, {"FC_CFG2", FirewallDefault::FC_CFG2},
                        {"FC_CFG3", FirewallDefault::FC_CFG3}};

}  // namespace

FirewallDefault::FirewallDefault(uint8_t fc_id_, const fab::Params& params, fab::Component* component)
{
    // fc_id comes first because each readEntry call picks its list entry by it. mnrs has to be
    // known before readProtection, which derives sizes from it, and num_rgn, set in readSupport,
    // before loadRegions.
    fc_id = fc_id_;
    readLevelsAndBypass(params);
    readEntry(params, MNRS, fc_id, mnrs);
    readProtection(params);
    sec_ext = se_lvl == 1 || se_lvl == 2 ? 1 : 0;
    readSupport(params);
    readInteger(params, NUM_FC, num_fc);
    if (pe_lvl == 1 && fc_id != 0)
        loadRegions(params, component);
    // Comes after readProtection, which would otherwise put the listed count back. The field
    // counts from zero, so 0 still stands for one MPE per region.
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
    // mnrs is an exponent counted from 32 bytes: 0 gives 1 << 5 = 32, 3 gives 1 << 8 = 256 and the
    // largest, 7, gives 4096.
    min_region_size = 1u << (mnrs + 5);

    uint32_t protected_size = 0;
    readEntry(params, PROT_SIZE, fc_id, protected_size);
    // Sizes are exponents, so mnrs + 5 is the smallest region's. With mnrs 3, a PROT_SIZE of 0 or
    // 6 is raised to 8, that is 256 bytes, while 12 stays.
    if (protected_size == 0 || (protected_size >= 5 && protected_size - 5 < mnrs))
        protected_size = mnrs + 5;
    // The largest region size caps the result, and PE.1 takes it in any case. With the table's
    // defaults, 32 and 12, prot_size ends as 12 under PE.2.
    if (mxrs < protected_size || pe_lvl == 1)
        protected_size = mxrs;
    prot_size = protected_size;
}

void FirewallDefault::readSupport(const fab::Params& params)
{
    // Relies on te_lvl from readProtection. Both rows default to 1, so reading them here
    // regardless could report support that TE.0 does not have.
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
    // The parser is a member and outlives this call, so the callback with its captured component
    // pointer is dropped here.
    region_parser.error_callback = nullptr;
}

uint32_t FirewallDefault::identification(IdentificationRegister reg) const
{
    // The fields are or-ed together. IIDR with the model's constants gives 0x4B6 + (1 << 12) + (0
    // << 16) + (0x5A4 << 20) = 0x5A4014B6. A register without rows in the layout, such as FC_CAP1,
    // comes out as 0.
    uint32_t value = 0;
    for (const IdentificationField& field : identificationLayout)
        if (field.reg == reg && (fc_id == 0 || !field.componentZeroOnly))
            value |= field.value(*this) << field.lowestBit;
    return value;
}

void FirewallDefault::print_config() const
{
    fab::MessageStream out(STDOUT_FILENO);
    out << "FirewallDefault " << unsigned(fc_id) << " register values:\n";
    for (const auto& line : printedRegisters)
        out << " " << line.name << " 0x" << std::hex << identification(line.reg) << "\n";
}

}  // namespace Firewall_ns
