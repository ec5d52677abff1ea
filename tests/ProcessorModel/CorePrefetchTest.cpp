// A core's instruction prefetch handlers: the built-in prefetcher, which the core does not
// tell of a branch repeated while every line it would ask about is present, still fetches
// again whatever another handler took out of the core's line set, and every other handler
// is told of every branch.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/zav/SimpleComponentRegistry.h"
#include "Plugins/FactoryPluginInterface.h"
#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"
#include "Support/vantorctmodel/Prefetch.h"

namespace {

using InstPoint = fab::FactoryPluginInterface<fab::InstPrefetchPluginInterface>;
constexpr uint64_t LineBytes = 64;

// Another plug-in's handler: at each branch it notes whether the lines of the loop are
// present, then leaves only `kept` of them in the cache.
struct Evictor final : fab::InstPrefetchHandlerInterface
{
    Evictor(std::vector<uint64_t> loopLines, std::vector<uint64_t> kept)
        : loopLines(std::move(loopLines)), kept(std::move(kept))
    {
    }

    void release() override {}
    void waypoint(uint64_t, fab::CodeType, uint64_t, fab::CodeType, bool, bool, int32_t) override
    {
        bool all = true;
        for (uint64_t line : loopLines)
            all = all && cache->isInInstCache(line, 0);
        loopPresent.push_back(all);
        for (uint64_t n = 0; n < vantorct::LineSet::Capacity; ++n)
            cache->prefetchInInstCache(0x100000 + n * LineBytes, 0);
        for (uint64_t line : kept)
            cache->prefetchInInstCache(line, 0);
    }

    std::vector<uint64_t> loopLines;
    std::vector<uint64_t> kept;
    fab::InstPrefetchCacheInterface* cache = nullptr;
    std::vector<bool> loopPresent;  // at each branch it was told of
};

// Its plug-in, which the core owns, and the factory that makes it.
struct EvictorPlugin final : fab::InstPrefetchPluginInterface
{
    explicit EvictorPlugin(Evictor& handler) : handler(handler) {}
    fab::InstPrefetchHandlerInterface* createHandler(fab::InstPrefetchCacheInterface* cache, uint32_t, uint32_t,
                                                     uint32_t) override
    {
        handler.cache = cache;
        return &handler;
    }
    Evictor& handler;
};

struct EvictorFactory final : InstPoint::Factory
{
    explicit EvictorFactory(Evictor& handler) : handler(handler) {}
    fab::InstPrefetchPluginInterface* create() override { return new EvictorPlugin(handler); }
    Evictor& handler;
};

struct RegistryContext : fab::SimulationContext
{
    vadedi::CAInterface* getGlobalInterface() override { return &registry; }
    fab::SimpleComponentRegistry registry;
};

TEST(CorePrefetch, ABranchRepeatedAfterAnotherHandlerEmptiedTheLinesIsFetchedAgain)
{
    struct Case
    {
        const char* what;
        uint64_t from;
        uint64_t to;
        std::vector<uint64_t> loopLines;
        std::vector<uint64_t> kept;
    };
    const Case cases[] = {
        {"a loop inside one line, emptied", 0x1010, 0x1000, {0x1000}, {}},
        {"a loop over two lines, the second emptied", 0x1048, 0x1000, {0x1000, 0x1040}, {0x1000}},
        {"a loop over two lines, the first emptied", 0x1048, 0x1000, {0x1000, 0x1040}, {0x1040}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        RegistryContext context;
        fab::InstPrefetchFactoryPlugin builtIn{"InstPrefetch.InstPrefetch", 0, nullptr};
        Evictor evictor(each.loopLines, each.kept);
        EvictorFactory evictorFactory(evictor);
        {
            vantorct::CorePrefetch prefetch(&context, false, 0, 0, "core", "model");
            const vantorct::Release release = vantorct::libraryRelease();
            auto* point = static_cast<InstPoint*>(
                context.registry.lookupComponent(fab::InstPrefetchPluginInterface::IFNAME())
                    ->ObtainInterface(fab::InstPrefetchPluginInterface::IFNAME(), InstPoint::IFREVISION(), nullptr));
            ASSERT_NE(point, nullptr);
            // The built-in handler is told first, the evictor after it.
            ASSERT_TRUE(point->registerFactory(&builtIn, release.major, release.minor, release.patch));
            ASSERT_TRUE(point->registerFactory(&evictorFactory, release.major, release.minor, release.patch));
            prefetch.reset();
            for (int round = 0; round < 4; ++round)
                prefetch.takenBranch(each.from, each.to);
        }
        EXPECT_EQ(evictor.loopPresent, std::vector<bool>(4, true))
            << "the built-in handler fetches the loop's lines again at every branch";
    }
}

}  // namespace
