#include "Framework/Engine/TargetDescription.h"

#include <cstring>

namespace zav {

namespace {

// A record filled outside may use a text's whole field without a terminator.
template <std::size_t Size>
std::string textOf(const char (&field)[Size])
{
    return std::string(field, strnlen(field, Size));
}

}  // namespace

TargetDescription::TargetDescription(const vadedi::VESKTargetInfo_t& from, vadedi::VESKTargetInfo_t* callerRecord)
    : id(from.id),
      targetName(textOf(from.targetName)),
      instanceName(textOf(from.instanceName)),
      version(textOf(from.version)),
      description(textOf(from.description)),
      componentType(textOf(from.componentType)),
      numberOfParameters(from.numberOfParameters),
      executesSoftware(from.executesSoftware),
      isHardwareModel(from.isHardwareModel),
      systemName(textOf(from.systemName)),
      systemID(from.systemID),
      systemDescription(textOf(from.systemDescription)),
      canRunInBackground(from.canRunInBackground),
      callerRecord(callerRecord)
{
}

vadedi::VESKTargetInfo_t TargetDescription::record() const
{
    return vadedi::VESKTargetInfo_t(id, targetName.c_str(), instanceName.c_str(), version.c_str(),
                                    description.c_str(), componentType.c_str(), numberOfParameters, executesSoftware,
                                    isHardwareModel, systemName.c_str(), systemID, systemDescription.c_str(),
                                    canRunInBackground);
}

void TargetDescription::setId(uint32_t value)
{
    id = value;
    if (callerRecord)
        callerRecord->id = value;
}

void TargetDescription::setSystemName(const std::string& name)
{
    systemName = name.substr(0, vadedi::VESK_TEXT_SIZE - 1);
    if (callerRecord)
        vadedi::AssignString(callerRecord->systemName, systemName.c_str(), sizeof callerRecord->systemName);
}

}  // namespace zav
