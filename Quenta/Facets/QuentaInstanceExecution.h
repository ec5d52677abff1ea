#pragma once

// The per-instance execution facet: a client switches the execution of one instance (a
// processor's instructions, another component's work items) on and off while the rest of
// the simulation runs, and asks for its state. The state is the owner's: both calls go
// to its delegates, which answer E_not_implemented until set.

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaInstancePerInstanceExecution
{
public:
    using SetDelegate = QuentaDelegate<bool>;
    // Fills in whether execution is enabled.
    using GetDelegate = QuentaDelegate<bool&>;

    explicit QuentaInstancePerInstanceExecution(QuentaInstance* instance);
    QuentaInstancePerInstanceExecution(const QuentaInstancePerInstanceExecution&) = delete;
    QuentaInstancePerInstanceExecution& operator=(const QuentaInstancePerInstanceExecution&) = delete;

    void attachTo(QuentaInstance* instance);
    void setExecutionStateSetDelegate(const SetDelegate& delegate) { set_ = delegate; }
    void setExecutionStateGetDelegate(const GetDelegate& delegate) { get_ = delegate; }

    void impl_perInstanceExecution_setState(QuentaReceivedRequest& request);
    void impl_perInstanceExecution_getState(QuentaReceivedRequest& request);

private:
    QuentaInstance* instance_ = nullptr;
    SetDelegate set_;
    GetDelegate get_;
};

}  // namespace r0main
}  // namespace quenta
