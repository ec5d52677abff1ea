#include "Framework/Components/ConnectorBase/PeerConnector.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "Framework/Base/Streams/StandardMessages.h"

namespace fab {

PeerConnectorBase::BehaviourPeerGroup::BehaviourPeerGroup() : list(new ActiveBindingList) {}

PeerConnectorBase::BehaviourPeerGroup::~BehaviourPeerGroup()
{
    ActiveBindingList::release(list);
}

void PeerConnectorBase::BehaviourPeerGroup::addConnector(PeerConnectorBase* first)
{
    // Depth first in peer order, without recursion: a peer set may be long.
    std::vector<std::pair<PeerConnectorBase*, size_t>> path;
    auto join = [&](PeerConnectorBase* connector) {
        connector->group = this;
        members.push_back(connector);
        path.emplace_back(connector, 0);
    };
    join(first);
    while (!path.empty()) {
        PeerConnectorBase* connector = path.back().first;
        size_t& next = path.back().second;
        if (next == connector->peers.size()) {
            path.pop_back();
            continue;
        }
        PeerConnectorBase* peer = connector->peers[next++];
        if (peer->group != this)
            join(peer);
    }
    valid = false;
}

ConnectorBase::ActiveBindingList* PeerConnectorBase::BehaviourPeerGroup::getActiveBehaviourList()
{
    if (!valid) {
        ActiveBindingList* combined = ActiveBindingList::refill(list);
        for (PeerConnectorBase* member : members)
            member->copyBindingsToEndOf(*combined);
        valid = true;
    }
    return list;
}

void PeerConnectorBase::BehaviourPeerGroup::destroy()
{
    for (PeerConnectorBase* member : members) {
        member->group = nullptr;
        member->updateInvocableBehaviour();
    }
    delete this;
}

void PeerConnectorBase::BehaviourPeerGroup::dump(std::ostream& out) const
{
    out << "  Peer Group @" << static_cast<const void*>(this) << "\n";
    for (PeerConnectorBase* member : members)
        out << "    " << member->getHierarchicalName() << "\n";
}

PeerConnectorBase::PeerConnectorBase() : InvokeBase(this) {}

PeerConnectorBase::~PeerConnectorBase() {}

ConnectorBase::ActiveBindingList* PeerConnectorBase::getActiveBehaviourList()
{
    if (!group)
        (new BehaviourPeerGroup)->addConnector(this);
    return group->getActiveBehaviourList();
}

void PeerConnectorBase::invalidate()
{
    if (group)
        group->destroy();
    else
        updateInvocableBehaviour();
}

void PeerConnectorBase::removeAll(PeerConnectorBase* peer)
{
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
}

void PeerConnectorBase::addPeer(PeerConnectorBase* peer)
{
    invalidate();
    peers.push_back(peer);
}

void PeerConnectorBase::removePeer(PeerConnectorBase* peer)
{
    invalidate();
    removeAll(peer);
}

bool PeerConnectorBase::connectToVia(Connectable* otherConnectable, const EdgeLabelPtr& label)
{
    PeerConnectorBase* other = otherConnectable ? otherConnectable->asPeerConnector() : nullptr;
    if (!other)
        return false;
    const int answer = getInterceptorNode().installEdge(label, *other, isConnectable(other));
    if (answer == 2)
        return true;
    if (answer != 0)
        return false;
    addPeer(other);
    other->addPeer(this);
    return true;
}

bool PeerConnectorBase::disconnectFrom(Connectable* otherConnectable)
{
    PeerConnectorBase* other = otherConnectable ? otherConnectable->asPeerConnector() : nullptr;
    if (!other)
        return false;
    if (getInterceptorNode().uninstallEdge(*other))
        return true;
    removePeer(other);
    other->removePeer(this);
    return true;
}

bool PeerConnectorBase::canConnectTo(const Connectable* otherConnectable) const
{
    const PeerConnectorBase* other = otherConnectable ? otherConnectable->asPeerConnector() : nullptr;
    return other && isConnectable(other);
}

void PeerConnectorBase::disconnect()
{
    invalidate();
    std::vector<PeerConnectorBase*> former;
    former.swap(peers);
    for (PeerConnectorBase* peer : former) {
        peer->invalidate();
        peer->removeAll(this);
    }
}

void PeerConnectorBase::dump()
{
    fab::MessageStream out(STDOUT_FILENO);
    out << "PeerConnector: " << getHierarchicalName() << "("
        << static_cast<const void*>(static_cast<Connectable*>(this)) << "), connected to " << peers.size() << " peers";
    if (peers.empty()) {
        out << "\n";
    } else {
        out << ": \n";
        for (PeerConnectorBase* peer : peers)
            out << "    " << peer->getHierarchicalName() << "\n";
    }
    if (group)
        group->dump(out);
    if (activeBehaviourList)
        out << "  Active behaviour list: " << static_cast<const void*>(activeBehaviourList) << " ("
            << activeBehaviourList->bindings.size() << " normal behaviours and "
            << activeBehaviourList->callIDBindings.size() << " call id behaviours)\n";
    else
        out << "  NULL active behaviour list\n";
    out << localBindings.bindings.size() << " normal local bindings\n"
        << localBindings.callIDBindings.size() << " call id local bindings\n"
        << defaultBindings.size() << " default bindings\n";
}

}  // namespace fab
