#include "Framework/Debug/DebugConnectorInstances.h"

HALVANE_DEBUG_SIGNATURES(HALVANE_INSTANTIATE_CONNECTORS)
