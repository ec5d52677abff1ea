// The instruction prefetcher through its plug-in, as a processor model drives it: made
// from the factory the plug-in registered, over an instruction cache of the test's that
// knows which lines are present and records what it is asked and asked for.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plugins/InstPrefetch/InstPrefetchFactoryPlugin.h"
#include "tests/Plugins/PrefetchPluginSupport.h"

namespace {

using Addresses = std::vector<uint64_t>;

constexpr uint32_t CacheParam = 7;

class Cache : public fab::InstPrefetchCacheInterface
{
public:
    bool isInInstCache(uint64_t address, uint32_t cacheParam) override
    {
        EXPECT_EQ(cacheParam, CacheParam);
        queried.push_back(address);
        return present.count(address) != 0;
    }
    void prefetchInInstCache(uint64_t address, uint32_t cacheParam) override
    {
        EXPECT_EQ(cacheParam, CacheParam);
        requested.push_back(address);
    }

    std::set<uint64_t> present;
    Addresses queried;
    Addresses requested;
};

struct Branch
{
    uint64_t from;
    fab::CodeType fromType;
    uint64_t to;
    fab::CodeType toType;
    bool taken;
};

constexpr fab::CodeType A32 = fab::CODE_TYPE_A32, Stubel = fab::CODE_TYPE_STUBEL, Bytecode = fab::CODE_TYPE_BYTECODE;

Branch taken(uint64_t from, uint64_t to, fab::CodeType type = A32)
{
    return Branch{from, type, to, type, true};
}

// A handler of a registered "InstPrefetch" plug-in over `cache`, told of `branches`.
void walk(Cache& cache, uint32_t numLines, uint32_t lineSize, const std::vector<Branch>& branches)
{
    prefetchtest::Registered<fab::InstPrefetchPluginInterface> plugin(InstPrefetchFactoryPlugin_GetCAInterface,
                                                                      "InstPrefetch.InstPrefetch");
    std::unique_ptr<fab::InstPrefetchPluginInterface> object(plugin.point.factory->create());
    fab::InstPrefetchHandlerInterface* handler = object->createHandler(&cache, numLines, CacheParam, lineSize);
    ASSERT_NE(handler, nullptr);
    object.reset();  // the handler outlives the object that made it
    for (const Branch& b : branches)
        handler->waypoint(b.from, b.fromType, b.to, b.toType, b.taken, true, -5);
    handler->release();
}

TEST(InstPrefetch, MissingLinesAtContinuationsAndAlongStraightCodeAreRequestedWithTheLinesAhead)
{
    struct Case
    {
        const char* what;
        uint32_t numLines;
        uint32_t lineSize;
        std::set<uint64_t> present;
        std::vector<Branch> branches;
        Addresses requested;
    };
    const Case cases[] = {
        {"a missing target", 2, 64, {}, {taken(0x100, 0x8000)}, {0x8000, 0x8040, 0x8080}},
        {"a missing target, a line ahead present", 2, 64, {0x8040}, {taken(0x100, 0x8000)}, {0x8000, 0x8080}},
        {"a present target", 2, 64, {0x8000}, {taken(0x100, 0x8000)}, {}},
        {"no lines ahead", 0, 64, {}, {taken(0x100, 0x8000)}, {0x8000}},
        // The walk from 0x8000 to 0x8100 finds 0x8040 missing, requests it with the two
        // lines ahead, and goes on beyond the line after them.
        {"straight code to the next branch",
         2,
         64,
         {0x8000, 0x9000},
         {taken(0x100, 0x8000), taken(0x8100, 0x9000)},
         {0x8040, 0x8080, 0x80C0}},
        {"a backward branch walks nothing", 2, 64, {0x8000, 0x9000}, {taken(0x100, 0x9000), taken(0x8100, 0x8000)}, {}},
        {"a waypoint after one at 0 and 0 walks nothing",
         1,
         64,
         {0, 0x9000},
         {taken(0, 0), taken(0x8100, 0x9000)},
         {}},
        {"lines of 0 bytes walk nothing", 2, 0, {0x8000, 0x9000}, {taken(0x100, 0x8000), taken(0x8100, 0x9000)}, {}},
        {"a walk to the top of the address space ends",
         1,
         64,
         {0xFFFFFFFFFFFFFF80, 0x9000},
         {taken(0x100, 0xFFFFFFFFFFFFFF80), taken(0xFFFFFFFFFFFFFFFC, 0x9000)},
         {0xFFFFFFFFFFFFFFC0}},
        // The lines ahead end where the address space does.
        {"a run at the top of the address space", 4, 64, {}, {taken(0x100, 0xFFFFFFFFFFFFFF80)}, {0xFFFFFFFFFFFFFF80}},
    };
    for (const Case& c : cases) {
        Cache cache;
        cache.present = c.present;
        walk(cache, c.numLines, c.lineSize, c.branches);
        EXPECT_EQ(cache.requested, c.requested) << c.what;
    }
}

// The first question the handler asks is about the continuation.
TEST(InstPrefetch, CodeTypesAlignAddressesAndGiveTheLengthOfABranchNotTaken)
{
    struct Case
    {
        Branch branch;
        uint64_t continuation;
    };
    const Case cases[] = {
        {{0x1000, Stubel, 0x5000, Stubel, false}, 0x1002},
        {{0x1000, A32, 0x5000, A32, false}, 0x1004},
        {{0x1000, Bytecode, 0x5000, Bytecode, false}, 0x1001},
        {{0x1003, A32, 0x5000, A32, false}, 0x1004},
        {{0x1003, Bytecode, 0x5000, Bytecode, false}, 0x1004},
        {{0x1000, fab::CODE_TYPE_A64, 0x5000, A32, false}, 0x1004},
        {{0x1000, fab::CODE_TYPE_TWO_BYTE, 0x5000, A32, false}, 0x1002},
        {{0x1000, fab::CodeType(9), 0x5000, A32, false}, 0x1000},
        {taken(0x100, 0x1003, A32), 0x1000},
        {taken(0x100, 0x1003, Stubel), 0x1002},
        {taken(0x100, 0x1003, Bytecode), 0x1003},
        {taken(0x100, 0x1003, fab::CODE_TYPE_Q7XR), 0x1002},
    };
    for (const Case& c : cases) {
        Cache cache;
        walk(cache, 1, 64, {c.branch});
        ASSERT_FALSE(cache.queried.empty());
        EXPECT_EQ(cache.queried.front(), c.continuation)
            << std::hex << c.branch.from << " " << c.branch.fromType << " " << c.branch.to << " " << c.branch.toType;
    }
}

// Lines are checked from the continuation on, in line sizes, not from line boundaries.
TEST(InstPrefetch, TheWalkStepsFromTheContinuationOfABranchNotTaken)
{
    Cache cache;
    cache.present = {0x1002, 0x2000};
    walk(cache, 0, 64, {{0x1000, Stubel, 0x5000, Stubel, false}, taken(0x1080, 0x2000, Stubel)});
    EXPECT_EQ(cache.queried, (Addresses{0x1002, 0x1002, 0x1042, 0x2000}));
    EXPECT_EQ(cache.requested, (Addresses{0x1042}));
}

TEST(InstPrefetch, NoHandlerWithoutACache)
{
    std::unique_ptr<fab::InstPrefetchPluginInterface> plugin(
        prefetchtest::Registered<fab::InstPrefetchPluginInterface>(InstPrefetchFactoryPlugin_GetCAInterface, "I")
            .point.factory->create());
    EXPECT_EQ(plugin->createHandler(nullptr, 2, 0, 64), nullptr);
}

}  // namespace
