// The conversions of resource values between words and text, and the instance filter.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

// Whether the "executesSoftware" property is there and true.
bool executesSoftware(const InstanceInfo& info)
{
    const auto found = info.properties.find("executesSoftware");
    return found != info.properties.end() && quentaValueTruth(found->second);
}

bool instanceMatchesFilter(const InstanceInfo& info, const std::string& term, bool& coreSeen)
{
    char* end = nullptr;
    const unsigned long long number = std::strtoull(term.c_str(), &end, 0);
    if (end != term.c_str() && *end == '\0')
        return info.instId == number;
    if (term == "all")
        return true;
    const bool isComponent = stringStartsWith(info.instName, "component.");
    if (term == "components")
        return isComponent;
    if (term != "core" && term != "cores")
        return wildcardMatch(term, info.instName);
    if (!isComponent || !executesSoftware(info))
        return false;
    if (term == "cores")
        return true;
    if (coreSeen)
        return false;
    coreSeen = true;
    return true;
}

uint64_t lowBits(uint64_t word, uint64_t bitWidth)
{
    return bitWidth >= 64 ? word : word & ((uint64_t(1) << bitWidth) - 1);
}

[[noreturn]] void notConverting(const QuentaValue& value, const char* target)
{
    throw QuentaErrorTypeMismatch(std::string("Not implicitly converting ") + QuentaValue::getTypeStr(value.getType()) +
                                  " to " + target + ".");
}

}  // namespace

bool InstanceInfo::matchesFilter(const std::string& term) const
{
    bool coreSeen = false;
    return instanceMatchesFilter(*this, term, coreSeen);
}

std::vector<InstanceInfo> filterInstanceInfos(const std::vector<InstanceInfo>& infos, const std::string& filter)
{
    std::vector<InstanceInfo> remaining = infos, result;
    bool coreSeen = false;
    for (const std::string& term : splitString(filter, ',', 0, true, false)) {
        std::vector<InstanceInfo> kept;
        for (InstanceInfo& info : remaining)
            (instanceMatchesFilter(info, term, coreSeen) ? result : kept).push_back(std::move(info));
        remaining.swap(kept);
    }
    return result;
}

std::string ResourceInfo::numericToStr(const std::vector<uint64_t>& words) const
{
    if (words.empty())
        return "(no data)";
    if (words.size() > 1)
        return "[0x" + toHex(words, ", 0x", false) + "]";
    const uint64_t word = words.front();
    if (type == "numericFp" && (bitWidth == 64 || bitWidth == 32)) {
        double value = 0;
        if (bitWidth == 64) {
            std::memcpy(&value, &word, sizeof value);
        } else {
            const uint32_t low = static_cast<uint32_t>(word);
            float single = 0;
            std::memcpy(&single, &low, sizeof single);
            value = single;
        }
        char text[80];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    if (type == "numericSigned") {
        if (bitWidth == 0)
            return "0x0";
        const uint64_t bits = lowBits(word, bitWidth);
        const bool negative = bitWidth >= 64 ? int64_t(word) < 0 : (bits >> (bitWidth - 1)) & 1;
        if (!negative)
            return int64ToString(int64_t(bits), "0x%llX");
        const uint64_t magnitude = bitWidth >= 64 ? uint64_t(0) - word : (uint64_t(1) << bitWidth) - bits;
        return int64ToString(int64_t(magnitude), "-0x%llX");
    }
    std::string text = int64ToString(int64_t(lowBits(word, bitWidth)), "0x%llX");
    for (const EnumElementInfo& element : enums)
        if (element.value.getAsU64(0) == word)
            return text + " (" + element.symbol + ")";
    return text;
}

void ResourceInfo::strToNumeric(const std::string& text, std::vector<uint64_t>& words) const
{
    const QuentaValue value = jsonToQuentaValue(text);
    const QuentaValue::Type kind = value.getType();
    const bool integral = kind == QuentaValue::Type::Boolean || kind == QuentaValue::Type::NumberU64 ||
                          kind == QuentaValue::Type::NumberS64;
    if (type == "numericFp") {
        if (bitWidth != 64 && bitWidth != 32)
            throw QuentaErrorExceptionString(E_data_size_error,
                                             "floating point value with non 32/64-bit bitWidth not supported", "");
        double number = 0;
        if (kind == QuentaValue::Type::NumberU64)
            number = double(value.getU64());
        else if (integral || kind == QuentaValue::Type::NumberDouble)
            number = value.getDouble();
        else
            notConverting(value, "NumberDouble");
        uint64_t word = 0;
        if (bitWidth == 64) {
            std::memcpy(&word, &number, sizeof number);
        } else {
            const float single = float(number);
            uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            word = bits;
        }
        words.push_back(word);
        return;
    }
    if (type == "string")
        throw QuentaInternalError("strToNumeric must not be called for string resources");
    if (type == "numericSigned") {
        if (!integral)
            notConverting(value, "NumberS64");
        const uint64_t raw = value.getAsVectorU64().front();
        if (kind == QuentaValue::Type::NumberU64 && raw >> 63)
            throw QuentaErrorTypeMismatch("Not implicitly converting high positive integer to NumberS64.");
        uint64_t word = lowBits(raw, bitWidth);
        if (bitWidth > 0 && bitWidth < 64 && ((word >> (bitWidth - 1)) & 1))
            word |= ~uint64_t(0) << bitWidth;
        words.push_back(word);
        return;
    }
    if (bitWidth <= 64) {
        if (!integral)
            notConverting(value, "NumberU64");
        const uint64_t raw = value.getAsVectorU64().front();
        if (kind == QuentaValue::Type::NumberS64 && int64_t(raw) < 0)
            throw QuentaErrorTypeMismatch("Not implicitly converting negative integer to NumberU64.");
        words.push_back(bitWidth == 0 ? 0 : lowBits(raw, bitWidth));
        return;
    }
    QuentaU64JsonWriter writer;
    writer.persist(value);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    std::vector<uint64_t> read;
    reader.persist(read);
    read.resize(bitWidth / 64 + (bitWidth % 64 != 0), 0);
    if (bitWidth % 64)
        read.back() = lowBits(read.back(), bitWidth % 64);
    words.insert(words.end(), read.begin(), read.end());
}

}  // namespace r0main
}  // namespace quenta
