#pragma once

// Ports: named bundles of behaviour connectors, one per behaviour of the port's
// protocol. Connecting two ports pairs their connectors by behaviour name.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/ConnectorBase/FABInterceptor.h"
#include "Framework/Components/Core/FABNode.h"

namespace fab {

class Port;
class PeerConnectorBase;
class DirectedConnectorBase;
// No class of the system is a simple connector; the cast to it always yields null.
class SimpleConnectorBase;

using EdgeLabelPtr = Interceptor::EdgeLabelPtr;

// A protocol-id text, written as "Protocol[" text "]", or "UnknownProtocol" when empty.
class ProtocolID
{
public:
    explicit ProtocolID(const std::string& text) : text(text) {}
    const std::string& getText() const { return text; }

private:
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const ProtocolID& id);

// What ports and connectors have in common: a name, a parent and a protocol id. The
// name and the protocol id are texts shared by every connectable that has them: a
// platform has tens of thousands of connectables and only a few thousand local names.
class Connectable : public Node
{
public:
    explicit Connectable(const std::string& name) { setName(name); }

    std::string getName() const override { return name ? *name : std::string(); }
    Node* getParent() const override { return parent; }
    void setParent(Node* newParent) override { parent = newParent; }
    void setName(const std::string& newName);

    // The run-time type name of the object, without a leading '*'.
    std::string getClassName() const override;

    virtual bool connectTo(Connectable* other) = 0;
    virtual bool connectToVia(Connectable* other, const EdgeLabelPtr& label) = 0;
    virtual bool canConnectTo(const Connectable* other) const = 0;
    virtual bool disconnectFrom(Connectable* other) = 0;
    virtual void disconnect() = 0;
    virtual void dump() = 0;
    virtual Port* asPort() { return nullptr; }
    virtual PeerConnectorBase* asPeerConnector() { return nullptr; }
    virtual DirectedConnectorBase* asDirectedConnector() { return nullptr; }
    virtual SimpleConnectorBase* asSimpleConnector() { return nullptr; }
    virtual const Port* asPort() const { return nullptr; }
    virtual const PeerConnectorBase* asPeerConnector() const { return nullptr; }
    virtual const DirectedConnectorBase* asDirectedConnector() const { return nullptr; }
    virtual const SimpleConnectorBase* asSimpleConnector() const { return nullptr; }
    // A new unbound, unconnected object of the same kind, owned by the caller.
    virtual Connectable* makeSameKind() = 0;
    virtual void bindAdaptor() = 0;
    virtual void unbindAdaptor() = 0;

    std::string getProtocolID() const { return protocolID ? *protocolID : std::string(); }
    // Stores `id` only when it reads as a scoped C identifier, '.' and a C identifier,
    // such as "VANTOR::Builtin.ControlProtocol"; returns whether it was stored.
    bool setProtocolID(const std::string& id);
    void setProtocolIDWithAssert(const std::string& id) { setProtocolID(id); }
    void setProtocolID(const ProtocolID& id);

private:
    const std::string* name = nullptr;  // null for the empty name
    Node* parent = nullptr;
    const std::string* protocolID = nullptr;  // null for none
};

class Port : public Connectable, public InvokeBase
{
public:
    // The behaviour's name, a text kept once for the whole platform, and its connector.
    using Entry = std::pair<const std::string&, Connectable*>;
    using Entries = std::vector<Entry>;

    Port();
    ~Port() override;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Enters `connector` under the behaviour `name`; the port becomes its parent.
    void addConnector(const std::string& name, Connectable* connector);
    // The first entry of exactly that name, or end().
    Entries::const_iterator find(const std::string& name) const;
    Entries::const_iterator begin() const { return entries.begin(); }
    Entries::const_iterator end() const { return entries.end(); }

    // Pairs every connector with the same-named connector of `other`; a pair that does
    // not fit ends the process with a report.
    bool connectTo(Port& other, const EdgeLabelPtr& label);
    bool connectTo(Connectable* other) override;
    bool connectToVia(Connectable* other, const EdgeLabelPtr& label) override;
    // Master side >> slave side; outer >> inner for an exported slave port.
    bool operator>>(Port& other) { return connectTo(other, EdgeLabelPtr()); }
    bool canConnectTo(const Port& other) const;
    // Whether this port was connected to `other`: each of its connectors with a same-named
    // counterpart in `other` has an edge to it (a peer edge, or one made from this side);
    // false when the two share no behaviour.
    bool isConnectedTo(const Port& other) const;
    bool canConnectTo(const Connectable* other) const override;
    bool disconnectFrom(Port& other);
    bool disconnectFrom(Connectable* other) override;
    void disconnect() override;
    void dump() override;
    Port* asPort() override { return this; }
    const Port* asPort() const override { return this; }
    // A plain port with a new connector of the same kind under every name, owning them.
    Connectable* makeSameKind() override;
    void bindAdaptor() override {}
    void unbindAdaptor() override {}

private:
    Connectable* counterpart(const Port& other, const std::string& name) const;

    Entries entries;
    bool ownsConnectors = false;
};

}  // namespace fab
