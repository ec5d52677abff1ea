// The generic breakpoint store of a debug target: requests checked against the target's
// memory, registers and handled types, ids handed out, value snapshots, and hits that the
// component signals. A component with breakpoints of its own binds the user-implementation
// port instead.

#include <algorithm>
#include <cstring>

#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

// Indexed by the numeric breakpoint type, so the order must follow the enum values: type 2 reads
// "REGISTER". The entries leave out the "VESK_BPT_" prefix because the error messages supply it.
const char* const BreakpointTypeNames[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};

const char* typeName(vadedi::VESKBptType_t type)
{
    // The bound comes from the table itself, so a type past its last entry yields an empty string
    // instead of reading beyond the array.
    return type < sizeof BreakpointTypeNames / sizeof *BreakpointTypeNames ? BreakpointTypeNames[type] : "";
}

// The complement of this mask exposes trigger bits the store does not know, which
// checkBreakpointRequest refuses.
constexpr uint8_t AllTriggerBits =
    vadedi::VESK_BPT_TRIGGER_ON_READ | vadedi::VESK_BPT_TRIGGER_ON_WRITE | vadedi::VESK_BPT_TRIGGER_ON_MODIFY;

// Assembles eight bytes with the lowest first, whatever the byte order of the host: 34 12 followed
// by six zeros gives 0x1234. The caller must provide eight readable bytes, zeroed beyond the real
// data.
uint64_t lowWordOf(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

// Every type other than memory and register shares the program list, including single steps and
// ranges. RemoveInternalInstStepBpt depends on this, as it searches that list alone.
std::vector<VESKBase::Breakpoint>& VESKBase::breakpointListFor(vadedi::VESKBptType_t type)
{
    if (type == vadedi::VESK_BPT_MEMORY)
        return memoryBreakpoints;
    if (type == vadedi::VESK_BPT_REGISTER)
        return registerBreakpoints;
    return programBreakpoints;
}

// Visits program, then register, then memory breakpoints, and that order defines the positions
// VESKBptGetList pages through. A visitor returning false ends the whole walk, not just the
// current list. It must not add or remove breakpoints, since that would invalidate the running
// iterators.
template <class Visit>
void VESKBase::forEachBreakpoint(Visit&& visit)
{
    for (std::vector<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints})
        for (Breakpoint& breakpoint : *list)
            if (!visit(breakpoint))
                return;
}

size_t VESKBase::GetNumberOfBreakpoints() const
{
    return programBreakpoints.size() + registerBreakpoints.size() + memoryBreakpoints.size();
}

// The result points into one of the vectors, so it holds only until a breakpoint is added to or
// erased from that list. An unknown id gives null.
const VESKBase::Breakpoint* VESKBase::FindBreakpoint(uint32_t id) const
{
    for (const std::vector<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints})
        for (const Breakpoint& breakpoint : *list)
            if (breakpoint.id == id)
                return &breakpoint;
    return nullptr;
}

// Both reserved values have a meaning elsewhere: VESKBptSet leaves 0 in the caller's id when it
// refuses a request, and 0xFFFFFFFF marks the absence of an internal step and selects the
// temporary breakpoints in VESKBptClear. After 0xFFFFFFFE the counter therefore wraps to 1, then
// moves on past ids that long-lived breakpoints still hold.
uint32_t VESKBase::drawBreakpointId()
{
    // Ids 0 and 0xFFFFFFFF are never handed out, nor one still in use.
    do
        breakpointCounter = breakpointCounter >= 0xFFFFFFFE ? 1 : breakpointCounter + 1;
    while (FindBreakpoint(breakpointCounter));
    return breakpointCounter;
}

// With no step pending the id is 0xFFFFFFFF, which drawBreakpointId never issues, so nothing drawn
// from it is erased. Unlike VESKBptClear, this sends no refresh to the debugger.
void VESKBase::RemoveInternalInstStepBpt()
{
    const uint32_t id = internalStepBreakpointId;
    programBreakpoints.erase(std::remove_if(programBreakpoints.begin(), programBreakpoints.end(),
                                            [id](const Breakpoint& b) { return b.id == id; }),
                             programBreakpoints.end());
    internalStepBreakpointId = 0xFFFFFFFF;
}

// Records the present content of the watched memory unit or register. A failed read is logged and
// leaves the value at 0, without telling the caller; the other types also keep 0 and read nothing.
void VESKBase::takeSnapshot(Breakpoint& breakpoint)
{
    breakpoint.value = 0;
    if (breakpoint.request.type == vadedi::VESK_BPT_MEMORY) {
        // Eight zeroed bytes bound the read, so unitSize must be set beforehand and never exceed
        // 8. A two-byte unit fills only the first two, and the zeros above them keep the combined
        // value exact.
        uint8_t unit[8] = {};
        uint32_t read = 0;
        if (VESKMemRead(breakpoint.request.address, 1, breakpoint.unitSize, unit, &read, 0) == vadedi::VESK_STATUS_OK &&
            read == 1)
            breakpoint.value = lowWordOf(unit);
        else
            Error("Breakpoint::GetCurrentValue: Could not read memory value");
    } else if (breakpoint.request.type == vadedi::VESK_BPT_REGISTER) {
        vadedi::VESKReg_t reg{};
        reg.regNumber = breakpoint.request.regNumber;
        uint32_t read = 0;
        // An OK status is not enough: the count must also confirm that the one requested register
        // was read. Only its first eight bytes enter the snapshot.
        if (VESKRegRead(1, &reg, &read, 0) == vadedi::VESK_STATUS_OK && read == 1)
            breakpoint.value = lowWordOf(reg.bytes);
        else
            Error("Breakpoint::GetCurrentValue: Could not read register value");
    }
}

// Takes new snapshots so that values held from before the reset are replaced. Program breakpoints
// are left out because they carry no value.
void VESKBase::ResetInternal()
{
    for (std::vector<Breakpoint>* list : {&registerBreakpoints, &memoryBreakpoints})
        for (Breakpoint& breakpoint : *list)
            takeSnapshot(breakpoint);
}

// Checks run from the type to the address, and the first failure decides the status. On success
// the request may have been changed: a missing condition becomes an explicit unconditional one, in
// the caller's own structure.
VESKReturn_t VESKBase::checkBreakpointRequest(vadedi::VESKBptRequest_t& request)
{
    const vadedi::VESKBptType_t type = request.type;
    if (type == vadedi::VESK_BPT_MEMORY || type == vadedi::VESK_BPT_REGISTER) {
        if (request.triggerType == 0) {
            Error("VESKBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type 'VESK_BPT_%s'.",
                  typeName(type));
            return vadedi::VESK_STATUS_IllegalArgument;
        }
        if (request.triggerType & ~AllTriggerBits) {
            Error("VESKBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
                  "'VESK_BPT_%s'.",
                  typeName(type));
            return vadedi::VESK_STATUS_IllegalArgument;
        }
    } else if (type >= vadedi::VESK_BPT_USER_DEFINED) {
        Error("VESKBptSet(): There was an attempt to use an unknown user defined breakpoint type in this model.");
        return vadedi::VESK_STATUS_ArgNotSupported;
    } else if (type > vadedi::VESK_BPT_EXCEPTION) {
        Error("VESKBptSet(): Unknown and unsupported breakpoint type '%u'.", static_cast<unsigned>(type));
        return vadedi::VESK_STATUS_IllegalArgument;
    } else if (type == vadedi::VESK_BPT_EXCEPTION) {
        Error("VESKBptSet(): Breakpoint type 'vadedi::VESK_BPT_EXCEPTION' is not supported.");
        return vadedi::VESK_STATUS_ArgNotSupported;
    }
    // One bit per type, at the position of its numeric value: type 2 tests mask 4. Types above the
    // exception type have already returned, so they never reach the shift.
    if (!(features.handledBreakpoints & (1u << type))) {
        Error("VESKBptSet(): Breakpoints of type 'VESK_BPT_%s' are not supported in this model.", typeName(type));
        return vadedi::VESK_STATUS_ArgNotSupported;
    }
    // The range test relies on the unsigned comparison operators being adjacent in the enum. It
    // applies whether or not the request sets useFormalCondition.
    const auto op = request.formalCondition.conditionOperator;
    if (op >= vadedi::VESK_BPT_COND_GREATER_THAN_UNSIGNED && op <= vadedi::VESK_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED) {
        Error("VESKBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.");
        return vadedi::VESK_STATUS_ArgNotSupported;
    }
    // Register breakpoints have no address to check. All remaining types, single steps included,
    // must name a known space and an address inside one of its blocks.
    if (type != vadedi::VESK_BPT_REGISTER) {
        const vadedi::VESKAddr_t& where = request.address.location;
        if (where.spaceId >= memorySpaces.size()) {
            Error("VESKBptSet(): Cannot find memory space requested by breakpoint.");
            return vadedi::VESK_STATUS_GeneralError;
        }
        const std::vector<MemoryBlock>& blocks = memorySpaces[where.spaceId].blocks;
        const bool fits = std::any_of(blocks.begin(), blocks.end(), [&](const MemoryBlock& block) {
            if (!block.contains(where.addr))
                return false;
            // The end of a range is exclusive and must stay in the block that holds its start.
            // With a block at 0x1000 of size 0x100, a range at 0x10F0 of size 0x10 ends at 0x1100
            // and fits, while size 0x11 does not. Blocks are tested one by one, so a range running
            // across two adjacent blocks is refused.
            return type != vadedi::VESK_BPT_PROGRAM_RANGE ||
                   where.addr + request.sizeOfAddressRange <= block.startAddress + block.size;
        });
        if (!fits) {
            Error("VESKBptSet(): Breakpoint for invalid address requested.");
            return vadedi::VESK_STATUS_GeneralError;
        }
    }
    if (!request.useFormalCondition) {
        if (request.conditions[0] != '\0') {
            Error("VESKBptSet(): Free form breakpoint conditions are not supported.");
            return vadedi::VESK_STATUS_ArgNotSupported;
        }
        // An empty free-form condition means stop every time. Rewriting it here, before VESKBptSet
        // copies the request, lets stored breakpoints always carry a formal condition.
        request.useFormalCondition = true;
        request.formalCondition.conditionOperator = vadedi::VESK_BPT_COND_UNCONDITIONAL;
    }
    return vadedi::VESK_STATUS_OK;
}

// Looks up the space by its id, checks that it permits the requested triggers, then sets the unit
// size and takes the first snapshot.
VESKReturn_t VESKBase::completeMemoryBreakpoint(Breakpoint& breakpoint)
{
    const uint32_t spaceNumber = breakpoint.request.address.location.spaceId;
    finalise();  // the space count is recorded before it bounds the search
    for (uint32_t position = 0; position < features.nrMemSpaces; ++position) {
        vadedi::VESKMemSpaceInfo_t info{};
        uint32_t listed = 0;
        if (VESKMemGetSpaces(position, 1, &listed, &info) != vadedi::VESK_STATUS_OK || listed != 1) {
            Error("VESKBptSet(): No memory space with index %u found when querying for memory breakpoint.",
                  spaceNumber);
            return vadedi::VESK_STATUS_GeneralError;
        }
        // The position in the listing need not equal the space id, so entries are fetched one at a
        // time until the id matches.
        if (info.memSpaceId != spaceNumber)
            continue;
        if (spaceNumber >= memorySpaces.size())
            return vadedi::VESK_STATUS_GeneralError;
        const MemorySpace& space = memorySpaces[spaceNumber];
        const uint8_t trigger = breakpoint.request.triggerType;
        if (((trigger & vadedi::VESK_BPT_TRIGGER_ON_READ) && !space.readBreakpointsAllowed) ||
            ((trigger & vadedi::VESK_BPT_TRIGGER_ON_WRITE) && !space.writeBreakpointsAllowed))
            return vadedi::VESK_STATUS_ArgNotSupported;
        // Bits are rounded up to whole bytes, so 8 bits give 1 and 12 bits give 2. Units wider
        // than 64 bits are capped at 8 to match the buffer in takeSnapshot, which is why this must
        // come first.
        breakpoint.unitSize = space.bitsPerMau > 64 ? 8 : (space.bitsPerMau + 7) / 8;
        takeSnapshot(breakpoint);
        break;
    }
    return vadedi::VESK_STATUS_OK;
}

// Confirms that the register is listed, checks its trigger permissions and takes the first
// snapshot.
VESKReturn_t VESKBase::completeRegisterBreakpoint(Breakpoint& breakpoint)
{
    const uint32_t wanted = breakpoint.request.regNumber;
    // The loop has no bound of its own; it ends on a match or when VESKRegGetMap fails or lists
    // nothing at that position.
    for (uint32_t position = 0;; ++position) {
        vadedi::VESKRegInfo_t info{};
        uint32_t listed = 0;
        if (VESKRegGetMap(0xFFFFFFFF, position, 1, &listed, &info) != vadedi::VESK_STATUS_OK || listed != 1) {
            Error("VESKBptSet(): No register with index %u found when querying registers for register breakpoint.",
                  wanted);
            return vadedi::VESK_STATUS_GeneralError;
        }
        if (info.regNumber == wanted)
            break;
    }
    const uint8_t trigger = breakpoint.request.triggerType;
    // The register number doubles as an index here. A listed number beyond the table has no
    // permissions, so read and write triggers on it are refused.
    const RegInfo* reg = wanted < registers.size() ? &registers[wanted].info : nullptr;
    const bool readAllowed = reg && reg->readBreakpointAllowed;
    const bool writeAllowed = reg && reg->writeBreakpointAllowed;
    if (((trigger & vadedi::VESK_BPT_TRIGGER_ON_READ) && !readAllowed) ||
        ((trigger & vadedi::VESK_BPT_TRIGGER_ON_WRITE) && !writeAllowed))
        return vadedi::VESK_STATUS_ArgNotSupported;
    takeSnapshot(breakpoint);
    return vadedi::VESK_STATUS_OK;
}

// Nothing is stored until every check has passed, so a refused request leaves the lists unchanged
// and the returned id at 0.
VESKReturn_t VESKBase::VESKBptSet(vadedi::VESKBptRequest_t* request, uint32_t* breakpointId)
{
    // A bound implementation takes over the whole call, before the pointer checks, and these lists
    // are not touched.
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKBptSet))
        return (*bound)(request, breakpointId);
    if (!request || !breakpointId) {
        Error("VESKBptSet(): Both pointer arguments 'request' and 'breakpoint_id' must not be 0.\n");
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    *breakpointId = 0;
    if (const VESKReturn_t refused = checkBreakpointRequest(*request))
        return refused;
    // The copy is made after the check, so it includes the normalised condition. The id is drawn
    // before the type-specific steps, so a refusal there skips a number. Value and unit size start
    // at 0.
    Breakpoint breakpoint{drawBreakpointId(), *request, 0, 0};
    if (request->type == vadedi::VESK_BPT_MEMORY) {
        if (const VESKReturn_t refused = completeMemoryBreakpoint(breakpoint))
            return refused;
    } else if (request->type == vadedi::VESK_BPT_REGISTER) {
        if (const VESKReturn_t refused = completeRegisterBreakpoint(breakpoint))
            return refused;
    }
    breakpointListFor(request->type).push_back(breakpoint);
    *breakpointId = breakpoint.id;
    // Sent last, when the breakpoint is already in its list and the caller's id is filled in.
    callbackObj->refresh(vadedi::VESK_REFRESH_BREAKPOINTS);
    return vadedi::VESK_STATUS_OK;
}

// Here the pointer checks come before the hand-over, so a bound implementation never receives a
// null count or array.
VESKReturn_t VESKBase::VESKBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                      vadedi::VESKBptDescription_t* breakpoints)
{
    if (!actualNumOfBpts) {
        Error("VESKBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    if (!breakpoints) {
        Error("VESKBptGetList(): pointer 'breakpoints' must not be zero.");
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKBptGetList))
        return (*bound)(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
    *actualNumOfBpts = 0;
    uint32_t skipped = 0;
    // Start index and count apply to the combined order of the lists. With two program, one
    // register and one memory breakpoint, start 1 and count 2 return the second program breakpoint
    // and the register one. A start past the end gives OK with a count of 0.
    forEachBreakpoint([&](Breakpoint& breakpoint) {
        if (*actualNumOfBpts >= desiredNumOfBpts)
            return false;
        if (skipped < startIndex) {
            ++skipped;
            return true;
        }
        breakpoints[*actualNumOfBpts].bptNumber = breakpoint.id;
        breakpoints[*actualNumOfBpts].bptInfo = breakpoint.request;
        ++*actualNumOfBpts;
        return true;
    });
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKBptRead(uint32_t breakpointId, vadedi::VESKBptRequest_t* requestOut)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKBptRead))
        return (*bound)(breakpointId, requestOut);
    if (!requestOut)
        return vadedi::VESK_STATUS_IllegalArgument;
    const Breakpoint* found = FindBreakpoint(breakpointId);
    if (!found)
        return vadedi::VESK_STATUS_ArgNotSupported;
    *requestOut = found->request;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKBptConfigure(uint32_t breakpointId, vadedi::VESKBptConfigure_t configuration)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKBptConfigure))
        return (*bound)(breakpointId, configuration);
    // The cast only lifts the const that the lookup adds; the breakpoint lives in a member vector
    // of this non-const object.
    Breakpoint* found = const_cast<Breakpoint*>(FindBreakpoint(breakpointId));
    if (!found) {
        Error("VESKBptConfigure(): No breakpoint with id=%u found.", breakpointId);
        return vadedi::VESK_STATUS_GeneralError;
    }
    // Any configuration other than enable disables the breakpoint.
    found->request.enabled = configuration == vadedi::VESK_BPT_Enable;
    // Memory or registers may have changed while the breakpoint was off, so enabling takes a new
    // baseline. Disabling keeps the old value.
    if (found->request.enabled)
        takeSnapshot(*found);
    callbackObj->refresh(vadedi::VESK_REFRESH_BREAKPOINTS);
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKBptClear(uint32_t breakpointId)
{
    if (auto* bound = boundUserBehaviour(&UserVESKImplementationProtocol::VESKBptClear))
        return (*bound)(breakpointId);
    // 0xFFFFFFFF stands for every temporary breakpoint.
    auto doomed = [breakpointId](const Breakpoint& b) {
        return breakpointId == 0xFFFFFFFF ? b.request.temporary != 0 : b.id == breakpointId;
    };
    size_t removed = 0;
    // An id does not reveal its type, so all three lists are searched. The size difference counts
    // the removals, and the survivors keep their order.
    for (std::vector<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints}) {
        const size_t before = list->size();
        list->erase(std::remove_if(list->begin(), list->end(), doomed), list->end());
        removed += before - list->size();
    }
    // Also reached when temporary breakpoints are cleared and there are none. No refresh is sent,
    // as nothing changed.
    if (removed == 0)
        return vadedi::VESK_STATUS_GeneralError;
    callbackObj->refresh(vadedi::VESK_REFRESH_BREAKPOINTS);
    return vadedi::VESK_STATUS_OK;
}

// Ordinary hits are passed to the debugger as a mode change with their number. The internal step
// breakpoint is dropped without such a report.
void VESKBase::SignalBreakpoint(unsigned bptNumber)
{
    if (bptNumber != internalStepBreakpointId) {
        callbackObj->modeChange(vadedi::VESK_EXECMODE_Bpt, bptNumber);
        return;
    }
    // The step is done once its breakpoint is reached.
    RemoveInternalInstStepBpt();
}

}  // namespace fab
