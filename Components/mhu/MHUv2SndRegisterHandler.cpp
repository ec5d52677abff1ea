#include "Components/mhu/MHUv2SndRegisterHandler.h"

namespace MHUv2NS {

namespace {

using KitsNS::RO;
using KitsNS::RW;
using KitsNS::WO;
using Snd = mhuv2_snd_register_handler;

// One channel window, in the order of Snd::ChannelRegister.
const FrameRegister SenderChannel[] = {
    {0x00, "ch_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {0x0C, "ch_set", makeTyped<SND_STAT_SET_Reg>, WO, 0, SND_STAT_SET_Reg::mask},
    {0x10, "ch_int_st", makeMasked, RO, 0, 0x1},
    {0x14, "ch_int_clr", makeTyped<CH_INT_CLR_Reg>, WO, 0, CH_INT_CLR_Reg::mask},
    {0x18, "ch_int_en", makeMasked, RW, 0, 0x1},
};
static_assert(sizeof SenderChannel / sizeof SenderChannel[0] == Snd::ChannelRegisters, "one row per record");

using AccessReady = KitsNS::RegisterField<ACCESS_READY_t_tmpl_namespace::ACCESS_READY_t_with_accessors>;
using IntAccessStat = KitsNS::RegisterField<INT_ACCESS_STAT_t_tmpl_namespace::INT_ACCESS_STAT_t_with_accessors>;
using IntAccessEn = KitsNS::RegisterField<INT_ACCESS_EN_t_tmpl_namespace::INT_ACCESS_EN_t_with_accessors>;

// The frame registers up to the identification, in the order of Snd::FrameRegisterIndex.
const FrameRegister SenderFrame[] = {
    {MHU_CFG_OFFSET, "mhu_cfg", makeMasked, RO, 0, 0xFF},
    {0xF84, "resp_cfg", makeTyped<RESP_CFG_Reg>, RW, 0, RESP_CFG_Reg::mask},
    {0xF88, "access_request", makeTyped<ACCESS_REQUEST_Reg>, RW, 0, ACCESS_REQUEST_Reg::mask},
    {0xF8C, "access_ready", makeTyped<AccessReady>, RO, 0, AccessReady::mask},
    {0xF90, "int_access_stat", makeTyped<IntAccessStat>, RO, 0, IntAccessStat::mask},
    {0xF94, "int_access_clr", makeTyped<INT_ACCESS_CLR_Reg>, WO, 0, INT_ACCESS_CLR_Reg::mask},
    {0xF98, "int_access_en", makeTyped<IntAccessEn>, RW, 0x4, IntAccessEn::mask},
    {CHCOMB_INT_ST_OFFSET + 0x0, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0x4, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0x8, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
    {CHCOMB_INT_ST_OFFSET + 0xC, "chcomb_int_st", makeMasked, RO, 0, 0xFFFFFFFF},
};

constexpr uint32_t NotReadyToReady = 1u << 0;
constexpr uint32_t ReadyToNotReady = 1u << 1;

}  // namespace

// ---------------------------------------------------------------------------------------
// Initialisation

void Snd::init(const Config& configuration)
{
    config = configuration;
    makeChannelPorts();
    add_registers();
    init_registers();
    snd_reset.setValue.addBinding(fab::memberBinding(this, &Snd::doSndReset));
    rec_awake.setValue.addBinding(fab::memberBinding(this, &Snd::doRecAwake));
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
        msg_clr[channel].setValue.bind_vector_behaviour(channel, this, &Snd::doClearSndMsg);
}

void Snd::add_registers()
{
    addFrameRegisters(SenderChannel, channels, SenderFrame, frame);
}

void Snd::init_registers()
{
    setValueOf(frame[MHU_CFG], config.NUM_CH);
    const bool revision21 = config.revision21();
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
        for (std::size_t which = 0; which < ChannelRegisters; ++which)
            if (which == CH_ST || which == CH_SET || !revision21)
                channels[channel][which].access_state = MHUBase::reserved;
    if (!revision21)
        for (uint32_t k = 0; k < CombinedStatusRegisters; ++k)
            frame[CHCOMB_INT_ST0 + k].access_state = MHUBase::reserved;
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel) {
        static_cast<SND_STAT_SET_Reg*>(channels[channel][CH_SET].reg)->registerParent(this);
        static_cast<CH_INT_CLR_Reg*>(channels[channel][CH_INT_CLR].reg)->registerParent(this);
    }
    static_cast<ACCESS_REQUEST_Reg*>(frame[ACCESS_REQUEST].reg)->registerParent(this);
    static_cast<INT_ACCESS_CLR_Reg*>(frame[INT_ACCESS_CLR].reg)->registerParent(this);
    static_cast<RESP_CFG_Reg*>(frame[RESP_CFG].reg)->registerParent(this);
}

// ---------------------------------------------------------------------------------------
// Doorbells and the access handshake

void Snd::doSndMessage(unsigned int value)
{
    const int channel = channelInAccess(channels, CH_SET);
    if (channel < 0)
        return;
    Record& status = channels[channel][CH_ST];
    setValueOf(status, valueOf(status) | value);
    msg[channel].setValue(value);
}

void Snd::doAccessReq()
{
    if (frameValue(ACCESS_REQUEST) & 1) {
        drive(wakeup_request, true);
        return;
    }
    drive(wakeup_request, false);
    drive(nr2r_irq, false);
    if (config.revision21()) {
        nr2r_pending = false;
        doUpdateCombineInterrupt();
    }
}

void Snd::doRecAwake(fab::Signal::State level)
{
    const uint32_t enabled = frameValue(INT_ACCESS_EN);
    if (level == fab::Signal::Set) {
        setValueOf(frame[ACCESS_READY], 1);
        if (enabled & NotReadyToReady) {
            setBit(frame[INT_ACCESS_STAT], 0, true);
            nr2r_pending = true;
            drive(nr2r_irq, true);
        }
    } else {
        setValueOf(frame[ACCESS_READY], 0);
        // Stored directly: a write would run the handshake again.
        static_cast<ACCESS_REQUEST_Reg*>(frame[ACCESS_REQUEST].reg)->RegisterFieldWithCallback::writeValue(0);
        if (enabled & ReadyToNotReady) {
            setBit(frame[INT_ACCESS_STAT], 1, true);
            r2nr_pending = true;
            drive(r2nr_irq, true);
        }
    }
    if (config.revision21())
        doUpdateCombineInterrupt();
    doUpdateMsgRegisterAccessResp();
}

void Snd::setChannelAccess(int32_t state, bool interruptRegistersToo)
{
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel)
        for (std::size_t which = 0; which < ChannelRegisters; ++which)
            if (which == CH_ST || which == CH_SET || interruptRegistersToo)
                channels[channel][which].access_state = state;
}

void Snd::doUpdateMsgRegisterAccessResp()
{
    if (config.NUM_CH == 0)
        return;
    if (frameValue(ACCESS_READY) && frameValue(ACCESS_REQUEST))
        setChannelAccess(MHUBase::normal, config.revision21());
    else
        setChannelAccess(frameValue(RESP_CFG) ? MHUBase::aborted : MHUBase::reserved, false);
}

// ---------------------------------------------------------------------------------------
// Interrupts

void Snd::doClearSndMsg(uint32_t channel, unsigned int value)
{
    if (channel >= config.NUM_CH)
        return;
    Record& status = channels[channel][CH_ST];
    setValueOf(status, valueOf(status) & ~value);
    if (!config.revision21() || !valueOf(channels[channel][CH_INT_EN]))
        return;
    drive(ch_irq[channel], true);
    setValueOf(channels[channel][CH_INT_ST], 1);
    setCombinedStatus(&frame[CHCOMB_INT_ST0], channel, true);
    ch_int_pending[channel] = true;
    doUpdateCombineInterrupt();
}

void Snd::doUpdateInterruptStatus(unsigned int value)
{
    const int channel = channelInAccess(channels, CH_INT_CLR);
    if (channel < 0)
        return;
    Record& status = channels[channel][CH_INT_ST];
    setValueOf(status, valueOf(status) & ~value);
    setCombinedStatus(&frame[CHCOMB_INT_ST0], channel, false);
    ch_int_pending[channel] = false;
    drive(ch_irq[channel], false);
    doUpdateCombineInterrupt();
}

void Snd::doUpdateCombineInterrupt()
{
    if (!(frameValue(INT_ACCESS_EN) & (1u << CombinedInterruptBit)))
        return;
    showCombinedInterrupt(frame[INT_ACCESS_STAT], nr2r_pending || r2nr_pending || anyChannelPending());
}

void Snd::doIntrClear()
{
    const uint32_t cleared = frameValue(INT_ACCESS_CLR);
    if (cleared & NotReadyToReady) {
        setBit(frame[INT_ACCESS_STAT], 0, false);
        nr2r_pending = false;
        drive(nr2r_irq, false);
    } else if (cleared & ReadyToNotReady) {
        setBit(frame[INT_ACCESS_STAT], 1, false);
        r2nr_pending = false;
        drive(r2nr_irq, false);
    }
    if (config.revision21())
        doUpdateCombineInterrupt();
}

void Snd::doSndReset(fab::Signal::State level)
{
    if (level != fab::Signal::Set)
        return;
    static_cast<ACCESS_REQUEST_Reg*>(frame[ACCESS_REQUEST].reg)->RegisterFieldWithCallback::writeValue(0);
    for (uint32_t channel = 0; channel < config.NUM_CH; ++channel) {
        setValueOf(channels[channel][CH_ST], 0);
        ch_int_pending[channel] = false;
    }
    nr2r_pending = false;
    r2nr_pending = false;
}

}  // namespace MHUv2NS
