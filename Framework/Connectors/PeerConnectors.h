#pragma once

// Peer connectors of one behaviour: every linked peer may implement the behaviour and
// call it, and a call reaches the bindings of every peer it is linked to, directly or
// through others.

#include "Framework/Components/ConnectorBase/PeerConnector.h"
#include "Framework/Connectors/ConcreteConnectorBase.h"

namespace fab {

template <class Signature>
class PeerConnectorLayer;

template <class R, class... Args>
class PeerConnectorLayer<R(Args...)> : public ConcreteConnectorBase<R(Args...)>, public PeerConnectorBase
{
public:
    using Typed = ConcreteConnectorBase<R(Args...)>;

    PeerConnectorLayer() = default;
    ~PeerConnectorLayer() override;

    void bindAdaptor() override { addCallIDBinding(adaptorMemento()); }
    void unbindAdaptor() override { removeCallIDBinding(adaptorMemento()); }
    Connectable* makeSameKind() override { return new PeerConnectorLayer; }

    // Installed by bindAdaptor: forwards the call along this connector's call list,
    // unless an adaptor forwarded it already.
    R adaptor(ConnectorCallID id, Args... args)
    {
        if (id.isSpecial())
            return R();
        return this->forwardAlongCallList(getInterceptorNode(), nullptr, id, args...);
    }

private:
    fastdelegate::DelegateMemento adaptorMemento()
    {
        return typename Typed::CallIDDelegate(this, &PeerConnectorLayer::adaptor).GetMemento();
    }
};

// The special members are out of the classes, so that the catalogued instances compile
// them once with the rest.

// Disconnects while the typed invoker, which the peers' invalidation calls, exists.
template <class R, class... Args>
PeerConnectorLayer<R(Args...)>::~PeerConnectorLayer()
{
    disconnect();
}

template <class R>
using PeerConnector0 = PeerConnectorLayer<R()>;
template <class A1, class R>
using PeerConnector1 = PeerConnectorLayer<R(A1)>;
template <class A1, class A2, class R>
using PeerConnector2 = PeerConnectorLayer<R(A1, A2)>;

template <class Signature>
class PeerConnector : public PeerConnectorLayer<Signature>
{
public:
    PeerConnector();
    ~PeerConnector() override;
    Connectable* makeSameKind() override { return new PeerConnector; }
};

template <class Signature>
PeerConnector<Signature>::PeerConnector() = default;
template <class Signature>
PeerConnector<Signature>::~PeerConnector() = default;

}  // namespace fab

// Declared after the templates, so that the catalogued instances are compiled only once.
#include "Framework/Connectors/ConnectorInstances.h"
