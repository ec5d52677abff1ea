#pragma once

// JSON text into encoded words. Lenient about syntax (single quotes, unquoted member
// names, hexadecimal and octal integers, trailing commas), it also reads the integer
// objects {"__QuentaU64H":H,"__Quenta64L":L}, turns JSON-RPC objects at any depth into
// messages and arrays of plain non-negative integers into U64 arrays.

#include <string>

#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace quenta {
namespace r0main {

// Appends the words of the one value of `text`; QuentaErrorJsonParseError for a syntax
// error or text nested deeper than 512 arrays or objects, the reader's and writer's
// errors for a malformed embedded message. Words appended before an error stay.
void convertJsonToU64Json(const std::string& text, QuentaU64JsonWriter& writer);

// The "id" of the JSON-RPC request or notification that `text` begins with, found without
// converting the text, so that a call that does not convert can still be answered. False
// for a response and when no "id" reads as an unsigned number.
bool readJsonRpcCallId(const std::string& text, uint64_t& id);

}  // namespace r0main
}  // namespace quenta
