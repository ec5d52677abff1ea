#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"

#include <cinttypes>

#include "Plugins/DataPrefetch/ExampleDataPrefetcher.h"

namespace fab {

namespace {

using vadedi::VESKParameterInfo_t;

struct CoreSelectionParameter
{
    uint32_t id;
    const char* name;
    int64_t maximum;
    int64_t defaultValue;
    const char* description;
};

const CoreSelectionParameter CoreSelectionParameters[] = {
    {DataPrefetchFactoryPlugin::ClusterId, "cluster", 7, 0, "Cluster number to bind to"},
    {DataPrefetchFactoryPlugin::SubclusterId, "subcluster", 7, 0, "Subcluster number to bind to"},
    {DataPrefetchFactoryPlugin::CoresId, "cores", 65535, 65535, "Bitmap of cores to bind to"},
};

const std::vector<VESKParameterInfo_t>& parameterTable()
{
    static const std::vector<VESKParameterInfo_t> table = [] {
        std::vector<VESKParameterInfo_t> infos;
        DataPrefetchFactoryPlugin::getParameters(infos);
        return infos;
    }();
    return table;
}

}  // namespace

bool DataPrefetchPlugin::useOnThisCore(uint32_t cluster, uint32_t subcluster, uint32_t core)
{
    using Plugin = DataPrefetchFactoryPlugin;
    return valueOf(Plugin::ClusterId) == cluster && valueOf(Plugin::SubclusterId) == subcluster &&
           ((uint64_t(valueOf(Plugin::CoresId)) >> (core % 64)) & 1) != 0;
}

DataPrefetchHandlerInterface* DataPrefetchPlugin::createHandler(DataPrefetchCacheInterface* cache)
{
    return cache ? new ExampleDataPrefetcher(*this, cache) : nullptr;
}

bool DataPrefetchPlugin::get_param(uint32_t id, uint32_t& value) const
{
    const auto found = parameterValues.find(id);
    if (found == parameterValues.end())
        return false;
    value = uint32_t(found->second.intValue);
    return true;
}

int64_t DataPrefetchPlugin::valueOf(uint32_t id) const
{
    const auto found = parameterValues.find(id);
    return found == parameterValues.end() ? 0 : found->second.intValue;
}

DataPrefetchFactoryPlugin::DataPrefetchFactoryPlugin(const char* name, uint32_t count,
                                                     const vadedi::VESKParameterValue_t* values)
    : FactoryPlugin(name), pluginName(name)
{
    for (uint32_t i = 0; i < count; ++i)
        if (withinRange(values[i]))
            parameterValues[values[i].parameterID] = values[i];
}

bool DataPrefetchFactoryPlugin::withinRange(const vadedi::VESKParameterValue_t& value) const
{
    for (const VESKParameterInfo_t& info : parameterTable()) {
        if (info.id != value.parameterID || info.dataType != vadedi::VESK_PARAM_INT)
            continue;
        if (value.intValue >= info.minValue && value.intValue <= info.maxValue)
            return true;
        return error("Parameter \"%s\" is %" PRId64 ", outside its range %" PRId64 " to %" PRId64
                     "; the built-in value is used",
                     info.name, value.intValue, info.minValue, info.maxValue);
    }
    return true;
}

void DataPrefetchFactoryPlugin::getParameters(std::vector<VESKParameterInfo_t>& table)
{
    ExampleDataPrefetcher::populate_parameters(table);
    for (const CoreSelectionParameter& p : CoreSelectionParameters)
        table.emplace_back(p.id, p.name, vadedi::VESK_PARAM_INT, p.description, 0, 0, p.maximum, p.defaultValue, "");
}

DataPrefetchPluginInterface* DataPrefetchFactoryPlugin::create()
{
    return new DataPrefetchPlugin(pluginName, parameterValues);
}

}  // namespace fab

namespace {

fab::GenericPluginFactory<fab::DataPrefetchFactoryPlugin> dataPrefetchFactory;

}  // namespace

vadedi::CAInterface* DataPrefetchFactoryPlugin_GetCAInterface()
{
    return static_cast<ZIVO::v1::PluginFactory*>(&dataPrefetchFactory);
}
