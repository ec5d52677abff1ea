#pragma once

// The factories that pair a virtio transport with a virtio device. One target is
// published per pairing, its parameter table the device class's tables followed by the
// transport's options; the network card's factory also publishes its host bridge under
// "hostbridge".

#include <string>

#include "Framework/Components/Core/FABComponentFactory.h"

namespace virtio_v1 {

class VirtioMMIO;
class VirtioNet;

template <class Transport, class Device>
class VirtioComponentFactory : public fab::PLComponentFactory
{
public:
    VirtioComponentFactory(const std::string& description, const std::string& version);

    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

    // The one target of this pairing, shared by all its factories.
    static const fab::TargetInfo& sharedTarget(const std::string& description, const std::string& version);

private:
    std::string typeName;
};

template <class Transport>
class VirtioNetFactory : public VirtioComponentFactory<Transport, VirtioNet>
{
public:
    using VirtioComponentFactory<Transport, VirtioNet>::VirtioComponentFactory;
};

extern template class VirtioComponentFactory<VirtioMMIO, VirtioNet>;

}  // namespace virtio_v1

// A new factory with one reference, the caller's.
virtio_v1::VirtioNetFactory<virtio_v1::VirtioMMIO>* VirtioNetMMIO_GetFactory();
