#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioDevice.h"
#include "Framework/Scheduling/PortBinding.h"

namespace virtio_v1 {

VirtioPCI::VirtioPCI(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : VirtioComponent(name, context, params)
{
    publishMasterPort("intr", intr);
    for (unsigned element = 0; element < 2; ++element)
        publishMasterPortIndex("msixintr", msixintr[element], element);
    publishSlavePort("info_s", info_s);
    publishPeerPort("client_s", client_s);
    info_s.setValue.addBinding(fab::memberBinding(this, &VirtioPCI::setPCIInfo));
}

VirtioPCI::~VirtioPCI() = default;

void VirtioPCI::resetTransport()
{
    pciInfo = 0;
    messageInterrupts = false;
    queueVector = configVector = NoVector;
}

void VirtioPCI::setPCIInfo(unsigned long info)
{
    pciInfo = info;
    messageInterrupts = (info & 1) != 0;
}

void VirtioPCI::signalInterrupt(uint32_t queue)
{
    if (!messageInterrupts) {
        intr.set_if_implemented();
        return;
    }
    const std::vector<VirtioDevice::VirtQueue*>& slots = getDevice().queueSlots;
    uint16_t vector;
    if (queue == uint32_t(-1))
        vector = configVector;
    else if (queue < slots.size() && slots[queue])
        vector = queueVector;
    else
        return;
    if (vector > 1)
        return;
    msixintr[vector].set_if_implemented();
    msixintr[vector].clear_if_implemented();
}

void VirtioPCI::clearInterrupt()
{
    if (!messageInterrupts)
        intr.clear_if_implemented();
}

}  // namespace virtio_v1
