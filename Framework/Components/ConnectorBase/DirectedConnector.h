#pragma once

// The directed connection layer: bindings flow along edges in one direction. A slave
// connector takes bindings from the connectors it was connected to and gives them to
// the connectors connected to it; a master connector the other way round.

#include <ostream>

#include "Framework/Components/ConnectorBase/ConnectorBase.h"

namespace fab {

class DirectedConnectorBase : public virtual ConnectorBase, public InvokeBase
{
public:
    enum Direction { Master = 0, Slave = 1 };

    // One end of an edge: the connector at its other end, whose other list holds this
    // connector for the same edge. Two connectors may share several edges.
    struct Edge
    {
        DirectedConnectorBase* other;
        bool operator==(const Edge& edge) const { return other == edge.other; }
    };

    // The edges of one side. Most connectors have at most one edge each way, so one
    // edge is kept in place; more go to a list on the heap, whose address, with its
    // lowest bit set, then takes the edge's place.
    class EdgeList
    {
    public:
        EdgeList() = default;
        EdgeList(const EdgeList&) = delete;
        EdgeList& operator=(const EdgeList&) = delete;
        ~EdgeList() { delete many(); }

        bool empty() const { return size() == 0; }
        size_t size() const { return many() ? many()->size() : (slot.other ? 1 : 0); }
        const Edge* begin() const { return many() ? many()->begin() : &slot; }
        const Edge* end() const { return begin() + size(); }

        void push_back(const Edge& edge);
        // Removes the first entry equal to `edge`, when there is one.
        void removeFirst(const Edge& edge);
        // Keeps the order of the others.
        void removeAll(const Edge& edge);
        void clear();

    private:
        using Spilled = PackedList<Edge>;
        Spilled* many() const;

        Edge slot{nullptr};  // the one edge, none, or the tagged address of the list
    };

    explicit DirectedConnectorBase(Direction direction);
    ~DirectedConnectorBase() override;

    void propagateNewBinding(const Memento& memento) override;
    void propagateRemovedBinding(const Memento& memento) override;
    void propagateNewCallIDBinding(const Memento& memento) override;
    void propagateRemovedCallIDBinding(const Memento& memento) override;
    ActiveBindingList* getActiveBehaviourList() override;
    void dump() override;
    void disconnect() override { disconnectNeighbours(); }
    DirectedConnectorBase* asDirectedConnector() override { return this; }
    const DirectedConnectorBase* asDirectedConnector() const override { return this; }
    bool connectTo(Connectable* other) override { return connectToVia(other, EdgeLabelPtr()); }
    bool connectToVia(Connectable* other, const EdgeLabelPtr& label) override;
    // Removes only the edges that this connector made to `other`.
    bool disconnectFrom(Connectable* other) override;
    bool canConnectTo(const Connectable* other) const override;

    void disconnectNeighbours();
    // Refills the active list from the precall bindings and, unless local-only, the
    // sources' active lists, without marking it valid.
    void rebuildBindings();
    void recomputeBindings();
    void importsChanged();
    void setLocalOnly(bool flag);
    bool isLocalOnly() const { return localOnly; }
    Direction getDirection() const { return direction; }
    const EdgeList& getSourceConnectorList() const { return direction == Slave ? connectedTo : connectedFrom; }
    const EdgeList& getTargetConnectorList() const { return direction == Slave ? connectedFrom : connectedTo; }
    const EdgeList& getConnectedTo() const { return connectedTo; }
    const EdgeList& getConnectedFrom() const { return connectedFrom; }
    // The own bindings, which a call reaches before those of the sources.
    const BindingList& getPrecallBindings() const { return localBindings; }

private:
    // Clears the valid flag here and, through the targets, wherever this list was
    // imported; stops at connectors already invalid and at local-only ones.
    void recompute();
    // The connector whose sources an edge from this connector to its partner feeds.
    DirectedConnectorBase& importingEnd(DirectedConnectorBase& other) { return direction == Slave ? *this : other; }
    void unlinkAll(bool invalidateSelf);
    static void dumpEdges(std::ostream& out, const EdgeList& edges);

    EdgeList connectedTo;
    EdgeList connectedFrom;
    ActiveBindingList* activeBindings;
    Direction direction;
    bool localOnly = false;
    bool activeBindingsValid = true;
    bool buildingActiveBindings = false;
};

}  // namespace fab
