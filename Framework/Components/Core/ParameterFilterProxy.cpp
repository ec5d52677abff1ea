#include "Framework/Components/Core/ParameterFilterProxy.h"

#include <algorithm>
#include <vector>

VESKParameterProxy::VESKParameterProxy(vadedi::VESK* target, const ParameterFilter* filter)
    : vadedi::VESK2Proxy(target), m_filter(filter)
{
}

vadedi::VESKReturn_t VESKParameterProxy::VESKGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                                           uint32_t* actualNumOfParams,
                                                           vadedi::VESKParameterInfo_t* params)
{
    const vadedi::VESKReturn_t status =
        vadedi::VESK2Proxy::VESKGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    if (status != vadedi::VESK_STATUS_OK || !m_filter || m_filter->empty() || !actualNumOfParams || !params)
        return status;
    // Never read past what the caller's array holds, whatever the target reports.
    const uint32_t returned = std::min(*actualNumOfParams, desiredNumOfParams);
    std::vector<vadedi::VESKParameterInfo_t> published;
    published.reserve(returned);
    m_filter->filter(params, returned, std::string(), published);
    std::copy(published.begin(), published.end(), params);
    *actualNumOfParams = static_cast<uint32_t>(published.size());
    return status;
}

vadedi::VESKReturn_t VESKParameterProxy::VESKSetParameters(uint32_t parameterCount,
                                                           vadedi::VESKParameterValue_t* parameters,
                                                           vadedi::VESKFactoryErrorMessage_t* error)
{
    if (m_filter && parameters) {
        for (uint32_t i = 0; i < parameterCount; ++i)
            m_filter->enforce_min_max(&parameters[i]);
    }
    return vadedi::VESK2Proxy::VESKSetParameters(parameterCount, parameters, error);
}
