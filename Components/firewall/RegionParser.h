#pragma once

// The reader of the firewall's region file: the starting geometry of the regions of
// components that software cannot set up (protection level 1). The file is one JSON
// object:
//   {"FirewallComponents": [{"ComponentID": 1,
//                            "Regions": [{"base_address": 0x30000000, "size": 12,
//                                         "MULnPO2": false}, ...]}, ...]}
// An entry applies to a component when its id matches and it holds exactly NUM_RGN + 1
// regions; the regions of every applicable entry are taken, in file order.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RegionParser_ns {

struct region_t
{
    uint64_t base_address = 0;  // from 32 bits of the file
    uint8_t size = 0;           // the region covers 2^size bytes; the file value's low 8 bits
    bool MULnPO2 = false;
};

class RegionParserBase
{
public:
    virtual ~RegionParserBase() = default;

    // Appends the regions of every applicable entry of the file at `path` to `regions`
    // and returns the whole list. Bad content is reported through error_callback, never
    // thrown; what was read before a fault stays in the list.
    std::vector<region_t> parseRegionData(const std::string& path, uint8_t fc_id, uint32_t num_rgn);

    // prefix + ": " + text, ended by a line feed, to error_callback when one is set.
    void report_init_values_error(const std::string& prefix, const std::string& text) const;

    // Every region this parser has read; never cleared.
    std::vector<region_t> regions;
    std::function<void(const std::string&)> error_callback;
};

}  // namespace RegionParser_ns
