#include "Framework/Components/Core/ComponentRegistry.h"

namespace fab {

namespace {

// Stores `reason` through `errorMessage` when given; always null.
vadedi::CAInterface* refuse(const char** errorMessage, const char* reason)
{
    if (errorMessage)
        *errorMessage = reason;
    return nullptr;
}

}  // namespace

vadedi::CAInterface* obtainComponentInterface(vadedi::CAInterface* registryOwner, const char* componentName,
                                              const char* ifName, uint32_t ifRevision, uint32_t* actualRevision,
                                              const char** errorMessage)
{
    if (!registryOwner)
        return refuse(errorMessage, "componentRegistryInterface pointer may not be NULL");
    if (!componentName)
        return refuse(errorMessage, "componentName pointer may not be NULL");
    if (!ifName)
        return refuse(errorMessage, "ifName pointer may not be NULL");
    auto* registry = static_cast<ComponentRegistry*>(
        registryOwner->ObtainInterface(ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr));
    if (!registry)
        return refuse(errorMessage, "ComponentRegistry interface not found");
    vadedi::CAInterface* component = registry->lookupComponent(componentName);
    if (!component)
        return refuse(errorMessage, "component not found in component registry");
    vadedi::CAInterface* found = component->ObtainInterface(ifName, ifRevision, actualRevision);
    if (!found)
        return refuse(errorMessage, "interface not found");
    return found;
}

quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface(vadedi::CAInterface* interface)
{
    if (!interface)
        return nullptr;
    auto* quentaInterface = static_cast<CAQuentaInterface*>(
        interface->ObtainInterface(CAQuentaInterface::IFNAME(), CAQuentaInterface::IFREVISION(), nullptr));
    return quentaInterface ? quentaInterface->getQuentaConnectionInterface() : nullptr;
}

}  // namespace fab
