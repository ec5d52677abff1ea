#pragma once

// The connector classes of every catalogued signature are compiled once, in the library
// that owns the signature's types; everywhere else they are only declared, so a source
// file that uses a port does not compile its connectors again. Each group of the
// catalogue is declared where its types are complete: the core and framework groups
// here, the others beside their types.
//
// HALVANE_DECLARE_CONNECTORS(kinds, signature) declares, and
// HALVANE_INSTANTIATE_CONNECTORS(kinds, signature) compiles, the classes a catalogue row
// asks for: the typed invoker, the directed layer for slave and master kinds, the peer
// layer for the peer kind, and the connector of each kind.

#include <map>
#include <ostream>
#include <string>

#include "Framework/Connectors/ConnectorSignatures.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Connectors/PeerConnectors.h"

#define HALVANE_CONNECTOR_CLASSES_S(EACH, s) \
    EACH(ConcreteConnectorBase, s) EACH(DirectedConnector, s) EACH(SlaveConnector, s)
#define HALVANE_CONNECTOR_CLASSES_M(EACH, s) \
    EACH(ConcreteConnectorBase, s) EACH(DirectedConnector, s) EACH(MasterConnector, s)
#define HALVANE_CONNECTOR_CLASSES_P(EACH, s) \
    EACH(ConcreteConnectorBase, s) EACH(PeerConnectorLayer, s) EACH(PeerConnector, s)
#define HALVANE_CONNECTOR_CLASSES_SM(EACH, s) HALVANE_CONNECTOR_CLASSES_S(EACH, s) EACH(MasterConnector, s)
#define HALVANE_CONNECTOR_CLASSES_SP(EACH, s) \
    HALVANE_CONNECTOR_CLASSES_S(EACH, s) EACH(PeerConnectorLayer, s) EACH(PeerConnector, s)
#define HALVANE_CONNECTOR_CLASSES_MP(EACH, s) \
    HALVANE_CONNECTOR_CLASSES_M(EACH, s) EACH(PeerConnectorLayer, s) EACH(PeerConnector, s)
#define HALVANE_CONNECTOR_CLASSES_SMP(EACH, s) \
    HALVANE_CONNECTOR_CLASSES_SM(EACH, s) EACH(PeerConnectorLayer, s) EACH(PeerConnector, s)

#define HALVANE_DECLARE_CONNECTOR_CLASS(Class, signature) \
    extern template class fab::Class<HALVANE_SIGNATURE signature>;
#define HALVANE_INSTANTIATE_CONNECTOR_CLASS(Class, signature) template class fab::Class<HALVANE_SIGNATURE signature>;
#define HALVANE_DECLARE_CONNECTORS(kinds, signature) \
    HALVANE_CONNECTOR_CLASSES_##kinds(HALVANE_DECLARE_CONNECTOR_CLASS, signature)
#define HALVANE_INSTANTIATE_CONNECTORS(kinds, signature) \
    HALVANE_CONNECTOR_CLASSES_##kinds(HALVANE_INSTANTIATE_CONNECTOR_CLASS, signature)

namespace cp {
class SerializationInterface;
}
namespace vadedi {
class CAInterface;
}
namespace fab {
class Port;
class Params;
class SimulationEngine;
struct SchedulerThreadParameters;
namespace v1_scheduler {
class FrequencySource;
}
}  // namespace fab

HALVANE_CORE_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
HALVANE_FRAMEWORK_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
