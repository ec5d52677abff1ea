#pragma once

// The record of one breakpoint, as the breakpoint facet keeps and lists it, the instance
// builder routes it and a register event emitter keeps it; the conditions an owner offers
// and what its hit handler is given.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

    bool operator==(const OpcodeInfo& other) const
    {
        return pattern == other.pattern && mask == other.mask && instructionSet == other.instructionSet;
    }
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

// A component-specific condition that breakpoints may be given, by name.
struct BreakpointConditionInfo
{
    std::string name;
    std::string type;  // "Boolean", "NumberU64", "NumberS64", "NumberDouble" or "String"
    std::string description;
    std::vector<std::string> bptTypes;  // empty: every breakpoint type
};

// Whether an action name is one a breakpoint may run: every action acts on an event stream.
inline bool isEventStreamAction(const std::string& name)
{
    return name.compare(0, 12, "eventStream_") == 0;
}

// What the owner's hit handler is given.
struct BreakpointHitInfo
{
    const BreakpointInfo& breakpoint;
};

class QuentaInstanceBreakpoint;

template <>
struct QuentaRecordMembers<InterceptionParams>
{
    static const auto& list()
    {
        using R = InterceptionParams;
        static const auto members = std::make_tuple(quentaMandatory("interception", &R::interception),
                                                    quentaMandatory("callback", &R::callback),
                                                    quentaMandatory("userData", &R::userData));
        return members;
    }
};

template <>
struct QuentaRecordMembers<OpcodeInfo>
{
    static const auto& list()
    {
        using R = OpcodeInfo;
        static const auto members = std::make_tuple(quentaMandatory("pattern", &R::pattern),
                                                    quentaMandatory("mask", &R::mask),
                                                    quentaMandatory("instructionSet", &R::instructionSet));
        return members;
    }
};

// A breakpoint travels with the members of its type only; action and interception stay home.
template <>
struct QuentaRecordMembers<BreakpointInfo>
{
    using R = BreakpointInfo;
    static bool hasAddress(const R& b) { return b.type == "code" || b.type == "data"; }
    static bool hasRwMode(const R& b) { return (b.type == "data" || b.type == "register") && !b.rwMode.empty(); }
    static bool hasRscId(const R& b) { return b.type == "register"; }
    static bool hasOpcode(const R& b) { return b.type == "opcode"; }
    static const auto& list()
    {
        static const auto members = std::make_tuple(
            quentaMandatory("bptId", &R::bptId), quentaMandatory("instId", &R::instId),
            quentaMandatory("type", &R::type), quentaOptional("address", &R::address, QUENTA_UINT64_MAX, &hasAddress),
            quentaOptional("spaceId", &R::spaceId, QUENTA_UINT64_MAX, &hasAddress),
            quentaOptional("size", &R::size, 0, &hasAddress), quentaOptional("rwMode", &R::rwMode, "", &hasRwMode),
            quentaOptional("rscId", &R::rscId, QUENTA_UINT64_MAX, &hasRscId),
            quentaOptional("dontStop", &R::dontStop, false), quentaOptional("noCallback", &R::noCallback, false),
            quentaOptional("conditions", &R::conditions, QuentaValueMap()),
            quentaOptional("opcodeInfo", &R::opcodeInfo, OpcodeInfo(), &hasOpcode));
        return members;
    }
};

template <>
struct QuentaRecordMembers<BreakpointConditionInfo>
{
    static const auto& list()
    {
        using R = BreakpointConditionInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("type", &R::type),
            quentaMandatory("description", &R::description),
            quentaOptional("bptTypes", &R::bptTypes, std::vector<std::string>()));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
