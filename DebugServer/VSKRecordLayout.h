#pragma once

// Record layouts as data: each record is one list of fields, each with its coding and
// the condition (client version, and for a few fields a tag earlier in the record)
// under which it is on the wire. One walker encodes and decodes every record from its
// list.

#include <cstddef>
#include <cstdint>

namespace vadedi {

class VESKCodec;

namespace wire {

enum class Coding : uint8_t {
    Int,          // `wireBytes` of an integer of `size` bytes
    Bool,         // one byte; any non-zero byte decodes true
    Long,         // 4 bytes for a 2.0 client, else 8
    LimitedText,  // limited text (`limit`) in an array of `size`
    OpenText,     // at most `limit` characters, the terminator only when shorter
    WholeText,    // every character and the terminator
    BoundedText,  // decoded text of at most `limit` bytes
    TextList,     // a count and that many whole texts (VESKRegSymbols_t)
    Raw,          // `wireBytes` bytes of an array of `size`
    RawText,      // as Raw, the array then terminated
    Filler,       // `wireBytes` bytes of 0xFF, skipped when decoding
    Nested,       // another record's layout
};

// Client versions a field is on the wire for.
enum class When : uint8_t { Always, Above2, Above2UpTo3, Above3, Is2or3, Below6, From6, From7 };

enum class Direction : uint8_t { Both, EncodeOnly, DecodeOnly };

struct Layout;

struct Field
{
    Coding coding;
    uint32_t offset;
    uint32_t size;       // bytes in memory
    uint32_t wireBytes;  // Int, Raw, RawText, Filler
    When when;
    uint32_t limit = 0;  // texts: 0 means the codec's string limit
    const Layout* nested = nullptr;
    Direction direction = Direction::Both;
    int32_t tagOffset = -1;  // on the wire only when the 32-bit field there is `tagValue`
    uint32_t tagValue = 0;

    constexpr Field encodeOnly() const
    {
        Field field = *this;
        field.direction = Direction::EncodeOnly;
        return field;
    }
    constexpr Field decodeOnly() const
    {
        Field field = *this;
        field.direction = Direction::DecodeOnly;
        return field;
    }
    constexpr Field onlyWhenTag(std::size_t offset_, uint32_t value) const
    {
        Field field = *this;
        field.tagOffset = static_cast<int32_t>(offset_);
        field.tagValue = value;
        return field;
    }
};

struct Layout
{
    When when;  // of the whole record
    const Field* begin;
    const Field* end;
};

// The text decoders with a destination of `capacity` bytes, which may be larger than the
// limit `n`: limited text (a text without terminator within n bytes takes n + 1) and text
// of at most n bytes. Both keep what fits, terminated.
const char* decodeLimitedText(const char* pos, const char* end, char* dest, std::size_t capacity, uint32_t n);
const char* decodeBoundedText(const char* pos, const char* end, char* dest, std::size_t capacity, int n);

char* encodeRecord(const VESKCodec& codec, char* pos, const void* record, const Layout& layout);
const char* decodeRecord(const VESKCodec& codec, const char* pos, const char* end, void* record,
                         const Layout& layout);

}  // namespace wire
}  // namespace vadedi
