#include "Plugins/DataPrefetch/ExampleDataPrefetcher.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Plugins/DataPrefetch/DataPrefetchFactoryPlugin.h"

namespace fab {

namespace {

constexpr uint64_t LineMask = ~uint64_t(63);
constexpr uint64_t SamePage = 0xFFE;  // line XOR line at most this: the same 4 KiB page
constexpr int64_t NearbyBytes = 192;  // three lines either way

struct PrefetcherParameter
{
    uint32_t id;
    const char* name;
    vadedi::VESKValueDataType_t type;
    int64_t minimum;
    int64_t maximum;
    int64_t published;  // the table's default
    uint32_t builtIn;   // without a value
    const char* description;
};

// In the order of ExampleDataPrefetcher::Setting. "prefetch_all_levels" has always been
// published with the range 1 to 0.
constexpr PrefetcherParameter PrefetcherParameters[ExampleDataPrefetcher::SettingCount] = {
    {9973, "history_length", vadedi::VESK_PARAM_INT, 1, 63, 12, 12, "Length of history to maintain"},
    {9976, "history_threshold", vadedi::VESK_PARAM_INT, 1, 63, 3, 3, "Number of historic misses before issuing pf"},
    {9974, "lfb_entries", vadedi::VESK_PARAM_INT, 1, 1024, 8, 8, "Number of access streams to track"},
    {9975, "pf_count", vadedi::VESK_PARAM_INT, 1, 1024, 4, 4, "Number of prefetch streams available"},
    {9979, "pf_tracker_count", vadedi::VESK_PARAM_INT, 1, 1024, 100, 64,
     "Number of prefetches tracked for utility measurement"},
    {9980, "pf_initial_number", vadedi::VESK_PARAM_INT, 1, 1024, 4, 4,
     "Initial number of prefetches to issue for new stream"},
    {9977, "mbs_expire", vadedi::VESK_PARAM_INT, 1, 1024, 256, 256, "Lifetime for unused potential stride detection"},
    {9978, "prefetch_all_levels", vadedi::VESK_PARAM_BOOL, 1, 0, 0, 0, "Prefetch to all cache levels"},
};

// One of the `count` indices of `table` whose entry `pick` holds, at random; false when
// there is none.
template <class Entry, class Pick>
bool randomEntry(const std::vector<Entry>& table, Pick pick, size_t& chosen)
{
    size_t count = 0;
    for (const Entry& entry : table)
        count += pick(entry);
    if (count == 0)
        return false;
    size_t skip = size_t(std::rand()) % count;
    for (size_t i = 0; i < table.size(); ++i)
        if (pick(table[i]) && skip-- == 0) {
            chosen = i;
            return true;
        }
    return false;
}

}  // namespace

void ExampleDataPrefetcher::IssuedIndex::resize(uint32_t slots)
{
    // At most half full, so a probe ends soon; assigning keeps the storage once sized.
    uint32_t size = 1;
    while (size < 2 * slots)
        size *= 2;
    buckets.assign(size, 0);
    mask = size - 1;
}

uint32_t ExampleDataPrefetcher::IssuedIndex::home(uint64_t address) const
{
    return uint32_t((address * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

int64_t ExampleDataPrefetcher::IssuedIndex::find(const std::vector<issued_pf_clist_t>& list, uint64_t address) const
{
    for (uint32_t i = home(address);; i = (i + 1) & mask) {
        const uint32_t entry = buckets[i];
        if (entry == 0)
            return -1;
        if (list[entry - 1].address == address)
            return entry - 1;
    }
}

void ExampleDataPrefetcher::IssuedIndex::insert(const std::vector<issued_pf_clist_t>& list, uint32_t slot)
{
    uint32_t i = home(list[slot].address);
    while (buckets[i] != 0)
        i = (i + 1) & mask;
    buckets[i] = slot + 1;
}

void ExampleDataPrefetcher::IssuedIndex::erase(const std::vector<issued_pf_clist_t>& list, uint64_t address)
{
    uint32_t hole = home(address);
    while (buckets[hole] != 0 && list[buckets[hole] - 1].address != address)
        hole = (hole + 1) & mask;
    if (buckets[hole] == 0)
        return;
    buckets[hole] = 0;
    // Entries after the hole that could not sit at their home move back into it.
    for (uint32_t i = (hole + 1) & mask; buckets[i] != 0; i = (i + 1) & mask) {
        const uint32_t wanted = home(list[buckets[i] - 1].address);
        if (((i - wanted) & mask) >= ((i - hole) & mask)) {
            buckets[hole] = buckets[i];
            buckets[i] = 0;
            hole = i;
        }
    }
}

ExampleDataPrefetcher::ExampleDataPrefetcher(const DataPrefetchPlugin& plugin, DataPrefetchCacheInterface* cache)
    : cache(cache)
{
    for (uint32_t setting = 0; setting < SettingCount; ++setting) {
        settings[setting] = PrefetcherParameters[setting].builtIn;
        plugin.get_param(PrefetcherParameters[setting].id, settings[setting]);
    }
    cacheLevels = cache->numberOfDataCacheLevels();
    name = plugin.getName();
    historyMask = (uint64_t(1) << settings[HistoryLength]) - 1;
}

void ExampleDataPrefetcher::populate_parameters(std::vector<vadedi::VESKParameterInfo_t>& table)
{
    for (const PrefetcherParameter& p : PrefetcherParameters)
        table.emplace_back(p.id, p.name, p.type, p.description, 0, p.minimum, p.maximum, p.published, "");
}

void ExampleDataPrefetcher::release()
{
    fab::printMessage(STDOUT_FILENO, "%s: %" PRIu64 " prefetches issued\n", name.c_str(), prefetchesIssued);
    fab::printMessage(STDOUT_FILENO, "%s: %" PRIu64 " hits detected on recent prefetches\n", name.c_str(),
                      hitsDetected);
    DataPrefetchHandler::release();
}

void ExampleDataPrefetcher::reset()
{
    lfbTable.resize(settings[LfbEntries], LFB_like{});
    for (LFB_like& entry : lfbTable)
        entry.valid = entry.strideSeen = false;
    pfTable.resize(settings[PfCount], PF_like{});
    for (PF_like& stream : pfTable)
        stream.valid = false;
    pfNext = 0;
    issuedList.resize(settings[PfTrackerCount], issued_pf_clist_t{});
    for (issued_pf_clist_t& slot : issuedList)
        slot.valid = false;
    issuedListPos = 0;
    pfTracker.resize(settings[PfTrackerCount]);
}

void ExampleDataPrefetcher::handle(uint64_t, uint64_t, uint64_t pa, const pv::TransactionAttributes* attributes)
{
    if (lfbTable.empty() || pfTable.empty() || issuedList.empty())
        return;
    ++accessCount;
    const bool hit = cache->isPAInDataCache(pa, attributes, DataPrefetchCacheInterface::AnyLevel);
    if (hit)
        trackedHit(pa);
    missHistory = ((missHistory << 1) & historyMask) | (hit ? 0 : 1);
    if (historyAllowsPrefetch())
        maybe_prefetch();
    if (!hit)
        detectStride(pa & LineMask, attributes);
}

bool ExampleDataPrefetcher::historyAllowsPrefetch() const
{
    return uint32_t(__builtin_popcountll(missHistory)) <= settings[HistoryThreshold];
}

void ExampleDataPrefetcher::trackedHit(uint64_t address)
{
    const int64_t slot = pfTracker.find(issuedList, address);
    if (slot < 0)
        return;
    // The stream gets its credit back even when it has ended since.
    ++pfTable[issuedList[size_t(slot)].streamIndex].credit;
    ++hitsDetected;
}

void ExampleDataPrefetcher::detectStride(uint64_t line, const pv::TransactionAttributes* attributes)
{
    for (LFB_like& entry : lfbTable)
        if (entry.valid && entry.strideSeen && accessCount - entry.lastUse > settings[MbsExpire])
            entry.valid = entry.strideSeen = false;
    bool matched = false;
    bool sameLine = false;
    for (LFB_like& entry : lfbTable) {
        if (!entry.valid || (line ^ entry.line) > SamePage)
            continue;
        const int64_t distance = int64_t(line - entry.line);
        if (distance == 0) {
            sameLine = true;
            continue;
        }
        if (distance < -NearbyBytes || distance > NearbyBytes)
            continue;
        matched = true;
        entry.line = line;
        entry.lastUse = accessCount;
        if (!entry.strideSeen) {
            entry.stride = int32_t(distance);
            entry.strideSeen = true;
        } else if (entry.stride == distance) {
            allocate_pf(line, entry.stride, entry.attributes);
        } else {
            entry.strideSeen = false;
        }
    }
    if (!matched && !sameLine)
        newStream(line, attributes);
}

void ExampleDataPrefetcher::newStream(uint64_t line, const pv::TransactionAttributes* attributes)
{
    size_t chosen = 0;
    if (!randomEntry(lfbTable, [](const LFB_like& e) { return !e.valid; }, chosen)) {
        bool found = false;
        for (size_t i = 0; i < lfbTable.size(); ++i)
            if (!lfbTable[i].strideSeen && (!found || lfbTable[i].lastUse < lfbTable[chosen].lastUse)) {
                chosen = i;
                found = true;
            }
        if (!found)
            randomEntry(lfbTable, [](const LFB_like&) { return true; }, chosen);
    }
    LFB_like& entry = lfbTable[chosen];
    entry.line = line;
    entry.valid = true;
    entry.strideSeen = false;
    entry.lastUse = accessCount;
    entry.attributes = attributes;
}

void ExampleDataPrefetcher::allocate_pf(uint64_t line, int32_t stride, const pv::TransactionAttributes* attributes)
{
    size_t chosen = 0;
    if (!randomEntry(pfTable, [](const PF_like& s) { return !s.valid; }, chosen))
        for (size_t i = 1; i < pfTable.size(); ++i)
            if (pfTable[i].lastActivity < pfTable[chosen].lastActivity)
                chosen = i;
    pfTable[chosen] =
        PF_like{true, line, settings[PfInitialNumber], line + uint64_t(int64_t(stride)), stride, accessCount, attributes};
}

void ExampleDataPrefetcher::maybe_prefetch()
{
    const uint32_t count = uint32_t(pfTable.size());
    for (uint32_t k = 0, i = pfNext; k < count; ++k, i = i + 1 == count ? 0 : i + 1)
        if (pfTable[i].valid) {
            perform_prefetch(i);
            break;
        }
    pfNext = pfNext + 1 == count ? 0 : pfNext + 1;
}

void ExampleDataPrefetcher::perform_prefetch(uint32_t streamIndex)
{
    PF_like& stream = pfTable[streamIndex];
    ++prefetchesIssued;
    track_pf(stream.next, streamIndex);
    if (settings[PrefetchAllLevels])
        for (uint32_t level = 0; level < cacheLevels; ++level)
            cache->prefetchInDataCache(stream.next, stream.attributes, level);
    else
        cache->prefetchInDataCache(stream.next, stream.attributes, DataPrefetchCacheInterface::AnyLevel);
    stream.lastActivity = accessCount;
    stream.next += uint64_t(int64_t(stream.stride));
    --stream.credit;
    // The page of the address after this prefetch, not of this one, ends the stream.
    if ((stream.next ^ stream.origin) > 0xFFF || stream.credit == 0)
        stream.valid = false;
}

void ExampleDataPrefetcher::track_pf(uint64_t address, uint32_t streamIndex)
{
    if (pfTracker.find(issuedList, address) >= 0)
        return;  // the first stream that prefetched it keeps it
    issued_pf_clist_t& slot = issuedList[issuedListPos];
    if (slot.valid)
        pfTracker.erase(issuedList, slot.address);
    slot = issued_pf_clist_t{true, address, streamIndex};
    pfTracker.insert(issuedList, issuedListPos);
    issuedListPos = issuedListPos + 1 == issuedList.size() ? 0 : issuedListPos + 1;
}

}  // namespace fab
