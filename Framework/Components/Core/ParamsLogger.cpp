#include "Framework/Components/Core/ParamsLogger.h"

#include "Framework/Base/KVEnvironmentVariables.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Components/Core/SecretParameters.h"

#include <fstream>
#include <iostream>

namespace fab {

namespace {

const char* const Rule = "#******************************************************";

void reportUnopenable(const std::string& fileName)
{
    std::cerr << "ParamsLogger: Unable to open file '" << fileName << "'";
}

}  // namespace

ParamsLogger* ParamsLogger::getInstance()
{
    return &zav::getGlobalData()->paramsLogger;
}

bool ParamsLogger::isEnable() const
{
    std::string value;
    return get_env_as_string("PLINTOR_LOGPARAMS", value, true) && !value.empty() && value != "0";
}

void ParamsLogger::log(const std::string& component, const std::string& name, const std::string& value)
{
    if (isEnable())
        record(component, name, value);
}

void ParamsLogger::log(const std::string& component, const Params& params, const std::set<std::string>& secrets)
{
    if (!isEnable())
        return;
    for (const auto& entry : params)
        record(component, entry.first, secrets.count(entry.first) ? std::string(HiddenValue) : entry.second);
}

void ParamsLogger::record(const std::string& component, const std::string& name, const std::string& value)
{
    auto existing = records_[component].emplace(name, value);
    if (existing.second)
        return;
    std::string& recorded = existing.first->second;
    if (!recorded.empty() && !value.empty())
        recorded += " -> ";
    recorded += value;
}

void ParamsLogger::dump(std::ostream& out) const
{
    if (isEnable())
        write(out);
}

void ParamsLogger::dump(std::string fileName) const
{
    if (!isEnable())
        return;
    std::ofstream file(fileName);
    if (!file) {
        reportUnopenable(fileName);
        return;
    }
    write(file);
}

void ParamsLogger::dump() const
{
    if (!isEnable())
        return;
    std::string fileName;
    if (get_env_as_string("PLINTOR_LOGPARAMS_FILE", fileName, true) && !fileName.empty()) {
        std::ofstream probe(fileName);
        if (!probe) {
            reportUnopenable(fileName);
            fileName.clear();
        }
    }
    if (fileName.empty())
        write(std::cout);
    else
        dump(fileName);
}

void ParamsLogger::write(std::ostream& out) const
{
    for (const auto& component : records_) {
        out << Rule << std::endl << "# " << component.first << std::endl << Rule << std::endl;
        for (const auto& parameter : component.second)
            out << parameter.first << ": " << parameter.second << std::endl;
    }
}

}  // namespace fab
