#include "Framework/Debug/CAInterfaceRegistry.h"

#include <cstdio>

namespace vadedi {

CAInterfaceRegistry::CAInterfaceRegistry(const std::string& name, bool registerAsRegistry) : name_(name)
{
    RegisterInterface(CAInterface::IFNAME(), CAInterface::IFREVISION(), this);
    if (registerAsRegistry)
        RegisterInterface(CAInterfaceRegistryIF::IFNAME(), CAInterfaceRegistryIF::IFREVISION(), this);
}

void CAInterfaceRegistry::RegisterInterface(const char* ifName, uint32_t ifRev, CAInterface* ifPointer)
{
    if (!ifPointer || !ifName || !*ifName)
        return;
    auto found = interfaces_.find(ifName);
    if (found == interfaces_.end())
        interfaces_.emplace(ifName, Entry{ifName, ifRev, ifPointer});
    else if (found->second.revision <= ifRev)
        found->second = Entry{ifName, ifRev, ifPointer};
}

void CAInterfaceRegistry::UnregisterInterface(const char* ifName)
{
    if (ifName)
        interfaces_.erase(ifName);
}

CAInterface* CAInterfaceRegistry::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    if (!ifName || !*ifName)
        return nullptr;
    auto found = interfaces_.find(ifName);
    if (found == interfaces_.end())
        return nullptr;
    const Entry& entry = found->second;
    if (entry.revision >= minRev) {
        if (actualRev)
            *actualRev = entry.revision;
        return entry.pointer;
    }
    if (stderrMessageEnabled_)
        std::fprintf(stderr, "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n       %s",
                     minRev, ifName, entry.revision, stderrMessage_ ? stderrMessage_ : "");
    return nullptr;
}

void CAInterfaceRegistry::VisitInterfaceList(InterfaceListVisitor* visitor) const
{
    if (!visitor)
        return;
    for (const auto& item : interfaces_)
        visitor->VisitInterface(item.second.name.c_str(), item.second.revision);
}

const char* CAInterfaceRegistry::GetComponentId() const
{
    return name_.c_str();
}

void CAInterfaceRegistry::EnableStderrMessageOnInsufficientRevision(const char* text)
{
    stderrMessageEnabled_ = true;
    stderrMessage_ = text;
}

}  // namespace vadedi
