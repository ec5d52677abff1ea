#pragma once

// The plug-in list format of KV_TRACE_PLUGINS and KV_PLUGINS: entries separated by ':'
// or ';', each any number of "|name=value|" groups (the plug-in's list parameters), then
// an optional instance name and '=', then the location: "<<internal><NAME>>" or a
// library path, optionally behind "<<quiet>>" and then "<<exec_path>>". Nothing is
// trimmed and nothing is escaped.

#include <map>
#include <string>
#include <vector>

namespace fab {

// A built-in plug-in's location: BuiltInMarker, its name, BuiltInEnd.
constexpr char BuiltInMarker[] = "<<internal><";
constexpr char BuiltInEnd[] = ">>";

struct PluginListEntry
{
    // The groups; a name given twice keeps the later value.
    std::map<std::string, std::string> parameters;
    // As written, or derived from the location.
    std::string instanceName;
    std::string location;
};

// The entries of one variable's value, in order. A group without its closing '|' is
// reported on standard error and the rest of the entry is parsed on.
std::vector<PluginListEntry> parsePluginList(const std::string& value);

// The instance name an entry without one takes: the built-in's name, else the file
// name without its last extension.
std::string derivedInstanceName(const std::string& location);

}  // namespace fab
