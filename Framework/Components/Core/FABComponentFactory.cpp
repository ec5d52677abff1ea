/*
 * Answers target queries from one vector kept in publication order. A generated factory fills it
 * on the first query, since its three query overrides run publishOnce before the base lookup,
 * while a hand-written one fills it in its constructor. publishComponent reads another factory
 * through the same queries, so a nested generated factory fills its own list on the way.
 */
#include "Framework/Components/Core/FABComponentFactory.h"

#include "Framework/Components/Core/ParamsLogger.h"
#include "Framework/Components/Core/SecretParameters.h"

namespace fab {

ComponentBase* ComponentFactory::instantiate_parameter_logging(const std::string& name, SimulationContext* context,
                                                               const Params& params)
{
    ParamsLogger* logger = ParamsLogger::getInstance();
    if (logger->isEnable())
        logger->log(name, params, secretParameterNames(*this));
    return instantiate(name, context, params);
}

uint32_t BasicComponentFactory::getTargetCount()
{
    return static_cast<uint32_t>(targets.size());
}

// The pointer leads into the vector, so a later publishTarget can invalidate it.
const TargetInfo* BasicComponentFactory::getTargetInfo(unsigned index)
{
    return index < targets.size() ? &targets[index] : nullptr;
}

const TargetInfo* BasicComponentFactory::getTargetInfo(const std::string& name)
{
    for (const TargetInfo& target : targets)
        if (target.instanceName == name)
            return &target;
    return nullptr;
}

void BasicComponentFactory::publishTarget(const TargetInfo& info, std::string name)
{
    targets.push_back(info);
    targets.back().instanceName = std::move(name);
}

void BasicComponentFactory::publishComponent(ComponentFactory* factory, const std::string& prefix, bool includeOwn)
{
    for (unsigned index = 0; index < factory->getTargetCount(); ++index) {
        const TargetInfo* target = factory->getTargetInfo(index);
        if (!target)
            continue;
        // With prefix "core", a target "alu" becomes "core.alu", and the unnamed own target
        // becomes plain "core".
        if (!target->instanceName.empty())
            publishTarget(*target, prefix + "." + target->instanceName);
        else if (includeOwn)
            publishTarget(*target, prefix);
    }
}

void GeneratedComponentFactory::publishOnce()
{
    if (published)
        return;
    // Set before publishing, so that a query made from within publishTargets does not start it
    // again.
    published = true;
    publishTargets();
}

uint32_t GeneratedComponentFactory::getTargetCount()
{
    publishOnce();
    return BasicComponentFactory::getTargetCount();
}

const TargetInfo* GeneratedComponentFactory::getTargetInfo(unsigned index)
{
    publishOnce();
    return BasicComponentFactory::getTargetInfo(index);
}

const TargetInfo* GeneratedComponentFactory::getTargetInfo(const std::string& name)
{
    publishOnce();
    return BasicComponentFactory::getTargetInfo(name);
}

PLComponentFactory::PLComponentFactory(const TargetInfo& target)
{
    publishTarget(target, target.instanceName);
}

void PLComponentFactory::dereference()
{
    // The test sees the count before the decrement: after one reference() it is 2, the first
    // dereference leaves 1 and the second deletes.
    if (referenceCount-- == 1)
        delete this;
}

}  // namespace fab
