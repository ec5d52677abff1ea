#pragma once

// A clock component built through its factory on the test scheduler, with a control port
// standing in for its parent: lifecycle calls go down through "$control", and the
// component's messages come up into `messages`.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Components/FABComponentFactory.h"
#include "Framework/Components/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"

#include "support/TestScheduler.h"

namespace halvane_test {

template <class Component>
class BuiltComponent
{
public:
    BuiltComponent(fab::ComponentFactory* (*getFactory)(), TestScheduler& scheduler, const std::string& name,
                   const fab::Params& params = fab::Params())
    {
        fab::ComponentFactory* factory = getFactory();
        component.reset(static_cast<Component*>(factory->instantiate(name, scheduler.context(), params)));
        factory->dereference();
        parent.message.addBinding(fab::memberBinding(this, &BuiltComponent::receive));
        parent >> component->findPort("$control");
    }

    Component* operator->() const { return component.get(); }
    Component& operator*() const { return *component; }

    // configure, init, interconnect and reset, as the simulation starts a component.
    void start()
    {
        parent.configure(fab::Params());
        parent.init();
        parent.interconnect();
        parent.reset(0);
    }
    void reset() { parent.reset(0); }
    void terminate() { parent.terminate(); }

    std::vector<std::pair<std::string, int>> messages;

private:
    void receive(const std::string& text, int severity) { messages.emplace_back(text, severity); }

    std::unique_ptr<Component> component;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 parent;
};

}  // namespace halvane_test
