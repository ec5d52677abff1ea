#include "Framework/Bus/PVBusSlaveHelper.h"

namespace pv {

// Stand-in until the bus mapper is built: with it this answers PVBusMapper_GetFactory(),
// PVBusMapper128_GetFactory() or PVBusMapper256_GetFactory() for 64, 128 or 256 outputs.
fab::ComponentFactory* staticRoutingMapperFactory(uint32_t)
{
    return nullptr;
}

}  // namespace pv
