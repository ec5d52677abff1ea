#include "Plugins/PatternBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Trace/ZIVOTrace.h"

namespace {

template <typename T>
T valueAt(const uint8_t* record, uint64_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The 16-bit length in front of a value of variable size.
uint16_t lengthBefore(const uint8_t* record, uint64_t offset)
{
    return offset < 2 ? 0 : valueAt<uint16_t>(record, offset - 2);
}

// The decimal digits of `value` in `buffer`, which ends at `end`; returns the first.
template <typename T>
char* decimalDigits(T value, char* end)
{
    char* digit = end;
    do {
        *--digit = static_cast<char>('0' + value % 10);
        value = static_cast<T>(value / 10);
    } while (value != 0);
    return digit;
}

constexpr char HexDigits[] = "0123456789abcdef";

// Twice sizeof(T) lower-case hexadecimal digits, most significant first.
template <typename T>
void hexDigits(T value, char* out)
{
    for (int digit = 2 * static_cast<int>(sizeof(T)) - 1; digit >= 0; --digit) {
        out[digit] = HexDigits[value & 0xF];
        value = static_cast<T>(value >> 4);
    }
}

template <typename T>
const char* decimalText(T value, uint64_t* count)
{
    // Room for the digits of the widest value of T.
    static char buffer[21];
    char* first = decimalDigits(value, buffer + sizeof buffer);
    *count = static_cast<uint64_t>(buffer + sizeof buffer - first);
    return first;
}

uint64_t extraSize(const void* extra)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(extra));
}

const void* asExtra(uint64_t size)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(size));
}

}  // namespace

// Formatted buffer.

FormattedBuffer::FormattedBuffer(uint64_t size)
{
    grow(size);
}

FormattedBuffer::~FormattedBuffer()
{
    std::free(data);
}

bool FormattedBuffer::grow(uint64_t n)
{
    if (capacity >= n && data)
        return true;
    uint64_t wanted = capacity ? capacity : n;
    while (wanted < n)
        wanted *= 2;
    void* grown = std::realloc(data, wanted ? wanted : 1);
    if (!grown) {
        // Told once: a buffer that cannot grow usually fails at every later append too.
        if (!failed)
            fab::printMessage(STDERR_FILENO, "FormattedBuffer: cannot grow to %llu bytes\n",
                              static_cast<unsigned long long>(wanted));
        failed = true;
        return false;
    }
    data = static_cast<char*>(grown);
    capacity = wanted;
    return true;
}

void FormattedBuffer::appendGrowing(const char* bytes, uint64_t count)
{
    if (count == 0)
        return;
    if (length + count >= capacity && !grow(length + count))
        return;
    std::memcpy(data + length, bytes, count);
    length += count;
}

// Building.

PatternBuffer::PatternBuffer() : fragments_(1) {}

void PatternBuffer::append(const char* text, uint64_t count)
{
    fragments_.back().append(text, count);
}

void PatternBuffer::addPlaceholder(Placeholder::Type type, uint64_t width, FixedResolver resolver, uint64_t offset)
{
    std::string& fragment = fragments_.back();
    placeholders_.push_back({type, static_cast<int64_t>(fragment.size()), width, offset, resolver, nullptr, nullptr});
    fragment.append(type == Placeholder::HEX ? 2 * width : width, '0');
}

void PatternBuffer::addPlaceholder(Placeholder::Type type, VariableResolver resolver, uint64_t offset,
                                   const void* extra)
{
    placeholders_.push_back({type, -1, 0, offset, nullptr, resolver, extra});
    fragments_.emplace_back();
}

void PatternBuffer::addHexPlaceholder(FixedResolver fixed, uint64_t offset, uint64_t width)
{
    append("0x", 2);
    addPlaceholder(Placeholder::HEX, width, fixed, offset);
}

void PatternBuffer::addHexPlaceholder(VariableResolver variable, uint64_t offset, const void* extra)
{
    append("0x", 2);
    addPlaceholder(Placeholder::HEX, variable, offset, extra);
}

void PatternBuffer::addField(uint64_t offset, const ZIVO::v1::EventFieldType& field, bool asNumber)
{
    using Field = ZIVO::v1::EventFieldType;
    const Field::Type type = field.GetType();
    const uint16_t size = field.GetSize();
    if (type == Field::FT_STRING) {
        append("\"", 1);
        addPlaceholder(Placeholder::TEXT, stringResolver, offset, asExtra(size));
        append("\"", 1);
        return;
    }
    if (type == Field::FT_FLOAT || type > Field::FT_STRING || type < Field::FT_UINT) {
        append("Yet unsupported type.");
        return;
    }
    if (type == Field::FT_BOOL) {
        addPlaceholder(Placeholder::TEXT, boolResolver, offset, nullptr);
        return;
    }
    if (type == Field::FT_ENUM && !asNumber) {
        std::unique_ptr<ZIVO_ext::EnumHelper> table(new ZIVO_ext::EnumHelper{size, {}});
        for (uint32_t index = 0; index < field.GetNumOfEnumConstants(); ++index) {
            const Field::EnumConstant constant = field.GetEnumConstant(index);
            const char* name = constant.second ? constant.second : "";
            table->names.emplace(constant.first, ZIVO_ext::EnumHelper::LPString{std::strlen(name), name});
        }
        addPlaceholder(Placeholder::TEXT, enumResolver, offset, table.get());
        enumTables_.push_back(std::move(table));
        return;
    }
    switch (size) {
    case 0:
        addHexPlaceholder(ptrResolver, offset, nullptr);
        append(":", 1);
        addPlaceholder(Placeholder::DECIMAL, sizeResolver, offset, nullptr);
        return;
    case 1:
    case 2:
    case 4:
    case 8:
        if (decimal) {
            const VariableResolver resolvers[] = {intResolver<uint8_t>, intResolver<uint16_t>, nullptr,
                                                  intResolver<uint32_t>, nullptr, nullptr, nullptr,
                                                  intResolver<uint64_t>};
            addPlaceholder(Placeholder::DECIMAL, resolvers[size - 1], offset, nullptr);
        } else {
            const FixedResolver resolvers[] = {uintResolver<uint8_t>, uintResolver<uint16_t>, nullptr,
                                               uintResolver<uint32_t>, nullptr, nullptr, nullptr,
                                               uintResolver<uint64_t>};
            addHexPlaceholder(resolvers[size - 1], offset, size);
        }
        return;
    default:
        addHexPlaceholder(ptrResolver, offset, asExtra(size));
        append(":" + std::to_string(size));
        return;
    }
}

// Substitution.

void PatternBuffer::substitute(FormattedBuffer& out, const ZIVO::v1::EventRecord* record) const
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    std::size_t fragment = 0;
    for (const Placeholder& placeholder : placeholders_) {
        if (placeholder.width != 0) {
            placeholder.fixed(&fragments_[fragment][static_cast<std::size_t>(placeholder.position)],
                              placeholder.offset, bytes);
            continue;
        }
        out.append(fragments_[fragment].data(), fragments_[fragment].size());
        ++fragment;
        uint64_t count = 0;
        const char* text = placeholder.variable(&count, placeholder.offset, bytes, placeholder.extra);
        if (placeholder.type != Placeholder::HEX) {
            out.append(text, count);
            continue;
        }
        if (out.length + 2 * count >= out.capacity && !out.grow(out.length + 2 * count))
            continue;
        for (uint64_t index = count; index-- > 0;) {
            const auto byte = static_cast<uint8_t>(text[index]);
            out.data[out.length++] = HexDigits[byte >> 4];
            out.data[out.length++] = HexDigits[byte & 0xF];
        }
    }
    out.append(fragments_[fragment].data(), fragments_[fragment].size());
}

// Resolvers.

const char* PatternBuffer::ptrResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra)
{
    *count = extra ? extraSize(extra) : lengthBefore(record, offset);
    return reinterpret_cast<const char*>(record + offset);
}

const char* PatternBuffer::sizeResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void*)
{
    return decimalText(lengthBefore(record, offset), count);
}

const char* PatternBuffer::stringResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra)
{
    const uint16_t length = lengthBefore(record, offset);
    *count = extra ? extraSize(extra) : length == 0 ? 0 : length - 1u;
    return reinterpret_cast<const char*>(record + offset);
}

template <typename T>
const char* PatternBuffer::intResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void*)
{
    return decimalText(valueAt<T>(record, offset), count);
}

template <typename T>
void PatternBuffer::uintResolver(char* out, uint64_t offset, const uint8_t* record)
{
    hexDigits(valueAt<T>(record, offset), out);
}

const char* PatternBuffer::boolResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void*)
{
    const uint8_t value = record[offset];
    if (value > 1)
        return errorResolver(value, count);
    *count = 1;
    return value ? "Y" : "N";
}

const char* PatternBuffer::enumResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra)
{
    const auto* table = static_cast<const ZIVO_ext::EnumHelper*>(extra);
    uint32_t value = 0;
    std::memcpy(&value, record + offset, table->size < 4 ? table->size : 4);
    const auto found = table->names.find(value);
    if (found == table->names.end())
        return errorResolver(value, count);
    *count = found->second.length;
    return found->second.text;
}

template <typename T>
const char* PatternBuffer::bitfieldResolver(uint64_t* count, uint64_t offset, const uint8_t* record,
                                            const void* extra)
{
    const auto* helper = static_cast<const bitfieldHelper*>(extra);
    const T value = valueAt<T>(record, offset);
    uint64_t index = value;
    if (!helper->selections.empty()) {
        index = 0;
        for (const bitfieldHelper::select_t& selection : helper->selections) {
            const uint64_t shifted = selection.shift > 0 ? static_cast<uint64_t>(value) >> selection.shift
                                                         : static_cast<uint64_t>(value) << -selection.shift;
            index |= shifted & selection.mask;
        }
    }
    const std::vector<bitfieldHelper::repr_t>& representations = helper->representations;
    if (index < representations.size()) {
        *count = representations[index].length;
        return representations[index].text;
    }
    if (!representations.empty() && representations.back().length == 0) {
        *count = 0;
        return "";
    }
    static char digits[2 * sizeof(T)];
    hexDigits(static_cast<T>(index), digits);
    *count = sizeof digits;
    return digits;
}

const char* PatternBuffer::errorResolver(uint32_t value, uint64_t* count)
{
    static char buffer[13];
    char* first = decimalDigits(value, buffer + sizeof buffer);
    *--first = '?';
    *count = static_cast<uint64_t>(buffer + sizeof buffer - first);
    return first;
}

template const char* PatternBuffer::intResolver<uint8_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::intResolver<uint16_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::intResolver<uint32_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::intResolver<uint64_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template void PatternBuffer::uintResolver<uint8_t>(char*, uint64_t, const uint8_t*);
template void PatternBuffer::uintResolver<uint16_t>(char*, uint64_t, const uint8_t*);
template void PatternBuffer::uintResolver<uint32_t>(char*, uint64_t, const uint8_t*);
template void PatternBuffer::uintResolver<uint64_t>(char*, uint64_t, const uint8_t*);
template const char* PatternBuffer::bitfieldResolver<uint8_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::bitfieldResolver<uint16_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::bitfieldResolver<uint32_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
template const char* PatternBuffer::bitfieldResolver<uint64_t>(uint64_t*, uint64_t, const uint8_t*, const void*);
