#include "Components/mhu/MHUv2RecRegisterHandler.h"

namespace MHUv2NS {

namespace {

using KitsNS::RO;
using KitsNS::RW;
using KitsNS::WO;
using Rec = mhuv2_rec_register_handler;

// One channel window, in the order of Rec::ChannelRegister.
const FrameRegister ReceiverChannel[] = {
    {0x00, "ch_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {0x04, "ch_st_msk", makeMasked, RO, 0, 0xFFFFFFFF},
    {0x08, "ch_clr", makeTyped<REC_STAT_CLR_Reg>, WO, 0, REC_STAT_CLR_Reg::mask},
    {0x10, "ch_msk_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {0x14, "ch_msk_set", makeTyped<REC_MASK_SET_Reg>, WO, 0, REC_MASK_SET_Reg::mask},
    {0x18, "ch_msk_clr", makeTyped<REC_MASK_CLR_Reg>, WO, 0, REC_MASK_CLR_Reg::mask},
};
static_assert(sizeof ReceiverChannel / sizeof ReceiverChannel[0] == Rec::ChannelRegisters, "one row per record");

using IntSt = KitsNS::RegisterField<INT_ST_t_tmpl_namespace::INT_ST_t_with_accessors>;
using IntEn = KitsNS::RegisterField<INT_EN_t_tmpl_namespace::INT_EN_t_with_accessors>;

const FrameRegister ReceiverFrame[] = {
    {MHU_CFG_OFFSET, "mhu_cfg", makeMasked, RO, 0, 0xFF},
    {0xF90, "int_stat", makeTyped<IntSt>, RO, 0, IntSt::mask},
    {0xF94, "int_clr", makeMasked, RO, 0, 0},
    {0xF98, "int_en", makeTyped<IntEn>, RW, 0x4, IntEn::mask},
    {CHCOMB_INT_ST_OFFSET + 0x0, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0x4, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0x8, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0xC, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
};


}  // namespace

void Rec::init(const Config& configuration)
{
    config = configuration;
    makeChannelPorts();
    add_registers();
    init_registers();
    rec_reset.setValue.addBinding(fab::memberBinding(this, &Rec::doRecReset));
    wakeup_request.setValue.addBinding(fab::memberBinding(this, &Rec::doRecWakeupReq));
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
        msg[channel].setValue.bind_vector_behaviour(channel, this, &Rec::doRecMessage);
}

void Rec::add_registers()
{
    addFrameRegisters(ReceiverChannel, channels, ReceiverFrame, frame);
}

void Rec::init_registers()
{
    setValueOf(frame[MHU_CFG], config.NUM_CH);
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel) {
        static_cast<REC_STAT_CLR_Reg*>(channels[channel][CH_CLR].reg)->registerParent(this);
        static_cast<REC_MASK_SET_Reg*>(channels[channel][CH_MSK_SET].reg)->registerParent(this);
        static_cast<REC_MASK_CLR_Reg*>(channels[channel][CH_MSK_CLR].reg)->registerParent(this);
    }
    if (config.revision21())
        return;
    for (std::size_t index = INT_STAT; index < IDENTIFICATION; ++index)
        frame[index].access_state = MHUBase::reserved;
}

void Rec::doRecWakeupReq(fab::Signal::State level)
{
    wakeup_asserted = level == fab::Signal::Set;
    rec_is_awake = wakeup_asserted;
    drive(rec_awake, wakeup_asserted);
}

void Rec::doRecMessage(uint32_t channel, unsigned int value)
{
    if (channel >= config.NUM_CH)
        return;
    Record* const records = channels[channel].data();
    setValueOf(records[CH_ST], valueOf(records[CH_ST]) | value);
    setValueOf(records[CH_ST_MSK], value & ~valueOf(records[CH_MSK_ST]));
    if (valueOf(records[CH_ST_MSK]) && !ch_irq[channel].setValue.empty()) {
        drive(ch_irq[channel], true);
        ch_int_pending[channel] = true;
    }
    if (config.revision21())
        setCombinedStatus(&frame[CHCOMB_INT_ST0], channel, true);
    UpdateIrqCombined();
}

void Rec::doClrRegStat(unsigned int value)
{
    const int found = channelInAccess(channels, CH_CLR);
    if (found < 0)
        return;
    const uint32_t channel = uint32_t(found);
    Record* const records = channels[channel].data();
    setValueOf(records[CH_ST], valueOf(records[CH_ST]) & ~value);
    setValueOf(records[CH_ST_MSK], valueOf(records[CH_ST]));
    drive(ch_irq[channel], false);
    ch_int_pending[channel] = false;
    UpdateIrqCombined();
    msg_clr[channel].setValue(value);
    if (config.revision21())
        setCombinedStatus(&frame[CHCOMB_INT_ST0], channel, false);
}

void Rec::doUpdateRegMask(unsigned int value, bool set)
{
    const int channel = channelInAccess(channels, set ? CH_MSK_SET : CH_MSK_CLR);
    if (channel < 0)
        return;
    Record& mask = channels[channel][CH_MSK_ST];
    setValueOf(mask, set ? valueOf(mask) | value : valueOf(mask) & ~value);
}

void Rec::UpdateIrqCombined()
{
    const bool active = anyChannelPending();
    const bool connected = !combined_irq.setValue.empty();
    if (!config.revision21() && connected) {
        drive(combined_irq, active);
        return;
    }
    if (!(valueOf(frame[INT_EN]) & (1u << CombinedInterruptBit)))
        return;
    showCombinedInterrupt(frame[INT_STAT], active);
}

void Rec::doRecReset(fab::Signal::State level)
{
    if (level != fab::Signal::Set)
        return;
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel) {
        for (const std::size_t which : {CH_ST, CH_ST_MSK, CH_MSK_ST})
            setValueOf(channels[channel][which], 0);
        ch_int_pending[channel] = false;
    }
    UpdateIrqCombined();
    if (rec_is_awake && wakeup_asserted)
        drive(rec_awake, false);
    rec_is_awake = false;
}

}  // namespace MHUv2NS
