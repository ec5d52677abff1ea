#pragma once

// What the storage device tests share: a parent on a component's control port that
// collects its messages, factories held until the end of a scope, and the NOR flash
// built from its factory, initialised, with a bus master of the framework on its bus
// port.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/Core/FABParams.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Storage/IntelStrataFlashJ3.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Framework/Scheduling/PortBinding.h"

namespace storage_test {

struct FactoryDeleter
{
    void operator()(fab::ComponentFactory* factory) const { factory->dereference(); }
};
using FactoryPtr = std::unique_ptr<fab::ComponentFactory, FactoryDeleter>;

// What a parent connects to a component's "$control"; messages arrive here.
struct Parent
{
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 port;
    std::vector<std::pair<std::string, int>> messages;

    explicit Parent(fab::ComponentBase& component)
    {
        port.message.addBinding(fab::memberBinding(this, &Parent::onMessage));
        port.connectTo(component.findPort("$control"), fab::EdgeLabelPtr());
    }
    void onMessage(const std::string& text, int severity) { messages.emplace_back(text, severity); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> all;
        for (const auto& message : messages)
            all.push_back(message.first);
        return all;
    }
};

inline fab::Params paramsOf(const std::vector<std::string>& settings)
{
    fab::Params params;
    for (const std::string& setting : settings)
        params.set(setting);
    return params;
}

// A flash, configured and initialised, with a bus master on "pvbus".
struct Flash
{
    using Component = IoT_Halvane_2400_NMS::Component__IntelStrataFlashJ3;

    explicit Flash(const std::vector<std::string>& settings = {}, const char* name = "board:flash0")
    {
        FactoryPtr factory(IoT_Halvane_2400_NMS::IntelStrataFlashJ3_GetFactory());
        flash.reset(static_cast<Component*>(factory->instantiate(name, nullptr, paramsOf(settings))));
        parent.reset(new Parent(*flash));
        parent->port.configure(fab::Params());
        parent->port.init();
        bus.reset(new register_test::BusMaster(flash->findPort("pvbus")));
    }
    ~Flash()
    {
        bus.reset();
        parent->port.terminate();
    }

    uint64_t read(uint64_t address, uint32_t bytes = 4)
    {
        uint64_t value = 0;
        EXPECT_EQ(bus->read(address, value, bytes), pv::Tx_Result::OK) << "read of 0x" << std::hex << address;
        return value;
    }
    void write(uint64_t address, uint64_t value, uint32_t bytes = 4)
    {
        EXPECT_EQ(bus->write(address, value, bytes), pv::Tx_Result::OK) << "write of 0x" << std::hex << address;
    }
    std::string path() const { return flash->getInstancePath(); }

    std::unique_ptr<Component> flash;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<register_test::BusMaster> bus;
};

}  // namespace storage_test
