/*
 * Supplies the hooks that the RegisterWindowChildren table calls to build and size a window's
 * children, and the access attribute that debugRegistersOf stores per row.
 */
#include "Platform/Generated/RegisterWindow.h"

#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"

namespace IoT_Halvane_2400_NMS {

void fixWindowSize(const GeneratedComponentBase&, fab::Params& slaveParams)
{
    // Same constant as the decoder's mapped range, so both cover 0x000..0xFFF; 0x1000 fits in
    // unsigned, so the cast loses nothing.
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

vadedi::VESKRegAccessAttribute_t debugAccessOf(const RegisterRow& row, DebugAccessShown shown)
{
    // Decided before the row's rule is read: even a ReadOnly row shows as read-write here, which
    // is debugRegistersOf's default.
    if (shown == DebugAccessShown::ReadWrite)
        return vadedi::VESK_REG_READ_WRITE;
    switch (row.rule) {
    case RegisterRule::ReadOnly:
        return vadedi::VESK_REG_READ_ONLY;
    case RegisterRule::WriteOnly:
        return vadedi::VESK_REG_WRITE_ONLY;
    default:
        return vadedi::VESK_REG_READ_WRITE;
    }
}

}  // namespace IoT_Halvane_2400_NMS
