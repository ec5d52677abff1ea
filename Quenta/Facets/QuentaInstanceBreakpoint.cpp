#include "Quenta/Facets/QuentaInstanceBreakpoint.h"

#include <algorithm>

#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

#define BPT_INSTID_ARG "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

// The functions of the facet, each with its description.
const QuentaFunctionRow<QuentaInstanceBreakpoint> breakpointFunctions[] = {
    {"breakpoint_set", &QuentaInstanceBreakpoint::impl_breakpoint_set,
     "{description:'Sets and adds a breakpoint on an instance. A code breakpoint is hit just before the instruction "
     "at address in space spaceId executes, or any instruction in the range when size is above 0. A data breakpoint "
     "(watchpoint) is hit while or shortly after an access matching rwMode to the address or range in spaceId; "
     "setting one implicitly requests sync level 2 (POST_INSN_IO). A register breakpoint is hit while or shortly "
     "after register rscId is accessed with an access matching rwMode. An opcode breakpoint is hit by instructions "
     "matching opcodeInfo. An instance that does not support the type answers E_unsupported_breakpoint_type.',"
     "args:{" BPT_INSTID_ARG ","
     "type:{type:'String', description:'Breakpoint type: code, data, register or opcode.'},"
     "address:{type:'NumberU64', description:'Address, or start of the address range. Mandatory for code and data "
     "breakpoints, ignored otherwise.', optional:true},"
     "spaceId:{type:'NumberU64', description:'Memory space id. Mandatory for code and data breakpoints, ignored "
     "otherwise.', optional:true},"
     "size:{type:'NumberU64', description:'Size of the address range in bytes; 0 is the exact address.', "
     "optional:true, defval:0},"
     "rscId:{type:'NumberU64', description:'Resource id of the register. Mandatory for register breakpoints, "
     "ignored otherwise.', optional:true},"
     "rwMode:{type:'String', description:'r, w, rw or empty: the accesses that hit. Relevant only for data and "
     "register breakpoints.', optional:true, defval:'rw'},"
     "dontStop:{type:'Boolean', description:'A hit does not stop simulation time but generates a "
     "QUENTA_BREAKPOINT_HIT event with DONTSTOP true: for trace trigger points and, with syncEc, for checking "
     "conditions in the client before stopping.', optional:true, defval:false},"
     "noCallback:{type:'Boolean', description:'A hit generates no QUENTA_BREAKPOINT_HIT event; the action and the "
     "stop still happen. Useful for breakpoints whose action inserts a trigger.', optional:true, defval:false},"
     "syncEc:{type:'Boolean', description:'Call the hit callback synchronously for this breakpoint, overriding the "
     "setting of the stream.', optional:true, defval:false},"
     "action:{type:'BreakpointAction', description:'Performed on every hit: enables, disables or acts on an event "
     "stream (action eventStream_*, esId).', optional:true},"
     "conditions:{type:'Map[String]Value', description:'Component-specific conditions by name, see "
     "breakpoint_getAdditionalConditions.', optional:true},"
     "opcodeInfo:{type:'OpcodeInfo', description:'Instruction pattern of an opcode breakpoint: pattern, mask and "
     "instructionSet. Mandatory for opcode breakpoints, ignored otherwise.', optional:true},"
     "interceptionParams:{type:'InterceptionParams', description:'Interception request: interception, callback "
     "(an entry point in the calling process) and userData. Accepted only from callers in the same process.', "
     "optional:true}},"
     "errors:['E_unknown_instance_id','E_unsupported_argument_combination','E_invalid_rwMode',"
     "'E_invalid_breakpoint_condition','E_error_setting_breakpoint'],"
     "retval:{type:'NumberU64', description:'Breakpoint id, specific to the instance.'}}"},
    {"breakpoint_delete", &QuentaInstanceBreakpoint::impl_breakpoint_delete,
     "{description:'Deletes the specified breakpoint.',"
     "args:{" BPT_INSTID_ARG ","
     "bptId:{type:'NumberU64', description:'Id of the breakpoint.'}},"
     "errors:['E_unknown_instance_id','E_unknown_breakpoint_id','E_error_deleting_breakpoint'],"
     "retval:{type:'Null'}}"},
    {"breakpoint_getList", &QuentaInstanceBreakpoint::impl_breakpoint_getList,
     "{description:'Returns information about one breakpoint (bptId given) or all breakpoints (bptId absent).',"
     "args:{" BPT_INSTID_ARG ","
     "bptId:{type:'NumberU64', description:'Id of the breakpoint.', optional:true}},"
     "errors:['E_unknown_instance_id','E_unknown_breakpoint_id'],"
     "retval:{type:'BreakpointInfo[]', description:'The breakpoints in ascending id.'}}"},
    {"breakpoint_getAdditionalConditions", &QuentaInstanceBreakpoint::impl_breakpoint_getAdditionalConditions,
     "{description:'Returns the component-specific breakpoint conditions the instance supports; with type (code, "
     "data, register or opcode) only those that name that breakpoint type.',"
     "args:{" BPT_INSTID_ARG ","
     "type:{type:'String', description:'Breakpoint type.', optional:true, defval:''}},"
     "errors:['E_unknown_instance_id','E_unsupported_breakpoint_type'],"
     "retval:{type:'BreakpointConditionInfo[]', description:'The conditions in the order they were added.'}}"},
};

#undef BPT_INSTID_ARG

bool isBreakpointType(const std::string& type)
{
    return type == "code" || type == "data" || type == "register" || type == "opcode";
}

// Whether a condition value of `kind` is what a condition of `type` takes.
bool conditionTypeMatches(QuentaValue::Type kind, const std::string& type)
{
    static const struct
    {
        QuentaValue::Type kind;
        const char* type;
    } kinds[] = {
        {QuentaValue::Type::Boolean, "Boolean"},           {QuentaValue::Type::NumberU64, "NumberU64"},
        {QuentaValue::Type::NumberS64, "NumberS64"},       {QuentaValue::Type::NumberDouble, "NumberDouble"},
        {QuentaValue::Type::String, "String"},
    };
    for (const auto& entry : kinds)
        if (entry.kind == kind)
            return type == entry.type;
    return false;
}

[[noreturn]] void refuseCondition(const std::string& message, const std::string& name, const char* otherKey = nullptr,
                                  const std::string& otherValue = std::string())
{
    std::string data = "{name:" + quoteStringToJson(name, true);
    if (otherKey)
        data += std::string(",") + otherKey + ":" + quoteStringToJson(otherValue, true);
    throw QuentaErrorExceptionString(E_invalid_breakpoint_condition, message, data + "}");
}

}  // namespace

QuentaInstanceBreakpoint::QuentaInstanceBreakpoint(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

// The registry's destructor disables the streams still in it.
QuentaInstanceBreakpoint::~QuentaInstanceBreakpoint() = default;

void QuentaInstanceBreakpoint::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    logger_.setName(instance->getInstName());
    instance->getFunctionDecoder().registerFunctions(this, breakpointFunctions, "QuentaInstanceBreakpoint");
}

void QuentaInstanceBreakpoint::addCondition(const std::string& name, const std::string& type,
                                            const std::string& description, const std::vector<std::string>& bptTypes)
{
    conditions_.push_back({name, type, description, bptTypes});
}

const BreakpointInfo* QuentaInstanceBreakpoint::getBreakpointInfo(uint64_t bptId) const
{
    if (bptId >= breakpoints_.size() || breakpoints_[bptId].bptId != bptId)
        return nullptr;
    return &breakpoints_[bptId];
}

uint64_t QuentaInstanceBreakpoint::allocateId()
{
    if (!freeIds_.empty()) {
        const uint64_t bptId = freeIds_.back();
        freeIds_.pop_back();
        return bptId;
    }
    breakpoints_.emplace_back();
    return breakpoints_.size() - 1;
}

void QuentaInstanceBreakpoint::releaseId(uint64_t bptId)
{
    freeIds_.push_back(bptId);
    breakpoints_[bptId].bptId = QUENTA_UINT64_MAX;
}

void QuentaInstanceBreakpoint::forget(uint64_t bptId)
{
    actions_.erase(bptId);
    releaseId(bptId);
}

QuentaErrorCode QuentaInstanceBreakpoint::deleteBreakpoint(uint64_t bptId)
{
    if (!getBreakpointInfo(bptId))
        return E_unknown_breakpoint_id;
    const QuentaErrorCode code = delete_(breakpoints_[bptId]);
    if (code == E_ok)
        forget(bptId);
    return code;
}

void QuentaInstanceBreakpoint::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

const BreakpointInfo& QuentaInstanceBreakpoint::knownBreakpoint(uint64_t bptId) const
{
    const BreakpointInfo* breakpoint = getBreakpointInfo(bptId);
    if (!breakpoint)
        throw QuentaErrorExceptionString(E_unknown_breakpoint_id, "Unknown breakpoint id", "");
    return *breakpoint;
}

void QuentaInstanceBreakpoint::readTypeArguments(QuentaReceivedRequest& request, BreakpointInfo& breakpoint) const
{
    const std::string& type = breakpoint.type;
    if (type == "code" || type == "data") {
        request.getArg("address", breakpoint.address);
        request.getArg("spaceId", breakpoint.spaceId);
        request.getOptionalArg("size", breakpoint.size);
    } else if (type == "register") {
        request.getArg("rscId", breakpoint.rscId);
    } else if (type == "opcode") {
        try {
            request.getArg("opcodeInfo", breakpoint.opcodeInfo);
        } catch (QuentaErrorUnknownMember& missing) {
            // A member missing inside the pattern counts as a missing argument.
            missing.setErrorCode(E_missing_mandatory_argument);
            missing.setMessage("Missing mandatory argument.");
            throw;
        }
    } else {
        throw QuentaErrorExceptionString(E_unsupported_breakpoint_type,
                                         "Breakpoint type must be one of: code, data, register or opcode", "");
    }
    if ((type == "data" || type == "register") && request.getOptionalArg("rwMode", breakpoint.rwMode)) {
        const std::string& mode = breakpoint.rwMode;
        if (mode != "r" && mode != "w" && mode != "rw" && !mode.empty())
            throw QuentaErrorExceptionString(E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\"", "");
    }
}

void QuentaInstanceBreakpoint::checkConditions(const BreakpointInfo& breakpoint) const
{
    for (const auto& entry : breakpoint.conditions) {
        const auto condition = std::find_if(conditions_.begin(), conditions_.end(),
                                            [&](const BreakpointConditionInfo& c) { return c.name == entry.first; });
        if (condition == conditions_.end())
            refuseCondition("Invalid breakpoint condition", entry.first);
        if (!conditionTypeMatches(entry.second.getType(), condition->type))
            refuseCondition("Breakpoint condition has invalid type", entry.first, "expectedType", condition->type);
        const std::vector<std::string>& types = condition->bptTypes;
        if (!types.empty() && std::find(types.begin(), types.end(), breakpoint.type) == types.end())
            refuseCondition("Breakpoint condition is not valid for this breakpoint type", entry.first, "bptType",
                            breakpoint.type);
    }
}

// Whether the caller is in this process the transport decides: it refuses interception
// requests of network peers before they get here. A "pid" property proves nothing.
void QuentaInstanceBreakpoint::checkInterception(const BreakpointInfo& breakpoint) const
{
    if (!breakpoint.interceptionParams.interception)
        return;
    if (breakpoint.interceptionParams.callback == 0)
        throw QuentaErrorExceptionString(E_error_setting_breakpoint,
                                         "Intercept callback is nullptr when interception is enabled", "");
    // An unknown caller throws E_unknown_instance_id.
    instance_->getInstanceInfo(breakpoint.instId);
}

void QuentaInstanceBreakpoint::impl_breakpoint_set(QuentaReceivedRequest& request)
{
    BreakpointInfo breakpoint;
    request.getArg("type", breakpoint.type);
    breakpoint.instId = request.getRequestId() >> 32;
    readTypeArguments(request, breakpoint);
    request.getOptionalArg("dontStop", breakpoint.dontStop);
    request.getOptionalArg("noCallback", breakpoint.noCallback);
    BreakpointAction action;
    const bool hasAction = request.getOptionalArg("action", action);
    if (hasAction && !isEventStreamAction(action.action))
        throw QuentaErrorExceptionString(E_unsupported_argument_combination, "The action must be eventStream_*", "");
    request.getOptionalArg("conditions", breakpoint.conditions);
    checkConditions(breakpoint);
    request.getOptionalArg("interceptionParams", breakpoint.interceptionParams);
    checkInterception(breakpoint);

    const uint64_t bptId = allocateId();
    breakpoint.bptId = bptId;
    breakpoints_[bptId] = breakpoint;
    const QuentaErrorCode code = set_(breakpoint);
    if (code != E_ok) {
        releaseId(bptId);
        throw QuentaErrorExceptionString(code, "Fail to set the breakpoint", "");
    }
    // The delegate may have filled in what it installed.
    breakpoints_[bptId] = breakpoint;
    breakpoints_[bptId].bptId = bptId;
    if (hasAction)
        actions_[bptId] = action;
    if (!registryChangeSubscribed_)
        register_ec_QUENTA_INSTANCE_REGISTRY_CHANGED();
    request.startOkResponse().persist(bptId);
    answer(request);
}

void QuentaInstanceBreakpoint::impl_breakpoint_delete(QuentaReceivedRequest& request)
{
    uint64_t bptId = 0;
    request.getArg("bptId", bptId);
    knownBreakpoint(bptId);
    const QuentaErrorCode code = deleteBreakpoint(bptId);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to delete the breakpoint", "");
    request.generateOkNullResponse();
    answer(request);
}

void QuentaInstanceBreakpoint::impl_breakpoint_getList(QuentaReceivedRequest& request)
{
    std::vector<const BreakpointInfo*> listed;
    uint64_t bptId = 0;
    if (request.getOptionalArg("bptId", bptId)) {
        listed.push_back(&knownBreakpoint(bptId));
    } else {
        for (uint64_t id = 0; id < breakpoints_.size(); ++id)
            if (const BreakpointInfo* breakpoint = getBreakpointInfo(id))
                listed.push_back(breakpoint);
    }
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        for (const BreakpointInfo* breakpoint : listed)
            list.element(*breakpoint);
    }
    answer(request);
}

void QuentaInstanceBreakpoint::impl_breakpoint_getAdditionalConditions(QuentaReceivedRequest& request)
{
    std::string type;
    request.getOptionalArg("type", type);
    if (!type.empty() && !isBreakpointType(type))
        throw QuentaErrorExceptionString(E_unsupported_breakpoint_type,
                                         "Cannot get conditions for unrecognised breakpoint type.", "");
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        for (const BreakpointConditionInfo& condition : conditions_) {
            const std::vector<std::string>& types = condition.bptTypes;
            if (type.empty() || std::find(types.begin(), types.end(), type) != types.end())
                list.element(condition);
        }
    }
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
