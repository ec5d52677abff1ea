#pragma once

// Values of an event record at the offsets a binding stored: fixed-size values in the
// host's (little-endian) byte order, variable-size values after their 16-bit length.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Plugins/PatternBuffer.h"

namespace korrin {

inline const uint8_t* bytesOf(const ZIVO::v1::EventRecord* record)
{
    return reinterpret_cast<const uint8_t*>(record);
}

inline uint8_t byteAt(const uint8_t* record, int64_t offset)
{
    return record[offset];
}

// 0 for an optional field the source lacks.
inline uint8_t optionalByte(const uint8_t* record, int64_t offset)
{
    return offset > 0 ? record[offset] : 0;
}

template <typename T>
T valueAt(const uint8_t* record, int64_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The low `size` bytes (at most 8) of an unsigned value.
inline uint64_t unsignedAt(const uint8_t* record, int64_t offset, uint64_t size)
{
    // The usual sizes as fixed-size loads, not a copy of a counted length.
    if (size >= 8)
        return valueAt<uint64_t>(record, offset);
    if (size == 4)
        return valueAt<uint32_t>(record, offset);
    uint64_t value = 0;
    std::memcpy(&value, record + offset, size);
    return value;
}

// The length of the variable-size value at `offset`.
inline uint16_t lengthAt(const uint8_t* record, int64_t offset)
{
    return valueAt<uint16_t>(record, offset - 2);
}

// Whether `length` bytes at `a` and `b` are the same; from 8 bytes on compared in 8-byte
// words, the last one overlapping the one before: a short text, as a disassembly is,
// without a call, reading only its own bytes.
inline bool sameBytes(const void* a, const void* b, uint64_t length)
{
    if (length < 8)
        return std::memcmp(a, b, length) == 0;
    const auto word = [](const void* bytes, uint64_t at) {
        uint64_t value;
        std::memcpy(&value, static_cast<const char*>(bytes) + at, 8);
        return value;
    };
    for (uint64_t done = 0; done < length - 8; done += 8)
        if (word(a, done) != word(b, done))
            return false;
    return word(a, length - 8) == word(b, length - 8);
}

// A text kept with room to be read in whole pieces of PieceSize: copied as a few fixed
// moves rather than through a call, into a buffer with the same room after it.
constexpr uint64_t PieceSize = 16;
inline uint64_t roomInPieces(uint64_t length)
{
    return (length + PieceSize - 1) / PieceSize * PieceSize;
}
inline char* copyInPieces(char* out, const char* text, uint64_t length)
{
    for (uint64_t done = 0; done < length; done += PieceSize)
        std::memcpy(out + done, text + done, PieceSize);
    return out + length;
}

// `digits` lower-case hexadecimal digits of `value` at `out`; returns the end.
inline char* hexDigits(uint64_t value, unsigned digits, char* out)
{
    if (digits == 8 || digits == 16) {
        const uint64_t text = hexCharacters(uint32_t(value));
        if (digits == 16) {
            const uint64_t high = hexCharacters(uint32_t(value >> 32));
            std::memcpy(out, &high, 8);
            out += 8;
        }
        std::memcpy(out, &text, 8);
        return out + 8;
    }
    for (unsigned i = digits; i-- > 0; value >>= 4)
        out[i] = "0123456789abcdef"[value & 0xF];
    return out + digits;
}

// "A", "T", "J" or "X" for an "ISET" value, "?" above.
inline char instructionSetLetter(uint8_t iset)
{
    return iset < 4 ? "ATJX"[iset] : '?';
}

// The names of an enumeration field's constants, indexed by value (null where a value
// has none); empty when the source or the field is missing or the field is no
// enumeration.
std::vector<const char*> enumNamesOf(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName,
                                     const char* fieldName);

}  // namespace korrin
