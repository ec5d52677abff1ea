#pragma once

// The connectors of the debug-interface signatures, declared beside their types and
// compiled once in this library.

#include "Framework/Connectors/ConnectorInstances.h"
#include "Framework/Debug/Runnable.h"
#include "Framework/Debug/VESK.h"
#include "Framework/Debug/VESKRecords.h"

HALVANE_DEBUG_SIGNATURES(HALVANE_DECLARE_CONNECTORS)
