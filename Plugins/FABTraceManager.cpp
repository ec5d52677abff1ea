/*
 * Collects the trace interfaces found behind a map of debug targets and publishes the result. The
 * constructor gathers first, then sorts, then registers, so other components can reach this object
 * only once its tables are complete. From then on ObtainInterface forwards to the first registry
 * found, and its own name checks serve only when there was none. The trace pointers are borrowed,
 * and nothing here deletes them.
 */
#include "Plugins/FABTraceManager.h"

#include <algorithm>
#include <cstring>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace {

constexpr const char* ModelTraceInterfaceName = "ModelModelTraceInterface";

// `name` and `revision` must belong to `Interface`, since the cast is unchecked; `from` must not
// be null, but a null answer passes through as null.
template <typename Interface>
Interface* obtain(vadedi::CAInterface* from, const char* name, uint32_t revision)
{
    return static_cast<Interface*>(from->ObtainInterface(name, revision, nullptr));
}

}  // namespace

FABTraceManager::FABTraceManager(const std::map<std::string, vadedi::CAInterface*>& targets)
{
    vadedi::CAInterface* modelTrace = nullptr;
    for (const auto& target : targets) {
        if (!target.second)
            continue;
        // Asked before the plain trace interface, so a target offering both is listed only through
        // its nested components. Target "a.b" with nested path "c" becomes "a.b.c"; an empty path
        // leaves "a.b".
        if (auto* nested = obtain<ZIVO::v1::SystemTraceInterface>(target.second, IFNAME(), IFREVISION())) {
            for (int index = 0; index < nested->GetNumOfTraceComponents(); ++index) {
                const char* path = nested->GetComponentTracePath(index);
                add(path && *path ? target.first + "." + path : target.first, nested->GetComponentTrace(index));
            }
        } else if (auto* trace = obtain<ZIVO::v1::ComponentTraceInterface>(
                       target.second, ZIVO::v1::ComponentTraceInterface::IFNAME(),
                       ZIVO::v1::ComponentTraceInterface::IFREVISION())) {
            add(target.first, trace);
        } else if (!modelTrace) {
            // Tried on targets that have neither trace interface, in name order, until one
            // answers.
            modelTrace = target.second->ObtainInterface(ModelTraceInterfaceName, 0, nullptr);
        }
    }
    // Nested paths arrive in their manager's own order, so the map's order is not enough. The path
    // map holds pointers, not indexes, and stays valid.
    std::sort(components_.begin(), components_.end(),
              [](const Component& a, const Component& b) { return a.first < b.first; });
    for (const auto& target : targets) {
        // A dot marks a component below the top level.
        if (!target.second || target.first.find('.') != std::string::npos)
            continue;
        auto* registry = obtain<vadedi::CAInterfaceRegistryIF>(target.second, vadedi::CAInterfaceRegistryIF::IFNAME(),
                                                               vadedi::CAInterfaceRegistryIF::IFREVISION());
        if (!registry)
            continue;
        registry->EnableStderrMessageOnInsufficientRevision(
            "You need a newer release of the tool to work with this plugin.\n");
        registry->RegisterInterface(IFNAME(), IFREVISION(), this);
        if (modelTrace)
            registry->RegisterInterface(ModelTraceInterfaceName, 0, modelTrace);
        // The targets are walked in name order, so this is the first top-level one with a
        // registry.
        if (!delegate_)
            delegate_ = registry;
    }
}

FABTraceManager::~FABTraceManager()
{
    // Calls into the components, which must therefore still be alive here.
    EndTraces();
}

void FABTraceManager::add(const std::string& path, ZIVO::v1::ComponentTraceInterface* trace)
{
    // With a duplicate path the map keeps the first trace, while the list keeps both.
    byPath_.emplace(path, trace);
    components_.emplace_back(path, trace);
}

vadedi::CAInterface* FABTraceManager::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                      uint32_t* actualRevision)
{
    if (delegate_)
        return delegate_->ObtainInterface(name, minimumRevision, actualRevision);
    if (!name)
        return nullptr;
    if (std::strcmp(name, IFNAME()) == 0) {
        if (minimumRevision > IFREVISION()) {
            zav::zav_get_curr_report_handler()->report_error(
                "trace manager", __FILE__, __LINE__,
                "Newer revision '%u' of interface '%s' requested than available (%u).\n"
                "You need a newer release of the tool to work with this trace plugin.",
                minimumRevision, IFNAME(), IFREVISION());
            return nullptr;
        }
        if (actualRevision)
            *actualRevision = IFREVISION();
        return this;
    }
    // The root interface is given only for minimum revision 0, and `actualRevision` is left
    // untouched.
    if (std::strcmp(name, vadedi::CAInterface::IFNAME()) == 0 && minimumRevision == 0)
        return this;
    return nullptr;
}

const char* FABTraceManager::GetComponentTracePath(int index) const
{
    // The text stays valid as long as the manager, because the list changes only during
    // construction.
    return inRange(index) ? components_[index].first.c_str() : nullptr;
}

ZIVO::v1::ComponentTraceInterface* FABTraceManager::GetComponentTrace(int index) const
{
    // Null can also mean a listed component whose nested manager returned no trace.
    return inRange(index) ? components_[index].second : nullptr;
}

ZIVO::v1::ComponentTraceInterface* FABTraceManager::GetComponentTrace(const char* path) const
{
    // The lookup builds a std::string, which must not be made from null.
    if (!path)
        return nullptr;
    const auto found = byPath_.find(path);
    return found == byPath_.end() ? nullptr : found->second;
}

void FABTraceManager::EndTraces()
{
    for (const Component& component : components_) {
        if (!component.second)
            continue;
        // Queried again because traces from a nested manager were listed without a revision check.
        auto* trace = obtain<ZIVO::v1::ComponentTraceInterface>(component.second,
                                                                ZIVO::v1::ComponentTraceInterface::IFNAME(),
                                                                ZIVO::v1::ComponentTraceInterface::IFREVISION());
        if (!trace)
            continue;
        for (uint32_t index = 0; index < trace->GetNumOfTraceSources(); ++index)
            if (ZIVO::v1::TraceSource* source = trace->GetTraceSource(static_cast<int32_t>(index)))
                source->EndTrace();
    }
}
