#pragma once

// Components and process services by name, reached as "fab.ComponentRegistry"
// revision 0 through the simulation's global interface. The engine registers the
// scheduler here under the name "scheduler".

#include <cstdint>

#include "Framework/Debug/CAInterface.h"

namespace quenta {
namespace r0main {
class QuentaConnectionInterface;
}
}  // namespace quenta

namespace fab {

class ComponentRegistry : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "fab.ComponentRegistry"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Told of the registered components one by one.
    class ComponentListVisitor
    {
    public:
        virtual ~ComponentListVisitor() {}
        virtual void visitComponent(const char* name, vadedi::CAInterface* component) = 0;
    };

    // Null for an unknown or null name; hidden components are found too.
    virtual vadedi::CAInterface* lookupComponent(const char* name) const = 0;
    // The operations below keep their slots after lookupComponent. A registry that only
    // looks up registers nothing and has nothing to visit.
    virtual bool registerComponent(const char* /*name*/, vadedi::CAInterface* /*component*/) { return false; }
    virtual void unregisterComponent(const char* /*name*/) {}
    // Every component that is not hidden, in ascending name order.
    virtual void visitComponentList(ComponentListVisitor* /*visitor*/) const {}
    virtual void hideComponent(const char* /*name*/) {}
    virtual int adjustReferenceCount(const char* /*name*/, int /*delta*/) { return 0; }
};

// The interface `ifName` (revision at least `ifRevision`) of the component registered as
// `componentName` in the registry that `registryOwner` answers for "fab.ComponentRegistry".
// Null on failure, with the reason stored through `errorMessage` when it is given.
vadedi::CAInterface* obtainComponentInterface(vadedi::CAInterface* registryOwner, const char* componentName,
                                              const char* ifName, uint32_t ifRevision, uint32_t* actualRevision,
                                              const char** errorMessage);

// What the simulation engine answers for "fab.CAQuentaInterface": the connection through
// which debug-server instances register.
class CAQuentaInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "fab.CAQuentaInterface"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    // Null when the process has no debug-server global instance.
    virtual quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface() = 0;
};

// The debug-server connection that `interface` offers through "fab.CAQuentaInterface",
// or null.
quenta::r0main::QuentaConnectionInterface* getQuentaConnectionInterface(vadedi::CAInterface* interface);

}  // namespace fab
