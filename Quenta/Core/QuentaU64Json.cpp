#include "Quenta/Core/QuentaU64Json.h"

namespace quenta {
namespace r0main {

namespace {

const char* const typeNames[] = {"Null",   "Boolean",   "NumberU64", "NumberS64", "NumberDouble", "String",
                                 "ByteArray", "U64Array", "Array",     "Object",    "Message"};

}  // namespace

const char* quentaValueTypeName(QuentaValueType type)
{
    const auto index = static_cast<size_t>(type);
    return index < sizeof typeNames / sizeof typeNames[0] ? typeNames[index] : "(invalid type)";
}

std::string QuentaU64StringConstant::getText() const
{
    // Byte 0 of the little-endian words is the length, the name follows.
    std::string text;
    const size_t length = words_[0] & 0xFF;
    for (size_t i = 1; i <= length; ++i)
        text += static_cast<char>(words_[i / 8] >> (i % 8 * 8));
    return text;
}

}  // namespace r0main
}  // namespace quenta
