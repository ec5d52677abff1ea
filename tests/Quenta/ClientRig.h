#pragma once

// Instances whose resources, memory spaces and event sources another instance looks up
// by name.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaInstanceBuilder.h"

namespace quenta_test {

using namespace quenta::r0main;

// Answers "memory_getMemorySpaces" with the spaces given; the sources added go to the
// instance's event facet, their streams into one registry.
struct ListedThings
{
    QuentaInstance* instance = nullptr;
    std::vector<MemorySpaceInfo> spaces;
    QuentaEventRegistry registry;

    void impl_memory_getMemorySpaces(QuentaReceivedRequest& request)
    {
        PersistPSH<QuentaU64JsonWriter, std::vector<MemorySpaceInfo>>::persist(request.startOkResponse(), spaces);
        sendQuentaResponse(instance->getSendingInterface(), request);
    }
    void attachTo(QuentaInstance& owner)
    {
        instance = &owner;
        owner.getBuilder();
        QuentaFunctionDecoder& decoder = owner.getFunctionDecoder();
        decoder.registerFunction(this, "memory_getMemorySpaces", &ListedThings::impl_memory_getMemorySpaces, "{}",
                                 "ListedThings");
    }
    // A source with these fields.
    void addSource(const std::string& name, const std::vector<std::string>& fields,
                   const std::string& description = std::string(),
                   const std::map<std::string, AttributeInfo>& options = {})
    {
        QuentaInstanceEvent::EventSourceInfoAndDelegate& added =
            instance->getBuilder()->getQuentaInstanceEvent()->addEventSource(name, false);
        added.description = description;
        added.options = options;
        for (const std::string& field : fields)
            added.addField(field, "uint", 8, "");
        added.createEsDelegate = QuentaEventStreamCreateDelegate(
            [this](EventStream*& stream, const EventSourceInfo&, const std::vector<std::string>&) {
                stream = new QuentaEventStream(&registry);
                return E_ok;
            });
    }
};

// A client and components, one of which executes software.
struct Components : testing::Test
{
    QuentaGlobalInstance connection;
    // Before the instances, whose streams leave their registries when they go.
    ListedThings cpu0Things, cpu1Things, uartThings;
    std::unique_ptr<QuentaInstance> client = instanceOn(connection, "client");
    std::unique_ptr<QuentaInstance> cpu0 = instanceOn(connection, "component.cpu0");
    std::unique_ptr<QuentaInstance> cpu1 = instanceOn(connection, "component.cpu1");
    std::unique_ptr<QuentaInstance> uart = instanceOn(connection, "component.uart");

    void SetUp() override
    {
        cpu1->properties()["executesSoftware"] = QuentaValue(true);
        cpu0->properties()["executesSoftware"] = QuentaValue("no");
        cpu0Things.attachTo(*cpu0);
        cpu1Things.attachTo(*cpu1);
        uartThings.attachTo(*uart);
    }
};

}  // namespace quenta_test
