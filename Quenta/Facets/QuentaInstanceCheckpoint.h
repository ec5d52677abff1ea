#pragma once

// The checkpoint facet of an instance: "checkpoint_save" and "checkpoint_restore" take a
// directory on the host of the instance and hand it to the owner, which writes or reads
// its checkpoint streams there.

#include <string>

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaInstanceCheckpoint
{
public:
    // Takes the directory exactly as the client gave it.
    using CheckpointDelegate = QuentaDelegate<const std::string&>;

    explicit QuentaInstanceCheckpoint(QuentaInstance* instance);
    QuentaInstanceCheckpoint(const QuentaInstanceCheckpoint&) = delete;
    QuentaInstanceCheckpoint& operator=(const QuentaInstanceCheckpoint&) = delete;

    // QuentaInternalError when already attached.
    void attachTo(QuentaInstance* instance);
    void setCheckpointSaveDelegate(const CheckpointDelegate& delegate) { save_ = delegate; }
    void setCheckpointRestoreDelegate(const CheckpointDelegate& delegate) { restore_ = delegate; }

    void impl_checkpoint_save(QuentaReceivedRequest& request);
    void impl_checkpoint_restore(QuentaReceivedRequest& request);

private:
    void serve(QuentaReceivedRequest& request, const CheckpointDelegate& delegate, const char* failure);

    QuentaInstance* instance_ = nullptr;
    CheckpointDelegate save_;
    CheckpointDelegate restore_;
};

}  // namespace r0main
}  // namespace quenta
