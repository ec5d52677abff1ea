#pragma once

// Directed connectors of one behaviour: the typed invoker joined to the directed
// connection layer over one shared binding store. A master connector carries a
// behaviour the master side implements, a slave connector one the slave side
// implements; the two differ only in their class and the direction they pass.

#include "Framework/Components/ConnectorBase/DirectedConnector.h"
#include "Framework/Connectors/ConcreteConnectorBase.h"

namespace fab {

template <class Signature>
class DirectedConnector;

template <class R, class... Args>
class DirectedConnector<R(Args...)> : public ConcreteConnectorBase<R(Args...)>, public DirectedConnectorBase
{
public:
    using Typed = ConcreteConnectorBase<R(Args...)>;

    explicit DirectedConnector(Direction direction) : DirectedConnectorBase(direction) {}
    ~DirectedConnector() override;

    void bindAdaptor() override { addCallIDBinding(adaptorMemento()); }
    void unbindAdaptor() override { removeCallIDBinding(adaptorMemento()); }

    // Same direction and local-only setting, nothing else.
    Connectable* makeSameKind() override
    {
        DirectedConnector* copy = new DirectedConnector(getDirection());
        copy->setLocalOnly(isLocalOnly());
        return copy;
    }

    // Installed by bindAdaptor: forwards the call along this connector's call list.
    R adaptor(ConnectorCallID id, Args... args)
    {
        return this->forwardAlongCallList(getInterceptorNode(), static_cast<InvokeBase*>(this), id, args...);
    }

private:
    fastdelegate::DelegateMemento adaptorMemento()
    {
        return typename Typed::CallIDDelegate(this, &DirectedConnector::adaptor).GetMemento();
    }
};

// The destructors are out of the classes, so that the catalogued instances compile them
// once with the rest.
template <class R, class... Args>
DirectedConnector<R(Args...)>::~DirectedConnector() = default;

template <class R>
using DirectedConnector0 = DirectedConnector<R()>;
template <class A1, class R>
using DirectedConnector1 = DirectedConnector<R(A1)>;
template <class A1, class A2, class R>
using DirectedConnector2 = DirectedConnector<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using DirectedConnector3 = DirectedConnector<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using DirectedConnector4 = DirectedConnector<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using DirectedConnector5 = DirectedConnector<R(A1, A2, A3, A4, A5)>;

template <class Signature>
class MasterConnector : public DirectedConnector<Signature>
{
public:
    MasterConnector() : DirectedConnector<Signature>(DirectedConnectorBase::Master) {}
    ~MasterConnector() override;
    Connectable* makeSameKind() override { return new MasterConnector; }
};

template <class Signature>
MasterConnector<Signature>::~MasterConnector() = default;

template <class Signature>
class SlaveConnector : public DirectedConnector<Signature>
{
public:
    SlaveConnector() : DirectedConnector<Signature>(DirectedConnectorBase::Slave) {}
    ~SlaveConnector() override;
    Connectable* makeSameKind() override { return new SlaveConnector; }
};

template <class Signature>
SlaveConnector<Signature>::~SlaveConnector() = default;

}  // namespace fab

// Declared after the templates, so that the catalogued instances are compiled only once.
#include "Framework/Connectors/ConnectorInstances.h"
