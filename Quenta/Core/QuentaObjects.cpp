// The record helpers: resource values between words and text by type and width,
// instantiation parameters set from text, the error names of a read result, and the
// instance filter language.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

namespace {

using Type = QuentaValueType;

// The low `bits` bits; all 64 from 64 on.
uint64_t lowBits(uint64_t word, uint64_t bits)
{
    return bits >= 64 ? word : word & ((uint64_t(1) << bits) - 1);
}

uint64_t bitsOfDouble(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string printedAsG(double value)
{
    char text[80];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string hexText(uint64_t value, bool negative)
{
    return int64ToString(int64_t(value), negative ? "-0x%llX" : "0x%llX");
}

// floor(x + 0.5) from 0 to 2^64 (which gives all ones), else 0; NaN gives 0.
uint64_t roundedToWord(double value)
{
    const double rounded = std::floor(value + 0.5);
    if (!(rounded >= 0.0 && rounded <= 18446744073709551616.0))
        return 0;
    return rounded >= 18446744073709551615.0 ? ~uint64_t(0) : uint64_t(rounded);
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A text read as an unsigned number of any base, a fraction or exponent rounded; 0 when
// it reads as neither.
uint64_t textAsWord(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(start, &end, 0);
    if (errno || end == start)
        return 0;
    if (*end && std::strchr(".eEpP", *end)) {
        errno = 0;
        const double value = std::strtod(start, nullptr);
        return errno ? 0 : roundedToWord(value);
    }
    while (isCSpace(*end))
        ++end;
    return *end ? 0 : number;
}

// An enum element's value as the word it stands for.
uint64_t enumWord(const QuentaValue& value)
{
    switch (value.getType()) {
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64: return value.getAsVectorU64()[0];
    case Type::NumberDouble: return roundedToWord(value.getDouble());
    case Type::String: return textAsWord(value.getString());
    case Type::ByteArray:
    case Type::U64Array: {
        const std::vector<uint8_t> bytes = value.getVectorU8(9);
        if (bytes.empty() || bytes.size() > 8)
            return 0;
        uint64_t word = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            word |= uint64_t(bytes[i]) << (8 * i);
        return word;
    }
    default: return 0;
    }
}

std::string signedText(uint64_t word, uint64_t bitWidth)
{
    if (bitWidth == 0)
        return "0x0";
    if (bitWidth >= 64)
        return int64_t(word) < 0 ? hexText(0 - word, true) : hexText(word, false);
    const uint64_t bits = lowBits(word, bitWidth);
    if (bits >> (bitWidth - 1) & 1)
        return hexText((uint64_t(1) << bitWidth) - bits, true);
    return hexText(bits, false);
}

QuentaValue u64ArrayOf(const std::vector<uint64_t>& words)
{
    QuentaValue value;
    QuentaU64JsonWriter::writeU64ArrayToQuentaValue(words, value);
    return value;
}

// An integer of any size in 32-bit units, least significant first.
class BigNumber
{
public:
    void multiplyAdd(uint32_t factor, uint32_t addend)
    {
        uint64_t carry = addend;
        for (uint32_t& unit : units_) {
            const uint64_t product = uint64_t(unit) * factor + carry;
            unit = uint32_t(product);
            carry = product >> 32;
        }
        if (carry)
            units_.push_back(uint32_t(carry));
    }
    // Two's complement words of the number, negated when `negative`.
    std::vector<uint64_t> words(bool negative) const
    {
        std::vector<uint32_t> units = units_;
        const bool zero = units.size() == 1 && units[0] == 0;
        if (negative && !zero) {
            if (units.back() >> 31)
                units.push_back(0);
            uint64_t carry = 1;
            for (uint32_t& unit : units) {
                const uint64_t sum = uint64_t(uint32_t(~unit)) + carry;
                unit = uint32_t(sum);
                carry = sum >> 32;
            }
        }
        const bool signFill = negative && !zero && units.back() >> 31;
        std::vector<uint64_t> result((units.size() + 1) / 2);
        for (size_t i = 0; i < units.size(); ++i)
            result[i / 2] |= uint64_t(units[i]) << (i % 2 * 32);
        if (units.size() % 2 && signFill)
            result.back() |= 0xFFFFFFFF00000000ull;
        return result;
    }

private:
    std::vector<uint32_t> units_{0};
};

uint32_t digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (c >= 'a' && c <= 'z')
        return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return uint32_t(c - 'A' + 10);
    return 36;
}

// The power of two of a unit letter, 0 for none.
unsigned unitShift(char c)
{
    switch (c) {
    case 'k': case 'K': return 10;
    case 'm': case 'M': return 20;
    case 'g': case 'G': return 30;
    case 't': case 'T': return 40;
    case 'p': case 'P': return 50;
    default: return 0;
    }
}

// An integer of any size in decimal (with a unit), hexadecimal, binary or octal; false
// when the text is none.
bool parseInteger(const std::string& text, bool mayBeNegative, std::vector<uint64_t>& words)
{
    size_t at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && isCSpace(text[at]))
            ++at;
    };
    skipSpace();
    bool negative = false;
    if (at < text.size() && text[at] == '+') {
        ++at;
    } else if (at < text.size() && text[at] == '-') {
        if (!mayBeNegative)
            return false;
        negative = true;
        ++at;
    }
    uint32_t base = 10;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'b' || text[at + 1] == 'B')) {
        base = 2;
        at += 2;
    } else if (at < text.size() && text[at] == '0') {
        base = 8;
    }
    BigNumber number;
    size_t digits = 0;
    for (; at < text.size() && digitValue(text[at]) < base; ++at, ++digits)
        number.multiplyAdd(base, digitValue(text[at]));
    if (base == 10 && digits && at < text.size() && unitShift(text[at])) {
        for (unsigned shift = unitShift(text[at]); shift; shift -= 10)
            number.multiplyAdd(1024, 0);
        ++at;
    }
    skipSpace();
    if (at != text.size())
        return false;
    words = number.words(negative);
    return true;
}

// Whether an "executesSoftware" property counts as true.
bool isTrue(const QuentaValue& value)
{
    switch (value.getType()) {
    case Type::Null: return false;
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64: return value.getAsVectorU64()[0] != 0;
    case Type::NumberDouble: return value.getDouble() != 0.0;
    case Type::String: {
        bool error = false;
        return stringToBool(value.getString(), error) && !error;
    }
    case Type::ByteArray:
    case Type::U64Array: return !value.getVectorU8(1).empty();
    default: {
        size_t numWords = 0;
        const uint64_t* words = value.getU64JsonDataForObjectOrArray(numWords);
        if (numWords == 0)
            return false;
        const uint64_t kind = u64json::msb8(words[0]);
        const uint64_t length = words[0] & u64json::c_low56mask;
        const uint64_t messageLength = words[0] & u64json::c_msg_max;
        const bool empty = ((kind == 0xA0 || kind == 0xB0) && length == 2) || (kind == 0x80 && length == 0) ||
                           ((kind == 0xE0 || kind == 0xE1) && messageLength == 3) ||
                           (kind == 0xE2 && messageLength == 4);
        return !empty;
    }
    }
}

bool executesSoftware(const InstanceInfo& info)
{
    const auto found = info.properties.find("executesSoftware");
    return found != info.properties.end() && isTrue(found->second);
}

}  // namespace

std::string ResourceInfo::numericToStr(const std::vector<uint64_t>& words) const
{
    if (words.empty())
        return "(no data)";
    if (words.size() > 1)
        return "[0x" + toHex(words, ", 0x", false) + "]";
    const uint64_t word = words[0];
    if (type == "numericFp" && bitWidth == 64) {
        double value = 0;
        std::memcpy(&value, &word, sizeof value);
        return printedAsG(value);
    }
    if (type == "numericFp" && bitWidth == 32) {
        const uint32_t bits = uint32_t(word);
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return printedAsG(double(value));
    }
    if (type == "numericSigned")
        return signedText(word, bitWidth);
    std::string text = hexText(lowBits(word, bitWidth), false);
    for (const EnumElementInfo& element : enums)
        if (enumWord(element.value) == word)
            return text + " (" + element.symbol + ")";
    return text;
}

void ResourceInfo::strToNumeric(const std::string& text, std::vector<uint64_t>& words) const
{
    const QuentaValue value = jsonToQuentaValue(text);
    if (type == "numericFp") {
        if (bitWidth != 64 && bitWidth != 32)
            throw QuentaErrorExceptionString(E_data_size_error,
                                             "floating point value with non 32/64-bit bitWidth not supported", "");
        const double number = value.getDouble();
        if (bitWidth == 64) {
            words.push_back(bitsOfDouble(number));
            return;
        }
        const float single = float(number);
        uint32_t bits = 0;
        std::memcpy(&bits, &single, sizeof bits);
        words.push_back(bits);
        return;
    }
    if (type == "string")
        throw QuentaInternalError("strToNumeric must not be called for string resources");
    if (type == "numericSigned") {
        uint64_t word = lowBits(uint64_t(value.getS64()), bitWidth);
        if (bitWidth >= 1 && bitWidth < 64 && (word >> (bitWidth - 1) & 1))
            word |= ~((uint64_t(1) << bitWidth) - 1);
        words.push_back(word);
        return;
    }
    if (bitWidth <= 64) {
        words.push_back(lowBits(value.getU64(), bitWidth));
        return;
    }
    QuentaU64JsonWriter writer;
    writer.persist(value);
    QuentaU64JsonReader reader(writer.getStart(), writer.getEnd());
    std::vector<uint64_t> read;
    reader.persist(read);
    read.resize((bitWidth + 63) / 64);
    if (bitWidth % 64)
        read.back() = lowBits(read.back(), bitWidth % 64);
    words.insert(words.end(), read.begin(), read.end());
}

QuentaErrorCode InstantiationParameterValue::setFromStringAndInfo(const std::string& text, const ResourceInfo& info)
{
    name = info.name;
    for (const EnumElementInfo& element : info.enums) {
        if (element.symbol != text)
            continue;
        value = element.value.getType() == Type::String ? element.value
                                                        : u64ArrayOf(element.value.getAsVectorU64());
        return E_ok;
    }
    if (info.type == "string") {
        value = QuentaValue(text);
        return E_ok;
    }
    if (info.type == "numericFp") {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size())
            return E_invalid_numeric_value;
        value = u64ArrayOf({bitsOfDouble(number)});
        return E_ok;
    }
    std::vector<uint64_t> words;
    if (!parseInteger(text, info.type == "numericSigned", words)) {
        // The simulator's own parameter texts give a flag as true or false, which a
        // number reading would lose.
        bool error = true;
        const bool flag = info.bitWidth == 1 && stringToBool(text, error);
        if (error)
            return E_invalid_numeric_value;
        words = {flag ? 1u : 0u};
    }
    value = u64ArrayOf(words);
    return E_ok;
}

std::string ResourceReadResult::getErrorCodeString(uint64_t rscId) const
{
    for (size_t i = 0; i + 1 < error.size(); i += 2) {
        if (error[i] != rscId)
            continue;
        const int32_t code = int32_t(uint32_t(error[i + 1]));
        return code == 0 ? std::string() : quentaErrorCodeString(QuentaErrorCode(code));
    }
    return std::string();
}

bool instanceMatchesFilter(const InstanceInfo& info, const std::string& term, bool& coreSeen)
{
    const char* start = term.c_str();
    char* end = nullptr;
    const unsigned long long number = std::strtoull(start, &end, 0);
    if (end != start && *end == '\0')
        return info.instId == number;
    if (term == "all")
        return true;
    const bool component = stringStartsWith(info.instName, QUENTA_COMPONENT_INSTANCE_PREFIX);
    if (term == "components")
        return component;
    if (term != "core" && term != "cores")
        return wildcardMatch(term, info.instName);
    if (!component || !executesSoftware(info))
        return false;
    if (term == "cores")
        return true;
    if (coreSeen)
        return false;
    coreSeen = true;
    return true;
}

bool InstanceInfo::matchesFilter(const std::string& term) const
{
    bool coreSeen = false;
    return instanceMatchesFilter(*this, term, coreSeen);
}

std::vector<InstanceInfo> filterInstanceInfos(const std::vector<InstanceInfo>& infos, const std::string& filter)
{
    std::vector<InstanceInfo> remaining = infos;
    std::vector<InstanceInfo> result;
    if (filter.empty())
        return result;
    bool coreSeen = false;
    for (const std::string& term : splitString(filter, ',', 0, true, false)) {
        std::vector<InstanceInfo> unmatched;
        for (InstanceInfo& info : remaining)
            (instanceMatchesFilter(info, term, coreSeen) ? result : unmatched).push_back(std::move(info));
        remaining.swap(unmatched);
    }
    return result;
}

}  // namespace r0main
}  // namespace quenta
