#pragma once

// The sender frame: software sets doorbell bits per channel ("ch_set"), which are passed
// at once to the receiver frame and cleared again when software there clears them. The
// channel registers are open only after the access handshake ("access_request" answered
// by the receiver's ready); revision 2.1 adds per-channel interrupts raised when the
// receiver clears a channel, combined status registers and a combined interrupt.

#include "Components/mhu/MHUv2Frame.h"

namespace MHUv2NS {


class mhuv2_snd_register_handler : public mhuv2_frame
{
public:
    // The registers of one channel window and of the frame, in table order.
    enum ChannelRegister : std::size_t { CH_ST, CH_SET, CH_INT_ST, CH_INT_CLR, CH_INT_EN, ChannelRegisters };
    enum FrameRegisterIndex : std::size_t
    {
        MHU_CFG,
        RESP_CFG,
        ACCESS_REQUEST,
        ACCESS_READY,
        INT_ACCESS_STAT,
        INT_ACCESS_CLR,
        INT_ACCESS_EN,
        CHCOMB_INT_ST0,
        IDENTIFICATION = CHCOMB_INT_ST0 + CombinedStatusRegisters,
        FrameRegisters = IDENTIFICATION + IdentificationRegisters,
    };

    // Reads the configuration, builds and initialises the registers, binds the inputs.
    void init(const Config& configuration);
    void add_registers() override;
    void init_registers();

    // Port behaviours.
    void doSndReset(fab::Signal::State level);
    void doRecAwake(fab::Signal::State level);
    void doClearSndMsg(uint32_t channel, unsigned int value);

    // Register callbacks.
    void doSndMessage(unsigned int value);
    void doAccessReq();
    void doIntrClear();
    void doUpdateInterruptStatus(unsigned int value);
    void doUpdateMsgRegisterAccessResp();
    void doUpdateCombineInterrupt();

    fab::Signal snd_reset;
    fab::Signal rec_awake;
    fab::Signal wakeup_request;
    fab::Signal nr2r_irq;
    fab::Signal r2nr_irq;

private:
    uint32_t frameValue(FrameRegisterIndex index) const { return valueOf(frame[index]); }
    void setChannelAccess(int32_t state, bool interruptRegistersToo);

    ChannelRecords<ChannelRegisters> channels;
    Record frame[FrameRegisters];
    bool nr2r_pending = false;
    bool r2nr_pending = false;
};

// The registers whose writes act on the frame.
using SND_STAT_SET_Reg = FrameActionRegister<mhuv2_snd_register_handler, CH_SET_t_tmpl_namespace::CH_SET_t_with_accessors,
                                             &mhuv2_snd_register_handler::doSndMessage>;
using CH_INT_CLR_Reg =
    FrameActionRegister<mhuv2_snd_register_handler, CH_INT_CLR_t_tmpl_namespace::CH_INT_CLR_t_with_accessors,
                        &mhuv2_snd_register_handler::doUpdateInterruptStatus>;
using RESP_CFG_Reg = FrameActionRegister<mhuv2_snd_register_handler, RESP_CFG_t_tmpl_namespace::RESP_CFG_t_with_accessors,
                                         &mhuv2_snd_register_handler::doUpdateMsgRegisterAccessResp>;
using ACCESS_REQUEST_Reg =
    FrameActionRegister<mhuv2_snd_register_handler, ACCESS_REQUEST_t_tmpl_namespace::ACCESS_REQUEST_t_with_accessors,
                        &mhuv2_snd_register_handler::doAccessReq>;
using INT_ACCESS_CLR_Reg =
    FrameActionRegister<mhuv2_snd_register_handler, INT_ACCESS_CLR_t_tmpl_namespace::INT_ACCESS_CLR_t_with_accessors,
                        &mhuv2_snd_register_handler::doIntrClear>;

}  // namespace MHUv2NS
