#pragma once

// The records that describe event sources and event streams: held by the event facet,
// the subscribers and the buffers, and carried in requests and responses. Each list below
// is in wire order, which for sources and streams differs from the member order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Instance/QuentaFunctionInfo.h"

namespace quenta {
namespace r0main {

struct EventSourceFieldInfo
{
    std::string name;
    std::string type;   // "uint", "int", "bool", "float" or "string"
    uint64_t size = 0;  // in bytes
    std::string description;
    std::vector<EnumElementInfo> enums;

    EventSourceFieldInfo& addEnumElement(uint64_t value, const std::string& symbol, const std::string& elementDescription)
    {
        enums.push_back({QuentaValue(value), symbol, elementDescription});
        return *this;
    }
};

struct EventSourceInfo
{
    std::string name;
    std::string description;
    std::string format;
    std::vector<EventSourceFieldInfo> fields;
    bool counter = false;
    bool hasSideEffects = false;
    uint64_t evSrcId = QUENTA_UINT64_MAX;
    bool isHidden = false;  // kept out of the source list
    std::map<std::string, AttributeInfo> options;
    // Filled only when one instance collects the sources of all instances.
    uint64_t ownerInstId = 0;
    std::string ownerInstName;
    QuentaValueMap ownerInstProperties;

    // A new field without enum elements; the reference lasts until the next field is added.
    EventSourceFieldInfo& addField(const std::string& fieldName, const std::string& fieldType, uint64_t fieldSize,
                                   const std::string& fieldDescription)
    {
        fields.push_back({fieldName, fieldType, fieldSize, fieldDescription, {}});
        return fields.back();
    }
};

struct EventCounterMode
{
    bool overflowReload = false;
    bool overflowDisableTrace = false;
    bool overflowStopSim = false;
    bool overflowTrace = false;
    bool nonOverflowTrace = false;
};

struct EventStreamInfo
{
    uint64_t sInstId = QUENTA_UINT64_MAX;
    uint64_t evSrcId = QUENTA_UINT64_MAX;
    std::string evSrcName;
    std::vector<std::string> fields;  // meaningful only when hasFields: absent means all fields
    bool hasFields = false;
    QuentaValueMap options;
    uint64_t esId = QUENTA_UINT64_MAX;
    bool disable = false;
    bool counter = false;
    EventCounterMode counterMode;
    bool hasCounterMode = false;
    std::string ecFunc;
    uint64_t ecInstId = QUENTA_UINT64_MAX;
    uint64_t startVal = 0;
    bool stop = false;
    bool syncEc = false;
    EventSourceInfo evSrcInfo;  // the matched source, kept by the subscriber
};

template <>
struct QuentaRecordMembers<EventSourceFieldInfo>
{
    static const auto& list()
    {
        using R = EventSourceFieldInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("type", &R::type), quentaMandatory("size", &R::size),
            quentaOptional("description", &R::description, ""),
            quentaOptional("enums", &R::enums, std::vector<EnumElementInfo>()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<EventSourceInfo>
{
    static const auto& list()
    {
        using R = EventSourceInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("fields", &R::fields),
            quentaMandatory("evSrcId", &R::evSrcId), quentaOptional("description", &R::description, ""),
            quentaOptional("format", &R::format, ""), quentaOptional("counter", &R::counter, false),
            quentaOptional("hasSideEffects", &R::hasSideEffects, false),
            quentaOptional("options", &R::options, std::map<std::string, AttributeInfo>()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<EventCounterMode>
{
    static const auto& list()
    {
        using R = EventCounterMode;
        static const auto members = std::make_tuple(
            quentaOptional("overflowReload", &R::overflowReload, false),
            quentaOptional("overflowDisableTrace", &R::overflowDisableTrace, false),
            quentaOptional("overflowStopSim", &R::overflowStopSim, false),
            quentaOptional("overflowTrace", &R::overflowTrace, false),
            quentaOptional("nonOverflowTrace", &R::nonOverflowTrace, false));
        return members;
    }
};

template <>
struct QuentaRecordMembers<EventStreamInfo>
{
    // Missing ids read as 0 but only "none" is left out when writing.
    static bool hasEsId(const EventStreamInfo& info) { return info.esId != QUENTA_UINT64_MAX; }
    static bool hasEcInstId(const EventStreamInfo& info) { return info.ecInstId != QUENTA_UINT64_MAX; }
    static bool hasStartVal(const EventStreamInfo& info) { return info.startVal != QUENTA_UINT64_MAX; }

    static const auto& list()
    {
        using R = EventStreamInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("sInstId", &R::sInstId), quentaOptional("evSrcId", &R::evSrcId, QUENTA_UINT64_MAX),
            quentaOptional("evSrcName", &R::evSrcName, ""), quentaFlagged("fields", &R::fields, &R::hasFields),
            quentaOptional("options", &R::options, QuentaValueMap()), quentaOptional("disable", &R::disable, false),
            quentaOptional("counter", &R::counter, false),
            quentaFlagged("counterMode", &R::counterMode, &R::hasCounterMode),
            quentaOptional("ecFunc", &R::ecFunc, ""), quentaOptional("ecInstId", &R::ecInstId, 0, &hasEcInstId),
            quentaOptional("startVal", &R::startVal, 0, &hasStartVal), quentaOptional("stop", &R::stop, false),
            quentaOptional("syncEc", &R::syncEc, false), quentaOptional("esId", &R::esId, 0, &hasEsId));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
