#include "Plugins/PluginList.h"

#include "Framework/Runtime/zav_report_handler_if.h"

namespace fab {

namespace {

// Takes the leading groups off `entry`.
void takeGroups(std::string& entry, std::map<std::string, std::string>& parameters)
{
    while (!entry.empty() && entry[0] == '|') {
        entry.erase(0, 1);
        const std::size_t close = entry.find('|');
        if (close == std::string::npos) {
            zav::zav_get_curr_report_handler()->report_error("plug-in list", __FILE__, __LINE__,
                                                             "Mismatched '|' in env_vars[i] at '%s'", entry.c_str());
            continue;
        }
        const std::string group = entry.substr(0, close);
        const std::size_t equals = group.find('=');
        if (equals == std::string::npos)
            parameters[group] = std::string();
        else
            parameters[group.substr(0, equals)] = group.substr(equals + 1);
        entry.erase(0, close + 1);
    }
}

PluginListEntry parseEntry(std::string entry)
{
    PluginListEntry parsed;
    takeGroups(entry, parsed.parameters);
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
        parsed.location = entry;
        parsed.instanceName = derivedInstanceName(entry);
    } else {
        parsed.instanceName = entry.substr(0, equals);
        parsed.location = entry.substr(equals + 1);
    }
    return parsed;
}

}  // namespace

std::vector<PluginListEntry> parsePluginList(const std::string& value)
{
    std::vector<PluginListEntry> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = value.find_first_of(":;", start);
        entries.push_back(parseEntry(value.substr(start, separator - start)));
        if (separator == std::string::npos)
            return entries;
        start = separator + 1;
    }
}

std::string derivedInstanceName(const std::string& location)
{
    const std::size_t internal = location.find(BuiltInMarker);
    if (internal != std::string::npos) {
        const std::string name = location.substr(internal + sizeof BuiltInMarker - 1);
        return name.size() < 2 ? std::string() : name.substr(0, name.size() - 2);
    }
    const std::size_t slash = location.find_last_of("/\\:");
    const std::string file = slash == std::string::npos ? location : location.substr(slash + 1);
    return file.substr(0, file.rfind('.'));
}

}  // namespace fab
