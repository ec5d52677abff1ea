#pragma once

// The component registry of a simulation: names to interfaces, none of them owned. The
// engine builds it over its own interface registry, to which every ObtainInterface then
// goes. No lock: it is filled and read on the simulation thread.

#include "Framework/Components/Core/ComponentRegistry.h"

#include <cstdint>
#include <map>
#include <string>

namespace fab {

class SimpleComponentRegistry : public ComponentRegistry
{
public:
    // Without `outer` the registry answers "vadedi.CAInterface" and "fab.ComponentRegistry"
    // at revision 0 with itself, and nothing else.
    explicit SimpleComponentRegistry(vadedi::CAInterface* outer = nullptr);

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override;
    vadedi::CAInterface* lookupComponent(const char* name) const override;
    // Registers anew (visible, reference count 0), replacing an entry of that name; false
    // for a null name or component.
    bool registerComponent(const char* name, vadedi::CAInterface* component) override;
    void unregisterComponent(const char* name) override;
    void visitComponentList(ComponentListVisitor* visitor) const override;
    // Leaves the entry to lookups but out of visits, until it is registered again.
    void hideComponent(const char* name) override;
    // The entry's new count, or 0 for a name not registered; bookkeeping for the callers.
    int adjustReferenceCount(const char* name, int delta) override;

private:
    struct Entry
    {
        bool visible;
        int32_t refCount;
        vadedi::CAInterface* component;
    };

    Entry* find(const char* name);

    vadedi::CAInterface* outer_;
    std::map<std::string, Entry> entries_;
};

}  // namespace fab
