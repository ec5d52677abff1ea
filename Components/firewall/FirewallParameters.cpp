/*
 * Holds the one table of firewall parameters and the code that publishes and decodes them.
 * publishedInfo turns a row into a parameter record, writing a list's default out for all
 * components; get_value_from_list goes the other way and takes one component's number out of such
 * a text, with listEntry cutting out the entry and entryValue decoding it. Lookup by id is plain
 * indexing, so the rows have to stand in the order of the ids, from SE_LVL to BYPASS_IF_ST without
 * gaps.
 */
#include "Components/firewall/FirewallParameters.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace Firewall_ns {

namespace {

// The two kinds tell how a row is read: an Integer row holds one value for the whole firewall and
// has no default entry text, a List row holds one entry for each component. In a List row the
// default stands twice, as a number for entries out of range and as text for the published list,
// and the two have to agree, as 12 and 0x0C do for MXRS.
constexpr bool Integer = false;
constexpr bool List = true;
// Affects just the published text; listEntry finds the same entries with or without the last
// comma.
constexpr bool EndsWithComma = true;

// Descriptions word for word, blanks and all.
const std::array<FirewallParameter, FirewallParameterCount> parameterTable = {{
    {SE_LVL, "SE_LVL", Integer, 0, 2, 1, nullptr, false,
     "Level of the Security Extension implemented by the Firewall.         \n"
     "\t0x0 - SE.0 is implemented.         \n"
     "\t0x1 - SE.1 is implemented.         \n"
     "\t0x2 - SE.2 is implemented.         \n"
     "\tAll other values are Reserved.         \n"
     "\tFor Firewall Components, other than 0, this field is Reserved and treated as RAZ / WI.\n"},
    {SRE_LVL, "SRE_LVL", Integer, 0, 1, 0, nullptr, false,
     "Level of the Save and Restore Extension implemented by the Firewall.         \n"
     "\t0x0 - SRE.0 is implemented.         \n"
     "\t0x1 - SRE.1 is implemented.         \n"
     "\tAll other values are Reserved.         \n"
     "\tFor Firewall Components, other than 0, this field is Reserved and treated as RAZ/WI\n"},
    {LDE_LVL, "LDE_LVL", Integer, 0, 2, 0, nullptr, false,
     "Level of the Lockdown Extension implemented by the Firewall.         \n"
     "\t0x0 - LDE.0 is implemented.         \n"
     "\t0x1 - LDE.1 is implemented.         \n"
     "\t0x2 - LDE.2 is implemented.         \n"
     "\tAll other values are Reserved.         \n"
     "\tFor Firewall Components, other than 0, this field is Reserved and treated as RAZ/WI.\n"},
    {TE_LVL, "TE_LVL", List, 0, 2, 0, "0x0", false,
     "Level of the Translation Extension implemented by Firewall Component 0.         \n"
     "\t0x0 - TE.0 is implemented.         \n"
     "\t0x1 - TE.1 is implemented.         \n"
     "\t0x2 - TE.2 is implemented.         \n"
     "\tAll other values are Reserved.         \n"
     "\t(This field is always 0x0 when the FC_CAP0.PE_LVL is 0x0.)\n"},
    {RSE_LVL, "RSE_LVL", List, 0, 1, 0, "0x0", EndsWithComma,
     "Level of the Region Size Extension implemented by Firewall Component.         \n"
     "\t0x0 - RSE.0 is implemented.         \n"
     "\t0x1 - RSE.1 is implemented.         \n"
     "\tAll other values are Reserved.         \n"
     "\t(This field is always 0x0 when the FC_CAP0.PE_LVL is 0x0.)\n"},
    {ME_LVL, "ME_LVL", List, 0, 2, 0, "0x0", false,
     "Level of the Monitor Extension implemented by the Firewall Component.         \n"
     "\t0x0 - ME.0 is implemented.         \n"
     "\t0x1 - ME.1 is implemented.         \n"
     "\t0x2 - ME.2 is implemented.         \n"
     "\tAll other values are Reserved.\n"},
    {PE_LVL, "PE_LVL", List, 0, 2, 0, "0x0", false,
     "Level of the Protection Extension implemented by the Firewall Component.         \n"
     "\t0x0 - PE.0 is implemented.         \n"
     "\t0x1 - PE.1 is implemented.         \n"
     "\t0x2 - PE.2 is implemented.         \n"
     "\tAll other values are Reserved.\n"},
    {MA_SPT, "MA_SPT", List, 0, 1, 1, "0x1", false,
     "Firewall Component support for setting the memory type of the outgoing transaction.         \n"
     "\t0b0 - Not supported,         \n"
     "\t0b1 - Supported,         \n"
     "\tThis field is 0b0 when TE.0 is implemented.\n"},
    {SH_SPT, "SH_SPT", List, 0, 1, 1, "0x1", false,
     "Firewall Component support for setting the shareability of the outgoing transaction.         \n"
     "\t0b0 - Not supported,         \n"
     "\t0b1 - Supported,         \n"
     "\tThis field is 0b0 when TE.0 is implemented.\n"},
    {INST_SPT, "INST_SPT", List, 0, 1, 1, "0x1", false,
     "Firewall Component support for checking whether the incoming transaction is an instruction          or data access and setting the instruction property of the outgoing transaction..         \n"
     "\t0b0 - Not supported,         \n"
     "\t0b1 - Supported\n"},
    {PRIV_SPT, "PRIV_SPT", List, 0, 1, 1, "0x1", false,
     "Firewall Component support for checking the privileged level of the incoming transaction          and setting the privileged level of the outgoing transaction.          \n"
     "\t0b0 - Not supported,          \n"
     "\t0b1 - Supported\n"},
    {NUM_MPE, "NUM_MPE", List, 0, 3, 3, "0x3", false,
     "Number of MPEs implemented, per region, in the Firewall Component.         \n"
     "\t0b00 - 1 MPE per region,         \n"
     "\t0b01 - 2 MPE per region,         \n"
     "\t0b10 - 3 MPE per region,         \n"
     "\t0b11 - 4 MPE per region,         \n"
     "\tThis field is Reserved and treated as RAZ/WI when PE.0 is implemented.\n"},
    {MNRS, "MNRS", List, 0, 7, 3, "0x3", false,
     "Minimum Region Size. This field is Reserved and treated as RAZ/WI when PE.0 is implemented.         \n"
     "\t0x0 - 32B,         \n"
     "\t0x1 - 64B,         \n"
     "\t0x2 - 128B,         \n"
     "\t0x3 - 256B,         \n"
     "\t0x4 - 512B,         \n"
     "\t0x5 - 1KB,         \n"
     "\t0x6 - 2KB,         \n"
     "\t0x7 - 4KB.         \n"
     "Another value will get the default one (0)\n"},
    {NUM_RGN, "NUM_RGN", List, 0, 255, 255, "255", false,
     "Number of regions implemented in the Firewall Component. The number of regions implemented is NUM_RGN+1. This field is Reserved and treated as RAZ/WI when PE.0 is implemented."},
    {SINGLE_MST, "SINGLE_MST", List, 0, 1, 0, "0x0", EndsWithComma,
     "Whether the Firewall Component supports a single MasterID.          \n"
     "\t0b0 - Firewall Component supports more than one MasterID.          \n"
     "\t0b1 - Firewall Component supports only one MasterID.\n"},
    {PROT_SIZE, "PROT_SIZE", List, 0, 64, 32, "0x20", false,
     "Protection size, as defined by the Protection Size interface.         \n"
     "\tThe value of this field indicates the range of addresses which the Firewall Component protects         \n"
     "\t0x00 - 0B.         \n"
     "\t0x05 - 32B.         \n"
     "\t0x06 - 64B.         \n"
     "\t...         \n"
     "\t0x07 - 4KB.         \n"
     "\t0x08 - 8KB.         \n"
     "\t...         \n"
     "\t0x40 - 16EB.         \n"
     "\tAll other values are Reserved and treated as if 0x00.         \n"
     "\tThis field is Reserved and treated as RAZ/WI invalid for a Firewall Component which implements PE.0.         \n"
     "\tWhen this field reads as 0x00 all transactions are considered to fail the protection logic checks.\n"},
    {MST_ID_WIDTH, "MST_ID_WIDTH", List, 0, 31, 31, "0x1F", false,
     "Maximum MasterID field width of the Bus interfaces of the Firewall Component.          \n"
     "\t0x00 - 1 bit of MasterID          \n"
     "\t0x01 - 2 bits of MasterID          \n"
     "\t...          \n"
     "\t0x1F - 32 bits of MasterID          \n"
     "\tWhen a Firewall Component supports more than one Bus Slave or Master interface this field is set to the largest width used\n"},
    {ADDR_WIDTH, "ADDR_WIDTH", List, 0, 64, 32, "0x20", false,
     "Maximum address field width of the Bus interfaces of the Firewall Component.         \n"
     "\t0x00 - 0x04 - Reserved         \n"
     "\t0x05 - 5 bits of address         \n"
     "\t0x06 - 6 bits of address         \n"
     "\t...         \n"
     "\t0x40 - 64 bits of address         \n"
     "\tAll other values are Reserved.         \n"
     "\tWhen a Firewall Component supports more than one Bus Slave or Master interface this field is set to the largest width used.\n"},
    {MXRS, "MXRS", List, 5, 64, 12, "0x0C", false,
     "The Maximum Region Size the Firewall Component Supports         \n"
     "\t0x05 - 32B.         \n"
     "\t0x06 - 64B.         \n"
     "\t...         \n"
     "\t0x0C - 4KB.         \n"
     "\t0x0D - 8KB.         \n"
     "\t...         \n"
     "\t0x40 - 16EB.         \n"
     "\tAll other values are Reserved.         \n"
     "\tThis field is Reserved and treated as RAZ/WI invalid for a Firewall Component which implements PE.0\n"},
    {NUM_FC, "NUM_FC", Integer, 0, 31, 31, nullptr, false,
     "Number of Firewall Components implemented.         \n"
     "\tThe number of Firewall Components which are implemented in the Firewall is NUM_FC+1.         \n"
     "\tFor Firewall Components, other than 0, this field is Reserved and treated as RAZ/WI.\n"},
    {BYPASS_VLD, "BYPASS_VLD", Integer, 0, 1, 1, nullptr, false,
     "Validity for the bypass mode implemented by the Firewall.         \n"
     "\t0x0 - Bypass mode invalid implemented.         \n"
     "\t0x1 - Bypass mode valid implemented.         \n"
     "\tAll other values are Reserved."},
    {BYPASS_IF_ST, "BYPASS_IF_ST", Integer, 0, 1, 1, nullptr, false,
     "Status of the bypass interface implemented by the Firewall.         \n"
     "\t0x0 - Bypass interface disabled.         \n"
     "\t0x1 - Bypass interface enabled.         \n"
     "\tAll other values are Reserved."},
}};

// The entry at `index` of a comma-separated list, false when the list is shorter; a
// trailing comma adds no entry.
bool listEntry(const std::string& list, unsigned index, std::string& entry)
{
    // start moves past one comma for each entry skipped. For index 1 of 0x1,0x2 the comma at
    // position 3 is found and start becomes 4. Two commas in a row enclose an empty entry, which
    // counts as an entry and later decodes as 0.
    std::size_t start = 0;
    for (unsigned n = 0; n < index; ++n) {
        start = list.find(',', start);
        if (start == std::string::npos)
            return false;
        ++start;
    }
    // Catches the position after a trailing comma as well as index 0 of an empty list; neither
    // holds an entry.
    if (start >= list.size())
        return false;
    // For the last entry find returns npos; the length is then larger than what is left, and
    // substr stops at the end of the list.
    entry = list.substr(start, list.find(',', start) - start);
    return true;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than either base, so any other character ends the digit loop in entryValue.
    return 99;
}

// The bounds are 32-bit, so this value lies above any maximum and makes get_value_from_list fall
// back to the default.
constexpr uint64_t Unrepresentable = std::numeric_limits<uint64_t>::max();

// The entry's number, saturating at all ones (so a number beyond 32 bits and a negative
// one are out of every range); 0 when it does not begin with a number.
uint64_t entryValue(const std::string& entry)
{
    // Only a lower-case 0x selects hexadecimal. An entry of 1F has none, so it is read as decimal
    // and gives 1, stopping at the F.
    const int base = entry.find("0x") != std::string::npos ? 16 : 10;
    std::size_t at = 0;
    // Lets entries carry blanks after the comma. The cast is needed because isspace is undefined
    // for negative char values other than EOF.
    while (at < entry.size() && std::isspace(static_cast<unsigned char>(entry[at])))
        ++at;
    bool negative = false;
    if (at < entry.size() && (entry[at] == '-' || entry[at] == '+'))
        negative = entry[at++] == '-';
    // The prefix is skipped only if a hexadecimal digit follows. For a bare 0x the loop below
    // reads the 0, stops at the x and the result is 0.
    if (base == 16 && entry.compare(at, 2, "0x") == 0 && at + 2 < entry.size() && digitValue(entry[at + 2]) < 16)
        at += 2;
    uint64_t value = 0;
    bool anyDigit = false;
    // Stops at the first character that is no digit of the base and ignores the rest, so 12
    // followed by a blank still gives 12.
    for (; at < entry.size() && digitValue(entry[at]) < base; ++at) {
        anyDigit = true;
        const unsigned digit = digitValue(entry[at]);
        // Tests before multiplying, since the product would wrap and could land inside the range
        // again. Once saturated the value stays so, as all ones exceeds the limit for any further
        // digit. 0x100000000 still fits here and is turned down by the caller's range test.
        value = value > (Unrepresentable - digit) / base ? Unrepresentable : value * base + digit;
    }
    // Needed before the sign is applied: a lone minus sign counts as 0, not as a negative number.
    if (!anyDigit)
        return 0;
    return negative ? Unrepresentable : value;
}

std::string publishedDefaultText(const FirewallParameter& parameter)
{
    // Just for List rows: an Integer row has a null defaultEntry, which must not be appended to a
    // string. For RSE_LVL the text is 0x0 once for each component, joined by commas, with one more
    // comma at the end.
    std::string text;
    for (unsigned n = 0; n < FirewallComponentCount; ++n) {
        if (n != 0)
            text += ',';
        text += parameter.defaultEntry;
    }
    if (parameter.defaultEndsWithComma)
        text += ',';
    return text;
}

}  // namespace

const std::array<FirewallParameter, FirewallParameterCount>& firewallParameters()
{
    return parameterTable;
}

const FirewallParameter& firewallParameter(FirewallParameterId id)
{
    // The check keeps the index below within the table; an id outside the span throws instead.
    if (id < SE_LVL || id > BYPASS_IF_ST)
        throw std::out_of_range("no firewall parameter with id " + std::to_string(id));
    return parameterTable[id - SE_LVL];
}

vadedi::VESKParameterInfo_t publishedInfo(const FirewallParameter& parameter)
{
    // The range and numeric default are passed for both kinds. For a list they apply to its
    // entries, not to the text as a whole, and the text argument carries the default for all
    // components.
    if (!parameter.isList)
        return vadedi::VESKParameterInfo_t(parameter.id, parameter.name, vadedi::VESK_PARAM_INT, parameter.description,
                                           0, parameter.minValue, parameter.maxValue, parameter.defaultValue, "");
    return vadedi::VESKParameterInfo_t(parameter.id, parameter.name, vadedi::VESK_PARAM_STRING, parameter.description,
                                       0, parameter.minValue, parameter.maxValue, parameter.defaultValue,
                                       publishedDefaultText(parameter).c_str());
}

uint32_t get_value_from_list(const std::string& list, uint8_t index, uint32_t min, uint32_t max,
                             uint32_t defaultValue)
{
    std::string entry;
    // A missing entry counts as 0 and then meets the range test, so it does not always become the
    // default. For NUM_RGN, range 0 to 255 and default 255, a list that is too short gives 0,
    // while an entry of 300 gives 255. For MXRS, whose minimum is 5, a missing entry falls below
    // the range and gives 12.
    const uint64_t value = listEntry(list, index, entry) ? entryValue(entry) : 0;
    return value < min || value > max ? defaultValue : static_cast<uint32_t>(value);
}

}  // namespace Firewall_ns
