#include "Framework/Debug/CAInterfaceRegistry.h"

#include <algorithm>
#include <string>

#include "Framework/Base/Reporting.h"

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
    auto found = place(ifName);
    if (found == interfaces_.end() || found->name != ifName)
        interfaces_.insert(found, Entry{ifName, ifRev, ifPointer});
    else if (found->revision <= ifRev) {
        found->revision = ifRev;
        found->pointer = ifPointer;
    }
}

std::vector<CAInterfaceRegistry::Entry>::iterator CAInterfaceRegistry::place(const char* name)
{
    return std::lower_bound(interfaces_.begin(), interfaces_.end(), name,
                            [](const Entry& entry, const char* wanted) { return entry.name < wanted; });
}

void CAInterfaceRegistry::UnregisterInterface(const char* ifName)
{
    if (!ifName)
        return;
    auto found = place(ifName);
    if (found != interfaces_.end() && found->name == ifName)
        interfaces_.erase(found);
}

CAInterface* CAInterfaceRegistry::ObtainInterface(const char* ifName, uint32_t minRev, uint32_t* actualRev)
{
    if (!ifName || !*ifName)
        return nullptr;
    auto found = place(ifName);
    if (found == interfaces_.end() || found->name != ifName)
        return nullptr;
    const Entry& entry = *found;
    if (entry.revision >= minRev) {
        if (actualRev)
            *actualRev = entry.revision;
        return entry.pointer;
    }
    if (stderrMessageEnabled_) {
        // The report ends the line itself.
        std::string note = stderrMessage_ ? stderrMessage_ : "";
        if (!note.empty() && note.back() == '\n')
            note.pop_back();
        fab::report(fab::ReportSeverity::Error, "debug interface",
                    "Newer revision '%u' of interface '%s' requested than available (%u).\n       %s", minRev, ifName,
                    entry.revision, note.c_str());
    }
    return nullptr;
}

void CAInterfaceRegistry::VisitInterfaceList(InterfaceListVisitor* visitor) const
{
    if (!visitor)
        return;
    for (const Entry& entry : interfaces_)
        visitor->VisitInterface(entry.name.c_str(), entry.revision);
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
