// The firewall's region file. The input's first byte is the component's id, its second
// the highest region number, the rest the file. Whatever the file holds, reading it
// reports what is wrong rather than throwing; a file read without a report gives whole
// entries only (a fault keeps what was read before it), and the list returned is the
// parser's own.

#include <unistd.h>

#include <fstream>

#include "Components/firewall/RegionParser.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

void checkRegionFile(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    std::string path = "/tmp/regions-fuzz-XXXXXX";
    const int fd = mkstemp(&path[0]);
    require(fd >= 0 && write(fd, data + 2, size - 2) == ssize_t(size - 2), "cannot write the region file");
    close(fd);

    RegionParser_ns::RegionParserBase parser;
    bool reported = false;
    parser.error_callback = [&reported](const std::string& text) {
        require(!text.empty(), "an empty error report");
        reported = true;
    };
    const uint32_t perEntry = uint32_t(data[1]) + 1;
    std::vector<RegionParser_ns::region_t> regions;
    try {
        regions = parser.parseRegionData(path, data[0], data[1]);
    } catch (const CheckFailed&) {
        std::remove(path.c_str());
        throw;
    } catch (...) {
        std::remove(path.c_str());
        throw CheckFailed("reading a region file threw");
    }
    std::remove(path.c_str());
    require(regions.size() == parser.regions.size(), "the list returned is not the parser's");
    require(reported || regions.size() % perEntry == 0, "a sound region file's entry was taken in part");
    for (const RegionParser_ns::region_t& region : regions)
        require(region.base_address <= 0xFFFFFFFF, "a region's base is wider than 32 bits");
}

}  // namespace halvane_fuzz
