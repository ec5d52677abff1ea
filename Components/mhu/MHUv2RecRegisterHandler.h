#pragma once

// The receiver frame: doorbells from the sender frame set bits in a channel's status and,
// where the channel's mask lets them, raise the channel interrupt and the combined
// interrupt; software clears bits ("ch_clr"), which clears them at the sender too. The
// frame answers the sender's wake request at once.

#include "Components/mhu/MHUv2Frame.h"

namespace MHUv2NS {

class mhuv2_rec_register_handler : public mhuv2_frame
{
public:
    enum ChannelRegister : std::size_t { CH_ST, CH_ST_MSK, CH_CLR, CH_MSK_ST, CH_MSK_SET, CH_MSK_CLR, ChannelRegisters };
    enum FrameRegisterIndex : std::size_t
    {
        MHU_CFG,
        INT_STAT,
        INT_CLR,
        INT_EN,
        CHCOMB_INT_ST0,
        IDENTIFICATION = CHCOMB_INT_ST0 + CombinedStatusRegisters,
        FrameRegisters = IDENTIFICATION + IdentificationRegisters,
    };

    void init(const Config& configuration);
    void add_registers() override;
    void init_registers();

    void doRecReset(fab::Signal::State level);
    void doRecWakeupReq(fab::Signal::State level);
    void doRecMessage(uint32_t channel, unsigned int value);

    void doClrRegStat(unsigned int value);
    void doUpdateRegMask(unsigned int value, bool set);
    void doSetRegMask(unsigned int value) { doUpdateRegMask(value, true); }
    void doClearRegMask(unsigned int value) { doUpdateRegMask(value, false); }
    void UpdateIrqCombined();

    fab::Signal rec_reset;
    fab::Signal wakeup_request;
    fab::Signal rec_awake;

private:
    ChannelRecords<ChannelRegisters> channels;
    Record frame[FrameRegisters];
    bool rec_is_awake = false;
    bool wakeup_asserted = false;
};

// The registers whose writes act on the frame.
using REC_STAT_CLR_Reg = FrameActionRegister<mhuv2_rec_register_handler, CH_CLR_t_tmpl_namespace::CH_CLR_t_with_accessors,
                                             &mhuv2_rec_register_handler::doClrRegStat>;
using REC_MASK_SET_Reg =
    FrameActionRegister<mhuv2_rec_register_handler, CH_MSK_SET_t_tmpl_namespace::CH_MSK_SET_t_with_accessors,
                        &mhuv2_rec_register_handler::doSetRegMask>;
using REC_MASK_CLR_Reg =
    FrameActionRegister<mhuv2_rec_register_handler, CH_MSK_CLEAR_t_tmpl_namespace::CH_MSK_CLEAR_t_with_accessors,
                        &mhuv2_rec_register_handler::doClearRegMask>;

}  // namespace MHUv2NS
