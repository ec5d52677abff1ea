// Parameters of the simulation by name, resolved to the exported subsystem that owns
// them. Plug-in and external-target parameters are not resolved here yet; names that no
// subsystem owns are refused.

#include <cstring>
#include <sstream>

#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* EveryTarget = "*.";

}  // namespace

bool SimulationEngine::setParameter(const std::string& name, const std::string& value)
{
    if (name.compare(0, std::strlen(EveryTarget), EveryTarget) == 0) {
        const std::string rest = name.substr(std::strlen(EveryTarget));
        for (const auto& entry : subsystems_)
            if (!entry.second->setParameter(rest, value, true))
                return false;
        return true;
    }
    std::string rest = name;
    if (ExportedVirtualSubsystem* evs = findSubsystem(rest))
        return evs->setParameter(rest, value, true);
    zav_get_curr_report_handler()->report_warning(ZAV_ID_PARAM_ERROR, __FILE__, __LINE__, "'%s': parameter not found",
                                                  name.c_str());
    return false;
}

bool SimulationEngine::getParameter(const std::string& name, std::string& value)
{
    std::string rest = name;
    ExportedVirtualSubsystem* evs = findSubsystem(rest);
    return evs && evs->getParameter(rest, value);
}

std::map<std::string, std::string> SimulationEngine::getParameterList()
{
    std::map<std::string, std::string> list;
    for (const auto& entry : subsystems_) {
        const std::string prefix = singleSubsystem_ ? std::string() : entry.first + ".";
        for (const auto& parameter : entry.second->getParameterList())
            list.emplace(prefix + parameter.first, parameter.second);
    }
    return list;
}

std::vector<vadedi::VESKParameterInfo_t> SimulationEngine::queryParameterInfos(
    std::ostream& errors, const std::map<std::string, std::string>& values)
{
    std::vector<vadedi::VESKParameterInfo_t> infos;
    for (const auto& entry : subsystems_)
        for (vadedi::VESKParameterInfo_t info : entry.second->queryParameterInfos(errors, values)) {
            if (!singleSubsystem_)
                vadedi::AssignString(info.name, (entry.first + "." + info.name).c_str(), sizeof info.name);
            infos.push_back(info);
        }
    return infos;
}

std::vector<vadedi::VESKParameterInfo_t> SimulationEngine::getParameterInfos()
{
    std::ostringstream scratch;
    return queryParameterInfos(scratch, {});
}

void SimulationEngine::loadPlugin(const std::string& specification)
{
    pluginRequests_.push_back(specification);
}

}  // namespace zav
