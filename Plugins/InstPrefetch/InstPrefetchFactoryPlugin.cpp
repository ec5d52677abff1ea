#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"

#include "Plugins/InstPrefetch/InstPrefetchHandler.h"

namespace fab {

InstPrefetchHandlerInterface* InstPrefetchPlugin::createHandler(InstPrefetchCacheInterface* cache, uint32_t numLines,
                                                                uint32_t cacheParam, uint32_t lineSize)
{
    return cache ? new InstPrefetchHandler(cache, numLines, cacheParam, lineSize) : nullptr;
}

}  // namespace fab

namespace {

fab::GenericPluginFactory<fab::InstPrefetchFactoryPlugin> instPrefetchFactory;

}  // namespace

vadedi::CAInterface* InstPrefetchFactoryPlugin_GetCAInterface()
{
    return static_cast<ZIVO::v1::PluginFactory*>(&instPrefetchFactory);
}
