#pragma once

// The method identifiers of the call logger: one table of the 52 calls, the 12
// disassembler calls and callbacks and the 13 client callbacks. Each entry names the flag
// it selects (kind and index) and the group setter that switches it with others; the
// parameter file addresses the flags by these texts.

#include <cstddef>
#include <cstdint>

namespace VESK2Logger {

enum class VESKIdentKind { Call, Disassembler, Callback };

enum class VESKLogGroup {
    None,
    Parameter,
    Setup,
    Breakpoint,
    Execution,
    Register,
    Memory,
    Cache,
    VirtualMemory,
    Disassembler,
    CAInterface,
    CallbackSemihosting,
    CallbackExecution,
    CallbackExtension,
};

struct VESKMethodIdentifier
{
    VESKIdentKind kind;
    uint32_t index;
    const char* text;
    VESKLogGroup group;
};

constexpr std::size_t kCallFlagCount = 52;
constexpr std::size_t kDisassemblerFlagCount = 12;
constexpr std::size_t kCallbackFlagCount = 13;

extern const VESKMethodIdentifier kMethodIdentifiers[kCallFlagCount + kDisassemblerFlagCount + kCallbackFlagCount];

// The entry with this exact text, or null.
const VESKMethodIdentifier* FindMethodIdentifier(const char* text);

}  // namespace VESK2Logger
