// Event patterns: "*.INST(PC+DISASS):~*UTLB*" parsed into one stream record per
// part and expanded against the event sources of all instances.

#include <algorithm>
#include <cstdio>
#include <set>

#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const char* const eventSpecSyntax =
    "Syntax to select events:\n"
    "  - INST                       (Trace INST on the selected core.)\n"
    "  - *.INST:*.CORE_STORES       (Trace INST and CORE_STORES on all cores.)\n"
    "  - *.INST(PC+DISASS)          (Only trace PC and disassembly of INST.)\n"
    "  - *.INST(~DISASS)            (Trace all fields except disassembly of INST.)\n"
    "  - *:~*SEMIHOSTING*:~*UTLB*   (Enable all trace sources in the whole system except semihosting and UTLB "
    "related traces.)\n"
    "  - *.TRACE_DATA_FMT_V1_1(+bufferSize=1048576)    (Enable trace stream in FMT V1.1 format with buffer size 1MB "
    "and all fields.)\n"
    "\n"
    "List of event sources and their fields (in () separated by +) and options (default value with =):\n";

[[noreturn]] void refuseSpec(QuentaErrorCode code, const std::string& message)
{
    throw QuentaErrorExceptionString(code, message, "");
}

// An option's default value as the help text shows it.
std::string defaultValueText(const QuentaValue& value)
{
    switch (value.getType()) {
    case QuentaValue::Type::Null: return "null";
    case QuentaValue::Type::Boolean: return value.getBool() ? "true" : "false";
    case QuentaValue::Type::NumberU64: return int64ToString(int64_t(value.getU64()), "0x%llx");
    case QuentaValue::Type::NumberS64: {
        const int64_t number = value.getS64();
        return number < 0 ? int64ToString(int64_t(0 - uint64_t(number)), "-0x%llx") : int64ToString(number, "0x%llx");
    }
    case QuentaValue::Type::NumberDouble: {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value.getDouble());
        return text;
    }
    case QuentaValue::Type::String: return value.getString();
    case QuentaValue::Type::ByteArray:
    case QuentaValue::Type::U64Array:
    case QuentaValue::Type::Array:
    case QuentaValue::Type::Object:
    case QuentaValue::Type::Message: return value.getAsString();
    default: return std::string();
    }
}

std::string helpText(const std::vector<EventSourceInfo>& sources)
{
    std::string text = eventSpecSyntax;
    for (const EventSourceInfo& source : sources) {
        std::vector<std::string> items;
        for (const EventSourceFieldInfo& field : source.fields)
            items.push_back(field.name);
        for (const auto& option : source.options)
            items.push_back(option.first + "=" + defaultValueText(option.second.defval));
        std::string joined;
        for (const std::string& item : items)
            joined += (joined.empty() ? "" : "+") + item;
        text += (source.ownerInstName.empty() ? "" : source.ownerInstName + ".") + source.name + "(" + joined +
                "): " + source.description + "\n";
    }
    return text;
}

// The options of eventStream_create itself, taken out of a part's option map.
using StreamFlag = bool EventStreamInfo::*;
using CounterModeFlag = bool EventCounterMode::*;
const std::pair<const char*, StreamFlag> streamFlagOptions[] = {
    {"eventStream_create_syncEc", &EventStreamInfo::syncEc},
    {"eventStream_create_disable", &EventStreamInfo::disable},
    {"eventStream_create_stop", &EventStreamInfo::stop},
    {"eventStream_create_counter", &EventStreamInfo::counter},
};
const std::pair<const char*, CounterModeFlag> counterModeOptions[] = {
    {"eventStream_create_counterMode_overflowReload", &EventCounterMode::overflowReload},
    {"eventStream_create_counterMode_overflowDisableTrace", &EventCounterMode::overflowDisableTrace},
    {"eventStream_create_counterMode_overflowStopSim", &EventCounterMode::overflowStopSim},
    {"eventStream_create_counterMode_overflowTrace", &EventCounterMode::overflowTrace},
    {"eventStream_create_counterMode_nonOverflowTrace", &EventCounterMode::nonOverflowTrace},
};

// Removes the option `name` into `out`: false when the part did not give it.
bool takeOption(QuentaValueMap& options, const char* name, QuentaValue& out)
{
    const auto found = options.find(name);
    if (found == options.end())
        return false;
    out = found->second;
    options.erase(found);
    return true;
}

void takeStreamOptions(EventStreamInfo& record)
{
    QuentaValue value;
    for (const auto& option : streamFlagOptions)
        if (takeOption(record.options, option.first, value))
            record.*option.second = quentaValueTruth(value);
    if (takeOption(record.options, "eventStream_create_startVal", value))
        record.startVal = value.getAsU64(0);
    for (const auto& option : counterModeOptions) {
        if (takeOption(record.options, option.first, value)) {
            record.counterMode.*option.second = quentaValueTruth(value);
            record.hasCounterMode = true;
        }
    }
}

EventStreamInfo parsePart(const std::string& part, uint64_t instId)
{
    EventStreamInfo record;
    record.sInstId = instId;
    record.evSrcName = part;
    const size_t open = part.find('(');
    if (open == std::string::npos)
        return record;
    if (part.back() != ')')
        refuseSpec(E_syntax_error, "Syntax error in event spec '" + part + "' (missing closing parenthesis)");
    record.evSrcName = part.substr(0, open);
    record.hasFields = true;
    for (const std::string& item : splitString(part.substr(open + 1, part.size() - open - 2), '+', 0, false, false)) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            record.fields.push_back(item);
        else
            record.options[item.substr(0, equals)] = jsonToQuentaValue(item.substr(equals + 1));
    }
    takeStreamOptions(record);
    if (record.fields.size() == 1 && record.fields.front().empty()) {
        record.fields.clear();
        record.hasFields = false;
    }
    return record;
}

// The fields of `source` that the patterns select, in the source's order per pattern.
std::vector<std::string> selectFields(const std::vector<std::string>& patterns, const EventSourceInfo& source)
{
    std::vector<std::string> steps = patterns;
    // Exclusions first apply to all fields.
    if (stringStartsWith(steps.front(), "~"))
        steps.insert(steps.begin(), "*");
    std::vector<std::string> selected;
    std::set<std::string> seen;
    for (const std::string& pattern : steps) {
        if (stringStartsWith(pattern, "~")) {
            const std::string excluded = pattern.substr(1);
            selected.erase(std::remove_if(selected.begin(), selected.end(),
                                          [&excluded](const std::string& name) { return wildcardMatch(excluded, name); }),
                           selected.end());
            continue;
        }
        bool matched = false;
        for (const EventSourceFieldInfo& field : source.fields) {
            if (!wildcardMatch(pattern, field.name))
                continue;
            matched = true;
            if (seen.insert(field.name).second)
                selected.push_back(field.name);
        }
        if (!matched)
            refuseSpec(E_unknown_event_field, "Pattern '" + pattern + "' did not match any event field.");
    }
    return selected;
}

}  // namespace

void QuentaInstance::findEventSourcesAndFields(const std::string& spec, std::vector<EventStreamInfo>& streams,
                                               uint64_t instId)
{
    for (const std::string& part : splitString(spec, ':', 0, false, false))
        streams.push_back(parsePart(part, instId));
    expandWildcardsInEventStreamInfos(streams, instId);
}

std::vector<EventStreamInfo> QuentaInstance::findEventSourcesAndFields(const std::string& spec, uint64_t instId)
{
    std::vector<EventStreamInfo> streams;
    findEventSourcesAndFields(spec, streams, instId);
    return streams;
}

void QuentaInstance::expandWildcardsInEventStreamInfos(std::vector<EventStreamInfo>& streams, uint64_t instId)
{
    std::vector<EventStreamInfo> parsed;
    parsed.swap(streams);
    const std::vector<EventSourceInfo>& all = getEventSourceInfosOfAllInstances();
    if (parsed.size() == 1 && parsed.front().evSrcName == "help")
        refuseSpec(E_help_message, helpText(all));
    for (const EventStreamInfo& part : parsed) {
        if (stringStartsWith(part.evSrcName, "~")) {
            const std::string pattern = part.evSrcName.substr(1);
            streams.erase(std::remove_if(streams.begin(), streams.end(),
                                         [&](const EventStreamInfo& stream) {
                                             return wildcardMatch(pattern, stream.evSrcInfo.ownerInstName + "." +
                                                                               stream.evSrcName) ||
                                                    (stream.sInstId == instId &&
                                                     wildcardMatch(pattern, stream.evSrcName));
                                         }),
                          streams.end());
            continue;
        }
        bool matched = false;
        for (const EventSourceInfo& source : all) {
            if (!wildcardMatch(part.evSrcName, source.ownerInstName + "." + source.name) &&
                !(source.ownerInstId == instId && wildcardMatch(part.evSrcName, source.name)))
                continue;
            matched = true;
            streams.push_back(part);
            EventStreamInfo& stream = streams.back();
            stream.sInstId = source.ownerInstId;
            stream.evSrcName = source.name;
            stream.evSrcId = source.evSrcId;
            stream.evSrcInfo = source;
            if (part.hasFields && !part.fields.empty())
                stream.fields = selectFields(part.fields, source);
        }
        if (!matched)
            refuseSpec(E_unknown_event_source,
                       "The pattern '" + part.evSrcName +
                           "' did not match any instance and/or event source in any instance. Use the special "
                           "pattern 'help' to get a list of all event sources.");
    }
}

}  // namespace r0main
}  // namespace quenta
