#pragma once

// The built-in plug-in "DataPrefetch": the example stride prefetcher's parameters and
// the cores it binds to ("cluster", "subcluster" and the bitmap "cores"). Each object it
// gives a processor model carries a copy of the values and makes one prefetcher per
// data cache.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Plugins/DataPrefetch/DataPrefetchInterfaces.h"
#include "Plugins/GenericPlugin.h"

namespace fab {

using ParameterValues = std::map<uint32_t, vadedi::VESKParameterValue_t>;

class DataPrefetchPlugin : public DataPrefetchPluginInterface
{
public:
    DataPrefetchPlugin(std::string name, ParameterValues values) : name(std::move(name)), parameterValues(std::move(values)) {}

    // An absent core-selection value reads as 0.
    bool useOnThisCore(uint32_t cluster, uint32_t subcluster, uint32_t core) override;
    DataPrefetchHandlerInterface* createHandler(DataPrefetchCacheInterface* cache) override;

    // The low 32 bits of the value of `id` into `value`; false, leaving it, when absent.
    bool get_param(uint32_t id, uint32_t& value) const;
    const std::string& getName() const { return name; }

private:
    int64_t valueOf(uint32_t id) const;

    std::string name;
    ParameterValues parameterValues;
};

class DataPrefetchFactoryPlugin : public FactoryPlugin<DataPrefetchPluginInterface>
{
public:
    static constexpr const char* Prefix = "DataPrefetch";
    // The core-selection parameters' ids.
    enum : uint32_t
    {
        ClusterId = 0,
        SubclusterId = 1,
        CoresId = 2
    };

    // Keeps the values by id, a later one replacing an earlier one; a value outside its
    // parameter's range is refused with an error line, leaving the built-in value.
    DataPrefetchFactoryPlugin(const char* name, uint32_t count, const vadedi::VESKParameterValue_t* values);

    static void getParameters(std::vector<vadedi::VESKParameterInfo_t>& table);

    DataPrefetchPluginInterface* create() override;

private:
    bool withinRange(const vadedi::VESKParameterValue_t& value) const;

    ParameterValues parameterValues;
    std::string pluginName;
};

}  // namespace fab

vadedi::CAInterface* DataPrefetchFactoryPlugin_GetCAInterface();
