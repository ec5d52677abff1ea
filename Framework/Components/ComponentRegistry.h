#pragma once

// Components and process services by name, reached as "fab.ComponentRegistry"
// revision 0 through the simulation's global interface. The engine registers the
// scheduler here under the name "scheduler".

#include "Framework/Debug/CAInterface.h"

namespace fab {

class ComponentRegistry : public vadedi::CAInterface
{
public:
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

}  // namespace fab
