#pragma once

// The record of one breakpoint, as the instance builder routes it and a register event
// emitter keeps it. The breakpoint facet, which hands the ids out, checks a client's
// arguments and encodes the record, is built on these.

#include <cstdint>
#include <map>
#include <string>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaValue.h"

namespace quenta {
namespace r0main {

// An interception request, stored and passed on unchanged.
struct InterceptionParams
{
    bool interception = false;
    uint64_t callback = 0;
    uint64_t userData = 0;
};

// The instruction pattern of an opcode breakpoint.
struct OpcodeInfo
{
    uint64_t pattern = 0;
    uint64_t mask = 0;
    std::string instructionSet;
};

struct BreakpointInfo
{
    uint64_t bptId = QUENTA_UINT64_MAX;  // all ones: a free slot
    std::string type;                    // "code", "data", "register" or "opcode"
    uint64_t address = QUENTA_UINT64_MAX;
    uint64_t size = 0;
    uint64_t spaceId = QUENTA_UINT64_MAX;
    uint64_t rscId = QUENTA_UINT64_MAX;  // the register of a register breakpoint
    std::string rwMode;                  // "r", "w", "rw" or empty
    bool dontStop = false;
    bool noCallback = false;
    uint64_t instId = 0;
    std::map<std::string, QuentaValue> conditions;
    InterceptionParams interceptionParams;
    OpcodeInfo opcodeInfo;
};

class QuentaInstanceBreakpoint;

}  // namespace r0main
}  // namespace quenta
