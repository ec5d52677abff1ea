#include "Framework/Components/ConnectorBase/FABInterceptor.h"

#include "Framework/Components/ConnectorBase/DirectedConnector.h"
#include "Framework/Components/ConnectorBase/PeerConnector.h"

namespace fab {

Interceptor::InterceptorNode::~InterceptorNode()
{
    Interceptor* former = getInterceptor();
    if (!former)
        return;
    routing->interceptor = nullptr;
    owner = nullptr;
    former->removeInterceptorNode(this);
}

InvokeBase* Interceptor::InterceptorNode::getInvokeIdentity() const
{
    if (!owner)
        return nullptr;
    if (Port* port = owner->asPort())
        return port;
    if (PeerConnectorBase* peer = owner->asPeerConnector())
        return peer;
    return owner->asDirectedConnector();
}

void Interceptor::InterceptorNode::init(Interceptor* newInterceptor, uint64_t newId)
{
    if (!routing)
        routing = std::make_unique<Routing>();
    routing->id = newId;
    routing->interceptor = newInterceptor;
    routing->callListValid = false;
    routing->callList.reset();
}

Interceptor* Interceptor::InterceptorNode::interceptorFor(const EdgeLabelPtr& label,
                                                        const InterceptorNode& other) const
{
    if (Interceptor* theirs = other.getInterceptor())
        return theirs;
    if (Interceptor* own = getInterceptor())
        return own;
    return label ? label->getInterceptor() : nullptr;
}

int Interceptor::InterceptorNode::installEdge(const EdgeLabelPtr& label, Port& other)
{
    Interceptor* chosen = interceptorFor(label, other.getInterceptorNode());
    return chosen ? chosen->installEdge(label, owner->asPort(), other) : 0;
}

int Interceptor::InterceptorNode::installEdge(const EdgeLabelPtr& label, PeerConnectorBase& other, bool compatible)
{
    Interceptor* chosen = interceptorFor(label, other.getInterceptorNode());
    if (!chosen)
        return compatible ? 0 : 3;
    return chosen->installEdge(label, owner->asPeerConnector(), other, compatible);
}

int Interceptor::InterceptorNode::installEdge(const EdgeLabelPtr& label, DirectedConnectorBase& other,
                                              bool compatible)
{
    Interceptor* chosen = interceptorFor(label, other.getInterceptorNode());
    if (!chosen)
        return compatible ? 0 : 3;
    return chosen->installEdge(label, owner->asDirectedConnector(), other, compatible);
}

bool Interceptor::InterceptorNode::uninstallEdge(Port& other)
{
    Interceptor* own = getInterceptor();
    return own && own->uninstallEdge(owner->asPort(), other);
}

bool Interceptor::InterceptorNode::uninstallEdge(PeerConnectorBase& other)
{
    Interceptor* own = getInterceptor();
    return own && own->uninstallEdge(owner->asPeerConnector(), other);
}

bool Interceptor::InterceptorNode::uninstallEdge(DirectedConnectorBase& other)
{
    Interceptor* own = getInterceptor();
    return own && own->uninstallEdge(owner->asDirectedConnector(), other);
}

void Interceptor::InterceptorNode::disconnect()
{
    if (Interceptor* own = getInterceptor())
        own->disconnect(getInvokeIdentity());
}

void Interceptor::InterceptorNode::setDirectedConnectorSetLocalOnly(bool flag)
{
    if (Interceptor* own = getInterceptor())
        own->setDirectedConnectorSetLocalOnly(this, flag);
}

std::shared_ptr<Interceptor::CallList> Interceptor::InterceptorNode::getCallList()
{
    if (!routing)
        return nullptr;
    Routing& state = *routing;
    if (!state.callList || !state.callList->isValid()) {
        if (state.interceptor) {
            CallListResult result = state.interceptor->getCallList(this);
            state.callList = std::move(result.list);
            state.cookie = result.cookie;
            state.callListValid = result.valid;
        } else {
            state.callList.reset();
            state.callListValid = false;
        }
    }
    return state.callListValid ? state.callList : nullptr;
}

void Interceptor::bindAdaptor(Connectable& connectable)
{
    connectable.bindAdaptor();
}

void Interceptor::unbindAdaptor(Connectable& connectable)
{
    connectable.unbindAdaptor();
}

}  // namespace fab
