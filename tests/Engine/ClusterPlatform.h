#pragma once

// A platform for the exported subsystem's tests: a top with a cluster of processor cores
// and a RAM, as a factory publishes it.
//
// The top's parameters: "name" (string), "verbose" (bool, default 1), "base" (integer over
// the whole unsigned range, default all ones), "limit" (0 to 100, default 5), "trace" (a
// run-time integer 0 to 9, default 2, owned by the top's debug target) and "note" (a
// parameter whose description is "null"). The cluster has "num_cores" (1 to 8, default 3)
// and the wildcard family "cpu$<*>.rvbar", one base address per core, which its generator
// makes from num_cores. The factory publishes the cores cluster.cpu0 to cluster.cpu3 (the
// platform builds num_cores of them) and the RAM "ram"; each built one has a fake debug
// target in the debug map.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Components/Core/DependentParameterGenerator.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "support/FakeDebugTarget.h"

namespace cluster_test {

using halvane_test::FakeDebugTarget;

inline vadedi::VESKParameterInfo_t parameter(uint32_t id, const char* name, vadedi::VESKValueDataType_t type,
                                             int64_t min, int64_t max, int64_t defaultValue,
                                             const char* defaultString = "", bool runTime = false,
                                             const char* description = "a parameter")
{
    vadedi::VESKParameterInfo_t info;
    info.id = id;
    vadedi::AssignString(info.name, name, sizeof info.name);
    info.dataType = type;
    vadedi::AssignString(info.description, description, sizeof info.description);
    info.isRunTime = runTime ? 1 : 0;
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = defaultValue;
    vadedi::AssignString(info.defaultString, defaultString, sizeof info.defaultString);
    return info;
}

constexpr uint32_t TraceParameterId = 4;
constexpr uint32_t RvbarIdBase = 100;

// One "cpu<n>.rvbar" per core; anything set in `complaint` is written as an error.
class RvbarGenerator : public fab::DependentParameterGenerator
{
public:
    std::vector<vadedi::VESKParameterInfo_t> generateParameterInfos(std::ostream& errors, const fab::Params& params,
                                                                    const fab::Params& deferred) override
    {
        lastParams = params;
        lastDeferred = deferred;
        errors << complaint;
        std::vector<vadedi::VESKParameterInfo_t> infos;
        const unsigned cores = params.getWithDefault<unsigned>("num_cores", 3);
        for (unsigned core = 0; core < cores; ++core)
            infos.push_back(parameter(RvbarIdBase + core, ("cpu" + std::to_string(core) + ".rvbar").c_str(),
                                      vadedi::VESK_PARAM_INT, 0, -1, -1));
        return infos;
    }
    bool updateTargetInfo(const fab::TargetInfo&, const fab::Params&) override { return false; }

    std::string complaint;
    fab::Params lastParams, lastDeferred;
};

// The top: builds its cores and RAM and lists their fake targets in the debug map.
class ClusterTop : public fab::Component
{
public:
    ClusterTop(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
        : fab::Component(name, context), params(params)
    {
        cores.resize(params.getWithDefault<unsigned>("cluster.num_cores", 3));
        for (FakeDebugTarget& core : cores) {
            core.addSpace(0, "code", true);
        }
        ram.addSpace(0, "ram");
        ram.addSpace(1, "0");
        ram.addSpace(2, "rom");
        getControlPort().populateVESKMap.addBinding(
            fastdelegate::MakeDelegate(this, &ClusterTop::listTargets).GetMemento());
    }

    fab::Params params;
    FakeDebugTarget top;
    FakeDebugTarget ram;
    std::vector<FakeDebugTarget> cores;

private:
    void listTargets(fab::VESKMap& map, const std::string&)
    {
        map[getName()] = &top;
        map[getName() + ".ram"] = &ram;
        for (std::size_t core = 0; core < cores.size(); ++core)
            map[getName() + ".cluster.cpu" + std::to_string(core)] = &cores[core];
    }
};

class ClusterFactory : public fab::BasicComponentFactory
{
public:
    ClusterFactory()
    {
        topParameters = {parameter(1, "name", vadedi::VESK_PARAM_STRING, 0, 0, 0, "halvane"),
                         parameter(2, "verbose", vadedi::VESK_PARAM_BOOL, 0, 1, 1),
                         parameter(3, "base", vadedi::VESK_PARAM_INT, 0, -1, -1),
                         parameter(5, "limit", vadedi::VESK_PARAM_INT, 0, 100, 5),
                         parameter(TraceParameterId, "trace", vadedi::VESK_PARAM_INT, 0, 9, 2, "", true),
                         parameter(6, "note", vadedi::VESK_PARAM_STRING, 0, 0, 0, "", false, "null")};
        clusterParameters = {parameter(1, "num_cores", vadedi::VESK_PARAM_INT, 1, 8, 3),
                             parameter(2, "cpu$<*>.rvbar", vadedi::VESK_PARAM_INT, 0, -1, -1)};
        publish("", &topInfo, topParameters);
        publish("cluster", &clusterInfo, clusterParameters, &generator);
        for (int core = 0; core < 4; ++core)
            publish("cluster.cpu" + std::to_string(core), &coreInfo, noParameters);
        publish("ram", &ramInfo, noParameters);
    }
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        if (buildsNothing)
            return nullptr;
        lastTop = new ClusterTop(name, context, params);
        return lastTop;
    }
    static ClusterTop* lastTop;
    RvbarGenerator generator;
    bool buildsNothing = false;

private:
    void publish(const std::string& path, const vadedi::VESKTargetInfo_t* info,
                 const std::vector<vadedi::VESKParameterInfo_t>& parameters,
                 fab::DependentParameterGenerator* generator = nullptr)
    {
        fab::TargetInfo target;
        target.targetInfo = info;
        target.parameterCount = static_cast<uint32_t>(parameters.size());
        target.parameterInfo = parameters.empty() ? nullptr : parameters.data();
        target.dependentParameterGenerator = generator;
        publishTarget(target, path);
    }

    std::vector<vadedi::VESKParameterInfo_t> topParameters, clusterParameters, noParameters;
    vadedi::VESKTargetInfo_t topInfo{0, "Top", "", "1.0", "the top", "Container", 0, false, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t clusterInfo{0, "Cluster", "", "1.0", "cores", "Container", 0, false, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t coreInfo{0, "Core", "", "2.0", "a core", "Processor", 0, true, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t ramInfo{0, "RAM", "", "1.0", "memory", "Memory", 0, false, 1, "", 0, "", false};
};

inline ClusterTop* ClusterFactory::lastTop = nullptr;

}  // namespace cluster_test
