#pragma once

// Every type the behaviours of the port protocol table name. Types passed by value come
// from the headers of their owners; a type passed only by pointer or reference whose
// owner has no header of its own yet is declared here.

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/AccessDirection.h"
#include "Framework/Bus/Transactions/AddressRange.h"
#include "Framework/Bus/Transactions/Channel.h"
#include "Framework/Bus/Coherency/DVM.h"
#include "Framework/Bus/Slaves/PVBusSlaveTypes.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Debug/CAInterface.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Storage/MMCTypes.h"
#include "Platform/Generated/Storage/PS2Types.h"

namespace fab {
class SimulationEngine;
struct SchedulerThreadParameters;
}  // namespace fab

class FlashLoader;
struct VisEvent;
class VisRegion;
struct VisRasterLayout;

// The connectors of every signature the port classes use are compiled once, in the
// libraries that own their types; the device group's in this one.
#include "Framework/Bus/BusConnectorInstances.h"
#include "Framework/Debug/DebugConnectorInstances.h"

HALVANE_DEVICE_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
