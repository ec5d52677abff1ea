#include "Quenta/Facets/QuentaInstanceCheckpoint.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Facets/QuentaFacetFunctions.h"

namespace quenta {
namespace r0main {

namespace {

#define CHECKPOINT_INSTID_ARG \
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}"

const QuentaFunctionRow<QuentaInstanceCheckpoint> checkpointFunctions[] = {
    {"checkpoint_save", &QuentaInstanceCheckpoint::impl_checkpoint_save,
     "{description:'Saves a checkpoint of a specific instance. The directory is always on the machine on which "
     "the target instance runs, which need not be the machine of the caller.',"
     "args:{" CHECKPOINT_INSTID_ARG ","
     "checkpointDir:{type:'String', description:'Directory to which the checkpoint is saved.'}},"
     "errors:['E_error_saving_checkpoint'],"
     "retval:{type:'Null'}}"},
    {"checkpoint_restore", &QuentaInstanceCheckpoint::impl_checkpoint_restore,
     "{description:'Restores a checkpoint of a specific instance. The directory is always on the machine on which "
     "the target instance runs.',"
     "args:{" CHECKPOINT_INSTID_ARG ","
     "checkpointDir:{type:'String', description:'Directory from which the checkpoint is restored.'}},"
     "errors:['E_error_restoring_checkpoint'],"
     "retval:{type:'Null'}}"},
};

#undef CHECKPOINT_INSTID_ARG

}  // namespace

QuentaInstanceCheckpoint::QuentaInstanceCheckpoint(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceCheckpoint::attachTo(QuentaInstance* instance)
{
    if (instance_)
        throw QuentaInternalError("Checkpoint add-on already attached to an Quenta instance");
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, checkpointFunctions, "QuentaInstanceCheckpoint");
}

void QuentaInstanceCheckpoint::impl_checkpoint_save(QuentaReceivedRequest& request)
{
    serve(request, save_, "Failed to save checkpoint");
}

void QuentaInstanceCheckpoint::impl_checkpoint_restore(QuentaReceivedRequest& request)
{
    serve(request, restore_, "Failed to restore checkpoint");
}

void QuentaInstanceCheckpoint::serve(QuentaReceivedRequest& request, const CheckpointDelegate& delegate,
                                     const char* failure)
{
    std::string directory;
    request.getArg("checkpointDir", directory);
    answerOwnersCode(*instance_, request, delegate(directory), failure);
}

}  // namespace r0main
}  // namespace quenta
