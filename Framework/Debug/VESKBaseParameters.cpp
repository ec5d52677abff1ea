#include <cstdio>
#include <cstring>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

constexpr uint32_t NoParameter = 0xFFFFFFFF;
constexpr uint32_t ErrorInvalidParameterId = 10;
constexpr uint32_t ErrorMissingArgument = 11;

// The parameter ids a factory publishes are not those of a target; the text says so.
constexpr char InvalidParameterIdFormat[] =
    "Invalid parameter ID %d (note that the parameter IDs reported by VESKFactory::GetParameters()"
    "                          "
    "can not be used for VESK::VESKSetParameters(), instead the ones reported by VESK::VESKGetparameters()"
    "                          "
    "of the same VESK interface must be used)\n";

void resetError(vadedi::VESKFactoryErrorMessage_t& error)
{
    error.errorCode = vadedi::VESKFACT_ERROR_NONE;
    error.erroneousParameterId = NoParameter;
    std::memset(error.message, 0, sizeof error.message);
    error.severity = vadedi::VESKFACT_SEVERITY_OK;
}

bool isIntegerType(vadedi::VESKValueDataType_t type)
{
    return type == vadedi::VESK_PARAM_BOOL || type == vadedi::VESK_PARAM_INT;
}

}  // namespace

void VESKBase::setParameterInfo(const ParamInfo* params, size_t paramCount,
                                const vadedi::VESKParameterInfo_t* paramInfoList, size_t paramInfoCount)
{
    for (size_t i = 0; params && i < paramCount; ++i) {
        paramIndexById.emplace(params[i].id, paramInfos.size());
        paramInfos.push_back(params[i]);
    }
    if (paramInfoList)
        parameterDescriptions.reserve(parameterDescriptions.size() + paramInfoCount);
    for (size_t i = 0; paramInfoList && i < paramInfoCount; ++i)
        parameterDescriptions.emplace_back(paramInfoList[i]);
}

VESKReturn_t VESKBase::VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                         uint32_t* actualNumOfParams, vadedi::VESKParameterInfo_t* params)
{
    if (!getVESKPort().GetParameters.empty())
        return getVESKPort().GetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    if (!actualNumOfParams || !params)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (parameterDescriptions.empty())
        return vadedi::VESK_STATUS_CmdNotSupported;
    uint32_t filled = 0;
    for (size_t i = startIndex; i < parameterDescriptions.size() && filled < desiredNumOfParams; ++i)
        params[filled++] = parameterDescriptions[i].record();
    *actualNumOfParams = filled;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param)
{
    if (!parameterName || !param)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (!getVESKPort().GetParameterInfo.empty())
        return getVESKPort().GetParameterInfo(parameterName, param);
    if (parameterDescriptions.empty())
        return vadedi::VESK_STATUS_CmdNotSupported;
    for (const CompactParameterInfo& description : parameterDescriptions)
        if (std::strncmp(description.name.c_str(), parameterName, vadedi::VESK_TEXT_SIZE) == 0) {
            *param = description.record();
            return vadedi::VESK_STATUS_OK;
        }
    return vadedi::VESK_STATUS_GeneralError;
}

VESKReturn_t VESKBase::VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                              vadedi::VESKParameterValue_t* paramValuesOut)
{
    if (!getVESKPort().GetParameterValues.empty())
        return getVESKPort().GetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
    if (!actualNumOfParamsRead || !paramValuesOut)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfParamsRead = 0;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        vadedi::VESKParameterValue_t& value = paramValuesOut[i];
        auto found = paramIndexById.find(value.parameterID);
        if (found == paramIndexById.end())
            return vadedi::VESK_STATUS_GeneralError;
        const ParamInfo& info = paramInfos[found->second];
        int result;
        if (value.dataType == vadedi::VESK_PARAM_STRING) {
            if (info.readString.empty())
                return vadedi::VESK_STATUS_CmdNotSupported;
            std::string text;
            result = info.readString(value.parameterID, text);
            vadedi::AssignString(value.stringValue, text.c_str(), sizeof value.stringValue);
        } else if (isIntegerType(value.dataType)) {
            if (info.readInt.empty())
                return vadedi::VESK_STATUS_CmdNotSupported;
            result = info.readInt(value.parameterID, &value.intValue);
        } else {
            return vadedi::VESK_STATUS_GeneralError;
        }
        if (result != vadedi::VESK_STATUS_OK)
            return AccessFuncResultToVeskStatus(result);
        ++*actualNumOfParamsRead;
    }
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                         vadedi::VESKFactoryErrorMessage_t* error)
{
    if (!getVESKPort().SetParameters.empty())
        return getVESKPort().SetParameters(parameterCount, parameters, error);
    if (!error)
        return vadedi::VESK_STATUS_IllegalArgument;
    resetError(*error);
    if (parameterCount == 0)
        return vadedi::VESK_STATUS_OK;
    if (!parameters) {
        error->errorCode = static_cast<vadedi::VESKFactoryErrorCode_t>(ErrorMissingArgument);
        vadedi::AssignString(error->message, "Argument 'params' must not be NULL", sizeof error->message);
        return vadedi::VESK_STATUS_IllegalArgument;
    }
    const VESKReturn_t status = VESKSetParametersNoRefresh(parameterCount, parameters, error);
    if (status == vadedi::VESK_STATUS_OK)
        callbackObj->refresh(vadedi::VESK_REFRESH_PARAMETERS);
    return status;
}

VESKReturn_t VESKBase::VESKSetParametersNoRefresh(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                                  vadedi::VESKFactoryErrorMessage_t* error)
{
    if (!error || (parameterCount != 0 && !parameters))
        return vadedi::VESK_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const vadedi::VESKParameterValue_t& value = parameters[i];
        auto found = paramIndexById.find(value.parameterID);
        if (found == paramIndexById.end()) {
            error->errorCode = static_cast<vadedi::VESKFactoryErrorCode_t>(ErrorInvalidParameterId);
            std::snprintf(error->message, sizeof error->message, InvalidParameterIdFormat,
                          static_cast<int>(value.parameterID));
            return vadedi::VESK_STATUS_GeneralError;
        }
        const ParamInfo& info = paramInfos[found->second];
        int result;
        if (value.dataType == vadedi::VESK_PARAM_STRING) {
            if (info.writeString.empty())
                return vadedi::VESK_STATUS_CmdNotSupported;
            const std::string text(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
            result = info.writeString(value.parameterID, text);
        } else if (isIntegerType(value.dataType)) {
            if (info.writeInt.empty())
                return vadedi::VESK_STATUS_CmdNotSupported;
            result = info.writeInt(value.parameterID, &value.intValue);
        } else {
            return vadedi::VESK_STATUS_GeneralError;
        }
        if (result != vadedi::VESK_STATUS_OK)
            return AccessFuncResultToVeskStatus(result);
    }
    return vadedi::VESK_STATUS_OK;
}

VESKBase::WhenOnlyNonRuntimeParameters::WhenOnlyNonRuntimeParameters(VESKBase* target, uint32_t parameterCount,
                                                                      const vadedi::VESKParameterInfo_t* parameters,
                                                                      const Params& params)
{
    std::vector<ParamInfo> accessors;
    for (uint32_t i = 0; parameters && i < parameterCount; ++i) {
        const vadedi::VESKParameterInfo_t& description = parameters[i];
        accessors.push_back({description.id,
                             {this, &WhenOnlyNonRuntimeParameters::readInt},
                             {this, &WhenOnlyNonRuntimeParameters::readString},
                             {this, &WhenOnlyNonRuntimeParameters::refuseInt},
                             {this, &WhenOnlyNonRuntimeParameters::refuseString}});
        const std::string name(description.name, strnlen(description.name, sizeof description.name));
        if (description.dataType == vadedi::VESK_PARAM_STRING)
            stringValues[description.id] = params.getWithDefault(name, std::string(description.defaultString));
        else if (isIntegerType(description.dataType))
            intValues[description.id] = params.getWithDefault(name, static_cast<long long>(description.defaultValue));
    }
    target->setParameterInfo(accessors.data(), accessors.size(), parameters, parameters ? parameterCount : 0);
}

int VESKBase::WhenOnlyNonRuntimeParameters::readInt(unsigned id, int64_t* value)
{
    auto found = intValues.find(id);
    if (found == intValues.end() || !value)
        return vadedi::VESK_STATUS_GeneralError;
    *value = found->second;
    return vadedi::VESK_STATUS_OK;
}

int VESKBase::WhenOnlyNonRuntimeParameters::readString(unsigned id, std::string& value)
{
    auto found = stringValues.find(id);
    if (found == stringValues.end())
        return vadedi::VESK_STATUS_GeneralError;
    value = found->second;
    return vadedi::VESK_STATUS_OK;
}

int VESKBase::WhenOnlyNonRuntimeParameters::refuseInt(unsigned, const int64_t*)
{
    return vadedi::VESK_STATUS_IllegalArgument;
}

int VESKBase::WhenOnlyNonRuntimeParameters::refuseString(unsigned, const std::string&)
{
    return vadedi::VESK_STATUS_IllegalArgument;
}

void VESKBase::setParameterInfoWhenOnlyNonRuntimeParameters(uint32_t parameterCount,
                                                            const vadedi::VESKParameterInfo_t* parameters,
                                                            const Params& params)
{
    nonRuntimeParameters.reset(new WhenOnlyNonRuntimeParameters(this, parameterCount, parameters, params));
}

}  // namespace fab
