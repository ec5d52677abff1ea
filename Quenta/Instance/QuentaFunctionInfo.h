#pragma once

// The typed form of a function's description: what it does, its arguments and its
// result, each argument and the result an attribute. Descriptions are written once as
// JSON text beside the code that registers the function (QuentaFunctionDescriptions.h).

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"

namespace quenta {
namespace r0main {

// One argument, one result, or one attribute of something else.
struct AttributeInfo
{
    std::string type;
    std::string description;
    std::vector<EnumElementInfo> enums;
    bool optional = false;
    QuentaValue defval;
};

struct FunctionInfo
{
    std::string description;
    std::map<std::string, AttributeInfo> args;
    AttributeInfo retval;
};

template <>
struct QuentaRecordMembers<AttributeInfo>
{
    static const auto& list()
    {
        using R = AttributeInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("type", &R::type), quentaOptional("description", &R::description, ""),
            quentaOptional("enums", &R::enums, std::vector<EnumElementInfo>()),
            quentaOptional("optional", &R::optional, false), quentaOptional("defval", &R::defval, QuentaValue()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<FunctionInfo>
{
    static const auto& list()
    {
        using R = FunctionInfo;
        static const auto members = std::make_tuple(quentaMandatory("description", &R::description),
                                                     quentaMandatory("args", &R::args),
                                                     quentaMandatory("retval", &R::retval));
        return members;
    }
};

// A map from name to record: one member per entry, in the map's order; reading replaces
// the map's content and a repeated name keeps its last record.
template <typename Record>
struct PersistPSH<QuentaU64JsonReader, std::map<std::string, Record>,
                  std::void_t<decltype(QuentaRecordMembers<Record>::list())>>
{
    static void persist(QuentaU64JsonReader& reader, std::map<std::string, Record>& map)
    {
        QuentaU64JsonReader::Object object = reader.openObject();
        map.clear();
        for (uint64_t i = 0; i < object.getNumMembers(); ++i) {
            std::string name;
            reader.persist(name, true);
            Record record;
            PersistPSH<QuentaU64JsonReader, Record>::persist(reader, record);
            map[name] = std::move(record);
        }
    }
};

template <typename Record>
struct PersistPSH<QuentaU64JsonWriter, std::map<std::string, Record>,
                  std::void_t<decltype(QuentaRecordMembers<Record>::list())>>
{
    static void persist(QuentaU64JsonWriter& writer, const std::map<std::string, Record>& map)
    {
        QuentaU64JsonWriter::Object object(&writer);
        for (const auto& entry : map)
            object.member(entry.first, entry.second);
    }
};

}  // namespace r0main
}  // namespace quenta
