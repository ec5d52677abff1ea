/*
 * Keeps a map from component names to interface pointers and answers interface queries, either
 * through the outer object or for itself. Registering writes a whole entry, lookups and visits
 * read entries, and hiding and counting change one field of an entry reached through find().
 * Pointers are stored and handed back as they came, so a component has to be unregistered before
 * it is destroyed.
 */
#include "Framework/zav/SimpleComponentRegistry.h"

#include <cstring>

namespace fab {

SimpleComponentRegistry::SimpleComponentRegistry(vadedi::CAInterface* outer) : outer_(outer) {}

vadedi::CAInterface* SimpleComponentRegistry::ObtainInterface(const char* name, uint32_t revision,
                                                              uint32_t* actualRevision)
{
    if (outer_)
        return outer_->ObtainInterface(name, revision, actualRevision);
    if (!name || revision != 0)
        return nullptr;
    if (std::strcmp(name, vadedi::CAInterface::IFNAME()) != 0 && std::strcmp(name, ComponentRegistry::IFNAME()) != 0)
        return nullptr;
    // Written only when the query succeeds; on the null returns above the caller's variable keeps
    // its value.
    if (actualRevision)
        *actualRevision = 0;
    return this;
}

SimpleComponentRegistry::Entry* SimpleComponentRegistry::find(const char* name)
{
    if (!name)
        return nullptr;
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

vadedi::CAInterface* SimpleComponentRegistry::lookupComponent(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second.component;
}

bool SimpleComponentRegistry::registerComponent(const char* name, vadedi::CAInterface* component)
{
    if (!name || !component)
        return false;
    entries_[name] = Entry{true, 0, component};
    return true;
}

void SimpleComponentRegistry::unregisterComponent(const char* name)
{
    if (name)
        entries_.erase(name);
}

void SimpleComponentRegistry::visitComponentList(ComponentListVisitor* visitor) const
{
    if (!visitor)
        return;
    // The map is sorted, so components are visited in order of name, not of registration. The
    // visitor must not unregister the component being visited: erasing its entry would invalidate
    // the loop's iterator.
    for (const auto& item : entries_)
        if (item.second.visible)
            visitor->visitComponent(item.first.c_str(), item.second.component);
}

void SimpleComponentRegistry::hideComponent(const char* name)
{
    if (Entry* entry = find(name))
        entry->visible = false;
}

int SimpleComponentRegistry::adjustReferenceCount(const char* name, int delta)
{
    Entry* entry = find(name);
    return entry ? entry->refCount += delta : 0;
}

}  // namespace fab
