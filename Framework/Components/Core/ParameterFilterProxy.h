#pragma once

// A debug interface in front of a filtered child's: the parameter list it publishes
// passes through the parent's filter, and integer values written to it are clamped into
// the filter's limits before the child sees them. Every other call is forwarded
// unchanged. It owns neither the target nor the filter; both must outlive it.

#include "Framework/Components/Core/ParameterFilter.h"
#include "Framework/Debug/VESK2Proxy.h"

class VESKParameterProxy : public vadedi::VESK2Proxy
{
public:
    // `filter` may be null: then the proxy only forwards.
    VESKParameterProxy(vadedi::VESK* target, const ParameterFilter* filter);

    vadedi::VESKReturn_t VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, vadedi::VESKParameterInfo_t* params) override;
    vadedi::VESKReturn_t VESKSetParameters(uint32_t parameterCount, vadedi::VESKParameterValue_t* parameters,
                                           vadedi::VESKFactoryErrorMessage_t* error) override;

private:
    const ParameterFilter* m_filter;
};
