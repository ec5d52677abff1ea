#include "Support/vantorctmodel/Prefetch.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Plugins/FactoryPluginInterface.h"
#include "Plugins/InstPrefetch/InstPrefetchHandler.h"

namespace vantorct {

namespace {

constexpr const char* PointsInterface = "vantorct.PrefetchPoints";

}  // namespace

// The registration point of the interface `I`; it also leads to the points it belongs to.
template <class I>
class FactoryPoint final : public fab::FactoryPluginInterface<I>
{
public:
    using Factory = typename fab::FactoryPluginInterface<I>::Factory;

    explicit FactoryPoint(vadedi::CAInterface& owner) : owner(owner) {}

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        if (!name)
            return nullptr;
        if (std::strcmp(name, PointsInterface) == 0)
            return &owner;
        if (std::strcmp(name, I::IFNAME()) != 0 || revision > this->IFREVISION())
            return nullptr;
        if (actualRevision)
            *actualRevision = this->IFREVISION();
        return this;
    }
    bool registerFactory(Factory* factory, uint32_t major, uint32_t minor, uint32_t patch) override
    {
        const Release own = libraryRelease();
        if (!factory || major != own.major || minor != own.minor || patch != own.patch)
            return false;
        factories.push_back(factory);
        return true;
    }

    std::vector<Factory*> factories;

private:
    vadedi::CAInterface& owner;
};

// The points in one registry, held by the cores that use them and taken out of the
// registry with the last one.
class PrefetchPoints final : public vadedi::CAInterface
{
public:
    static PrefetchPoints* hold(fab::SimulationContext* context)
    {
        vadedi::CAInterface* global = context ? context->getGlobalInterface() : nullptr;
        auto* registry = global ? static_cast<fab::ComponentRegistry*>(global->ObtainInterface(
                                      fab::ComponentRegistry::IFNAME(), fab::ComponentRegistry::IFREVISION(), nullptr))
                                : nullptr;
        if (!registry)
            return nullptr;
        PrefetchPoints* points = find(*registry);
        if (!points) {
            points = new PrefetchPoints(*registry);
            points->publish(fab::DataPrefetchPluginInterface::IFNAME(), points->data);
            points->publish(fab::InstPrefetchPluginInterface::IFNAME(), points->inst);
            points->publish(fab::CPIPluginInterface::IFNAME(), points->cpi);
        }
        ++points->holders;
        return points;
    }

    void drop()
    {
        if (--holders != 0)
            return;
        registry.unregisterComponent(fab::DataPrefetchPluginInterface::IFNAME());
        registry.unregisterComponent(fab::InstPrefetchPluginInterface::IFNAME());
        registry.unregisterComponent(fab::CPIPluginInterface::IFNAME());
        delete this;
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t*) override
    {
        return name && std::strcmp(name, PointsInterface) == 0 ? this : nullptr;
    }

    FactoryPoint<fab::DataPrefetchPluginInterface> data{*this};
    FactoryPoint<fab::InstPrefetchPluginInterface> inst{*this};
    FactoryPoint<fab::CPIPluginInterface> cpi{*this};

private:
    explicit PrefetchPoints(fab::ComponentRegistry& registry) : registry(registry) {}

    static PrefetchPoints* find(fab::ComponentRegistry& registry)
    {
        vadedi::CAInterface* point = registry.lookupComponent(fab::DataPrefetchPluginInterface::IFNAME());
        return point ? static_cast<PrefetchPoints*>(point->ObtainInterface(PointsInterface, 0, nullptr)) : nullptr;
    }

    // Found by name only: the registry's visitors take its entries for components.
    void publish(const char* name, vadedi::CAInterface& point)
    {
        registry.registerComponent(name, &point);
        registry.hideComponent(name);
    }

    fab::ComponentRegistry& registry;
    unsigned holders = 0;
};

bool LineSet::search(uint64_t line) const
{
    // Newest first: a core mostly comes back to the lines it has just used.
    for (unsigned age = 0, i = newest; age < count; ++age, i = i == 0 ? Capacity - 1 : i - 1)
        if (lines[i] == line) {
            found = i;
            return true;
        }
    return false;
}

void LineSet::insert(uint64_t address)
{
    if (contains(address))
        return;
    newest = count == 0 ? 0 : (newest + 1) % Capacity;
    lines[newest] = address & LineMask;
    if (count < Capacity)
        ++count;
}

CorePrefetch::CorePrefetch(fab::SimulationContext* context, bool clusterMember, uint32_t clusterId,
                           uint32_t coreNumber, std::string instancePath, std::string modelName)
    : points(PrefetchPoints::hold(context)), clusterMember(clusterMember), clusterId(clusterId), coreNumber(coreNumber),
      instancePath(std::move(instancePath)), modelName(std::move(modelName))
{
}

CorePrefetch::~CorePrefetch()
{
    release();
    if (points)
        points->drop();
}

void CorePrefetch::reset()
{
    if (!handlersTaken)
        takeHandlers();
    for (fab::DataPrefetchHandlerInterface* handler : dataHandlers)
        handler->reset();
}

void CorePrefetch::takeHandlers()
{
    handlersTaken = true;
    if (!points)
        return;
    if (clusterMember)
        for (auto* factory : points->data.factories) {
            std::unique_ptr<fab::DataPrefetchPluginInterface> plugin(factory->create());
            if (plugin && plugin->useOnThisCore(clusterId, 0, coreNumber))
                if (fab::DataPrefetchHandlerInterface* handler = plugin->createHandler(&dataLines))
                    dataHandlers.push_back(handler);
        }
    for (auto* factory : points->inst.factories) {
        std::unique_ptr<fab::InstPrefetchPluginInterface> plugin(factory->create());
        if (fab::InstPrefetchHandlerInterface* handler =
                plugin ? plugin->createHandler(&instLines, InstLinesAhead, 0, InstLineBytes) : nullptr)
            instHandlers.push_back({handler, typeid(*handler) == typeid(fab::InstPrefetchHandler)});
    }
    takeCpiHandler();
}

void CorePrefetch::tell(InstHandler& each, uint64_t from, uint64_t to)
{
    each.handler->waypoint(from, fab::CODE_TYPE_A64, to, fab::CODE_TYPE_A64, true, false, 0);
    each.from = from;
    each.to = to;
}

void CorePrefetch::takeCpiHandler()
{
    for (auto* factory : points->cpi.factories) {
        std::unique_ptr<fab::CPIPluginInterface> plugin(factory->create());
        if (!plugin)
            continue;
        cpiHandler = plugin->CreateHandlerInterface(instancePath.c_str(), modelName.c_str());
        if (cpiHandler) {
            cpiPlugin = plugin.release();
            return;
        }
    }
}

void CorePrefetch::release()
{
    handlersTaken = true;
    for (fab::DataPrefetchHandlerInterface* handler : dataHandlers)
        handler->release();
    for (InstHandler& each : instHandlers)
        each.handler->release();
    dataHandlers.clear();
    instHandlers.clear();
    if (cpiPlugin)
        cpiPlugin->ReleaseHandlerInterface(cpiHandler);
    delete cpiPlugin;
    cpiPlugin = nullptr;
    cpiHandler = nullptr;
}

}  // namespace vantorct
