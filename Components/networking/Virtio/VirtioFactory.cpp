/*
 * Joins a device class's parameter tables into one published target and builds components from it.
 * The first factory of a pairing fills the target through sharedTarget, and later ones reuse it.
 * instantiate creates the transport, hands it the device, and only then sets up debugging, which
 * needs both.
 */
#include "Components/networking/Virtio/VirtioFactory.h"

#include <memory>
#include <vector>

#include "Components/networking/Backends/HostBridge.h"
#include "Components/networking/Virtio/VirtioComponent.h"
#include "Components/networking/Virtio/VirtioNet.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"

namespace virtio_v1 {

namespace {

// What a pairing publishes: the target record and the renumbered parameter records,
// alive to the end of the process.
struct PublishedTarget
{
    vadedi::VESKTargetInfo_t record;
    // Must not change once published, because info points at its storage.
    std::vector<vadedi::VESKParameterInfo_t> parameters;
    fab::TargetInfo info;
};

// Chosen by the pointer's type alone; the null argument is never dereferenced. A new transport
// needs its own overload.
std::string transportName(const VirtioMMIO*)
{
    return "MMIO";
}

}  // namespace

template <class Transport, class Device>
const fab::TargetInfo& VirtioComponentFactory<Transport, Device>::sharedTarget(const std::string& description,
                                                                               const std::string& version)
{
    // The static runs this lambda once per pairing, so the description and version of the first
    // call stay in force and later arguments are ignored.
    static const PublishedTarget* const target = [&] {
        auto* built = new PublishedTarget;
        const VirtioDevice::Class& deviceClass = Device::device_class;
        const std::string className = deviceClass.getName("Virtio");
        const std::string transport = transportName(static_cast<const Transport*>(nullptr));
        for (const Virtio::Params& table : deviceClass.paramTables)
            for (uint32_t i = 0; i < table.count; ++i) {
                built->parameters.push_back(table.records[i]);
                // Ids run on across tables: after tables of 4 and 3 records they are 0 to 3 and 4
                // to 6.
                built->parameters.back().id = uint32_t(built->parameters.size() - 1);
            }
        // For the class name VirtioNet over MMIO the built text is "VirtioNet device over MMIO
        // transport".
        const std::string text = description.empty() ? className + " device over " + transport + " transport"
                                                      : description;
        built->record = vadedi::VESKTargetInfo_t(0, (className + transport).c_str(), "", version.c_str(),
                                                 text.c_str(), "Target", uint32_t(built->parameters.size()),
                                                 false, 0, "", 0, "", false);
        built->info.targetInfo = &built->record;
        built->info.parameterCount = uint32_t(built->parameters.size());
        // Taken after the last push_back, since growth would have moved the records.
        built->info.parameterInfo = built->parameters.data();
        return built;
    }();
    return target->info;
}

// Both calls return the same target, so the copied name matches what the base class received.
template <class Transport, class Device>
VirtioComponentFactory<Transport, Device>::VirtioComponentFactory(const std::string& description,
                                                                  const std::string& version)
    : fab::PLComponentFactory(sharedTarget(description, version)),
      typeName(sharedTarget(description, version).targetInfo->targetName)
{
}

template <class Transport, class Device>
fab::ComponentBase* VirtioComponentFactory<Transport, Device>::instantiate(const std::string& name,
                                                                           fab::SimulationContext* context,
                                                                           const fab::Params& params)
{
    // Held by unique_ptr so that an exception in a later step frees the half-built component.
    auto component = std::make_unique<Transport>(name, context, params);
    // The device keeps a pointer to its component, so the transport has to exist first.
    component->setDevice(std::make_unique<Device>(component.get(), params));
    // Needs the device in place, as the debug registers depend on its class.
    component->initDebugInterfaces(*getTargetInfo(0u), params);
    return component.release();
}

// The template bodies live in this source file, so each further pairing needs its own
// instantiation here.
template class VirtioComponentFactory<VirtioMMIO, VirtioNet>;

}  // namespace virtio_v1

virtio_v1::VirtioNetFactory<virtio_v1::VirtioMMIO>* VirtioNetMMIO_GetFactory()
{
    auto* factory = new virtio_v1::VirtioNetFactory<virtio_v1::VirtioMMIO>("", "unreleased");
    fab::ComponentFactory* bridge = HostBridge_GetFactory();
    factory->publishComponent(bridge, "hostbridge", true);
    // Gives up the reference from the getter only after publishing, so the bridge's factory is
    // alive during that call.
    bridge->dereference();
    return factory;
}
