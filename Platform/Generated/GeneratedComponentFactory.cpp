#include "Platform/Generated/GeneratedComponentFactory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace IoT_Halvane_2400_NMS {

namespace {

// Collects published targets while a class's records are built.
class TargetCollector : public fab::BasicComponentFactory
{
public:
    void dereference() override {}
    fab::ComponentBase* instantiate(const std::string&, fab::SimulationContext*, const fab::Params&) override
    {
        return nullptr;
    }
};

vadedi::VESKParameterInfo_t terminatorRecord()
{
    return vadedi::VESKParameterInfo_t(0, "", vadedi::VESK_PARAM_BOOL, "", true, 0, -1, 0, "0");
}

bool sameRecord(const vadedi::VESKParameterInfo_t& a, const vadedi::VESKParameterInfo_t& b)
{
    return a.id == b.id && a.dataType == b.dataType && a.isRunTime == b.isRunTime && a.minValue == b.minValue &&
           a.maxValue == b.maxValue && a.defaultValue == b.defaultValue && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.description, b.description) == 0 && std::strcmp(a.defaultString, b.defaultString) == 0;
}

bool sameRecord(const vadedi::VESKTargetInfo_t& a, const vadedi::VESKTargetInfo_t& b)
{
    return a.id == b.id && a.numberOfParameters == b.numberOfParameters && a.executesSoftware == b.executesSoftware &&
           a.isHardwareModel == b.isHardwareModel && a.systemID == b.systemID &&
           a.canRunInBackground == b.canRunInBackground && std::strcmp(a.targetName, b.targetName) == 0 &&
           std::strcmp(a.instanceName, b.instanceName) == 0 && std::strcmp(a.version, b.version) == 0 &&
           std::strcmp(a.description, b.description) == 0 && std::strcmp(a.componentType, b.componentType) == 0 &&
           std::strcmp(a.systemName, b.systemName) == 0 &&
           std::strcmp(a.systemDescription, b.systemDescription) == 0;
}

bool sameRecords(const std::vector<vadedi::VESKParameterInfo_t>& records, const vadedi::VESKParameterInfo_t* table,
                 std::size_t count)
{
    if (records.size() != count)
        return false;
    for (std::size_t index = 0; index < count; ++index)
        if (!sameRecord(records[index], table[index]))
            return false;
    return true;
}

void mixInto(std::size_t& hash, std::size_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

// Of part of what sameRecord compares.
std::size_t hashOf(const vadedi::VESKTargetInfo_t& record)
{
    std::size_t hash = record.numberOfParameters;
    for (const char* text : {record.targetName, record.instanceName, record.description})
        mixInto(hash, std::hash<std::string_view>()(text));
    return hash;
}

std::size_t hashOf(const std::vector<vadedi::VESKParameterInfo_t>& records)
{
    std::size_t hash = records.size();
    for (const vadedi::VESKParameterInfo_t& record : records) {
        mixInto(hash, record.id);
        mixInto(hash, static_cast<std::size_t>(record.defaultValue));
        for (const char* text : {record.name, record.description, record.defaultString})
            mixInto(hash, std::hash<std::string_view>()(text));
    }
    return hash;
}

}  // namespace

ObjectHolderUntilEnd& ObjectHolderUntilEnd::instance()
{
    static ObjectHolderUntilEnd holder;
    return holder;
}

const vadedi::VESKTargetInfo_t* ObjectHolderUntilEnd::keep(const vadedi::VESKTargetInfo_t* source,
                                                           uint32_t parameterCount)
{
    std::unique_ptr<vadedi::VESKTargetInfo_t> record(source ? new vadedi::VESKTargetInfo_t(*source)
                                                            : new vadedi::VESKTargetInfo_t());
    record->numberOfParameters = parameterCount;
    const std::size_t key = hashOf(*record);
    std::lock_guard<std::mutex> guard(lock);
    const auto candidates = targets.equal_range(key);
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate)
        if (sameRecord(*record, *candidate->second))
            return candidate->second.get();
    return targets.emplace(key, std::move(record))->second.get();
}

const vadedi::VESKParameterInfo_t* ObjectHolderUntilEnd::keep(const std::vector<vadedi::VESKParameterInfo_t>& parameters)
{
    if (parameters.empty())
        return nullptr;
    const std::size_t key = hashOf(parameters);
    std::lock_guard<std::mutex> guard(lock);
    const auto candidates = parameterTables.equal_range(key);
    for (auto candidate = candidates.first; candidate != candidates.second; ++candidate)
        if (sameRecords(parameters, candidate->second.records.get(), candidate->second.count))
            return candidate->second.records.get();
    ParameterTable table{std::unique_ptr<vadedi::VESKParameterInfo_t[]>(
                             new vadedi::VESKParameterInfo_t[parameters.size()]),
                         parameters.size()};
    std::copy(parameters.begin(), parameters.end(), table.records.get());
    return parameterTables.emplace(key, std::move(table))->second.records.get();
}

PublishedComponent::PublishedComponent(const GeneratedDescription& description)
{
    parameters.reserve(description.parameters.size() + 1);
    for (const GeneratedParameter& parameter : description.parameters)
        parameters.push_back(parameter.record.info());
    const auto count = static_cast<uint32_t>(parameters.size());
    parameters.push_back(terminatorRecord());
    const char* const name = description.componentName();
    target = vadedi::VESKTargetInfo_t(0, name, "", propertyValue(description.properties, "version"),
                                      propertyValue(description.properties, "description"),
                                      propertyValue(description.properties, "component_type"), count, false, 0, "",
                                      0, "", false);

    TargetCollector collector;
    fab::TargetInfo own;
    own.targetInfo = &target;
    own.parameterCount = count;
    own.parameterInfo = parameters.data();
    collector.publishTarget(own, "");
    for (const GeneratedChild& child : description.children) {
        // Released also when a grandchild's factory throws on the way.
        std::unique_ptr<fab::ComponentFactory, void (*)(fab::ComponentFactory*)> factory(
            child.getFactory(), [](fab::ComponentFactory* made) { made->dereference(); });
        if (!factory)
            throw std::runtime_error(std::string(name) + ": no factory for child '" + child.instance + "'");
        if (child.makeFilter)
            ComponentFactoryBase::publishFiltered(collector, factory.get(), child.instance, true,
                                                  *child.makeFilter());
        else
            collector.publishComponent(factory.get(), child.instance, true);
    }
    for (unsigned index = 0; index < collector.getTargetCount(); ++index)
        targets.push_back(*collector.getTargetInfo(index));
}

void ComponentFactoryBase::publishFiltered(fab::BasicComponentFactory& into, fab::ComponentFactory* child,
                                           const std::string& instance, bool includeOwnTarget,
                                           const ParameterFilter& filter)
{
    if (filter.empty()) {
        into.publishComponent(child, instance, includeOwnTarget);
        return;
    }
    ObjectHolderUntilEnd& holder = ObjectHolderUntilEnd::instance();
    for (unsigned index = 0; index < child->getTargetCount(); ++index) {
        const fab::TargetInfo* target = child->getTargetInfo(index);
        if (!target || (target->instanceName.empty() && !includeOwnTarget))
            continue;
        std::vector<vadedi::VESKParameterInfo_t> kept;
        filter.filter(target->parameterInfo, target->parameterCount, target->instanceName, kept);
        const std::string name = target->instanceName.empty() ? instance : instance + "." + target->instanceName;
        // Most targets below a filtered child are untouched by its filter: they share the
        // child's records, which live as long as the copies would.
        fab::TargetInfo copy = *target;
        const auto count = static_cast<uint32_t>(kept.size());
        if (!target->targetInfo || target->targetInfo->numberOfParameters != count)
            copy.targetInfo = holder.keep(target->targetInfo, count);
        if (!sameRecords(kept, target->parameterInfo, target->parameterCount)) {
            copy.parameterCount = count;
            copy.parameterInfo = holder.keep(kept);
        }
        into.publishTarget(copy, name);
    }
}

void ComponentFactoryBase::publishSubComponent(fab::ComponentFactory* child, const std::string& instance,
                                               bool includeOwnTarget, const ParameterFilter& filter)
{
    getTargetCount();
    publishFiltered(*this, child, instance, includeOwnTarget, filter);
}

void ComponentFactoryBase::publishComponent(fab::ComponentFactory* child, const std::string& instance,
                                            bool includeOwnTarget)
{
    getTargetCount();
    BasicComponentFactory::publishComponent(child, instance, includeOwnTarget);
}

void ComponentFactoryBase::publishTargets()
{
    for (const fab::TargetInfo& target : published().targets)
        publishTarget(target, target.instanceName);
}

}  // namespace IoT_Halvane_2400_NMS
