#pragma once

// A component that stands for another one, which it owns, and forwards every operation
// of the component interface to it.

#include <string>

#include "Framework/Components/Core/FABComponent.h"

namespace fab {

class ComponentBaseForwarder : public ComponentBase
{
public:
    // Which way a connection made through the forwarder goes: the wrapped port connects
    // to the given one (WrappedToPort), or the given port to the wrapped one.
    enum kind_in_wrapped_component_t
    {
        WrappedToPort = 0,
        PortToWrapped = 1,
        PortToWrappedSlave = 2
    };

    explicit ComponentBaseForwarder(ComponentBase* wrapped = nullptr) : wrapped(wrapped) {}
    ~ComponentBaseForwarder() override;
    ComponentBaseForwarder(const ComponentBaseForwarder&) = delete;
    ComponentBaseForwarder& operator=(const ComponentBaseForwarder&) = delete;

    std::string getName() const override { return wrapped->getName(); }
    std::string getClassName() const override { return wrapped->getClassName(); }
    Node* getParent() const override { return wrapped->getParent(); }
    void setParent(Node* parent) override { wrapped->setParent(parent); }
    std::string getHierarchicalName() const override { return wrapped->getHierarchicalName(); }
    Port& findPort(const std::string& name) override { return wrapped->findPort(name); }
    Port& findPort(const std::string& name, int index) override { return wrapped->findPort(name, index); }
    Port* findPortOrNullptr(const std::string& name) override { return wrapped->findPortOrNullptr(name); }
    Port* findPortOrNullptr(const std::string& name, int index) override
    {
        return wrapped->findPortOrNullptr(name, index);
    }

    // Replaces the wrapped component without destroying the previous one.
    void setComponentBase(ComponentBase* component) { wrapped = component; }
    void connectPort(kind_in_wrapped_component_t kind, const std::string& name, Port& port);
    // Element i of the wrapped port array `name` with ports[i], for i below count.
    template <class PortType>
    void connectPortArray(kind_in_wrapped_component_t kind, const std::string& name, PortType* ports, unsigned count)
    {
        for (unsigned index = 0; index < count; ++index)
            connect(kind, wrapped->findPort(name, static_cast<int>(index)), ports[index]);
    }

private:
    void connect(kind_in_wrapped_component_t kind, Port& wrappedPort, Port& port);

    ComponentBase* wrapped;
};

}  // namespace fab
