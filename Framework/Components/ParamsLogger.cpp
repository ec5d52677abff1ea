#include "Framework/Components/ParamsLogger.h"

#include "Framework/Base/KVEnvironmentVariables.h"
#include "Framework/Base/Singleton.h"
#include "Framework/Components/FABParams.h"

namespace fab {

namespace {

bool loggingEnabled()
{
    std::string value;
    return get_env_as_string("PLINTOR_LOGPARAMS", value, true) && !value.empty() && value != "0";
}

}  // namespace

ParamsLogger* ParamsLogger::getInstance()
{
    return &Singleton<ParamsLogger>::instance();
}

void ParamsLogger::log(const std::string& instance, const Params& params)
{
    if (!loggingEnabled())
        return;
    std::map<std::string, std::string>& recorded = records_[instance];
    for (const auto& entry : params) {
        auto existing = recorded.emplace(entry.first, entry.second);
        if (existing.second)
            continue;
        std::string& value = existing.first->second;
        if (!value.empty() && !entry.second.empty())
            value += " -> ";
        value += entry.second;
    }
}

}  // namespace fab
