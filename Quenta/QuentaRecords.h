#pragma once

// Records of the debug server that the component framework fills or reads, as far as it
// uses them until the server's instances and facets are built.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Quenta/QuentaValue.h"

namespace quenta {
namespace r0main {

struct EnumElementInfo
{
    QuentaValue value;
    std::string symbol;
    std::string description;
};

struct EventSourceFieldInfo
{
    std::string name;
    std::string type;
    uint64_t size = 0;
    std::string description;
    std::vector<EnumElementInfo> enums;
};

struct AttributeInfo
{
    std::string type;
    std::string description;
    QuentaValue defaultValue;
    uint64_t flags = 0;
};

struct EventSourceInfo
{
    uint64_t evSrcId = 0;
    std::string name;
    std::string description;
    std::vector<EventSourceFieldInfo> fields;
    std::map<std::string, AttributeInfo> options;
    bool isHidden = false;
};

struct InstanceInfo
{
    uint64_t instId = 0;
    std::string instName;
    std::map<std::string, QuentaValue> properties;
};

struct ResourceGroupInfo
{
    std::string name;
    std::string description;
};

// What describes a resource that is a parameter.
struct ParameterInfo
{
    std::vector<uint64_t> defaultData;
    std::string defaultString;
    std::vector<uint64_t> min;
    std::vector<uint64_t> max;
    bool initOnly = false;
};

struct ResourceInfo
{
    uint64_t rscId = 0;
    std::string name;
    std::map<std::string, QuentaValue> tags;
    // "numeric", "numericSigned", "numericFp", "string", "noValue", ...
    std::string type = std::string();
    uint64_t bitWidth = 0;
    std::string description = std::string();
    ParameterInfo parameterInfo = ParameterInfo();
};

// One value a plug-in factory instance receives with "plugin_instantiate".
struct InstantiationParameterValue
{
    std::string name;
    QuentaValue value;

    // The name from `info`, the value read from `text` as `info`'s type asks.
    void setFromStringAndInfo(const std::string& text, const ResourceInfo& info)
    {
        name = info.name;
        if (info.type == "string")
            value = QuentaValue::fromString(text);
        else if (info.type == "numericSigned")
            value = QuentaValue::fromS64(std::strtoll(text.c_str(), nullptr, 0));
        else if (info.type == "numericFp")
            value = QuentaValue::fromDouble(std::strtod(text.c_str(), nullptr));
        else if (info.bitWidth == 1) {
            bool error = false;
            value = QuentaValue::fromBool(stringToBool(text, error));
        } else
            value = QuentaValue::fromU64(std::strtoull(text.c_str(), nullptr, 0));
    }
};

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

struct ResourceReadResult
{
    // Numeric values as 64-bit words, in resource order.
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    // Of the read as a whole; 0 when it succeeded.
    uint32_t error = 0;
};

}  // namespace r0main
}  // namespace quenta
