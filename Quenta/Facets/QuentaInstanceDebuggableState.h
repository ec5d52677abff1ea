#pragma once

// The debuggable-state facet: a client asks an instance to go into a state in which it
// can be debugged, and asks whether it is in one. The facet keeps neither flag; both
// calls go to the owner's delegates, which answer E_not_implemented until set.

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

class QuentaInstanceDebuggableState
{
public:
    // Sets or clears the instance's debuggable-state request.
    using SetRequestDelegate = QuentaDelegate<bool>;
    // Fills in whether the instance is in a debuggable state.
    using GetAcknowledgeDelegate = QuentaDelegate<bool&>;

    explicit QuentaInstanceDebuggableState(QuentaInstance* instance);
    QuentaInstanceDebuggableState(const QuentaInstanceDebuggableState&) = delete;
    QuentaInstanceDebuggableState& operator=(const QuentaInstanceDebuggableState&) = delete;

    // Once only: QuentaInternalError when already attached.
    void attachTo(QuentaInstance* instance);
    void setSetRequestDelegate(const SetRequestDelegate& delegate) { setRequest_ = delegate; }
    void setGetAcknowledgeDelegate(const GetAcknowledgeDelegate& delegate) { getAcknowledge_ = delegate; }

    void impl_debuggableState_setRequest(QuentaReceivedRequest& request);
    void impl_debuggableState_getAcknowledge(QuentaReceivedRequest& request);

private:
    QuentaInstance* instance_ = nullptr;
    SetRequestDelegate setRequest_;
    GetAcknowledgeDelegate getAcknowledge_;
};

}  // namespace r0main
}  // namespace quenta
