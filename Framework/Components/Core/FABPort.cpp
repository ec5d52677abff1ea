#include "Framework/Components/Core/FABPort.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/ConnectorBase/DirectedConnector.h"
#include "Framework/Components/ConnectorBase/PeerConnector.h"

namespace fab {

namespace {

bool isScopedIdentifier(const std::string& text)
{
    size_t start = 0;
    for (;;) {
        const size_t separator = text.find("::", start);
        if (!isValidCIdentifier(text.substr(start, separator - start).c_str()))
            return false;
        if (separator == std::string::npos)
            return true;
        start = separator + 2;
    }
}

// The shared copy of `text`; null for the empty text.
const std::string* sharedOrNull(const std::string& text)
{
    return text.empty() ? nullptr : &sharedText(text);
}

// A scoped C identifier, '.' and one C identifier; no embedded NUL.
bool isProtocolIDText(const std::string& id)
{
    const size_t dot = id.find('.');
    return dot != std::string::npos && id.find('\0') == std::string::npos &&
           isScopedIdentifier(id.substr(0, dot)) && isValidCIdentifier(id.substr(dot + 1).c_str());
}

void reportPairingFailure(const std::string& name, Connectable& source, Connectable& target)
{
    MessageStream(STDOUT_FILENO) << "Connecting '" << name << "' from " << source.getHierarchicalName() << " to "
                                 << target.getHierarchicalName() << " : FAILED\n\n"
                                 << "*** ERROR: incompatible '" << name << "' behavior in port protocols.\n"
                                 << "  Cannot connect the following two behaviors:\n"
                                 << "    Source: \"" << source.getHierarchicalName() << "\" (" << source.getClassName()
                                 << ")\n"
                                 << "    Target: \"" << target.getHierarchicalName() << "\" (" << target.getClassName()
                                 << ")\n\n"
                                 << "----- detailed dumps of failing connectors -----\n";
    source.dump();
    target.dump();
    writeMessage(STDOUT_FILENO, "----- end detailed dumps of failing connectors -----\n\n");
}

// Whether `from` was connected to `to`: a peer of it, or a target of an edge made from it.
bool hasEdge(const Connectable& from, const Connectable& to)
{
    if (const PeerConnectorBase* peer = from.asPeerConnector()) {
        const auto& peers = peer->getPeers();
        return std::find(peers.begin(), peers.end(), to.asPeerConnector()) != peers.end();
    }
    if (const DirectedConnectorBase* directed = from.asDirectedConnector()) {
        const auto& edges = directed->getConnectedTo();
        return std::any_of(edges.begin(), edges.end(), [&to](const DirectedConnectorBase::Edge& edge) {
            return edge.other == to.asDirectedConnector();
        });
    }
    return false;
}

}  // namespace

std::string Connectable::getClassName() const
{
    const char* name = typeid(*this).name();
    return name[0] == '*' ? name + 1 : name;
}

bool Connectable::setProtocolID(const std::string& id)
{
    if (!isProtocolIDText(id))
        return false;
    protocolID = sharedOrNull(id);
    return true;
}

void Connectable::setProtocolID(const ProtocolID& id)
{
    protocolID = sharedOrNull(id.getText());
}

void Connectable::setName(const std::string& newName)
{
    name = sharedOrNull(newName);
}

std::ostream& operator<<(std::ostream& out, const ProtocolID& id)
{
    if (id.getText().empty())
        return out << "UnknownProtocol";
    return out << "Protocol[" << id.getText() << "]";
}

Port::Port() : Connectable("(unpublished port)"), InvokeBase(this) {}

Port::~Port()
{
    if (ownsConnectors)
        for (Entry& entry : entries)
            delete entry.second;
}

void Port::addConnector(const std::string& name, Connectable* connector)
{
    // Exactly as many entries as connectors: a port gets its few connectors once, while
    // it is built, and the platform has thousands of ports.
    static const std::string unnamed;
    const std::string* shared = sharedOrNull(name);
    entries.reserve(entries.size() + 1);
    entries.emplace_back(shared ? *shared : unnamed, connector);
    connector->setName(name);
    connector->setParent(this);
}

Port::Entries::const_iterator Port::find(const std::string& name) const
{
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (entry->first == name)
            return entry;
    return entries.end();
}

Connectable* Port::counterpart(const Port& other, const std::string& name) const
{
    auto entry = other.find(name);
    return entry == other.end() ? nullptr : entry->second;
}

bool Port::connectTo(Port& other, const EdgeLabelPtr& label)
{
    const int answer = getInterceptorNode().installEdge(label, other);
    if (answer == 2)
        return true;
    if (answer == 3)
        return false;
    for (Entry& entry : entries) {
        Connectable* theirs = counterpart(other, entry.first);
        if (theirs && !entry.second->connectToVia(theirs, label)) {
            reportPairingFailure(entry.first, *entry.second, *theirs);
            std::exit(1);
        }
    }
    return true;
}

bool Port::connectTo(Connectable* other)
{
    Port* port = other ? other->asPort() : nullptr;
    return port && connectTo(*port, EdgeLabelPtr());
}

bool Port::connectToVia(Connectable* other, const EdgeLabelPtr& label)
{
    Port* port = other ? other->asPort() : nullptr;
    if (!port)
        return false;
    return connectTo(*port, label ? label->labelForPorts(this, port) : label);
}

bool Port::canConnectTo(const Port& other) const
{
    for (const Entry& entry : entries) {
        Connectable* theirs = counterpart(other, entry.first);
        if (!theirs || !entry.second->canConnectTo(theirs))
            return false;
    }
    return true;
}

bool Port::isConnectedTo(const Port& other) const
{
    bool paired = false;
    for (const Entry& entry : entries) {
        const Connectable* theirs = counterpart(other, entry.first);
        if (!theirs)
            continue;
        if (!hasEdge(*entry.second, *theirs))
            return false;
        paired = true;
    }
    return paired;
}

bool Port::canConnectTo(const Connectable* other) const
{
    const Port* port = other ? other->asPort() : nullptr;
    return port && canConnectTo(*port);
}

bool Port::disconnectFrom(Port& other)
{
    getInterceptorNode().uninstallEdge(other);
    for (Entry& entry : entries)
        if (Connectable* theirs = counterpart(other, entry.first))
            entry.second->disconnectFrom(theirs);
    return true;
}

bool Port::disconnectFrom(Connectable* other)
{
    Port* port = other ? other->asPort() : nullptr;
    return port && disconnectFrom(*port);
}

void Port::disconnect()
{
    getInterceptorNode().disconnect();
    for (Entry& entry : entries)
        entry.second->disconnect();
}

void Port::dump()
{
    writeMessage(STDOUT_FILENO, "<<< Port: " + getHierarchicalName() + "\n");
    for (Entry& entry : entries)
        entry.second->dump();
    MessageStream out(STDOUT_FILENO);
    if (!getProtocolID().empty())
        out << "ProtocolID : " << ProtocolID(getProtocolID()) << "\n";
    out << ">>> Port: " << getHierarchicalName() << "\n";
}

Connectable* Port::makeSameKind()
{
    Port* clone = new Port;
    for (Entry& entry : entries)
        clone->addConnector(entry.first, entry.second->makeSameKind());
    clone->setProtocolID(ProtocolID(getProtocolID()));
    clone->ownsConnectors = true;
    return clone;
}

}  // namespace fab
