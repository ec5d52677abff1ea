// The processor-model library's entries: its release, and a factory per model name with
// the model's targets (target 0 the model itself, then one target per core of a
// cluster) and their parameter tables.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Framework/Base/Export.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Runtime/CTModelInterface.h"
#include "Support/vantorctmodel/Cluster.h"
#include "Support/vantorctmodel/Core.h"
#include "Support/vantorctmodel/InterruptController.h"
#include "Support/vantorctmodel/Prefetch.h"

namespace vantorct {

namespace {

using vadedi::VESKParameterInfo_t;
using vadedi::VESKTargetInfo_t;

constexpr const char* Version = VANTORCT_VERSION_TEXT;

VESKParameterInfo_t intParameter(uint32_t id, const std::string& name, const char* description, int64_t minimum,
                                 int64_t maximum, int64_t fallback)
{
    return VESKParameterInfo_t(id, name.c_str(), vadedi::VESK_PARAM_INT, description, 0, minimum, maximum, fallback,
                               std::to_string(fallback).c_str());
}

VESKParameterInfo_t boolParameter(uint32_t id, const std::string& name, const char* description, bool fallback)
{
    return VESKParameterInfo_t(id, name.c_str(), vadedi::VESK_PARAM_BOOL, description, 0, 0, 1, fallback,
                               fallback ? "true" : "false");
}

// One target of a model, with storage that lives as long as the process.
struct TargetRecord
{
    VESKTargetInfo_t target;
    std::vector<VESKParameterInfo_t> parameters;
    fab::TargetInfo info;

    TargetRecord(const char* type, const std::string& instance, const char* description, const char* category,
                 bool executesSoftware, std::vector<VESKParameterInfo_t> table)
        : target(0, type, instance.c_str(), Version, description, category, uint32_t(table.size()), executesSoftware,
                 1, "", 0, "", false),
          parameters(std::move(table))
    {
        info.targetInfo = &target;
        info.parameterCount = uint32_t(parameters.size());
        info.parameterInfo = parameters.empty() ? nullptr : parameters.data();
        info.instanceName = instance;
    }
};

using Maker = std::function<fab::ComponentBase*(const std::string&, fab::SimulationContext*, const fab::Params&)>;

struct Model
{
    const char* name;
    std::vector<std::unique_ptr<TargetRecord>> targets;
    Maker make;
};

std::unique_ptr<Model> clusterModel()
{
    auto model = std::make_unique<Model>();
    model->name = "VANTOR_Pellix-A48x4";
    model->targets.push_back(std::make_unique<TargetRecord>(
        model->name, "", "Cluster of four script-driven cores", "Core", false,
        std::vector<VESKParameterInfo_t>{
            intParameter(0x10000041, "CLUSTER_ID", "Cluster id, bits 15..8 of the cores' bus master id", 0, 255, 0),
            boolParameter(0x10000042, "GICDISABLE", "Accepted; the cores have no interrupt controller interface", false),
            boolParameter(0x10000057, "dcache-state_modelled", "Accepted; the cores model no caches", false),
            boolParameter(0x10000058, "icache-state_modelled", "Accepted; the cores model no caches", false)}));
    for (uint32_t n = 0; n < Cluster::CoreCount; ++n) {
        const uint32_t id = 0x10000043 + 5 * n;
        const int64_t heap = 0x80080000 + int64_t(n) * 0x400000;
        const char* accepted = "Accepted; the supervisor call only exits";
        model->targets.push_back(std::make_unique<TargetRecord>(
            "VANTOR_Pellix-A48", "cpu" + std::to_string(n), "Script-driven core", "Core", true,
            std::vector<VESKParameterInfo_t>{
                intParameter(id, "RVBARADDR", "Reset address", 0, INT64_MAX, 0),
                intParameter(id + 1, "semihosting-heap_base", accepted, 0, 0xFFFFFFFF, heap),
                intParameter(id + 2, "semihosting-heap_limit", accepted, 0, 0xFFFFFFFF, heap + 0x100000),
                intParameter(id + 3, "semihosting-stack_base", accepted, 0, 0xFFFFFFFF, heap + 0x300000),
                intParameter(id + 4, "semihosting-stack_limit", accepted, 0, 0xFFFFFFFF, heap + 0x200000)}));
    }
    model->make = [](const std::string& name, fab::SimulationContext* context, const fab::Params& params) {
        return new Cluster(name, context, params);
    };
    return model;
}

std::unique_ptr<Model> interruptControllerModel()
{
    auto model = std::make_unique<Model>();
    model->name = "GIC_287";
    std::vector<VESKParameterInfo_t> table{
        intParameter(0x10000059, "NUM_CPUS", "CPU interfaces", 1, 8, 4),
        intParameter(0x1000005A, "NUM_SPIS", "Shared interrupt inputs", 0, 988, 224),
        intParameter(0x1000005B, "interface0.core_id", "Core id of CPU interface 0", 0, 255, 0),
        intParameter(0x1000005C, "interface0.inout_port_number_to_use", "irqcpu element of CPU interface 0", 0, 7, 0),
        intParameter(0x100000C0, "interface0.cluster_id", "Cluster id of CPU interface 0", 0, 255, 0)};
    for (uint32_t k = 1; k < 4; ++k) {
        const uint32_t id = 0x1000005D + 3 * (k - 1);
        const std::string prefix = "interface" + std::to_string(k) + ".";
        table.push_back(intParameter(id, prefix + "cluster_id", "Cluster id of the CPU interface", 0, 255, 0));
        table.push_back(intParameter(id + 1, prefix + "core_id", "Core id of the CPU interface", 0, 255, k));
        table.push_back(
            intParameter(id + 2, prefix + "inout_port_number_to_use", "irqcpu element of the CPU interface", 0, 7, k));
    }
    model->targets.push_back(std::make_unique<TargetRecord>(model->name, "", "Interrupt controller", "Peripheral",
                                                            false, std::move(table)));
    model->make = [](const std::string& name, fab::SimulationContext* context, const fab::Params& params) {
        return new InterruptController(name, context, params);
    };
    return model;
}

std::unique_ptr<Model> microcontrollerModel(const char* name, unsigned interrupts,
                                            std::vector<VESKParameterInfo_t> table)
{
    auto model = std::make_unique<Model>();
    model->name = name;
    model->targets.push_back(
        std::make_unique<TargetRecord>(name, "", "Script-driven M-class core", "Core", true, std::move(table)));
    model->make = [name, interrupts](const std::string& instance, fab::SimulationContext* context,
                                     const fab::Params&) {
        CoreConfig config;
        config.typeName = name;
        config.profile = ArchProfile::M;
        config.externalInterrupts = interrupts;
        return new Core(instance, context, config);
    };
    return model;
}

const std::vector<std::unique_ptr<Model>>& models()
{
    static const std::vector<std::unique_ptr<Model>> all = [] {
        const VESKParameterInfo_t wic = boolParameter(0x10000029, "WIC", "Include support for WIC-mode deep sleep", true);
        std::vector<std::unique_ptr<Model>> list;
        list.push_back(clusterModel());
        list.push_back(interruptControllerModel());
        list.push_back(microcontrollerModel(
            "VANTOR_Pellix-M2+", 32,
            {intParameter(0x100000B0, "NUM_MPU_REGION", "Accepted; the core has no memory protection", 0, 16, 0),
             boolParameter(0x100000B1, "VTOR", "Accepted; the vector base is always relocatable", true), wic}));
        list.push_back(microcontrollerModel("VANTOR_Pellix-M6", 240, {wic}));
        return list;
    }();
    return all;
}

class CoreFactory final : public fab::CTCoreFactory
{
public:
    explicit CoreFactory(const Model& model) : model(model) {}

    void reference() override { ++holds; }
    void release() override
    {
        if (--holds == 0)
            delete this;
    }
    uint32_t getTargetCount() override { return uint32_t(model.targets.size()); }
    const fab::TargetInfo* getTargetInfo(uint32_t index) override
    {
        return index < model.targets.size() ? &model.targets[index]->info : nullptr;
    }
    uint32_t instantiate(fab::ComponentBase** component, const std::string& name, fab::SimulationContext* context,
                         const fab::Params& params, std::string* error) override
    {
        try {
            *component = model.make(name, context, params);
            return 0;
        } catch (const std::exception& failure) {
            if (error)
                *error = std::string(model.name) + " '" + name + "': " + failure.what() + "\n";
            return 1;
        }
    }

private:
    ~CoreFactory() = default;

    const Model& model;
    int32_t holds = 1;
};

}  // namespace

Release libraryRelease()
{
    return Release{VANTORCT_REPORTED_MAJOR, VANTORCT_REPORTED_MINOR, VANTORCT_REPORTED_PATCH};
}

}  // namespace vantorct

extern "C" {

HALVANE_EXPORT void getCTModelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch)
{
    const vantorct::Release release = vantorct::libraryRelease();
    if (major)
        *major = release.major;
    if (minor)
        *minor = release.minor;
    if (patch)
        *patch = release.patch;
}

HALVANE_EXPORT uint32_t makeCpuFactory(const char* modelName, fab::CTCoreFactory** factory, std::string* error)
{
    if (!modelName || !factory) {
        if (error)
            *error = "makeCpuFactory: no model name or no place for the factory\n";
        return 1;
    }
    for (const auto& model : vantorct::models())
        if (std::string(model->name) == modelName) {
            *factory = new vantorct::CoreFactory(*model);
            return 0;
        }
    if (error) {
        *error = std::string("Unknown processor model '") + modelName + "'; this library has:";
        for (const auto& model : vantorct::models())
            *error += std::string(" ") + model->name;
        *error += "\n";
    }
    return 2;
}

}  // extern "C"
