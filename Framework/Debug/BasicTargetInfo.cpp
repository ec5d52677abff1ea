#include "Framework/Debug/BasicTargetInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Base/Reporting.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"

namespace {

std::string releaseVersion()
{
    return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
           std::to_string(cp::release_version[2]);
}

std::string formatIndex(const char* format, unsigned i)
{
    char buffer[vadedi::VESK_TEXT_SIZE];
    std::snprintf(buffer, sizeof buffer, format ? format : "", i);
    return buffer;
}

std::string hex64(int64_t value)
{
    char buffer[19];
    std::snprintf(buffer, sizeof buffer, "0x%016" PRIx64, static_cast<uint64_t>(value));
    return buffer;
}

}  // namespace

BasicTargetInfo::BasicTargetInfo() = default;
BasicTargetInfo::~BasicTargetInfo() = default;

void BasicTargetInfo::setKind(const char* kindName, const char* kindDescription, const char* instance,
                              const char* type, bool executes)
{
    name = kindName ? kindName : "";
    description = kindDescription ? kindDescription : "";
    instanceName = instance ? instance : "";
    componentType = type;
    executesSoftware = executes;
}

void BasicTargetInfo::peripheral(const char* n, const char* d, const char* i) { setKind(n, d, i, "Peripheral", false); }
void BasicTargetInfo::core(const char* n, const char* d, const char* i) { setKind(n, d, i, "Core", true); }
void BasicTargetInfo::cluster(const char* n, const char* d, const char* i) { setKind(n, d, i, "Cluster", false); }

void BasicTargetInfo::declare(const char* paramName, vadedi::VESKValueDataType_t type, const char* paramDescription,
                              bool isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                              const char* defaultString)
{
    parameters.emplace_back(paramName, type, paramDescription, isRunTime, minValue, maxValue, defaultValue,
                            defaultString, nullptr);
}

void BasicTargetInfo::internal_param(const char* n, bool defaultValue, bool isRunTime, const char* d)
{
    declare(n, vadedi::VESK_PARAM_BOOL, d, isRunTime, 0, 1, defaultValue ? 1 : 0, "");
}

void BasicTargetInfo::internal_param(const char* n, const char* defaultValue, bool isRunTime, const char* d)
{
    declare(n, vadedi::VESK_PARAM_STRING, d, isRunTime, 0, 0, 0, defaultValue);
}

void BasicTargetInfo::internal_param(const char* n, uint64_t minValue, uint64_t maxValue, uint64_t defaultValue,
                                     bool isRunTime, const char* d)
{
    declare(n, vadedi::VESK_PARAM_INT, d, isRunTime, static_cast<int64_t>(minValue), static_cast<int64_t>(maxValue),
            static_cast<int64_t>(defaultValue), "");
}

void BasicTargetInfo::internal_param(unsigned count, const char* nameFormat, bool defaultValue, bool isRunTime,
                                     const char* descriptionFormat)
{
    for (unsigned i = 0; i < count; ++i)
        internal_param(formatIndex(nameFormat, i).c_str(), defaultValue, isRunTime,
                       formatIndex(descriptionFormat, i).c_str());
}

void BasicTargetInfo::internal_param(unsigned count, const char* nameFormat, uint64_t minValue, uint64_t maxValue,
                                     uint64_t defaultValue, bool isRunTime, const char* descriptionFormat)
{
    for (unsigned i = 0; i < count; ++i)
        internal_param(formatIndex(nameFormat, i).c_str(), minValue, maxValue, defaultValue, isRunTime,
                       formatIndex(descriptionFormat, i).c_str());
}

void BasicTargetInfo::internal_param(unsigned count, const char* nameFormat, const char* defaultValue, bool isRunTime,
                                     const char* descriptionFormat)
{
    for (unsigned i = 0; i < count; ++i)
        internal_param(formatIndex(nameFormat, i).c_str(), defaultValue, isRunTime,
                       formatIndex(descriptionFormat, i).c_str());
}

void BasicTargetInfo::generateTargetData()
{
    if (declarationsMade)
        return;
    declarationsMade = true;
    targetData();
}

unsigned BasicTargetInfo::getParameterCount()
{
    generateTargetData();
    return static_cast<unsigned>(parameters.size());
}

const vadedi::VESKTargetInfo_t* BasicTargetInfo::getVESKTargetInfo()
{
    generateTargetData();
    if (!targetRecord)
        targetRecord.reset(new vadedi::VESKTargetInfo_t(0, name.c_str(), instanceName.c_str(), releaseVersion().c_str(),
                                                        description.c_str(), componentType.c_str(),
                                                        static_cast<uint32_t>(parameters.size()), executesSoftware, 0,
                                                        "", 0, "", false));
    return targetRecord.get();
}

vadedi::VESKParameterInfo_t* BasicTargetInfo::getParameterInfo(const std::string& prefix)
{
    generateTargetData();
    vadedi::VESKParameterInfo_t* records = new vadedi::VESKParameterInfo_t[parameters.size() + 1];
    for (size_t i = 0; i < parameters.size(); ++i) {
        records[i] = parameters[i].info();
        records[i].id = static_cast<uint32_t>(i);
        const std::string prefixed = prefix + parameters[i].info().name;
        vadedi::AssignString(records[i].name, prefixed.c_str(), sizeof records[i].name);
    }
    return records;
}

const vadedi::VESKParameterInfo_t* BasicTargetInfo::getParameterInfo()
{
    if (!parameterRecords)
        parameterRecords.reset(getParameterInfo(std::string()));
    return parameterRecords.get();
}

const fab::TargetInfo* BasicTargetInfo::getTargetInfo()
{
    if (!targetInfoFilled) {
        targetInfoFilled = true;
        targetInfo.targetInfo = getVESKTargetInfo();
        targetInfo.parameterCount = getParameterCount();
        targetInfo.parameterInfo = getParameterInfo();
        targetInfo.instanceName = instanceName;
        targetInfo.dependentParameterGenerator = extra;
    }
    return &targetInfo;
}

const fab::TargetInfo* BasicTargetInfo::getTargetInfoForCPU(unsigned int n)
{
    const std::string cpuName = "cpu" + std::to_string(n);
    cpuRecords.emplace_back(new vadedi::VESKTargetInfo_t(*getVESKTargetInfo()));
    vadedi::AssignString(cpuRecords.back()->instanceName, cpuName.c_str(), sizeof cpuRecords.back()->instanceName);
    cpuTargetInfos.emplace_back(new fab::TargetInfo);
    fab::TargetInfo& info = *cpuTargetInfos.back();
    info.targetInfo = cpuRecords.back().get();
    info.parameterCount = getParameterCount();
    info.parameterInfo = getParameterInfo();
    info.instanceName = cpuName;
    info.dependentParameterGenerator = extra;
    return &info;
}

std::string BasicTargetInfo::getAsMorvic() const
{
    std::string text;
    for (const BasicVESKParameter& parameter : parameters) {
        const vadedi::VESKParameterInfo_t& info = parameter.info();
        text += "PARAMETER {\n";
        text += "        name( " + pl::quote_to_C(info.name) + " ),\n";
        text += "        description( " + pl::quote_to_C(info.description) + " ),\n";
        const int32_t type = static_cast<int32_t>(info.dataType);
        if (type == vadedi::VESK_PARAM_STRING || type == 0 || type == -1) {
            text += "        type( string ),\n";
            text += "        default( " + pl::quote_to_C(info.defaultString) + " )\n";
        } else if (type == vadedi::VESK_PARAM_BOOL) {
            text += "        type( bool ),\n";
            text += std::string("        default( ") + (info.defaultValue ? "true" : "false") + " )\n";
        } else if (type == vadedi::VESK_PARAM_INT) {
            text += "        type( uint64_t ),\n";
            text += "        default( " + hex64(info.defaultValue) + " ),    min( " + hex64(info.minValue) +
                    "),    max( " + hex64(info.maxValue) + ")\n";
        }
        text += "        } " + pl::convert_to_C_identifier(info.name) + ";\n";
    }
    return text;
}

void BasicTargetInfo::fatalError(const std::string& text)
{
    fab::report(fab::ReportSeverity::Error, "debug interface", "FATAL ERROR: PLINTOR - BasicTargetInfo \"%s\"",
                text.c_str());
    std::exit(1);
}

namespace {

// Moves every ASCII letter 13 places within its case; applying it twice restores the text.
void rot13InPlace(char* text)
{
    for (; *text; ++text) {
        const char c = *text;
        if (c >= 'a' && c <= 'z')
            *text = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            *text = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
}

} // namespace

ROT13VESKParameter::ROT13VESKParameter(const char* name, vadedi::VESKValueDataType_t dataType,
                                       const char* description, bool isRunTime, int64_t minValue,
                                       int64_t maxValue, int64_t defaultValue, const char* defaultString)
    : BasicVESKParameter(name, dataType, description, isRunTime, minValue, maxValue, defaultValue, defaultString,
                         nullptr)
{
    rot13InPlace(info().name);
    rot13InPlace(info().description);
}
