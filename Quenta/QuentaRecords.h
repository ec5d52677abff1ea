#pragma once

// Records of the debug server that the component framework fills or reads, as far as it
// uses them until the server's instances and facets are built.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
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

struct ResourceInfo
{
    uint64_t rscId = 0;
    std::string name;
    std::map<std::string, QuentaValue> tags;
    // "numericInt", "numericFp", "string", ...
    std::string type = std::string();
    uint64_t bitWidth = 0;
};

struct ResourceReadResult
{
    // Numeric values as 64-bit words, in resource order.
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    // Of the read as a whole; 0 when it succeeded.
    QuentaErrorCode error = E_ok;
};

}  // namespace r0main
}  // namespace quenta
