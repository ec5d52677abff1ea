#pragma once

// A plug-in instance's run-time parameters as a component debug target: the four
// parameter calls go to the instance's "ParameterInterface0", every other call is
// unsupported.

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/SVESK.h"
#include "Plugins/ZIVOPlugin.h"

class ParameterIFtoVESK2Adapter : public fab::VESKAllUnsupported
{
public:
    // `parameters` is not owned.
    explicit ParameterIFtoVESK2Adapter(ZIVO::v0::ParameterInterface* parameters);

    // From the adapter's registry: "vadedi.VESK2" is the adapter, "vadedi.CAInterface"
    // the registry.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision,
                                         uint32_t* actualRevision) override;
    Status VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                             vadedi::VESKParameterInfo_t* params) override;
    Status VESKGetParameterInfo(const char* parameterName, vadedi::VESKParameterInfo_t* param) override;
    Status VESKGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                  vadedi::VESKParameterValue_t* paramValuesOut) override;
    Status VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                             vadedi::VESKFactoryErrorMessage_t* error) override;

private:
    ZIVO::v0::ParameterInterface* parameters_;
    vadedi::CAInterfaceRegistry registry_;
};
