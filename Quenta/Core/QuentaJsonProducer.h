#pragma once

// Encoded values rendered as text: two compact JSON styles for the wire (the second
// writes integers outside 32 bits as integer objects), indented JSON, and two annotated
// styles for people (names unquoted, hexadecimal and error names in comments). Rendering
// never throws on damaged words: it writes an "(encoding error: ...)" text where it
// stopped and returns E_u64json_encoding_error.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "Quenta/Core/QuentaErrorCode.h"

namespace quenta {
namespace r0main {

enum JsonFormat
{
    NoSpacingFormat,
    NoSpacingFormatIntegerObjects,
    ReadableFormat,
    IncorrectSingleLineFormat,
    IncorrectReadableFormat
};

// The one value that fills exactly `numWords` words.
QuentaErrorCode convertU64JsonToJson(JsonFormat format, const uint64_t* words, size_t numWords, std::ostream& out);
// The value there, its extent taken from its tag word (an invalid tag throws).
QuentaErrorCode convertU64JsonToJson(JsonFormat format, const uint64_t* words, std::ostream& out);
// The text of the value there, error text included; "(null)" for null.
std::string messageToString(const uint64_t* words, JsonFormat format);

// "0x1, 0xff"; "(nullptr)" for null.
std::ostream& debugDumpHexU64(std::ostream& out, const uint64_t* words, size_t numWords);
// "<prefix>U64JSON: size=<n>, data=<words>" and a line feed.
std::ostream& debugDumpU64Json(const std::string& prefix, std::ostream& out, const uint64_t* words);
// "<prefix>QuentaMessage: " and the value in IncorrectReadableFormat, then a line feed;
// with `withWords` also the word dump.
std::ostream& debugDumpMultiLine(const std::string& prefix, std::ostream& out, const uint64_t* words, bool withWords);

}  // namespace r0main
}  // namespace quenta
