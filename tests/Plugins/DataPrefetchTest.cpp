// The example stride prefetcher through the data prefetch plug-in, as a processor model
// drives it: made from the factory the plug-in registered, over a cache of the test's
// that knows which lines are present and records the prefetches it is asked for.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"
#include "tests/Plugins/PrefetchPluginSupport.h"

namespace {

using prefetchtest::Registered;
using Addresses = std::vector<uint64_t>;

// Parameter ids, used as keys in the override maps that the tests pass to Prefetcher and to
// Registered.
constexpr uint32_t HistoryLength = 9973, LfbEntries = 9974, PfTrackerCount = 9979, PfInitialNumber = 9980,
                   PrefetchAllLevels = 9978, Cores = 2;
// It is a multiple of 64, so the masked lookup in Cache finds it in `present` exactly as it was
// inserted.
constexpr uint64_t Unrelated = 0x90000;  // a present line far from every stream

// Present lines, and every prefetch asked for; a prefetched line becomes present.
class Cache : public fab::DataPrefetchCacheInterface
{
public:
    uint32_t numberOfDataCacheLevels() override { return levels; }
    bool isPAInDataCache(uint64_t pa, const pv::TransactionAttributes*, uint32_t level) override
    {
        // Counted so that a test can tell a handler that ignored an access from one that looked
        // the address up and did nothing more.
        ++queries;
        EXPECT_EQ(level, AnyLevel);
        // Presence is per 64-byte line: 0x1008 masks to 0x1000 and is found if any address of that
        // line was inserted.
        return present.count(pa & ~uint64_t(63)) != 0;
    }
    void prefetchInDataCache(uint64_t pa, const pv::TransactionAttributes* attributes, uint32_t level) override
    {
        // The address is kept unmasked, so the tests compare exactly what the prefetcher asked
        // for; only `present` works in whole lines.
        prefetched.push_back(pa);
        prefetchLevels.push_back(level);
        prefetchAttributes.push_back(attributes);
        present.insert(pa & ~uint64_t(63));
    }

    uint32_t levels = 0;
    std::set<uint64_t> present{Unrelated};
    unsigned queries = 0;
    Addresses prefetched;
    std::vector<uint32_t> prefetchLevels;
    std::vector<const pv::TransactionAttributes*> prefetchAttributes;
};

// A handler of the plug-in instance "DataPrefetch.DP" over `cache`, with the published
// defaults and `overrides` as its values.
struct Prefetcher
{
    // Held as a member so that the registration outlasts the handler's use: the destructor's body
    // releases the handler before members are destroyed.
    Registered<fab::DataPrefetchPluginInterface> plugin;
    fab::DataPrefetchHandlerInterface* handler = nullptr;

    Prefetcher(fab::DataPrefetchCacheInterface& cache, const std::map<uint32_t, int64_t>& overrides = {})
        : plugin(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.DP", overrides)
    {
        // The plug-in object is gone when the constructor ends, while the handler lives on until
        // release().
        std::unique_ptr<fab::DataPrefetchPluginInterface> object(plugin.point.factory->create());
        handler = object->createHandler(&cache);
        // Without this reset the handler would ignore the accesses that follow, as the last test
        // here shows.
        handler->reset();
    }
    void access(const Addresses& addresses, const pv::TransactionAttributes* attributes = nullptr)
    {
        for (uint64_t address : addresses)
            handler->handle(0, 0, address, attributes);
    }
    // Each of these accesses finds its line present, so it adds a hit to the history and gives an
    // open stream a chance to prefetch, without opening a stream itself.
    void hits(unsigned count) { access(Addresses(count, Unrelated)); }
    // The statistics lines release prints.
    std::string release()
    {
        // Capturing starts before the handler is released because the release itself prints. The
        // pointer is then cleared, so the destructor does not release the handler a second time.
        testing::internal::CaptureStdout();
        handler->release();
        handler = nullptr;
        return testing::internal::GetCapturedStdout();
    }
    ~Prefetcher()
    {
        // Covers a test that ends without calling release(), including one left early by a failed
        // ASSERT; the captured statistics are simply dropped.
        if (handler)
            release();
    }
};

std::string statistics(unsigned prefetches, unsigned hits)
{
    return "DataPrefetch.DP: " + std::to_string(prefetches) + " prefetches issued\nDataPrefetch.DP: " +
           std::to_string(hits) + " hits detected on recent prefetches\n";
}

// Three misses and then hits elsewhere, which let the history allow a prefetch on every
// access once the misses have aged out.
TEST(DataPrefetch, ConfirmedStridesStartStreamsThatEndAtTheirPageOrTheirCredit)
{
    struct Case
    {
        const char* what;
        Addresses misses;
        Addresses prefetched;
    };
    // Two equal strides confirm a stream, and the default credit is four prefetches. From 0x1000,
    // 0x1040, 0x1080 the stride is 0x40, giving 0x10C0, 0x1100, 0x1140 and 0x1180. The descending
    // case has credit for four too, but stops after 0x1000, since the next address, 0xFC0, lies in
    // the page below. Three lines apart, 0xC0, is the widest stride here that opens a stream;
    // 0x100 opens none.
    const Case cases[] = {
        {"ascending by a line", {0x1000, 0x1040, 0x1080}, {0x10C0, 0x1100, 0x1140, 0x1180}},
        {"descending to the page start", {0x1100, 0x10C0, 0x1080}, {0x1040, 0x1000}},
        {"ascending to the page end", {0xF00, 0xF40, 0xF80}, {0xFC0}},
        {"from the last line, into the next page", {0xF40, 0xF80, 0xFC0}, {0x1000}},
        {"three lines apart", {0x3000, 0x30C0, 0x3180}, {0x3240, 0x3300, 0x33C0, 0x3480}},
        {"four lines apart: no stream", {0x3000, 0x3100, 0x3200}, {}},
        {"changing stride", {0x1000, 0x1040, 0x10C0, 0x1100}, {}},
        {"the same line again changes nothing", {0x1000, 0x1008, 0x1040, 0x1080}, {0x10C0, 0x1100, 0x1140, 0x1180}},
        {"addresses inside lines", {0x1004, 0x1044, 0x1084}, {0x10C0, 0x1100, 0x1140, 0x1180}},
        {"a stride across a page is none", {0xFC0, 0x1000, 0x1040}, {}},
    };
    for (const Case& c : cases) {
        Cache cache;
        Prefetcher prefetcher(cache);
        prefetcher.access(c.misses);
        // Twenty accesses are more than the longest expected list needs, so a stream that failed
        // to stop would show up as extra addresses.
        prefetcher.hits(20);
        EXPECT_EQ(cache.prefetched, c.prefetched) << c.what;
        EXPECT_EQ(prefetcher.release(), statistics(unsigned(c.prefetched.size()), 0)) << c.what;
    }
}

TEST(DataPrefetch, HitsOnRecentlyPrefetchedAddressesEarnTheStreamMorePrefetches)
{
    Cache cache;
    Prefetcher prefetcher(cache);
    // The single hit after the three misses gets the first prefetch, 0x10C0, which the next
    // accesses then probe.
    prefetcher.access({0x1000, 0x1040, 0x1080});
    prefetcher.hits(1);
    ASSERT_EQ(cache.prefetched, (Addresses{0x10C0}));
    // Inside the prefetched line but not its address: no hit on the prefetch.
    prefetcher.access({0x10C8, 0x10C0});
    prefetcher.hits(20);
    // The default four prefetches end at 0x1180; the one counted hit, on 0x10C0, adds the fifth,
    // 0x11C0.
    EXPECT_EQ(cache.prefetched, (Addresses{0x10C0, 0x1100, 0x1140, 0x1180, 0x11C0}));
    EXPECT_EQ(prefetcher.release(), statistics(5, 1));
}

TEST(DataPrefetch, OnlyTheMostRecentPrefetchesAreTrackedForHits)
{
    Cache cache;
    // Twenty prefetches from 0x10C0 end at 0x1580, well inside the page, so it is the credit and
    // not the page end that stops the stream.
    Prefetcher prefetcher(cache, {{PfTrackerCount, 8}, {PfInitialNumber, 20}});
    prefetcher.access({0x1000, 0x1040, 0x1080});
    prefetcher.hits(30);
    ASSERT_EQ(cache.prefetched.size(), 20u) << "the stream has run out of credit";
    // All present; the last eight prefetched addresses are still tracked, each once.
    const Addresses prefetched = cache.prefetched;
    // `prefetched` is a copy, so the loop in access() would not run over a vector that the cache
    // might append to.
    prefetcher.access(prefetched);
    // The second pass counts the same eight addresses again, since a hit does not take an address
    // off the tracker: 8 + 8 gives the 16 hits expected below.
    prefetcher.access(prefetched);
    EXPECT_EQ(cache.prefetched.size(), 20u) << "hits give an ended stream credit, not life";
    EXPECT_EQ(prefetcher.release(), statistics(20, 16));
}

TEST(DataPrefetch, ManyMissesStopPrefetchingUntilTheyAgeOutOfTheHistory)
{
    Cache cache;
    // A credit of 100 cannot run out here, which leaves the miss history as the only thing holding
    // prefetches back.
    Prefetcher prefetcher(cache, {{PfInitialNumber, 100}});
    prefetcher.access({0x1000, 0x1040, 0x1080});
    prefetcher.hits(1);
    ASSERT_EQ(cache.prefetched.size(), 1u);
    // With the three misses before, four of the last twelve accesses miss from the
    // first of these on.
    prefetcher.access({0x20000, 0x30000, 0x40000, 0x50000});
    // Counting from the first miss, these are accesses 9 to 16. At access 16 the last twelve are 5
    // to 16, which still hold all four new misses; access 17 drops number 5, leaves three, and a
    // prefetch goes out.
    prefetcher.hits(8);
    EXPECT_EQ(cache.prefetched.size(), 1u) << "four of the last twelve missed";
    prefetcher.hits(1);
    EXPECT_EQ(cache.prefetched.size(), 2u) << "three of the last twelve missed";
}

TEST(DataPrefetch, TheDefaultCacheHasNothingPresentSoMissesKeepPrefetchingOff)
{
    class DefaultCache : public fab::DataPrefetchCacheInterface
    {
    } cache;
    Prefetcher prefetcher(cache);
    // The strides confirm a stream by the third access, but the fourth, where a hit would have
    // brought a prefetch, is itself a miss and makes four in the history.
    prefetcher.access({0x1000, 0x1040, 0x1080, 0x10C0, 0x1100, 0x1140, 0x1180});
    EXPECT_EQ(prefetcher.release(), statistics(0, 0));
}

TEST(DataPrefetch, PrefetchesGoToEveryLevelOrToNoneInParticularWithTheStreamsAttributes)
{
    // An opaque, non-null marker: the test only compares the pointer and never reads through it.
    const pv::TransactionAttributes* attributes = reinterpret_cast<const pv::TransactionAttributes*>(&Unrelated);
    for (bool allLevels : {false, true}) {
        Cache cache;
        cache.levels = 3;
        Prefetcher prefetcher(cache, {{PrefetchAllLevels, allLevels}});
        prefetcher.access({0x1000, 0x1040, 0x1080}, attributes);
        // This hit passes null attributes, so a marker seen by the cache can only have come from
        // the stream's own accesses.
        prefetcher.hits(1);
        const std::vector<uint32_t> levels =
            allLevels ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{fab::DataPrefetchCacheInterface::AnyLevel};
        EXPECT_EQ(cache.prefetchLevels, levels) << allLevels;
        // With all levels on, the one address is requested three times, once for each of levels 0,
        // 1 and 2; otherwise it is requested once, with AnyLevel.
        EXPECT_EQ(cache.prefetched, Addresses(levels.size(), 0x10C0)) << allLevels;
        for (const pv::TransactionAttributes* passed : cache.prefetchAttributes)
            EXPECT_EQ(passed, attributes) << "those of the access that opened the stream";
        prefetcher.release();
    }
}

TEST(DataPrefetch, UsedOnTheCoresOfTheBoundClusterThatItsBitmapNames)
{
    Registered<fab::DataPrefetchPluginInterface> bare(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.DP", {},
                                                      false);
    EXPECT_FALSE(std::unique_ptr<fab::DataPrefetchPluginInterface>(bare.point.factory->create())->useOnThisCore(0, 0, 5))
        << "without values the bitmap reads as 0";

    Registered<fab::DataPrefetchPluginInterface> defaults(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.DP");
    std::unique_ptr<fab::DataPrefetchPluginInterface> plugin(defaults.point.factory->create());
    // The default bitmap has its low 16 bits set, so cores 0 to 15 are used and core 16, checked
    // below, is not.
    for (uint32_t core = 0; core < 16; ++core)
        EXPECT_TRUE(plugin->useOnThisCore(0, 0, core)) << core;
    struct Case
    {
        uint32_t cluster, subcluster, core;
        bool used;
    };
    // Core 69 wraps to bit 5 and is used. The last two cases name core 0, whose bit is set, and
    // are refused for their cluster or subcluster alone.
    for (const Case& c : {Case{0, 0, 16, false}, Case{0, 0, 64 + 5, true}, Case{1, 0, 0, false}, Case{0, 1, 0, false}})
        EXPECT_EQ(plugin->useOnThisCore(c.cluster, c.subcluster, c.core), c.used)
            << c.cluster << "." << c.subcluster << "." << c.core;

    // 0xA is binary 1010: bits 1 and 3 are set, so core 0 is refused while cores 1 and 3 are
    // accepted.
    Registered<fab::DataPrefetchPluginInterface> odd(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.DP",
                                                     {{Cores, 0xA}});
    std::unique_ptr<fab::DataPrefetchPluginInterface> oddPlugin(odd.point.factory->create());
    EXPECT_EQ(std::vector<bool>({oddPlugin->useOnThisCore(0, 0, 0), oddPlugin->useOnThisCore(0, 0, 1),
                                 oddPlugin->useOnThisCore(0, 0, 3)}),
              std::vector<bool>({false, true, true}));
    // No cache means no handler, so a caller has to check the result before using it.
    EXPECT_EQ(plugin->createHandler(nullptr), nullptr);
}

TEST(DataPrefetch, AValueOutsideItsRangeIsRefusedAndTheBuiltInValueUsed)
{
    struct Case
    {
        uint32_t id;
        int64_t value;
        std::string error;
    };
    const std::string prefix = "DataPrefetch.DP: ERROR - Parameter ";
    const Case cases[] = {
        {HistoryLength, 64, prefix + "\"history_length\" is 64, outside its range 1 to 63; the built-in value is used\n"},
        {LfbEntries, 0, prefix + "\"lfb_entries\" is 0, outside its range 1 to 1024; the built-in value is used\n"},
        {PfTrackerCount, -1,
         prefix + "\"pf_tracker_count\" is -1, outside its range 1 to 1024; the built-in value is used\n"},
    };
    for (const Case& c : cases) {
        Cache cache;
        // The message is written while the Prefetcher is being constructed, so capturing has to
        // begin before that. The whole text is compared, so a second line would fail the test too.
        testing::internal::CaptureStderr();
        Prefetcher prefetcher(cache, {{c.id, c.value}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        prefetcher.access({0x1000, 0x1040, 0x1080});
        prefetcher.hits(20);
        // The same four addresses as with untouched defaults: the refused value has no effect on
        // the stream.
        EXPECT_EQ(cache.prefetched, (Addresses{0x10C0, 0x1100, 0x1140, 0x1180})) << c.error;
        prefetcher.release();
    }
}

TEST(DataPrefetch, BeforeItsFirstResetAHandlerTouchesNothing)
{
    Cache cache;
    Registered<fab::DataPrefetchPluginInterface> plugin(DataPrefetchFactoryPlugin_GetCAInterface, "DataPrefetch.DP");
    std::unique_ptr<fab::DataPrefetchPluginInterface> object(plugin.point.factory->create());
    fab::DataPrefetchHandlerInterface* handler = object->createHandler(&cache);
    object.reset();  // the handler outlives the object that made it
    // Enough equal strides to open a stream, had the handler been listening.
    for (uint64_t address : {0x1000, 0x1040, 0x1080, 0x10C0})
        handler->handle(0, 0, address, nullptr);
    EXPECT_EQ(cache.queries, 0u);
    handler->reset();
    handler->handle(0, 0, 0x1000, nullptr);
    // One access asks the cache once; the four accesses made before the reset are not replayed.
    EXPECT_EQ(cache.queries, 1u);
    testing::internal::CaptureStdout();
    handler->release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), statistics(0, 0));
}

}  // namespace
