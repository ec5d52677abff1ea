#pragma once

// The control port of every component: the life-cycle calls a parent (or the top-level
// wrapper) makes on a component, which the component implements as slave behaviours,
// and the few calls a component makes upwards (messages, quit, requests to the
// simulation engine) as master behaviours; either side may provide or call `idle`.

#include <map>
#include <memory>
#include <string>

#include "Framework/Debug/CAInterface.h"
#include "Framework/Connectors/PeerConnectors.h"
#include "Framework/Debug/PortConnectorTable.h"

namespace cp {
class SerializationInterface;
}

namespace fab {
class Params;
class SimulationEngine;
}  // namespace fab

#define HALVANE_CONTROL_PROTOCOL_BEHAVIOURS(BEHAVIOUR)                                                        \
    BEHAVIOUR(Slave, configure, (void(const fab::Params&)))                                                  \
    BEHAVIOUR(Slave, init, (void()))                                                                         \
    BEHAVIOUR(Slave, interconnect, (void()))                                                                 \
    BEHAVIOUR(Slave, reset, (void(int)))                                                                     \
    BEHAVIOUR(Slave, loadApplicationFile, (void(const std::string&)))                                        \
    BEHAVIOUR(Slave, serializeState, (void(const char*, cp::SerializationInterface*)))                       \
    BEHAVIOUR(Slave, interrupt, (void()))                                                                    \
    BEHAVIOUR(Slave, disconnect, (void()))                                                                   \
    BEHAVIOUR(Slave, terminate, (void()))                                                                    \
    BEHAVIOUR(Slave, populateVESKMap, (void(std::map<std::string, vadedi::CAInterface*>&, const std::string&))) \
    BEHAVIOUR(Slave, step, (void()))                                                                         \
    BEHAVIOUR(Slave, getProperty, (std::string(const std::string&)))                                         \
    BEHAVIOUR(Slave, bypass, (std::string(const std::string&)))                                              \
    BEHAVIOUR(Master, callSimEngine, (std::string(const std::string&)))                                      \
    BEHAVIOUR(Slave, run, (void()))                                                                          \
    BEHAVIOUR(Slave, stop, (void()))                                                                         \
    BEHAVIOUR(Peer, idle, (void()))                                                                          \
    BEHAVIOUR(Master, quit, (void()))                                                                        \
    BEHAVIOUR(Slave, setSimulationEngine, (void(fab::SimulationEngine*)))                                    \
    BEHAVIOUR(Master, message, (void(const std::string&, int)))                                              \
    BEHAVIOUR(Slave, setParameterAttribute, (void(const std::string&, const std::string&, const std::string&)))

namespace fab {

class FABControlProtocol : public Port
{
public:
    HALVANE_CONTROL_PROTOCOL_BEHAVIOURS(HALVANE_PORT_CONNECTOR_MEMBER)

    FABControlProtocol();
    ~FABControlProtocol() override;
};

// A parent's own control port is connected to each child's "$control" itself, so its
// calls reach its own binding and then the children in the order added, and messages
// travel up. Only the collection of debug interfaces, local to every control port, goes
// to the children through this port of that one behaviour: a parent thus needs no
// second control port of every behaviour.
class ChildrenVESKMapPort : public Port
{
public:
    ChildrenVESKMapPort();
    ~ChildrenVESKMapPort() override;

    // The children's collections, each under `prefix`.
    void collect(std::map<std::string, vadedi::CAInterface*>& map, const std::string& prefix);

private:
    decltype(FABControlProtocol::populateVESKMap) populateVESKMap;
};

// What joins a parent's control port to its children's: made with the first child.
class ChildControls
{
public:
    void join(FABControlProtocol& parentControl, Port& childControl);
    void leave(FABControlProtocol& parentControl, Port& childControl);
    // The children's collections of debug interfaces, each under `prefix`.
    void collect(std::map<std::string, vadedi::CAInterface*>& map, const std::string& prefix);

private:
    std::unique_ptr<ChildrenVESKMapPort> veskMapPort;
};

}  // namespace fab
