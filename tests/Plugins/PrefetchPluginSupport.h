#pragma once

// The built-in prefetch plug-ins as a processor model meets them: instantiated through
// their factories with the values the engine would pass, and registered with a real
// component registry that holds a registration point of the model's, which keeps the
// factory it is given.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/FactoryPluginInterface.h"
#include "Plugins/ZIVOPlugin.h"

namespace prefetchtest {

template <class I>
class Point : public fab::FactoryPluginInterface<I>
{
public:
    using Factory = typename fab::FactoryPluginInterface<I>::Factory;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t*) override
    {
        return std::string(name) == I::IFNAME() && revision == 0 ? this : nullptr;
    }
    bool registerFactory(Factory* given, uint32_t major, uint32_t minor, uint32_t patch) override
    {
        factory = given;
        release = {major, minor, patch};
        return accept;
    }

    bool accept = true;
    Factory* factory = nullptr;
    std::vector<uint32_t> release;
};

inline ZIVO::v1::PluginFactory* factoryOf(vadedi::CAInterface* (*entry)())
{
    return static_cast<ZIVO::v1::PluginFactory*>(
        entry()->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), ZIVO::v1::PluginFactory::IFREVISION(), nullptr));
}

// The factory's published defaults as values, with `overrides` (id to value) in place.
inline std::vector<vadedi::VESKParameterValue_t> publishedValues(ZIVO::v1::PluginFactory& factory,
                                                                 const std::map<uint32_t, int64_t>& overrides = {})
{
    std::vector<vadedi::VESKParameterInfo_t> infos(factory.GetNumberOfParameters());
    factory.GetParameterInfos(infos.data());
    std::vector<vadedi::VESKParameterValue_t> values;
    for (const vadedi::VESKParameterInfo_t& info : infos) {
        vadedi::VESKParameterValue_t value{};
        value.parameterID = info.id;
        value.dataType = info.dataType;
        const auto given = overrides.find(info.id);
        value.intValue = given == overrides.end() ? info.defaultValue : given->second;
        values.push_back(value);
    }
    return values;
}

inline ZIVO::v1::PluginInstance* instantiate(ZIVO::v1::PluginFactory& factory, const char* name,
                                             std::vector<vadedi::VESKParameterValue_t> values)
{
    vadedi::CAInterface* made = factory.Instantiate(name, uint32_t(values.size()), values.data());
    return made ? static_cast<ZIVO::v1::PluginInstance*>(made->ObtainInterface(
                      ZIVO::v1::PluginInstance::IFNAME(), ZIVO::v1::PluginInstance::IFREVISION(), nullptr))
                : nullptr;
}

// An instance of the plug-in behind `entry`, registered with a point for `I`; the
// factory it hands over is `point.factory`.
template <class I>
struct Registered
{
    fab::SimpleComponentRegistry registry;
    Point<I> point;
    ZIVO::v1::PluginInstance* instance = nullptr;

    Registered(vadedi::CAInterface* (*entry)(), const char* name, const std::map<uint32_t, int64_t>& overrides = {},
               bool withValues = true)
    {
        ZIVO::v1::PluginFactory& factory = *factoryOf(entry);
        instance = instantiate(factory, name,
                               withValues ? publishedValues(factory, overrides)
                                          : std::vector<vadedi::VESKParameterValue_t>{});
        registry.registerComponent(I::IFNAME(), &point);
        EXPECT_EQ(instance->RegisterSimulation(&registry), vadedi::VESK_STATUS_OK);
        EXPECT_NE(point.factory, nullptr);
    }
    ~Registered() { instance->Release(); }
};

}  // namespace prefetchtest
