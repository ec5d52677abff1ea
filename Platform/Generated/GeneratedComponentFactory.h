#pragma once

// The factory of a generated component, Component__<Name>: <Name>_GetFactory() makes a
// new <Name>_ComponentFactoryClass each call, owned by the caller and destroyed by its
// one dereference(). What a factory publishes (the component's own target under "",
// then each child's targets under the child's instance name, filtered where the
// component fixes the child's parameters) is built once per process per component
// class and shared by every factory object of that class, so a container never
// publishes its subtree again.
//
//   namespace IoT_Halvane_2400_NMS {
//   HALVANE_GENERATED_FACTORY(WideOrGate)   // after the class Component__WideOrGate
//   }

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Core/ParameterFilter.h"
#include "Platform/Generated/GeneratedComponent.h"

namespace IoT_Halvane_2400_NMS {

// Owns the filtered copies of child records that published targets point into, until
// the library is unloaded. Copies alike are kept once: one child class is filtered alike
// below many parents.
class ObjectHolderUntilEnd
{
public:
    static ObjectHolderUntilEnd& instance();

    // `source` (an empty record for null) counting `parameterCount` parameters.
    const vadedi::VESKTargetInfo_t* keep(const vadedi::VESKTargetInfo_t* source, uint32_t parameterCount);
    // Null for an empty list.
    const vadedi::VESKParameterInfo_t* keep(const std::vector<vadedi::VESKParameterInfo_t>& parameters);

private:
    struct ParameterTable
    {
        std::unique_ptr<vadedi::VESKParameterInfo_t[]> records;
        std::size_t count;
    };

    // Classes may publish for the first time on two threads at once.
    std::mutex lock;
    // By a hash of what is compared.
    std::unordered_multimap<std::size_t, std::unique_ptr<vadedi::VESKTargetInfo_t>> targets;
    std::unordered_multimap<std::size_t, ParameterTable> parameterTables;  // the same
};

// The published records of one component class.
struct PublishedComponent
{
    vadedi::VESKTargetInfo_t target;
    // The own parameters and the terminating record, which is not counted.
    std::vector<vadedi::VESKParameterInfo_t> parameters;
    std::vector<fab::TargetInfo> targets;

    explicit PublishedComponent(const GeneratedDescription& description);
    // The own target points at `target`.
    PublishedComponent(const PublishedComponent&) = delete;
    PublishedComponent& operator=(const PublishedComponent&) = delete;
};

// What every generated factory shares.
class ComponentFactoryBase : public fab::GeneratedComponentFactory
{
public:
    // Publishes this factory's targets if not done yet, then the child's under
    // `instance`, through `filter`.
    virtual void publishSubComponent(fab::ComponentFactory* child, const std::string& instance,
                                     bool includeOwnTarget, const ParameterFilter& filter);
    // The same without a filter.
    virtual void publishComponent(fab::ComponentFactory* child, const std::string& instance,
                                  bool includeOwnTarget);

    // Appends the child's targets to `into` under `instance`, through `filter` when it
    // has entries: hidden parameters are left out and the rest re-described.
    static void publishFiltered(fab::BasicComponentFactory& into, fab::ComponentFactory* child,
                                const std::string& instance, bool includeOwnTarget, const ParameterFilter& filter);

protected:
    void publishTargets() override;
    virtual const PublishedComponent& published() = 0;
};

template <class Component>
class GeneratedFactory final : public ComponentFactoryBase
{
public:
    // The component, fully built, or the exception of its construction with nothing
    // left allocated.
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override
    {
        std::unique_ptr<Component> component(new Component(name.c_str(), context, params));
        component->completeConstruction();
        return component.release();
    }

    static const PublishedComponent& tables()
    {
        static const PublishedComponent records(Component::describe());
        return records;
    }

protected:
    const PublishedComponent& published() override { return tables(); }
};

}  // namespace IoT_Halvane_2400_NMS

// Inside namespace IoT_Halvane_2400_NMS, after the class Component__NAME.
#define HALVANE_GENERATED_FACTORY(NAME)                                              \
    using NAME##_ComponentFactoryClass = GeneratedFactory<Component__##NAME>;        \
    inline fab::ComponentFactory* NAME##_GetFactory()                                \
    {                                                                                \
        return new NAME##_ComponentFactoryClass;                                     \
    }
