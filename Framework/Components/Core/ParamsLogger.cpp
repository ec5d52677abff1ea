#include "Framework/Components/Core/ParamsLogger.h"

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/GlobalData.h"
#include "Framework/Components/Core/SecretParameters.h"

#include <ostream>
#include <sstream>

namespace fab {

namespace {

const char* const Rule = "#******************************************************";

}  // namespace

ParamsLogger* ParamsLogger::getInstance()
{
    return &zav::getGlobalData()->paramsLogger;
}

bool ParamsLogger::isEnable()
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

std::string ParamsLogger::dump(const std::string& fileName) const
{
    return isEnable() ? writeFile(fileName, false) : std::string();
}

std::string ParamsLogger::dump() const
{
    if (!isEnable())
        return std::string();
    const std::string file = fileName();
    if (!file.empty())
        return writeFile(file, true);
    MessageStream log(STDOUT_FILENO);
    write(log);
    return std::string();
}

std::string ParamsLogger::fileName()
{
    std::string file;
    if (!isEnable() || !get_env_as_string("PLINTOR_LOGPARAMS_FILE", file, true))
        return std::string();
    return file;
}

std::string ParamsLogger::writeFile(const std::string& fileName, bool orStandardOutput) const
{
    CheckedFile file(fileName, CheckedFile::WholeContent{});
    if (!file.isOpen()) {
        std::string problem = "ParamsLogger: Unable to open file '" + fileName + "': " + file.cause();
        if (orStandardOutput) {
            MessageStream log(STDOUT_FILENO);
            write(log);
            problem += "; the log went to standard output";
        }
        return problem;
    }
    std::ostringstream text;
    write(text);
    if (file.write(text.str()) && file.close())
        return std::string();
    return "ParamsLogger: cannot write file '" + fileName + "': " + file.cause();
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
