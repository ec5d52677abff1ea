#pragma once

// Component factories. A factory describes what it creates as a list of targets (the
// component itself and, for a composite, each descendant under its dotted instance
// path) and creates the component with a parameter set. Whoever obtains a factory (from
// a `<Name>_GetFactory` call) owns it and releases it with exactly one dereference; a
// component never refers back to its factory, so the factory may go first.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Components/Core/TargetInfo.h"

namespace fab {

class ComponentBase;
class Params;
class SimulationContext;

class ComponentFactory
{
public:
    virtual ~ComponentFactory() {}
    // Releases the caller's hold on the factory.
    virtual void dereference() = 0;
    virtual uint32_t getTargetCount() = 0;
    // Null when `index` is out of range.
    virtual const TargetInfo* getTargetInfo(unsigned index) = 0;
    // The target whose instance name is `name`, or null.
    virtual const TargetInfo* getTargetInfo(const std::string& name) = 0;
    // The component under its hierarchical name `name`, owned by the caller.
    virtual ComponentBase* instantiate(const std::string& name, SimulationContext* context, const Params& params) = 0;

    // instantiate, after recording `params` under `name` in the process's parameter log.
    ComponentBase* instantiate_parameter_logging(const std::string& name, SimulationContext* context,
                                                 const Params& params);
};

// A factory over a list of targets kept in publication order.
class BasicComponentFactory : public ComponentFactory
{
public:
    uint32_t getTargetCount() override;
    const TargetInfo* getTargetInfo(unsigned index) override;
    const TargetInfo* getTargetInfo(const std::string& name) override;

    // Appends a copy of `info` under the instance name `name`.
    void publishTarget(const TargetInfo& info, std::string name);
    // Republishes the targets of `factory` under `prefix` (its own target under `prefix`
    // itself, and only with `includeOwn`). The copies share the descriptions.
    void publishComponent(ComponentFactory* factory, const std::string& prefix, bool includeOwn);

private:
    std::vector<TargetInfo> targets;
};

// The base of the factories of the generated components: the list is filled on first
// use by publishTargets, and the single dereference destroys the factory.
class GeneratedComponentFactory : public BasicComponentFactory
{
public:
    void dereference() override { delete this; }
    uint32_t getTargetCount() override;
    const TargetInfo* getTargetInfo(unsigned index) override;
    const TargetInfo* getTargetInfo(const std::string& name) override;

protected:
    // Publishes the component's own target under the empty name, then each child's
    // targets under the child's instance name.
    virtual void publishTargets() = 0;

private:
    void publishOnce();

    bool published = false;
};

// The base of hand-written factories: reference counted from 1 at creation, with its one
// target published at creation; destroyed by the dereference that drops the last hold.
class PLComponentFactory : public BasicComponentFactory
{
public:
    explicit PLComponentFactory(const TargetInfo& target);
    void dereference() override;
    void reference() { ++referenceCount; }

private:
    int32_t referenceCount = 1;
};

}  // namespace fab
