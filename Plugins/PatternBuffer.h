#pragma once

// Output lines of trace plug-ins, compiled once and filled in per event: a PatternBuffer
// is literal text fragments with placeholders, each bound to a field's offset in the
// event record and to a resolver that turns the field's bytes into text; `substitute`
// appends the finished line to a reused FormattedBuffer. Once the buffer has its working
// size, substitution allocates nothing and formats nothing printf-style.
//
// Record layout: a value of fixed size sits at its offset, little-endian; a value of
// variable size is preceded by its length as a 16-bit number in the two bytes before its
// offset (for a string, counting the terminating NUL).
//
// Simulation thread only: the resolvers return text in static buffers, and substitution
// writes fixed-width fields into the pattern itself. No engine or SystemC here.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZIVO {
namespace v1 {
class EventFieldType;
class EventRecord;
}  // namespace v1
}  // namespace ZIVO

// The eight lower-case hexadecimal digits of `value` as the bytes of a word, the first
// digit in the lowest byte: each nibble spread into a byte of its own, then turned into
// its character without a table or a branch.
inline uint64_t hexCharacters(uint32_t value)
{
    uint64_t x = value;
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    x = __builtin_bswap64(x);
    // 1 in each byte whose nibble is above 9: "a" follows "9" by 39 characters more.
    const uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    return x + 0x3030303030303030u + letters * ('a' - '9' - 1);
}

// A growable byte buffer (malloc, realloc, free) whose fields callers read directly.
struct FormattedBuffer
{
    FormattedBuffer() = default;
    explicit FormattedBuffer(uint64_t size);
    ~FormattedBuffer();
    FormattedBuffer(const FormattedBuffer&) = delete;
    FormattedBuffer& operator=(const FormattedBuffer&) = delete;

    // A capacity of at least `n`, doubling (from 0, exactly `n`); false, with the buffer
    // unchanged and `failed` set, when memory runs out (reported on standard error the
    // first time).
    bool grow(uint64_t n);
    // Appends `count` bytes, growing first when `length + count` reaches the capacity;
    // nothing is written when growing fails, and `failed` stays set from then on.
    void append(const char* bytes, uint64_t count)
    {
        if (count == 0)
            return;
        if (length + count < capacity) {
            std::memcpy(data + length, bytes, count);
            length += count;
        } else {
            appendGrowing(bytes, count);
        }
    }

    // Text appends of the trace lines (digits lower case, no leading zeros in decimal).
    void appendChar(char c)
    {
        if (length + 1 < capacity)
            data[length++] = c;
        else
            appendGrowing(&c, 1);
    }
    // Inline, so that the length of a literal is known where it is appended.
    void appendText(const char* text) { append(text, std::strlen(text)); }
    void appendBytes(const char* bytes, uint64_t count) { append(bytes, count); }
    // "1" for non-zero, else "0".
    void appendBit(uint8_t value) { appendChar(value ? '1' : '0'); }
    void appendSpace() { appendChar(' '); }
    void appendDec8(uint8_t value) { appendDec64(value); }
    void appendDec32(uint32_t value) { appendDec64(value); }
    void appendDec64(uint64_t value);
    // The count of decimal digits of `value` (1 to 20), and those digits written at `out`.
    static unsigned decimalLength(uint64_t value);
    static void writeDecimal(uint64_t value, unsigned digits, char* out);
    // Exactly `digits` (1 to 16) hexadecimal digits of the low bits of `value`. Inline and
    // without a table: the digits are shifted to the top of the word and all of the word's
    // written, of which the buffer keeps the first `digits`.
    void appendHexDigits(uint64_t value, unsigned digits)
    {
        if (length + 16 >= capacity) {
            appendHexDigitsGrowing(value, digits);
            return;
        }
        const uint64_t top = value << ((64 - 4 * digits) & 63);
        const uint64_t high = hexCharacters(static_cast<uint32_t>(top >> 32));
        std::memcpy(data + length, &high, 8);
        if (digits > 8) {
            const uint64_t low = hexCharacters(static_cast<uint32_t>(top));
            std::memcpy(data + length + 8, &low, 8);
        }
        length += digits;
    }
    void appendHex32(uint32_t value) { appendHexDigits(value, 8); }
    void appendHex64(uint64_t value) { appendHexDigits(value, 16); }
    // 12 digits up to 0xffffffffffff, else 16.
    void appendHexAddress(uint64_t value) { appendHexDigits(value, value >> 48 ? 16 : 12); }
    void appendHex8Prefixed(uint8_t value);
    void appendHex32Prefixed(uint32_t value);
    void appendHex64Prefixed(uint64_t value);
    // A blank, the name and ":".
    void appendFieldLabel(const char* name);

    uint64_t length = 0;
    uint64_t capacity = 0;
    char* data = nullptr;
    bool failed = false;

private:
    void appendGrowing(const char* bytes, uint64_t count);
    void appendHexDigitsGrowing(uint64_t value, unsigned digits);
};

namespace ZIVO_ext {

// An enumeration field's constants, as an enumeration placeholder reads them.
struct EnumHelper
{
    struct LPString
    {
        uint64_t length;
        const char* text;
    };
    uint16_t size;
    std::map<uint32_t, LPString> names;
};

}  // namespace ZIVO_ext

class PatternBuffer
{
public:
    // Of a variable-length placeholder: the characters (for a hexadecimal placeholder the
    // value's bytes) and their count.
    using VariableResolver = const char* (*)(uint64_t* count, uint64_t offset, const uint8_t* record,
                                             const void* extra);
    // Of a fixed-width placeholder: writes exactly twice its width characters.
    using FixedResolver = void (*)(char* out, uint64_t offset, const uint8_t* record);

    struct Placeholder
    {
        enum Type : uint32_t
        {
            TEXT = 0,
            HEX = 1,
            DECIMAL = 2
        };
        Type type;
        // In its fragment, of a fixed-width placeholder; -1 for a variable-length one.
        int64_t position;
        // Bytes of a fixed-width placeholder's value; 0 for a variable-length one.
        uint64_t width;
        uint64_t offset;
        FixedResolver fixed;
        VariableResolver variable;
        const void* extra;
    };

    // What a bit-field placeholder renders: the selected bits joined into an index into
    // the representations (texts into the pattern's source, which must outlive it).
    struct bitfieldHelper
    {
        struct repr_t
        {
            const char* text;
            uint64_t length;
        };
        struct select_t
        {
            int32_t shift;
            uint64_t mask;
        };
        std::vector<repr_t> representations;
        std::vector<select_t> selections;
    };

    PatternBuffer();

    // Literal text into the current fragment.
    void append(const char* text, uint64_t count);
    void append(const std::string& text) { append(text.data(), text.size()); }
    // A fixed-width placeholder, written in place in the current fragment.
    void addPlaceholder(Placeholder::Type type, uint64_t width, FixedResolver resolver, uint64_t offset);
    // A variable-length placeholder; the text after it starts a new fragment.
    void addPlaceholder(Placeholder::Type type, VariableResolver resolver, uint64_t offset, const void* extra);
    // "0x", then a hexadecimal placeholder: fixed-width with `fixed`, else variable.
    void addHexPlaceholder(FixedResolver fixed, uint64_t offset, uint64_t width);
    void addHexPlaceholder(VariableResolver variable, uint64_t offset, const void* extra);
    // The default rendering of one event field; an enumeration prints as its number with
    // `asNumber`.
    void addField(uint64_t offset, const ZIVO::v1::EventFieldType& field, bool asNumber);
    // Appends the line for one event record to `out`.
    void substitute(FormattedBuffer& out, const ZIVO::v1::EventRecord* record) const;

    // Render integer fields in decimal instead of hexadecimal (read by addField).
    bool decimal = false;

    static const char* ptrResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    static const char* sizeResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    static const char* stringResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    template <typename T>
    static const char* intResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    template <typename T>
    static void uintResolver(char* out, uint64_t offset, const uint8_t* record);
    static const char* boolResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    static const char* enumResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    template <typename T>
    static const char* bitfieldResolver(uint64_t* count, uint64_t offset, const uint8_t* record, const void* extra);
    // "?" and the value in decimal.
    static const char* errorResolver(uint32_t value, uint64_t* count);

private:
    // The last is the current one; a variable-length placeholder closes it.
    mutable std::vector<std::string> fragments_;
    std::vector<Placeholder> placeholders_;
    std::vector<std::unique_ptr<ZIVO_ext::EnumHelper>> enumTables_;
};
