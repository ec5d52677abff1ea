#include <gtest/gtest.h>

#include <memory>

#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace {

class CountingManager : public fab::MTDomainManager
{
public:
    void componentAllocated() override { ++allocated; }
    void componentReleased() override { ++released; }
    int allocated = 0;
    int released = 0;
};

CountingManager manager;

}  // namespace

// Exported from this executable, as an outside manager would define it.
extern "C" {
__attribute__((visibility("default"))) fab::MTDomainManager* pointer_to_MTDomainManager = &manager;
}

namespace {

class Component : public fab::NodeImplWithBase<fab::ComponentBase>
{
public:
    using NodeImplWithBase::NodeImplWithBase;
    std::string getClassName() const override { return "Component"; }
    fab::Port& findPort(const std::string&) override { return port; }
    fab::Port& findPort(const std::string&, int) override { return port; }
    fab::Port* findPortOrNullptr(const std::string&) override { return nullptr; }
    fab::Port* findPortOrNullptr(const std::string&, int) override { return nullptr; }
    fab::Port port;
};

TEST(Node, HierarchicalNameJoinsTheParentsNames)
{
    Component top("top");
    Component uart("uart");
    uart.setParent(&top);
    fab::SlaveConnector<void()> irq;
    uart.port.setName("ctrl");
    uart.port.setParent(&uart);
    uart.port.addConnector("irq", &irq);
    EXPECT_EQ(top.getHierarchicalName(), "top");
    EXPECT_EQ(irq.getHierarchicalName(), "top.uart.ctrl.irq");
    fab::SlaveConnector<void()> unused;
    EXPECT_EQ(unused.getHierarchicalName(), "(unused connector)");
}

TEST(Node, ComponentAllocationsNotifyTheManagerFoundOnce)
{
    auto first = std::make_unique<Component>("first");
    EXPECT_EQ(manager.allocated, 1);
    // The manager is looked up once per process: a changed symbol is not read again.
    pointer_to_MTDomainManager = nullptr;
    EXPECT_EQ(fab::getMTDomainManager(), nullptr);
    auto second = std::make_unique<Component>("second");
    auto* array = new Component[2]{Component("a"), Component("b")};
    delete[] array;
    first.reset();
    second.reset();
    EXPECT_EQ(manager.allocated, 3);
    EXPECT_EQ(manager.released, 3);
    pointer_to_MTDomainManager = &manager;
    EXPECT_EQ(fab::getMTDomainManager(), &manager);
}

}  // namespace
