#pragma once

// The descriptions of event sources, as far as the component framework fills them
// until the server's event sources are built.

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
    std::string type;
    uint64_t size = 0;  // in bytes
    std::string description;
    std::vector<EnumElementInfo> enums;
};

struct EventSourceInfo
{
    uint64_t evSrcId = 0;
    std::string name;
    std::string description;
    std::vector<EventSourceFieldInfo> fields;
    std::map<std::string, AttributeInfo> options;
    bool isHidden = false;

    // A new field without enum elements; the reference lasts until the next field is added.
    EventSourceFieldInfo& addField(const std::string& fieldName, const std::string& fieldType, uint64_t fieldSize,
                                   const std::string& fieldDescription)
    {
        fields.push_back({fieldName, fieldType, fieldSize, fieldDescription, {}});
        return fields.back();
    }
};

}  // namespace r0main
}  // namespace quenta
