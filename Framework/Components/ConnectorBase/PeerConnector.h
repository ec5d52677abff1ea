#pragma once

// The peer connection layer: every connector of a connected peer set calls the same
// list, the bindings of all peers reachable from it, its own included.

#include <ostream>
#include <vector>

#include "Framework/Components/ConnectorBase/ConnectorBase.h"

namespace fab {

class PeerConnectorBase : public virtual ConnectorBase, public InvokeBase
{
public:
    // The connectors reachable from one another, sharing one combined list. Formed at
    // the first request for an active list, dissolved by any change in the set.
    class BehaviourPeerGroup
    {
    public:
        BehaviourPeerGroup();
        ~BehaviourPeerGroup();
        BehaviourPeerGroup(const BehaviourPeerGroup&) = delete;
        BehaviourPeerGroup& operator=(const BehaviourPeerGroup&) = delete;

        // `first` and every peer reachable from it join, depth first in peer order.
        void addConnector(PeerConnectorBase* first);
        ActiveBindingList* getActiveBehaviourList();
        // Every member leaves and is marked stale; then the group is deleted.
        void destroy();
        void dump(std::ostream& out) const;
        const std::vector<PeerConnectorBase*>& getMembers() const { return members; }

    private:
        std::vector<PeerConnectorBase*> members;
        ActiveBindingList* list;
        bool valid = false;
    };

    PeerConnectorBase();
    ~PeerConnectorBase() override;

    ActiveBindingList* getActiveBehaviourList() override;
    void propagateNewBinding(const Memento&) override { invalidate(); }
    void propagateRemovedBinding(const Memento&) override { invalidate(); }
    void propagateNewCallIDBinding(const Memento&) override { invalidate(); }
    void propagateRemovedCallIDBinding(const Memento&) override { invalidate(); }
    void dump() override;
    // Must run while the connector is still a complete typed connector.
    void disconnect() override;
    PeerConnectorBase* asPeerConnector() override { return this; }
    const PeerConnectorBase* asPeerConnector() const override { return this; }
    bool connectTo(Connectable* other) override { return connectToVia(other, EdgeLabelPtr()); }
    bool connectToVia(Connectable* other, const EdgeLabelPtr& label) override;
    bool disconnectFrom(Connectable* other) override;
    bool canConnectTo(const Connectable* other) const override;

    const std::vector<PeerConnectorBase*>& getPeers() const { return peers; }
    void addPeer(PeerConnectorBase* peer);
    void removePeer(PeerConnectorBase* peer);
    const BehaviourPeerGroup* getGroup() const { return group; }

private:
    // Dissolves the group, or marks this connector alone stale when it has none.
    void invalidate();
    void removeAll(PeerConnectorBase* peer);

    std::vector<PeerConnectorBase*> peers;
    BehaviourPeerGroup* group = nullptr;
};

}  // namespace fab
