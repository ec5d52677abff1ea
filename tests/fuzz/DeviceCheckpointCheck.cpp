// Checkpoint restores of the devices that keep a checkpoint, through one table: the
// input's first byte picks the device, the rest is its streams (up to the first zero
// byte "root", after it "data"). Each device is made twice, once per process; a corrupt
// checkpoint must leave it as it was, and what a good one restores must save and restore
// again to itself.

#include <functional>
#include <memory>
#include <vector>

#include "CheckpointStore.h"
#include "Components/counter/MemoryMappedCounterModule.h"
#include "Components/interrupt_router/Interrupt_Router.h"
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"
#include "Framework/Components/Core/FABParams.h"
#include "Platform/Generated/SecureEnclave/NVM_OTP.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/TestScheduler.h"

namespace halvane_fuzz {

namespace {

// One device started on the shared scheduler, with its checkpoint object.
class Device
{
public:
    template <class Component, class Factory>
    static std::unique_ptr<Device> make(Factory* (*getFactory)(), fab::SimulationContext* context,
                                        const fab::Params& params, bool started = true)
    {
        auto device = std::make_unique<Device>();
        Factory* factory = getFactory();
        auto* component = static_cast<Component*>(factory->instantiate("top.device", context, params));
        factory->dereference();
        device->component.reset(component);
        device->connect(params, started);
        device->checkpoint = static_cast<cp::CheckpointInterface*>(
            component->getDebugTarget()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
        require(device->checkpoint != nullptr, "a device in the table has no checkpoint");
        return device;
    }
    ~Device()
    {
        if (started)
            parent.terminate();
        component.reset();
    }

    std::unique_ptr<fab::ComponentBase> component;
    cp::CheckpointInterface* checkpoint = nullptr;

private:
    // A device that binds its whole lifecycle is started as the simulation starts it; the
    // others are used as made.
    void connect(const fab::Params& params, bool start)
    {
        parent.message.addBinding(fab::memberBinding(this, &Device::quiet));
        parent >> component->findPort("$control");
        started = start;
        if (!start)
            return;
        parent.configure(params);
        parent.init();
        parent.interconnect();
        parent.reset(0);
    }
    void quiet(const std::string&, int) {}

    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;
    bool started = false;
};

fab::Params paramsOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    fab::Params params;
    for (const auto& value : values)
        params.set(value.first, value.second);
    return params;
}

using Maker = std::function<std::unique_ptr<Device>(fab::SimulationContext*)>;

const std::vector<Maker>& devices()
{
    using namespace IoT_Halvane_2400_NMS;
    static const std::vector<Maker> table = {
        [](fab::SimulationContext* c) { return Device::make<Component__XELTO_Uart>(XELTO_Uart_GetFactory, c, {}); },
        [](fab::SimulationContext* c) { return Device::make<Component__NVM_OTP>(NVM_OTP_GetFactory, c, {}); },
        [](fab::SimulationContext* c) {
            return Device::make<Component__RAMDevice>(RAMDevice_GetFactory, c, paramsOf({{"size", "0x3000"}}));
        },
        [](fab::SimulationContext* c) {
            return Device::make<Interrupt_Router_NS::Interrupt_Router>(Interrupt_Router_GetFactory, c, {}, false);
        },
        [](fab::SimulationContext* c) {
            return Device::make<MemoryMappedCounterModule>(MemoryMappedCounterModule_GetFactory, c, {});
        },
        [](fab::SimulationContext*) {
            return Device::make<PVBusExclusiveMonitor>(PVBusExclusiveMonitor_GetFactory, nullptr, {}, false);
        },
    };
    return table;
}

struct Pair
{
    std::unique_ptr<Device> busy;
    std::unique_ptr<Device> twin;
};

}  // namespace

void checkDeviceCheckpoints(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    halvane_test::TestScheduler& scheduler = checkScheduler();
    static std::vector<Pair> made(devices().size());
    Pair& pair = made[data[0] % made.size()];
    if (!pair.busy) {
        pair.busy = devices()[data[0] % made.size()](scheduler.context());
        pair.twin = devices()[data[0] % made.size()](scheduler.context());
    }
    checkRestore(*pair.busy->checkpoint, *pair.twin->checkpoint, checkpointStreams(data + 1, size - 1));
}

}  // namespace halvane_fuzz
