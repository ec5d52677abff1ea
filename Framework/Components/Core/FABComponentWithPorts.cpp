/*
 * Implements a composite on top of the shared component_detail helpers, with one map for ports,
 * one for debug interfaces and a vector of owned children. Indexed port calls are turned into
 * element names and then take the single-name path. Adding, removing and collecting end in a
 * virtual hook that is empty here, so a subclass decides how control ports are joined.
 */
#include "Framework/Components/Core/FABComponentWithPorts.h"

namespace fab {

using namespace component_detail;

ComponentWithPorts::ComponentWithPorts(const std::string& name) : NodeImplWithBase<ComponentBase>(name) {}

ComponentWithPorts::~ComponentWithPorts()
{
    // Runs after the subclass's destructor and members are gone, so a child's destructor must not
    // reach into them.
    destroyChildren(children);
}

std::string ComponentWithPorts::getClassName() const
{
    return classNameOf(typeid(*this));
}

Port& ComponentWithPorts::findPort(const std::string& name)
{
    if (Port* port = findPortOrNullptr(name))
        return *port;
    return reportMissingPort(*this, name, ports);
}

Port& ComponentWithPorts::findPort(const std::string& name, int index)
{
    // Index 2 of "irq" is looked up as "irq[2]".
    return findPort(constructPortElementString(name, static_cast<unsigned>(index)));
}

Port* ComponentWithPorts::findPortOrNullptr(const std::string& name)
{
    auto entry = ports.find(name);
    return entry == ports.end() ? nullptr : entry->second;
}

Port* ComponentWithPorts::findPortOrNullptr(const std::string& name, int index)
{
    return findPortOrNullptr(constructPortElementString(name, static_cast<unsigned>(index)));
}

void ComponentWithPorts::connectControlPorts(ComponentBase*) {}

void ComponentWithPorts::disconnectControlPorts(ComponentBase*) {}

void ComponentWithPorts::populateChildControlPort(VESKMap&, const std::string&) {}

void ComponentWithPorts::populateVESKMap(VESKMap& map, const std::string& prefix)
{
    // A key that the map already holds is kept, so the entry collected first wins.
    copyVESKEntries(veskMap, map, prefix);
    populateChildControlPort(map, prefix);
}

void ComponentWithPorts::add(ComponentBase* child)
{
    children.push_back(child);
    child->setParent(this);
    // The hook comes last, when the child is already listed and has its parent.
    connectControlPorts(child);
}

void ComponentWithPorts::remove(ComponentBase* child)
{
    removeChild(children, child);
    disconnectControlPorts(child);
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port& port)
{
    return publishPort(ports, *this, name, port);
}

bool ComponentWithPorts::publishPeerPortIndex(const std::string& name, Port& port, unsigned index)
{
    return publishPeerPort(constructPortElementString(name, index), port);
}

bool ComponentWithPorts::unpublishPort(Port& port)
{
    // The qualification is needed because the member of the same name hides the helper.
    return component_detail::unpublishPort(ports, port);
}

Port* ComponentWithPorts::unpublishPort(const std::string& name)
{
    return component_detail::unpublishPort(ports, name);
}

void ComponentWithPorts::unpublishPortArray(const std::string& name, unsigned count)
{
    component_detail::unpublishPortArray(ports, name, count);
}

void ComponentWithPorts::addVESK(const std::string& name, vadedi::CAInterface* iface)
{
    // For an owner "uart" the name "regs" gives the key "uart.regs", and an empty name gives
    // "uart". emplace leaves an existing entry unchanged.
    veskMap.emplace(veskKey(getName(), name), iface);
}

void ComponentWithPorts::removeVESK(const std::string& name)
{
    veskMap.erase(veskKey(getName(), name));
}

}  // namespace fab
