#include "Quenta/Facets/QuentaInstanceDebuggableState.h"

#include <map>
#include <string>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceDebuggableState> debuggableStateFunctions[] = {
    {"debuggableState_setRequest", &QuentaInstanceDebuggableState::impl_debuggableState_setRequest},
    {"debuggableState_getAcknowledge", &QuentaInstanceDebuggableState::impl_debuggableState_getAcknowledge},
};

#define DEBUGGABLE_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

}  // namespace

// The description texts of the facet's functions, found through the shared lookup.
const std::map<std::string, std::string>& quentaDebuggableStateFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"debuggableState_setRequest",
         "{description:'Sets or clears the debuggable-state-request flag of the instance. While it is set the instance "
         "tries to reach a state in which it can be debugged; debuggableState_getAcknowledge tells when it has.',"
         "args:{" DEBUGGABLE_INSTID_ARG ","
         "request:{type:'Boolean', description:'true requests the debuggable state, false clears the request so that "
         "normal execution resumes.', optional:true, defval:true}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Null'}}"},
        {"debuggableState_getAcknowledge",
         "{description:'Reads the debuggable-state-acknowledge flag of the instance.',"
         "args:{" DEBUGGABLE_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Boolean', description:'true exactly when the instance is in a debuggable state.'}}"},
    };
    return table;
}

QuentaInstanceDebuggableState::QuentaInstanceDebuggableState(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceDebuggableState::attachTo(QuentaInstance* instance)
{
    if (instance_)
        throw QuentaInternalError("DebuggableState add-on already attached to an QuentaInstance");
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, debuggableStateFunctions, "QuentaInstanceDebuggableState");
}

void QuentaInstanceDebuggableState::impl_debuggableState_setRequest(QuentaReceivedRequest& request)
{
    bool requested = true;
    request.getOptionalArg("request", requested);
    const QuentaErrorCode code = setRequest_(requested);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to set debuggable-state-request flag", "");
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstanceDebuggableState::impl_debuggableState_getAcknowledge(QuentaReceivedRequest& request)
{
    bool acknowledged = false;
    const QuentaErrorCode code = getAcknowledge_(acknowledged);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get debuggable-state-acknowledged flag", "");
    request.startOkResponse().persist(acknowledged);
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

}  // namespace r0main
}  // namespace quenta
