#include "Framework/Components/ConnectorBase/DirectedConnector.h"

#include <cstdint>
#include <ostream>

#include "Framework/Base/Streams/StandardMessages.h"

namespace fab {

namespace {

// What a connector met again while its own list is being built contributes, and what
// one that has never had a list answers. Never refilled, marked stale or released.
ConnectorBase::ActiveBindingList& noBindings()
{
    static ConnectorBase::ActiveBindingList nothing;
    return nothing;
}

constexpr uintptr_t SpilledTag = 1;

}  // namespace

DirectedConnectorBase::EdgeList::Spilled* DirectedConnectorBase::EdgeList::many() const
{
    const auto bits = reinterpret_cast<uintptr_t>(slot.other);
    return bits & SpilledTag ? reinterpret_cast<Spilled*>(bits & ~SpilledTag) : nullptr;
}

void DirectedConnectorBase::EdgeList::push_back(const Edge& edge)
{
    if (Spilled* list = many()) {
        list->push_back(edge);
        return;
    }
    if (!slot.other) {
        slot = edge;
        return;
    }
    auto* list = new Spilled;
    list->push_back(slot);
    list->push_back(edge);
    slot.other = reinterpret_cast<DirectedConnectorBase*>(reinterpret_cast<uintptr_t>(list) | SpilledTag);
}

void DirectedConnectorBase::EdgeList::removeFirst(const Edge& edge)
{
    if (Spilled* list = many())
        list->removeFirst(edge);
    else if (slot == edge)
        slot.other = nullptr;
}

void DirectedConnectorBase::EdgeList::removeAll(const Edge& edge)
{
    if (Spilled* list = many())
        list->removeAll(edge);
    else if (slot == edge)
        slot.other = nullptr;
}

void DirectedConnectorBase::EdgeList::clear()
{
    if (Spilled* list = many())
        list->clear();
    else
        slot.other = nullptr;
}

DirectedConnectorBase::DirectedConnectorBase(Direction direction)
    : InvokeBase(this), activeBindings(nullptr), direction(direction)
{
    // The active list is made when first built: most of a platform's connectors never
    // carry a binding.
}

DirectedConnectorBase::~DirectedConnectorBase()
{
    // Marked invalid first, so that invalidation running through a cycle back to this
    // half-destroyed connector stops here.
    activeBindingsValid = false;
    unlinkAll(false);
    if (activeBindings)
        ActiveBindingList::release(activeBindings);
}

// The own bindings have changed already; the active list follows.
void DirectedConnectorBase::propagateNewBinding(const Memento&)
{
    recomputeBindings();
}

void DirectedConnectorBase::propagateRemovedBinding(const Memento&)
{
    recomputeBindings();
}

void DirectedConnectorBase::propagateNewCallIDBinding(const Memento&)
{
    recomputeBindings();
}

void DirectedConnectorBase::propagateRemovedCallIDBinding(const Memento&)
{
    recomputeBindings();
}

ConnectorBase::ActiveBindingList* DirectedConnectorBase::getActiveBehaviourList()
{
    if (activeBindingsValid)
        return activeBindings ? activeBindings : &noBindings();
    if (buildingActiveBindings) {
        fab::writeMessage(STDERR_FILENO,
                          "*** ERROR: the connections of '" + getHierarchicalName() +
                              "' lead back to it; the connection that closes the cycle adds no behaviours.\n");
        return &noBindings();
    }
    rebuildBindings();
    activeBindingsValid = true;
    return activeBindings;
}

void DirectedConnectorBase::rebuildBindings()
{
    buildingActiveBindings = true;
    const ActiveBindingList* previous = activeBindings;
    ActiveBindingList* list =
        activeBindings ? ActiveBindingList::refill(activeBindings) : (activeBindings = new ActiveBindingList);
    // A call still walks the previous list: no invoker may keep it once that call ends.
    if (list != previous)
        updateInvocableBehaviour();
    list->push_back(localBindings);
    if (!localOnly)
        for (const Edge& source : getSourceConnectorList())
            list->push_back(*source.other->getActiveBehaviourList());
    buildingActiveBindings = false;
}

void DirectedConnectorBase::recompute()
{
    activeBindingsValid = false;
    if (activeBindings)
        activeBindings->markStale();
    for (const Edge& target : getTargetConnectorList())
        if (!target.other->localOnly && target.other->activeBindingsValid)
            target.other->recompute();
    updateInvocableBehaviour();
}

void DirectedConnectorBase::recomputeBindings()
{
    if (activeBindingsValid)
        recompute();
}

void DirectedConnectorBase::importsChanged()
{
    if (!localOnly)
        recomputeBindings();
}

void DirectedConnectorBase::setLocalOnly(bool flag)
{
    localOnly = flag;
    recomputeBindings();
    getInterceptorNode().setDirectedConnectorSetLocalOnly(flag);
}

bool DirectedConnectorBase::connectToVia(Connectable* otherConnectable, const EdgeLabelPtr& label)
{
    DirectedConnectorBase* other = otherConnectable ? otherConnectable->asDirectedConnector() : nullptr;
    if (!other)
        return false;
    const bool compatible = isConnectable(other) && direction == other->direction;
    const int answer = getInterceptorNode().installEdge(label, *other, compatible);
    if (answer == 2)
        return true;
    if (answer != 0)
        return false;
    connectedTo.push_back(Edge{other});
    other->connectedFrom.push_back(Edge{this});
    importingEnd(*other).importsChanged();
    return true;
}

bool DirectedConnectorBase::disconnectFrom(Connectable* otherConnectable)
{
    DirectedConnectorBase* other = otherConnectable ? otherConnectable->asDirectedConnector() : nullptr;
    if (!other)
        return false;
    if (getInterceptorNode().uninstallEdge(*other))
        return true;
    // Every edge from here to `other` goes, and with them every entry of this
    // connector in the other's list: only those edges put it there.
    connectedTo.removeAll(Edge{other});
    other->connectedFrom.removeAll(Edge{this});
    importingEnd(*other).importsChanged();
    return true;
}

bool DirectedConnectorBase::canConnectTo(const Connectable* otherConnectable) const
{
    const DirectedConnectorBase* other = otherConnectable ? otherConnectable->asDirectedConnector() : nullptr;
    return other && isConnectable(other) && direction == other->direction;
}

void DirectedConnectorBase::disconnectNeighbours()
{
    unlinkAll(true);
}

void DirectedConnectorBase::unlinkAll(bool invalidateSelf)
{
    getInterceptorNode().disconnect();
    const bool hadSources = !getSourceConnectorList().empty();
    for (const Edge& incoming : connectedFrom) {
        incoming.other->connectedTo.removeFirst(Edge{this});
        if (direction == Slave)
            incoming.other->importsChanged();
    }
    for (const Edge& outgoing : connectedTo) {
        outgoing.other->connectedFrom.removeFirst(Edge{this});
        if (direction == Master)
            outgoing.other->importsChanged();
    }
    connectedFrom.clear();
    connectedTo.clear();
    if (invalidateSelf && hadSources)
        importsChanged();
}

void DirectedConnectorBase::dumpEdges(std::ostream& out, const EdgeList& edges)
{
    if (edges.empty()) {
        out << "\n";
        return;
    }
    out << ": \n";
    for (const Edge& edge : edges)
        out << "    " << edge.other->getHierarchicalName() << "\n";
}

void DirectedConnectorBase::dump()
{
    fab::MessageStream out(STDOUT_FILENO);
    out << (direction == Master ? "MasterConnector: " : "SlaveConnector:  ") << getHierarchicalName() << "("
        << static_cast<const void*>(static_cast<Connectable*>(this)) << "), " << (localOnly ? "local" : "not local")
        << ", connected to " << connectedTo.size() << " slaves";
    dumpEdges(out, connectedTo);
    out << "  connected from " << connectedFrom.size() << " masters";
    dumpEdges(out, connectedFrom);
    out << "Active behaviour list @" << static_cast<const void*>(activeBehaviourList) << ": ";
    if (activeBehaviourList)
        out << activeBehaviourList->bindings.size() << " normal behaviours\n"
            << activeBehaviourList->callIDBindings.size() << " call id behaviours\n";
    else
        out << "0 behaviours\n";
    out << localBindings.bindings.size() << " normal precall bindings\n"
        << localBindings.callIDBindings.size() << " call id precall bindings\n";
}

}  // namespace fab
