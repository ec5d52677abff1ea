#include "Framework/Components/ConnectorBase/FABInterceptor.h"

#include "Framework/Components/ConnectorBase/DirectedConnector.h"
#include "Framework/Components/ConnectorBase/PeerConnector.h"

namespace fab {

Interceptor::InterceptorNode::~InterceptorNode()
{
    if (!interceptor)
        return;
    Interceptor* former = interceptor;
    interceptor = nullptr;
    owner = nullptr;
    invokeIdentity = nullptr;
    former->removeInterceptorNode(this);
}

void Interceptor::InterceptorNode::init(Interceptor* newInterceptor, uint64_t newId)
{
    if (!routing)
        routing = std::make_unique<Routing>();
    routing->id = newId;
    interceptor = newInterceptor;
    routing->callListValid = false;
    routing->callList.reset();
}

Interceptor* Interceptor::InterceptorNode::interceptorFor(const EdgeLabelPtr& label,
                                                        const InterceptorNode& other) const
{
    if (other.interceptor)
        return other.interceptor;
    if (interceptor)
        return interceptor;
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
    return interceptor && interceptor->uninstallEdge(owner->asPort(), other);
}

bool Interceptor::InterceptorNode::uninstallEdge(PeerConnectorBase& other)
{
    return interceptor && interceptor->uninstallEdge(owner->asPeerConnector(), other);
}

bool Interceptor::InterceptorNode::uninstallEdge(DirectedConnectorBase& other)
{
    return interceptor && interceptor->uninstallEdge(owner->asDirectedConnector(), other);
}

void Interceptor::InterceptorNode::disconnect()
{
    if (interceptor)
        interceptor->disconnect(invokeIdentity);
}

void Interceptor::InterceptorNode::setDirectedConnectorSetLocalOnly(bool flag)
{
    if (interceptor)
        interceptor->setDirectedConnectorSetLocalOnly(this, flag);
}

std::shared_ptr<Interceptor::CallList> Interceptor::InterceptorNode::getCallList()
{
    if (!routing)
        return nullptr;
    Routing& state = *routing;
    if (!state.callList || !state.callList->isValid()) {
        if (interceptor) {
            CallListResult result = interceptor->getCallList(this);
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
