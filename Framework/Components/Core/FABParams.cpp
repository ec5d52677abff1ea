#include "Framework/Components/Core/FABParams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Base/Text/StringUtils.h"

namespace fab {

namespace {

const std::string& sharedEmptyText()
{
    static const std::string empty;
    return empty;
}

bool isTrueWord(const std::string& value) { return strtolower(value) == "true"; }

bool readsAsFalse(const std::string& value)
{
    return value.empty() || value == "0" || strtolower(value) == "false";
}

struct UnsignedReading
{
    uint64_t value;
    bool negative;  // a minus sign was read, and `value` is the negated magnitude
    bool overflow;  // the magnitude does not fit in 64 bits; `value` is all ones
};

// strtoull with base 0. Values may hold zero bytes; parsing stops at the first anyway.
UnsignedReading readUnsigned(const std::string& value)
{
    if (isTrueWord(value))
        return {1, false, false};
    const char* text = value.c_str();
    char* end = nullptr;
    errno = 0;
    const uint64_t number = std::strtoull(text, &end, 0);
    const bool overflow = errno == ERANGE;
    const std::size_t firstNonBlank = value.find_first_not_of(" \t\n\v\f\r");
    const bool negative = end != text && firstNonBlank != std::string::npos && value[firstNonBlank] == '-';
    return {number, negative, overflow};
}

int64_t readSigned(const std::string& value)
{
    if (isTrueWord(value))
        return 1;
    return std::strtoll(value.c_str(), nullptr, 0);
}

// The 32-bit pattern of a number that fits as a signed or an unsigned 32-bit value.
uint32_t read32(const std::string& name, const std::string& value)
{
    const UnsignedReading reading = readUnsigned(value);
    // The magnitude, not the negated value: negating a magnitude of 2^63 or more wraps
    // into the small numbers.
    const uint64_t magnitude = reading.negative ? 0 - reading.value : reading.value;
    const uint64_t largest = reading.negative ? uint64_t(1) << 31 : std::numeric_limits<uint32_t>::max();
    const bool fits = !reading.overflow && magnitude <= largest;
    if (!fits)
        throw Params::OutOfRange(name, value);
    return static_cast<uint32_t>(reading.value);
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

Params::OutOfRange::OutOfRange(const std::string& name, const std::string& value)
    : std::out_of_range("parameter '" + name + "': value is out of range: '" + value +
                        "' does not fit in 32 bits")
{
}

// ---- ConstParamRef ----

Params::ConstParamRef::ConstParamRef(const Params& params, std::string name)
    : m_params(&params), m_name(std::move(name))
{
}

const std::string* Params::ConstParamRef::find() const
{
    const auto it = m_params->m_map.find(m_name);
    return it == m_params->m_map.end() ? nullptr : &it->second;
}

const std::string& Params::ConstParamRef::value() const
{
    const std::string* found = find();
    return found ? *found : sharedEmptyText();
}

bool Params::ConstParamRef::get_value(std::string& out) const
{
    const std::string* found = find();
    if (found)
        out = *found;
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(bool& out) const
{
    const std::string* found = find();
    if (found)
        out = !readsAsFalse(*found);
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(long& out) const
{
    const std::string* found = find();
    if (found)
        out = readSigned(*found);
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(long long& out) const
{
    const std::string* found = find();
    if (found)
        out = readSigned(*found);
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(unsigned long& out) const
{
    const std::string* found = find();
    if (found)
        out = readUnsigned(*found).value;
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(unsigned long long& out) const
{
    const std::string* found = find();
    if (found)
        out = readUnsigned(*found).value;
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(int& out) const
{
    const std::string* found = find();
    if (found)
        out = static_cast<int>(read32(m_name, *found));
    return found != nullptr;
}

bool Params::ConstParamRef::get_value(unsigned int& out) const
{
    const std::string* found = find();
    if (found)
        out = read32(m_name, *found);
    return found != nullptr;
}

Params::ConstParamRef::operator std::string() const { return value(); }

Params::ConstParamRef::operator bool() const
{
    const std::string* found = find();
    return found && !readsAsFalse(*found);
}

Params::ConstParamRef::operator unsigned long long() const
{
    const std::string* found = find();
    return found ? readUnsigned(*found).value : 0;
}

Params::ConstParamRef::operator unsigned long() const { return static_cast<unsigned long long>(*this); }
Params::ConstParamRef::operator long() const { return static_cast<long>(static_cast<unsigned long long>(*this)); }
Params::ConstParamRef::operator long long() const
{
    return static_cast<long long>(static_cast<unsigned long long>(*this));
}

Params::ConstParamRef::operator unsigned int() const
{
    const std::string* found = find();
    return found ? read32(m_name, *found) : 0;
}

Params::ConstParamRef::operator int() const { return static_cast<int>(static_cast<unsigned int>(*this)); }

// ---- ParamRef ----

Params::ParamRef::ParamRef(Params& params, std::string name) : ConstParamRef(params, std::move(name)), m_writable(&params)
{
}

Params::ParamRef& Params::ParamRef::operator=(const std::string& value)
{
    m_writable->m_map[name()] = value;
    return *this;
}

Params::ParamRef& Params::ParamRef::operator=(const char* value)
{
    if (!value)
        throw std::logic_error("fab::Params::ParamRef: null text assigned to parameter '" + name() + "'");
    return *this = std::string(value);
}

Params::ParamRef& Params::ParamRef::operator=(long long value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(long value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(int value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(unsigned long long value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(unsigned long value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(unsigned int value) { return *this = std::to_string(value); }
Params::ParamRef& Params::ParamRef::operator=(bool value) { return *this = std::string(value ? "1" : "0"); }

Params::ParamRef& Params::ParamRef::operator=(const ConstParamRef& other)
{
    // Copied first: `other` may name this very entry.
    const std::string value = other.value();
    return *this = value;
}

Params::ParamRef& Params::ParamRef::operator=(const ParamRef& other)
{
    return *this = static_cast<const ConstParamRef&>(other);
}

// ---- Params ----

Params::Params(Params&& other) noexcept : m_map(std::move(other.m_map)) { other.m_map.clear(); }

Params& Params::operator=(Params&& other) noexcept
{
    if (this != &other) {
        m_map = std::move(other.m_map);
        other.m_map.clear();
    }
    return *this;
}

const std::string& Params::get(const std::string& name) const { return ConstParamRef(*this, name).value(); }

Params Params::getParamsFor(const std::string& instance) const
{
    Params slice;
    if (instance.empty() || instance.find('.') != std::string::npos)
        return slice;
    // The entries whose first segment is `instance` sort together, right after instance + ".".
    const std::string prefix = instance + ".";
    for (auto it = m_map.lower_bound(prefix); it != m_map.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        slice.m_map.emplace_hint(slice.m_map.end(), it->first.substr(prefix.size()), it->second);
    return slice;
}

Params Params::getParamsForHierarchy(const std::string& prefix) const
{
    Params slice;
    for (auto it = m_map.lower_bound(prefix); it != m_map.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        if (it->first.size() > prefix.size())
            slice.m_map[it->first.substr(prefix.size() + 1)] = it->second;
    }
    return slice;
}

void Params::setParamsFor(const std::string& instance, const Params& params)
{
    for (const auto& entry : params.m_map)
        m_map[instance + "." + entry.first] = entry.second;
}

void Params::add(const Params& params)
{
    for (const auto& entry : params.m_map)
        m_map[entry.first] = entry.second;
}

bool Params::set(const std::string& assignment)
{
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = assignment.substr(0, equals);
    std::string value = assignment.substr(equals + 1);
    pl::chomp(name);
    pl::chomp(value);
    if (name.empty() || value.empty())
        return false;
    ParamRef(*this, name) = value;
    return true;
}

std::string Params::interpolate(const std::string& input, InterpolationErrors& errors, std::size_t start,
                                std::size_t limit) const
{
    std::string text = input;
    if (start == NoLimit || start > text.size())
        return text;
    // Sum of (reference length - replacement length) so far: maps positions in `text`
    // back to positions in `input`.
    std::ptrdiff_t offset = 0;
    const auto record = [&](std::string name, std::size_t position) {
        errors.emplace_back(std::move(name), static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + offset));
    };

    std::size_t scan = start;
    while (scan < text.size()) {
        const std::size_t dollar = text.find('$', scan);
        if (dollar == std::string::npos)
            break;
        const std::size_t end = dollar >= limit ? text.size() : std::min(limit, text.size());
        if (dollar + 1 == end) {
            record(std::string(), end);
            break;
        }

        std::string name;
        std::size_t namePosition = dollar + 1;
        std::size_t referenceEnd;
        if (text[dollar + 1] == '{') {
            const std::size_t open = dollar + 2;
            if (open == end) {
                record(std::string(), end);
                break;
            }
            const std::size_t close = text.find('}', open);
            if (close == std::string::npos || close >= end) {
                record(text.substr(open, end - open), open);
                break;
            }
            if (close == open) {
                record(std::string(), open);
                scan = close + 1;
                continue;
            }
            name = text.substr(open, close - open);
            namePosition = open;
            referenceEnd = close + 1;
        } else if (text[dollar + 1] == '$') {
            name = "$";
            referenceEnd = dollar + 2;
        } else {
            std::size_t nameEnd = dollar + 1;
            while (nameEnd < end &&
                   (nameEnd == dollar + 1 ? isNameStart(text[nameEnd]) : isNameChar(text[nameEnd])))
                ++nameEnd;
            if (nameEnd == dollar + 1) {
                record(std::string(), dollar + 1);
                scan = dollar + 1;
                continue;
            }
            name = text.substr(dollar + 1, nameEnd - (dollar + 1));
            referenceEnd = nameEnd;
        }

        std::string replacement;
        if (name == "$") {
            replacement = "$";
        } else {
            const auto found = m_map.find(name);
            if (found == m_map.end()) {
                record(name, namePosition);
                scan = referenceEnd;
                continue;
            }
            replacement = found->second;
        }
        text.replace(dollar, referenceEnd - dollar, replacement);
        offset += static_cast<std::ptrdiff_t>(referenceEnd - dollar) - static_cast<std::ptrdiff_t>(replacement.size());
        scan = dollar + replacement.size();
    }
    return text;
}

}  // namespace fab
