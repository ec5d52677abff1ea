#pragma once

// Port classes as tables: a port class lists its behaviours once, as
// BEHAVIOUR(Kind, name, (signature)) rows, Kind being Slave, Master or Peer. The rows
// expand into one connector member per behaviour, in table order (so they are built in
// that order and destroyed in reverse), and into the registration of each under its
// behaviour name in the same order.

#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/ConnectorSignatures.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

#define HALVANE_PORT_CONNECTOR_MEMBER(Kind, name, signature) fab::Kind##Connector<HALVANE_SIGNATURE signature> name;
#define HALVANE_PORT_CONNECTOR_REGISTRATION(Kind, name, signature) addConnector(#name, &name);
