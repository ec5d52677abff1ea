#include "Platform/Generated/RegisterWindow.h"

#include "Framework/Bus/PVBusDecoder.h"
#include "Framework/Bus/PVBusSlave.h"

namespace IoT_Halvane_2400_NMS {

void fixWindowSize(const GeneratedComponentBase&, fab::Params& slaveParams)
{
    fab::Params::ParamRef(slaveParams, "size") = static_cast<unsigned>(RegisterWindowBytes);
}

fab::ComponentFactory* windowDecoderFactory()
{
    return PVBusDecoder_GetFactory();
}

fab::ComponentFactory* windowSlaveFactory()
{
    return PVBusSlave_GetFactory();
}

}  // namespace IoT_Halvane_2400_NMS
