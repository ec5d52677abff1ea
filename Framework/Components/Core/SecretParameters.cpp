#include "Framework/Components/Core/SecretParameters.h"

#include <mutex>
#include <utility>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace fab {

const char* const HiddenValue = "[ hidden ]";

namespace {

struct Declared
{
    fab::ForkSafeMutex lock;
    std::set<std::pair<std::string, std::string>> secrets;  // target kind, parameter name
};

Declared& declared()
{
    static Declared table;
    return table;
}

}  // namespace

void declareSecretParameter(const std::string& targetKind, const std::string& name)
{
    Declared& table = declared();
    const std::lock_guard<fab::ForkSafeMutex> guard(table.lock);
    table.secrets.emplace(targetKind, name);
}

bool isSecretParameter(const TargetInfo& target, const std::string& name)
{
    if (!target.targetInfo)
        return false;
    Declared& table = declared();
    const std::lock_guard<fab::ForkSafeMutex> guard(table.lock);
    return table.secrets.count({target.targetInfo->targetName, name}) != 0;
}

std::set<std::string> secretParameterNames(ComponentFactory& factory)
{
    std::set<std::string> names;
    for (unsigned index = 0; index < factory.getTargetCount(); ++index) {
        const TargetInfo* target = factory.getTargetInfo(index);
        if (!target || !target->parameterInfo)
            continue;
        const std::string prefix = target->instanceName.empty() ? std::string() : target->instanceName + ".";
        for (uint32_t entry = 0; entry < target->parameterCount; ++entry) {
            const char* name = target->parameterInfo[entry].name;
            if (isSecretParameter(*target, name))
                names.insert(prefix + name);
        }
    }
    return names;
}

}  // namespace fab
