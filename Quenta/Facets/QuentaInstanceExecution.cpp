#include "Quenta/Facets/QuentaInstanceExecution.h"

#include <map>
#include <string>

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstancePerInstanceExecution> executionFunctions[] = {
    {"perInstanceExecution_setState", &QuentaInstancePerInstanceExecution::impl_perInstanceExecution_setState},
    {"perInstanceExecution_getState", &QuentaInstancePerInstanceExecution::impl_perInstanceExecution_getState},
};

#define EXECUTION_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

}  // namespace

// The description texts of the facet's functions, found through the shared lookup.
const std::map<std::string, std::string>& quentaPerInstanceExecutionFunctionDescriptions()
{
    static const std::map<std::string, std::string> table = {
        {"perInstanceExecution_setState",
         "{description:'Switches the execution of this instance on or off while the rest of the simulation runs.',"
         "args:{" EXECUTION_INSTID_ARG ","
         "enable:{type:'Boolean', description:'true enables the execution of instructions or the processing of work "
         "items in this instance, false disables it.'}},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Null'}}"},
        {"perInstanceExecution_getState",
         "{description:'Tells whether execution is enabled in this instance.',"
         "args:{" EXECUTION_INSTID_ARG "},"
         "errors:['E_unknown_instance_id'],"
         "retval:{type:'Object', description:'enable: true when execution is enabled in this instance.'}}"},
    };
    return table;
}

QuentaInstancePerInstanceExecution::QuentaInstancePerInstanceExecution(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstancePerInstanceExecution::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, executionFunctions, "QuentaInstancePerInstanceExecution");
}

void QuentaInstancePerInstanceExecution::impl_perInstanceExecution_setState(QuentaReceivedRequest& request)
{
    bool enable = false;
    request.getArg("enable", enable);
    const QuentaErrorCode code = set_(enable);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to set execution state", "");
    request.generateOkNullResponse();
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

void QuentaInstancePerInstanceExecution::impl_perInstanceExecution_getState(QuentaReceivedRequest& request)
{
    bool enable = false;
    const QuentaErrorCode code = get_(enable);
    if (code != E_ok)
        throw QuentaErrorExceptionString(code, "Failed to get execution state", "");
    {
        QuentaU64JsonWriter::Object state(&request.startOkResponse());
        state.member("enable", enable);
    }
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

}  // namespace r0main
}  // namespace quenta
