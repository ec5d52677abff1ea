#pragma once

// The firewall's published parameters, as one table the configuration reads and the
// factory publishes, and the lookup of one component's value in a per-component list.
//
// A list parameter is a text of comma-separated entries, entry n for firewall component
// n; the range and default of a list row apply to each entry.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Debug/VESKRecords.h"

namespace Firewall_ns {

// The published ids, 1 to 22, in table order.
enum FirewallParameterId : uint32_t
{
    SE_LVL = 1,
    SRE_LVL,
    LDE_LVL,
    TE_LVL,
    RSE_LVL,
    ME_LVL,
    PE_LVL,
    MA_SPT,
    SH_SPT,
    INST_SPT,
    PRIV_SPT,
    NUM_MPE,
    MNRS,
    NUM_RGN,
    SINGLE_MST,
    PROT_SIZE,
    MST_ID_WIDTH,
    ADDR_WIDTH,
    MXRS,
    NUM_FC,
    BYPASS_VLD,
    BYPASS_IF_ST
};

struct FirewallParameter
{
    FirewallParameterId id;
    const char* name;
    bool isList;
    uint32_t minValue;
    uint32_t maxValue;
    uint32_t defaultValue;
    // Lists only: the entry the published default text repeats for all 32 components,
    // and whether that text ends with a comma.
    const char* defaultEntry;
    bool defaultEndsWithComma;
    const char* description;
};

constexpr unsigned FirewallComponentCount = 32;
constexpr unsigned FirewallParameterCount = 22;

// Every published parameter, in id order.
const std::array<FirewallParameter, FirewallParameterCount>& firewallParameters();
const FirewallParameter& firewallParameter(FirewallParameterId id);

// The name of the region file parameter; read, never published.
constexpr const char* ConfigFileParameter = "CONFIG_FILE";

// The published description record of one row: an integer parameter as such, a list as a
// text whose default repeats the row's entry 32 times. None can change at run time.
vadedi::VESKParameterInfo_t publishedInfo(const FirewallParameter& parameter);

// The value of `list` for component `index`: a missing entry reads 0, an entry holding
// "0x" anywhere is hexadecimal, any other decimal (leading blanks skipped, reading stops
// at the first character that is no digit, no number reads 0); a value outside
// [min, max], a negative one included, gives `defaultValue`.
uint32_t get_value_from_list(const std::string& list, uint8_t index, uint32_t min, uint32_t max,
                             uint32_t defaultValue);

}  // namespace Firewall_ns
