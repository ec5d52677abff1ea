#pragma once

// The composite component of the generated platform components (through their base),
// the simulation engine and the exported-subsystem wrapper: it owns children, publishes
// ports and keeps the debug interfaces it and its sub-instances offer. How the children's
// control ports are joined is left to subclasses through three hooks.

#include <string>
#include <vector>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABParams.h"

namespace fab {

class ComponentWithPorts : public NodeImplWithBase<ComponentBase>
{
public:
    explicit ComponentWithPorts(const std::string& name);
    // Destroys the children in the order they were added; ports and debug interfaces are
    // not owned.
    ~ComponentWithPorts() override;
    ComponentWithPorts(const ComponentWithPorts&) = delete;
    ComponentWithPorts& operator=(const ComponentWithPorts&) = delete;

    std::string getClassName() const override;
    Port& findPort(const std::string& name) override;
    // The indexed forms go through the single-name forms with the element name.
    Port& findPort(const std::string& name, int index) override;
    Port* findPortOrNullptr(const std::string& name) override;
    Port* findPortOrNullptr(const std::string& name, int index) override;
    virtual void connectControlPorts(ComponentBase* child);
    virtual void disconnectControlPorts(ComponentBase* child);
    // Lets the children add their debug interfaces; does nothing here.
    virtual void populateChildControlPort(VESKMap& map, const std::string& prefix);
    // Adds every own debug interface under prefix + key, then asks the children.
    virtual void populateVESKMap(VESKMap& map, const std::string& prefix);

    // The component owns the children it adds.
    void add(ComponentBase* child);
    // Neither deletes the child nor clears its parent; the hook is told also of a child
    // that was not added.
    void remove(ComponentBase* child);

    bool publishPeerPort(const std::string& name, Port& port);
    bool publishMasterPort(const std::string& name, Port& port) { return publishPeerPort(name, port); }
    bool publishSlavePort(const std::string& name, Port& port) { return publishPeerPort(name, port); }
    bool publishPeerPortIndex(const std::string& name, Port& port, unsigned index);
    bool publishMasterPortIndex(const std::string& name, Port& port, unsigned index)
    {
        return publishPeerPortIndex(name, port, index);
    }
    bool publishSlavePortIndex(const std::string& name, Port& port, unsigned index)
    {
        return publishPeerPortIndex(name, port, index);
    }
    bool unpublishPort(Port& port);
    Port* unpublishPort(const std::string& name);
    void unpublishPortArray(const std::string& name, unsigned count);

    void addVESK(const std::string& name, vadedi::CAInterface* iface);
    void removeVESK(const std::string& name);

protected:
    // Left to subclasses; nothing here reads or fills it.
    Params parameterSet;

private:
    PortMap ports;
    VESKMap veskMap;
    std::vector<ComponentBase*> children;
};

}  // namespace fab
