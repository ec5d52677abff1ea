#include "Components/firewall/RegionParser.h"

#include <fstream>

#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Base/Json/JSONValue.h"

namespace RegionParser_ns {

namespace {

constexpr const char* UnreadableFile = "unable to read file";
constexpr const char* IllFormattedFile = "Ill-formatted input file";

region_t readRegion(fab::JSONValue& region)
{
    region_t read;
    read.base_address = region["base_address"].get_uint32();
    read.size = static_cast<uint8_t>(region["size"].get_uint32());
    read.MULnPO2 = region["MULnPO2"].get_bool();
    return read;
}

// One JSON value from the file; false, with `document` null, when there is none. The
// file's buffer raises an error it cannot read (a directory, say); that is no value.
bool readDocument(std::istream& file, fab::JSONValue& document)
{
    try {
        fab::JSONStreamReader reader(file);
        return reader.read(document, false);
    } catch (const std::ios_base::failure&) {
        document = fab::JSONValue();
        return false;
    }
}

}  // namespace

std::vector<region_t> RegionParserBase::parseRegionData(const std::string& path, uint8_t fc_id, uint32_t num_rgn)
{
    std::ifstream file(path);
    if (!file.is_open())
        report_init_values_error(path, UnreadableFile);

    fab::JSONValue document;
    if (!readDocument(file, document))
        report_init_values_error(path, UnreadableFile);

    try {
        fab::JSONValue& components = document["FirewallComponents"];
        const std::size_t count = components.arr_size();
        const uint64_t wanted = uint64_t(num_rgn) + 1;
        for (std::size_t i = 0; i < count; ++i) {
            fab::JSONValue& component = components.arr_at(i);
            if (component["ComponentID"].get_uint32() != fc_id)
                continue;
            fab::JSONValue& entries = component["Regions"];
            if (entries.arr_size() != wanted)
                continue;
            regions.reserve(regions.size() + entries.arr_size());
            for (std::size_t j = 0; j < entries.arr_size(); ++j)
                regions.push_back(readRegion(entries.arr_at(j)));
        }
    } catch (const fab::JSONValue::SerializationException&) {
        report_init_values_error(path, IllFormattedFile);
    }
    return regions;
}

void RegionParserBase::report_init_values_error(const std::string& prefix, const std::string& text) const
{
    if (!error_callback)
        return;
    std::string report = prefix + ": " + text;
    if (text.empty() || text.back() != '\n')
        report += '\n';
    error_callback(report);
}

}  // namespace RegionParser_ns
