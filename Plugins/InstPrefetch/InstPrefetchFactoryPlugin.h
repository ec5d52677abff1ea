#pragma once

// The built-in plug-in "InstPrefetch": no parameters; each object it gives a processor
// model makes instruction prefetch handlers.

#include <string>

#include "Plugins/GenericPlugin.h"
#include "Plugins/InstPrefetch/InstPrefetchInterfaces.h"

namespace fab {

class InstPrefetchPlugin : public virtual InstPrefetchPluginInterface
{
public:
    InstPrefetchHandlerInterface* createHandler(InstPrefetchCacheInterface* cache, uint32_t numLines,
                                                uint32_t cacheParam, uint32_t lineSize) override;
};

class InstPrefetchFactoryPlugin : public FactoryPlugin<InstPrefetchPluginInterface>
{
public:
    static constexpr const char* Prefix = "InstPrefetch";

    // Values are ignored: the plug-in has no parameters.
    InstPrefetchFactoryPlugin(const char* name, uint32_t, const vadedi::VESKParameterValue_t*)
        : FactoryPlugin(name)
    {
    }

    InstPrefetchPluginInterface* create() override { return new InstPrefetchPlugin; }
};

}  // namespace fab

vadedi::CAInterface* InstPrefetchFactoryPlugin_GetCAInterface();
