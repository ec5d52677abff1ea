#include "Components/mhu/MHUv2Frame.h"

namespace MHUv2NS {

std::array<FrameRegister, IdentificationRegisters> identificationRegisters(const Config& config)
{
    const uint32_t revision = config.minor_revision & 0xF;
    const uint32_t part = config.product_id ? config.product_id : DefaultPartNumber;
    const uint32_t designer = (DesignerContinuation << 8) | DesignerIdentity;
    return {{
        {0xFC8, "iidr", makeMasked, KitsNS::RO, (config.product_id << 20) | (revision << 12) | designer, 0xFFFFFFFF},
        {0xFCC, "aidr", makeMasked, KitsNS::RO, 0x10 | revision, 0xFF},
        {0xFD0, "periph_id_4", makeMasked, KitsNS::RO, DesignerContinuation & 0xF, 0xFF},
        {0xFE0, "periph_id_0", makeMasked, KitsNS::RO, part & 0xFF, 0xFF},
        {0xFE4, "periph_id_1", makeMasked, KitsNS::RO, ((part >> 8) & 0xF) | ((DesignerIdentity & 0xF) << 4), 0xFF},
        {0xFE8, "periph_id_2", makeMasked, KitsNS::RO, ((DesignerIdentity >> 4) & 0x7) | 0x8, 0xFF},
        {0xFEC, "periph_id_3", makeMasked, KitsNS::RO, 0, 0xFF},
        {0xFF0, "component_id_0", makeMasked, KitsNS::RO, 0x0D, 0xFF},
        {0xFF4, "component_id_1", makeMasked, KitsNS::RO, 0xF0, 0xFF},
        {0xFF8, "component_id_2", makeMasked, KitsNS::RO, 0x05, 0xFF},
        {0xFFC, "component_id_3", makeMasked, KitsNS::RO, 0xB1, 0xFF},
    }};
}

void mhuv2_frame::makeChannelPorts()
{
    msg = std::vector<fab::ValuePort>(config.NUM_CH);
    msg_clr = std::vector<fab::ValuePort>(config.NUM_CH);
    ch_irq = std::vector<fab::Signal>(config.NUM_CH);
}

void mhuv2_frame::addRegister(const FrameRegister& row, uint32_t offset, Record& record)
{
    owned.emplace_back(row.make(row));
    record.reg = owned.back().get();
    record.in_access = false;
    record.access_state = MHUBase::normal;
    addRegisterToMap(offset, &record);
}

}  // namespace MHUv2NS
