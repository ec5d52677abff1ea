#pragma once

// The message handling unit as the platform sees it: a sender frame behind "pvbus_s_snd"
// and a receiver frame behind "pvbus_s_rec", each in a 64 KiB window with its registers
// in the first 4 KiB, joined to each other for "NUM_CH" doorbell channels; the
// receiver's channel and combined interrupts, the sender's (revision 2.1), reset inputs
// for each frame, and one debug view with the registers of both frames.

#include <memory>
#include <string>
#include <vector>

#include "Components/mhu/Common.h"
#include "Components/mhu/MHUv2RecRegisterHandler.h"
#include "Components/mhu/MHUv2SndRegisterHandler.h"
#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/PChannel.h"

namespace fab {
class Params;
}

namespace MHUv2NS {

class MHUv2VESK : public pl::VESKInterface
{
public:
    MHUv2VESK(const std::string& name, fab::SimulationContext* context);
    ~MHUv2VESK() override;
};

class MessageHandlingUnitV2 : public fab::ComponentWithSchedulerAccess
{
public:
    MessageHandlingUnitV2(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~MessageHandlingUnitV2() override;

    const Config& configuration() const { return sender.configuration(); }
    pl::VESKInterface* getDebugView() const { return debugView.get(); }

private:
    // "NUM_CH", "minor_revision" and "product_id", each kept within its published range.
    Config readConfig(const fab::Params& params);
    uint32_t parameter(const fab::Params& params, const char* name);
    void publishPorts(uint32_t channels);
    void init_vesk();
    void init_register_handler();
    void joinPorts(uint32_t channels);
    void SndRecConnection(uint32_t count);

    std::unique_ptr<MHUv2VESK> debugView;
    mhuv2_snd_register_handler sender;
    mhuv2_rec_register_handler receiver;
    MHUBase::register_interface senderInterface;
    MHUBase::register_interface receiverInterface;
    pv::Bus pvbus_s_snd;
    pv::Bus pvbus_s_rec;
    fab::Signal reset_snd;
    fab::Signal reset_rec;
    fab::Signal int_access_r2nr;
    fab::Signal int_access_nr2r;
    fab::Signal wakerequest;
    fab::PChannel qchannel_mhu_pwr;
    std::vector<fab::Signal> mhu_irq;  // one per configured channel, as below
    fab::Signal mhu_combined_irq;
    fab::Signal snd_combined_irq;
    std::vector<fab::Signal> mhu_snd_irq;
};

// Reference counted from 1; the last dereference deletes it.
class MHUv2ComponentFactory : public fab::PLComponentFactory
{
public:
    MHUv2ComponentFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

}  // namespace MHUv2NS

// A new factory with one reference, the caller's.
MHUv2NS::MHUv2ComponentFactory* MessageHandlingUnitV2_GetFactory();
