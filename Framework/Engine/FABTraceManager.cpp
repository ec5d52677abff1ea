#include "Framework/Engine/FABTraceManager.h"

#include <cstring>

#include "Framework/Components/ZIVOTrace.h"

FABTraceManager::FABTraceManager(const std::map<std::string, vadedi::CAInterface*>& targets)
{
    for (const auto& target : targets)
        if (target.second && target.second->ObtainInterface(ZIVO::v1::ComponentTraceInterface::IFNAME(), 0, nullptr))
            components_.emplace_back(target.first, target.second);
}

vadedi::CAInterface* FABTraceManager::ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision)
{
    if (!name || revision > IFREVISION() ||
        (std::strcmp(name, IFNAME()) != 0 && std::strcmp(name, "vadedi.CAInterface") != 0))
        return nullptr;
    if (actualRevision)
        *actualRevision = IFREVISION();
    return this;
}

const char* FABTraceManager::GetComponentTracePath(uint32_t index) const
{
    return index < components_.size() ? components_[index].first.c_str() : "";
}

vadedi::CAInterface* FABTraceManager::GetComponentTrace(uint32_t index) const
{
    return index < components_.size() ? components_[index].second : nullptr;
}
