#pragma once

#include "Framework/Bus/Routing/BusNode.h"

namespace bus_test {

// The bus map is process-wide and runs the discovery once per process: a case that needs
// it to run starts from a map that has not, and that refuses no request.
inline void discoverTheBusAfresh()
{
    pv::BusMapSingleton& map = pv::BusMapSingleton::get();
    map.discoveryDone = false;
    map.blockedRequests.clear();
}

}  // namespace bus_test
