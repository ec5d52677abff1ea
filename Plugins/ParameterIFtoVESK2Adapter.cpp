#include "Plugins/ParameterIFtoVESK2Adapter.h"

ParameterIFtoVESK2Adapter::ParameterIFtoVESK2Adapter(ZIVO::v0::ParameterInterface* parameters)
    : parameters_(parameters), registry_("ParameterIFtoVESK2Adapter", true)
{
    registry_.EnableStderrMessageOnInsufficientRevision(
        "You need a newer release of the model to work with this plugin.\n");
    registry_.RegisterInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), this);
}

vadedi::CAInterface* ParameterIFtoVESK2Adapter::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                                uint32_t* actualRevision)
{
    return registry_.ObtainInterface(name, minimumRevision, actualRevision);
}

ParameterIFtoVESK2Adapter::Status ParameterIFtoVESK2Adapter::VESKGetParameters(uint32_t startIndex,
                                                                               uint32_t desiredNumOfParams,
                                                                               uint32_t* actualNumOfParams,
                                                                               vadedi::VESKParameterInfo_t* params)
{
    return parameters_->GetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
}

ParameterIFtoVESK2Adapter::Status ParameterIFtoVESK2Adapter::VESKGetParameterInfo(const char* parameterName,
                                                                                  vadedi::VESKParameterInfo_t* param)
{
    return parameters_->GetParameterInfo(parameterName, param);
}

ParameterIFtoVESK2Adapter::Status ParameterIFtoVESK2Adapter::VESKGetParameterValues(
    uint32_t parameterCount, uint32_t* actualNumOfParamsRead, vadedi::VESKParameterValue_t* paramValuesOut)
{
    return parameters_->GetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
}

ParameterIFtoVESK2Adapter::Status ParameterIFtoVESK2Adapter::VESKSetParameters(
    uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters, vadedi::VESKFactoryErrorMessage_t* error)
{
    return parameters_->SetParameters(parameterCount, parameters, error);
}
