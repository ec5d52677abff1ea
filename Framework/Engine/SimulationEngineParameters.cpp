// Parameters of the simulation by name. Three owners stand behind a name, asked in this
// order: the plug-ins, the external debug targets (registered from outside the
// platform) and the exported subsystems. Also the parameter file.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/ExportedVirtualSubsystem.h"
#include "Framework/Engine/ParameterFile.h"
#include "Framework/Engine/SimulationEngine.h"

namespace zav {

namespace {

constexpr const char* EveryTarget = "*.";
constexpr const char* ParameterTraceId = "SimulationEngine";
constexpr const char* ParameterFileError = "configuration file error";

void warnParameter(const char* id, const char* format, const std::string& name, const char* detail = nullptr,
                   const std::string& value = std::string())
{
    if (detail)
        zav_get_curr_report_handler()->report_warning(id, __FILE__, __LINE__, format, name.c_str(), detail,
                                                      value.c_str());
    else
        zav_get_curr_report_handler()->report_warning(id, __FILE__, __LINE__, format, name.c_str());
}

vadedi::VESK* veskOf(vadedi::CAInterface* target)
{
    return target ? static_cast<vadedi::VESK*>(
                        target->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr))
                  : nullptr;
}

}  // namespace

void SimulationEngine::loadExternalParams()
{
    for (const auto& external : externalTargets_) {
        const std::string& instance = external.first;
        vadedi::VESK* vesk = veskOf(external.second);
        if (!vesk) {
            warnParameter("target instance not found", "'%s'", instance);
            continue;
        }
        vadedi::VESKTargetInfo_t info;
        if (vesk->VESKGetTargetInfo(&info) != vadedi::VESK_STATUS_OK) {
            warnParameter("parameter error", "'%s': cannot retrieve target information", instance);
            continue;
        }
        const std::string prefix = info.instanceName[0] ? std::string(info.instanceName) + "." : std::string();
        for (uint32_t index = 0; index < info.numberOfParameters; ++index) {
            vadedi::VESKParameterInfo_t parameter;
            uint32_t count = 0;
            if (vesk->VESKGetParameters(index, 1, &count, &parameter) != vadedi::VESK_STATUS_OK || count != 1) {
                warnParameter("parameter error", "'%s': cannot retrieve parameter information", instance);
                continue;
            }
            const std::string fullName = prefix + parameter.name;
            externalParameterInfos_.emplace(fullName, parameter);
            if (externalParameters_.count(fullName) != 0)
                continue;
            if (parameter.dataType == vadedi::VESK_PARAM_STRING)
                externalParameters_[fullName] = parameter.defaultString;
            else if (parameter.dataType == vadedi::VESK_PARAM_BOOL || parameter.dataType == vadedi::VESK_PARAM_INT)
                externalParameters_[fullName] = std::to_string(parameter.defaultValue);
        }
    }
}

bool SimulationEngine::includeExternalParam(const std::string& name)
{
    loadExternalParams();
    return externalParameters_.count(name) != 0;
}

vadedi::VESK* SimulationEngine::findExternalVesk(std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    const auto target = externalTargets_.find(name.substr(0, dot));
    if (target == externalTargets_.end())
        return nullptr;
    name.erase(0, dot + 1);
    return veskOf(target->second);
}

bool SimulationEngine::getExternalParameter(const std::string& name, std::string& value)
{
    ZAV_ENGINE_TRACE(ParameterTraceId, "getExternalParameter('%s')", name.c_str());
    std::string own = name;
    vadedi::VESK* vesk = findExternalVesk(own);
    if (!vesk) {
        warnParameter("target instance not found", "'%s'", name);
        return false;
    }
    vadedi::VESKParameterInfo_t info;
    if (vesk->VESKGetParameterInfo(own.c_str(), &info) != vadedi::VESK_STATUS_OK) {
        warnParameter("parameter error", "'%s': cannot retrieve parameter information", name);
        return false;
    }
    vadedi::VESKParameterValue_t read{};
    read.parameterID = info.id;
    read.dataType = info.dataType;
    uint32_t count = 0;
    if (vesk->VESKGetParameterValues(1, &count, &read) != vadedi::VESK_STATUS_OK || count != 1) {
        warnParameter("parameter error", "'%s': cannot get parameter value", name);
        return false;
    }
    std::string text;
    fab::VESKParameterValue_toString(read, text);
    ZAV_ENGINE_TRACE(ParameterTraceId, "getExternalParameter('%s'): '%s'", name.c_str(), text.c_str());
    externalParameters_[name] = text;
    value = text;
    return true;
}

bool SimulationEngine::setExternalParameter(const std::string& name, const std::string& value)
{
    ZAV_ENGINE_TRACE(ParameterTraceId, "setExternalParameter('%s', '%s')", name.c_str(), value.c_str());
    std::string own = name;
    vadedi::VESK* vesk = findExternalVesk(own);
    if (!vesk) {
        warnParameter("target instance not found", "'%s'", name);
        return false;
    }
    vadedi::VESKParameterInfo_t info;
    if (vesk->VESKGetParameterInfo(own.c_str(), &info) != vadedi::VESK_STATUS_OK) {
        warnParameter("parameter error", "'%s': cannot retrieve parameter information", name);
        return false;
    }
    if (simulationStarted_ && !info.isRunTime) {
        warnParameter("parameter error", "'%s': cannot set init-time parameter", name);
        return false;
    }
    vadedi::VESKFactoryErrorMessage_t error{};
    error.erroneousParameterId = static_cast<uint32_t>(-1);
    if (!fab::VESKParameterInfo_checkString(info, value, error)) {
        warnParameter("parameter error", "'%s': %s: '%s'", name, error.message, value);
        return false;
    }
    vadedi::VESKParameterValue_t written{};
    written.parameterID = info.id;
    written.dataType = info.dataType;
    fab::VESKParameterValue_fromString(written, value);
    if (vesk->VESKSetParameters(1, &written, &error) != vadedi::VESK_STATUS_OK) {
        warnParameter("parameter error", "'%s': %s: '%s'", name, error.message, value);
        return false;
    }
    externalParameters_[name] = value;
    return true;
}

bool SimulationEngine::setParameter(const std::string& name, const std::string& value)
{
    loadPlugins();
    if (pluginParameters_.count(name) != 0)
        return setPluginParameter(name, value);
    if (includeExternalParam(name))
        return setExternalParameter(name, value);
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
    warnParameter("parameter error", "'%s': parameter not found", name);
    return false;
}

bool SimulationEngine::getParameter(const std::string& name, std::string& value)
{
    if (getPluginParameter(name, value))
        return true;
    if (includeExternalParam(name))
        return getExternalParameter(name, value);
    std::string rest = name;
    ExportedVirtualSubsystem* evs = findSubsystem(rest);
    return evs && evs->getParameter(rest, value);
}

std::map<std::string, std::string> SimulationEngine::getParameterList()
{
    std::map<std::string, std::string> list = getPluginParameterList();
    for (const auto& external : getExternalParameterList())
        list.insert(external);
    for (const auto& entry : subsystems_) {
        const std::string prefix = singleSubsystem_ ? std::string() : entry.first + ".";
        for (const auto& parameter : entry.second->getParameterList())
            list.emplace(prefix + parameter.first, parameter.second);
    }
    return list;
}

std::set<std::string> SimulationEngine::getSecretParameterNames()
{
    std::set<std::string> names;
    for (const auto& entry : subsystems_) {
        const std::string prefix = singleSubsystem_ ? std::string() : entry.first + ".";
        for (const std::string& name : entry.second->getSecretParameterNames())
            names.insert(prefix + name);
    }
    return names;
}

std::map<std::string, std::string> SimulationEngine::getExternalParameterList()
{
    loadExternalParams();
    std::map<std::string, std::string> list;
    for (const auto& stored : std::map<std::string, std::string>(externalParameters_)) {
        std::string live;
        list[stored.first] = getExternalParameter(stored.first, live) ? live : stored.second;
    }
    return list;
}

std::map<std::string, std::string> SimulationEngine::getExternalParameterInfos()
{
    loadExternalParams();
    std::map<std::string, std::string> infos;
    for (const auto& entry : externalParameterInfos_)
        infos[entry.first] = entry.second.description;
    return infos;
}

std::vector<vadedi::VESKParameterInfo_t> SimulationEngine::queryParameterInfos(
    std::ostream& errors, const std::map<std::string, std::string>& values)
{
    loadPlugins();
    loadExternalParams();
    std::vector<vadedi::VESKParameterInfo_t> infos;
    for (const auto& entry : subsystems_)
        for (vadedi::VESKParameterInfo_t info : entry.second->queryParameterInfos(errors, values)) {
            if (!singleSubsystem_)
                vadedi::AssignString(info.name, (entry.first + "." + info.name).c_str(), sizeof info.name);
            infos.push_back(info);
        }
    infos.insert(infos.end(), pluginParameterInfos_.begin(), pluginParameterInfos_.end());
    for (const auto& entry : std::map<std::string, vadedi::VESKParameterInfo_t>(externalParameterInfos_.begin(),
                                                                               externalParameterInfos_.end())) {
        vadedi::VESKParameterInfo_t info = entry.second;
        vadedi::AssignString(info.name, entry.first.c_str(), sizeof info.name);
        infos.push_back(info);
    }
    return infos;
}

std::vector<vadedi::VESKParameterInfo_t> SimulationEngine::getParameterInfos()
{
    std::ostringstream scratch;
    return queryParameterInfos(scratch, {});
}

void SimulationEngine::setParameterComplete()
{
    for (const auto& entry : subsystems_) {
        if (shuttingDown_)
            return;
        entry.second->updateTargetInstanceNameIfRequired();
    }
}

bool SimulationEngine::setDeferredParameters()
{
    bool all = true;
    for (const auto& entry : subsystems_)
        all = entry.second->setDeferredParameters() && all;
    return all;
}

void SimulationEngine::loadParametersFromFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    zav_report_handler_if* reports = zav_get_curr_report_handler();
    std::ifstream file(fileName);
    bool failed = !file.is_open();
    if (failed)
        reports->report_error(ParameterFileError, __FILE__, __LINE__, "%s: Opening file", fileName.c_str());
    for (const ParameterFileLine& line : file.is_open() ? readParameterFile(file) : std::vector<ParameterFileLine>()) {
        if (line.error) {
            reports->report_error(ParameterFileError, __FILE__, __LINE__, "%s:%u: %s", fileName.c_str(), line.number,
                                  line.error);
            failed = true;
        } else if (!setParameter(line.name, line.value)) {
            reports->report_error(ParameterFileError, __FILE__, __LINE__, "%s:%u: Could not set parameter '%s'",
                                  fileName.c_str(), line.number, line.name.c_str());
            failed = true;
        }
    }
    if (!failed)
        return;
    reports->report_fatal(ParameterFileError, __FILE__, __LINE__, "%s: Error(s) occurred when reading",
                          fileName.c_str());
    std::exit(1);
}

}  // namespace zav
