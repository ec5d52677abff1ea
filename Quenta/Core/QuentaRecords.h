#pragma once

// The structured records that debug-server functions take and answer. Each travels as
// one object; one member list per record (key, field, default, when it is written)
// drives both its reading and its writing. Readers look members up by key, ignore
// unknown ones and leave the reader behind the object.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"
#include "Quenta/Core/QuentaValue.h"

namespace quenta {
namespace r0main {

// The "none" value of optional identifiers.
constexpr uint64_t QUENTA_UINT64_MAX = ~uint64_t(0);

// A component's instance is named this prefix and the component's hierarchical name.
constexpr const char* QUENTA_COMPONENT_INSTANCE_PREFIX = "component.";

struct InstanceInfo
{
    uint64_t instId = 0;
    std::string instName;  // levels separated by "."
    QuentaValueMap properties;

    // Whether the instance matches one filter term (filterInstanceInfos); "core" acts as
    // "cores" here, since only this instance is asked.
    bool matchesFilter(const std::string& term) const;
};

struct EnumElementInfo
{
    QuentaValue value;
    std::string symbol;
    std::string description;
};

struct ParameterInfo
{
    std::vector<uint64_t> defaultData;
    std::string defaultString;
    std::vector<uint64_t> min;
    std::vector<uint64_t> max;
    bool initOnly = false;
    bool topology = false;
};

struct RegisterInfo
{
    uint64_t canonicalRn = 0;
    bool hasCanonicalRn = false;
    uint64_t lsbOffset = QUENTA_UINT64_MAX;
    std::vector<uint64_t> writeMask;
    std::vector<uint64_t> resetData;
    std::string resetString;
    uint64_t addressOffset = 0;
    bool hasAddressOffset = false;
    std::string breakpointSupport = "?";
};

// A register, register field or parameter.
struct ResourceInfo
{
    uint64_t rscId = QUENTA_UINT64_MAX;
    std::string name;
    std::string cname;
    std::string description;
    std::string format;
    uint64_t bitWidth = 0;
    // "numeric", "numericSigned", "numericFp", "string", "noValue"; empty is numeric.
    std::string type;
    std::vector<EnumElementInfo> enums;
    std::string rwMode;
    uint64_t subRscId = QUENTA_UINT64_MAX;
    QuentaValueMap tags;
    uint64_t parentRscId = QUENTA_UINT64_MAX;
    bool isParameter = false;
    ParameterInfo parameterInfo;
    bool isRegister = false;
    RegisterInfo registerInfo;
    // Kept by the instance's resource code; they never travel.
    std::string hierarchicalName;
    std::string hierarchicalCname;
    std::string groupName;

    // The group name, ".", and the hierarchical name or else the name.
    std::string groupDotName() const { return groupName + "." + (hierarchicalName.empty() ? name : hierarchicalName); }

    // The text of a value held in `words`, by type and width: "(no data)" for none, the
    // words in hexadecimal for more than one, an enum symbol after a matching number.
    std::string numericToStr(const std::vector<uint64_t>& words) const;
    // Appends the words of the JSON text's value, kept to the width; type mismatches and
    // unsupported widths throw, and then nothing is appended.
    void strToNumeric(const std::string& text, std::vector<uint64_t>& words) const;
};

struct ResourceReadResult
{
    std::vector<uint64_t> data;  // the numeric values, word after word in request order
    std::vector<std::string> strings;
    std::vector<uint64_t> undefinedBits;
    std::vector<uint64_t> error;  // pairs: resource id, error code

    // The name of the error recorded for `rscId`; empty when there is none.
    std::string getErrorCodeString(uint64_t rscId) const;
};

// An object of the answering process, for a caller in the same process to use after
// checking type and process.
struct CppInterfacePointer
{
    uint64_t pointer = 0;
    std::string typeidName;
    uint64_t typeidHashCode = 0;
    uint64_t size = 0;
    uint64_t pid = 0;
};

struct InstantiationParameterValue
{
    std::string name;
    QuentaValue value;

    // The name from `info`, the value read from `text` as `info`'s type asks: an enum
    // symbol, a string, or the words of a number of any size. E_invalid_numeric_value
    // leaves the value as it was.
    QuentaErrorCode setFromStringAndInfo(const std::string& text, const ResourceInfo& info);
};

// The instances matching a comma-separated filter, grouped by the first term each
// matches, in input order within a group: a number (the id), "all", "components",
// "cores", "core" (the first core only) or a name pattern.
std::vector<InstanceInfo> filterInstanceInfos(const std::vector<InstanceInfo>& infos, const std::string& filter);
// The matcher of one term; `coreSeen` records that a "core" term has matched.
bool instanceMatchesFilter(const InstanceInfo& info, const std::string& term, bool& coreSeen);

// One error of a "plugin_instantiate" reply.
struct PluginInstantiationError
{
    std::string severity;
    std::string code;
    std::string message;
    std::string parameterName;
};

struct PluginInstantiationResult
{
    bool success = false;
    std::vector<PluginInstantiationError> errors;
};

// Whether a field holds its default; the lists' vectors and maps all default to empty.
template <typename Field>
struct QuentaDefault
{
    static bool holds(const Field& value, const Field& defaultValue) { return value == defaultValue; }
};
template <typename T>
struct QuentaDefault<std::vector<T>>
{
    static bool holds(const std::vector<T>& value, const std::vector<T>&) { return value.empty(); }
};
template <typename Key, typename T>
struct QuentaDefault<std::map<Key, T>>
{
    static bool holds(const std::map<Key, T>& value, const std::map<Key, T>&) { return value.empty(); }
};

// One member of a record's list.
template <typename Record, typename Field>
struct QuentaRecordMember
{
    QuentaU64StringConstant key;
    Field Record::*field;
    bool mandatory;
    Field defaultValue;
    // Set on reading to whether the member was there; the member is written only when set.
    bool Record::*presence;
    // When it is written: unless it holds its default, or as `writtenWhen` decides.
    bool (*holdsDefault)(const Field&, const Field&);
    bool (*writtenWhen)(const Record&);
};

template <typename Record, typename Field>
QuentaRecordMember<Record, Field> quentaMandatory(const QuentaU64StringConstant& key, Field Record::*field)
{
    return {key, field, true, Field(), nullptr, nullptr, nullptr};
}
template <typename Record, typename Field, typename Default>
QuentaRecordMember<Record, Field> quentaOptional(const QuentaU64StringConstant& key, Field Record::*field,
                                                 const Default& defaultValue,
                                                 bool (*writtenWhen)(const Record&) = nullptr)
{
    return {key, field, false, Field(defaultValue), nullptr, &QuentaDefault<Field>::holds, writtenWhen};
}
template <typename Record, typename Field>
QuentaRecordMember<Record, Field> quentaFlagged(const QuentaU64StringConstant& key, Field Record::*field,
                                                bool Record::*presence)
{
    return {key, field, false, Field(), presence, nullptr, nullptr};
}

// The member list of each record: a tuple of QuentaRecordMember.
template <typename Record>
struct QuentaRecordMembers;

template <typename Record>
struct PersistPSH<QuentaU64JsonReader, Record, std::void_t<decltype(QuentaRecordMembers<Record>::list())>>
{
    static void persist(QuentaU64JsonReader& reader, Record& record)
    {
        QuentaU64JsonReader::Object object = reader.openObject();
        std::apply([&](const auto&... members) { (read(object, record, members), ...); },
                   QuentaRecordMembers<Record>::list());
    }

private:
    template <typename Field>
    static void read(QuentaU64JsonReader::Object& object, Record& record, const QuentaRecordMember<Record, Field>& m)
    {
        if (m.mandatory) {
            object.member(m.key, record.*m.field);
            return;
        }
        bool present = false;
        object.memberOptionalWithDefault(m.key, record.*m.field, present, m.defaultValue);
        if (m.presence)
            record.*m.presence = present;
    }
};

template <typename Record>
struct PersistPSH<QuentaU64JsonWriter, Record, std::void_t<decltype(QuentaRecordMembers<Record>::list())>>
{
    static void persist(QuentaU64JsonWriter& writer, const Record& record)
    {
        QuentaU64JsonWriter::Object object(&writer);
        std::apply([&](const auto&... members) { (write(object, record, members), ...); },
                   QuentaRecordMembers<Record>::list());
    }

private:
    template <typename Field>
    static void write(QuentaU64JsonWriter::Object& object, const Record& record,
                      const QuentaRecordMember<Record, Field>& m)
    {
        const bool written = m.writtenWhen ? m.writtenWhen(record)
                             : m.presence  ? record.*m.presence
                                           : m.mandatory || !m.holdsDefault(record.*m.field, m.defaultValue);
        if (written)
            object.member(m.key, record.*m.field);
    }
};

// Arrays of records or strings.
template <typename T>
struct PersistPSH<QuentaU64JsonReader, std::vector<T>, std::enable_if_t<!std::is_arithmetic<T>::value>>
{
    static void persist(QuentaU64JsonReader& reader, std::vector<T>& elements)
    {
        QuentaU64JsonReader::Array array = reader.openArray();
        elements.clear();
        // The count is the sender's word: elements are added as they are read.
        for (uint64_t i = 0; i < array.getNumElements(); ++i) {
            elements.emplace_back();
            PersistPSH<QuentaU64JsonReader, T>::persist(reader, elements.back());
        }
    }
};

template <typename T>
struct PersistPSH<QuentaU64JsonWriter, std::vector<T>, std::enable_if_t<!std::is_arithmetic<T>::value>>
{
    static void persist(QuentaU64JsonWriter& writer, const std::vector<T>& elements)
    {
        QuentaU64JsonWriter::Array array(&writer);
        for (const T& element : elements)
            array.element(element);
    }
};

// A name-to-value map: one member per entry; on reading a repeated name keeps its last value.
template <>
struct PersistPSH<QuentaU64JsonReader, QuentaValueMap>
{
    static void persist(QuentaU64JsonReader& reader, QuentaValueMap& map);
};

template <>
struct PersistPSH<QuentaU64JsonWriter, QuentaValueMap>
{
    static void persist(QuentaU64JsonWriter& writer, const QuentaValueMap& map);
};

template <>
struct QuentaRecordMembers<InstanceInfo>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("instId", &InstanceInfo::instId),
                                                     quentaMandatory("instName", &InstanceInfo::instName),
                                                     quentaOptional("properties", &InstanceInfo::properties,
                                                                    QuentaValueMap()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<EnumElementInfo>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("value", &EnumElementInfo::value),
                                                     quentaOptional("symbol", &EnumElementInfo::symbol, ""),
                                                     quentaOptional("description", &EnumElementInfo::description, ""));
        return members;
    }
};

template <>
struct QuentaRecordMembers<ParameterInfo>
{
    static const auto& list()
    {
        using V = std::vector<uint64_t>;
        static const auto members = std::make_tuple(quentaOptional("defaultData", &ParameterInfo::defaultData, V()),
                                                     quentaOptional("defaultString", &ParameterInfo::defaultString, ""),
                                                     quentaOptional("min", &ParameterInfo::min, V()),
                                                     quentaOptional("max", &ParameterInfo::max, V()),
                                                     quentaOptional("initOnly", &ParameterInfo::initOnly, false),
                                                     quentaOptional("topology", &ParameterInfo::topology, false));
        return members;
    }
};

template <>
struct QuentaRecordMembers<RegisterInfo>
{
    static bool always(const RegisterInfo&) { return true; }
    static const auto& list()
    {
        using V = std::vector<uint64_t>;
        using R = RegisterInfo;
        static const auto members = std::make_tuple(
            quentaFlagged("canonicalRn", &R::canonicalRn, &R::hasCanonicalRn),
            quentaOptional("lsbOffset", &R::lsbOffset, QUENTA_UINT64_MAX),
            quentaOptional("writeMask", &R::writeMask, V()), quentaOptional("resetData", &R::resetData, V()),
            quentaOptional("resetString", &R::resetString, ""),
            quentaFlagged("addressOffset", &R::addressOffset, &R::hasAddressOffset),
            quentaOptional("breakpointSupport", &R::breakpointSupport, "?", &always));
        return members;
    }
};

template <>
struct QuentaRecordMembers<ResourceInfo>
{
    // A parameter leaves out an id that is none.
    static bool rscIdWritten(const ResourceInfo& info) { return !info.isParameter || info.rscId != QUENTA_UINT64_MAX; }
    static const auto& list()
    {
        using R = ResourceInfo;
        static const auto members = std::make_tuple(
            quentaOptional("rscId", &R::rscId, QUENTA_UINT64_MAX, &rscIdWritten), quentaMandatory("name", &R::name),
            quentaMandatory("cname", &R::cname), quentaOptional("description", &R::description, ""),
            quentaOptional("format", &R::format, ""), quentaMandatory("bitWidth", &R::bitWidth),
            quentaOptional("type", &R::type, ""), quentaOptional("enums", &R::enums, std::vector<EnumElementInfo>()),
            quentaOptional("rwMode", &R::rwMode, ""), quentaOptional("subRscId", &R::subRscId, QUENTA_UINT64_MAX),
            quentaOptional("tags", &R::tags, QuentaValueMap()),
            quentaOptional("parentRscId", &R::parentRscId, QUENTA_UINT64_MAX),
            quentaFlagged("parameterInfo", &R::parameterInfo, &R::isParameter),
            quentaFlagged("registerInfo", &R::registerInfo, &R::isRegister));
        return members;
    }
};

template <>
struct QuentaRecordMembers<ResourceReadResult>
{
    static const auto& list()
    {
        using V = std::vector<uint64_t>;
        using R = ResourceReadResult;
        static const auto members = std::make_tuple(
            quentaMandatory("data", &R::data), quentaOptional("strings", &R::strings, std::vector<std::string>()),
            quentaOptional("undefinedBits", &R::undefinedBits, V()), quentaOptional("error", &R::error, V()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<CppInterfacePointer>
{
    static const auto& list()
    {
        using R = CppInterfacePointer;
        static const auto members = std::make_tuple(
            quentaMandatory("pointer", &R::pointer), quentaMandatory("typeidName", &R::typeidName),
            quentaMandatory("typeidHashCode", &R::typeidHashCode), quentaMandatory("sizeof", &R::size),
            quentaMandatory("pid", &R::pid));
        return members;
    }
};

template <>
struct QuentaRecordMembers<InstantiationParameterValue>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("name", &InstantiationParameterValue::name),
                                                     quentaMandatory("value", &InstantiationParameterValue::value));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
