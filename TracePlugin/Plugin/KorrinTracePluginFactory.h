#pragma once

// The plug-in's one factory: it publishes the parameters and creates instances. A static
// object of the library, reached through the two exported entries.

#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ZIVOPlugin.h"

namespace korrin {

class KorrinTracePluginFactory : public ZIVO::v1::PluginFactory
{
public:
    KorrinTracePluginFactory();

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minimumRevision, uint32_t* actualRevision) override;
    uint32_t GetNumberOfParameters() override;
    vadedi::VESKReturn_t GetParameterInfos(vadedi::VESKParameterInfo_t* parameterInfos) override;
    // Always the V8 layer's instance.
    vadedi::CAInterface* Instantiate(const char* instanceName, uint32_t numberOfParameters,
                                     vadedi::VESKParameterValue_t* parameterValues) override;
    // The factory is static: nothing to release.
    void Release() override {}
    const char* GetPrefix() override { return "TRACE"; }

private:
    vadedi::CAInterfaceRegistry registry_;
};

}  // namespace korrin

extern "C" {
vadedi::CAInterface* GetCAInterface();
vadedi::CAInterface* KorrinTrace_GetCAInterface();
}
