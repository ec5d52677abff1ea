#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Slaves/PVBusSlaveHelper.h"

namespace pv {

// The router of a slave-port helper: a one-input mapper with 64, 128 or 256 outputs.
fab::ComponentFactory* staticRoutingMapperFactory(uint32_t outputs)
{
    switch (outputs) {
    case 64: return PVBusMapper_GetFactory();
    case 128: return PVBusMapper128_GetFactory();
    case 256: return PVBusMapper256_GetFactory();
    default: return nullptr;
    }
}

}  // namespace pv
