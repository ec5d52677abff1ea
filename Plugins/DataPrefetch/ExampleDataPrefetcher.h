#pragma once

// The example stride prefetcher of the data prefetch plug-in. It watches the misses of
// one data cache for streams with a constant stride inside a 4 KiB page and issues
// prefetches for them, at most one per access, only while few of the recent accesses
// missed; each stream starts with a budget that grows with every hit on one of its
// recently prefetched addresses. Time is counted in accesses.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Debug/VESKRecords.h"
#include "Plugins/DataPrefetch/DataPrefetchInterfaces.h"

namespace fab {

class DataPrefetchPlugin;

class ExampleDataPrefetcher : public DataPrefetchHandler
{
public:
    // The prefetcher's settings, in the order of its parameter table.
    enum Setting : uint32_t
    {
        HistoryLength,
        HistoryThreshold,
        LfbEntries,
        PfCount,
        PfTrackerCount,
        PfInitialNumber,
        MbsExpire,
        PrefetchAllLevels,
        SettingCount
    };

    // Reads the settings `plugin` has values for; `cache` is not owned. The plug-in may
    // go before the handler.
    ExampleDataPrefetcher(const DataPrefetchPlugin& plugin, DataPrefetchCacheInterface* cache);

    // Appends the prefetcher's parameters to `table`.
    static void populate_parameters(std::vector<vadedi::VESKParameterInfo_t>& table);

    // Prints the statistics, then destroys the handler.
    void release() override;
    // Sizes and clears the tables; the counts and the miss history stay.
    void reset() override;
    // Before the first reset an access is ignored.
    void handle(uint64_t address1, uint64_t address2, uint64_t physicalAddress,
                const pv::TransactionAttributes* attributes) override;

private:
    struct LFB_like
    {
        uint64_t line;
        int32_t stride;
        bool valid;
        bool strideSeen;
        uint64_t lastUse;
        const pv::TransactionAttributes* attributes;
    };
    struct PF_like
    {
        bool valid;
        uint64_t origin;
        uint64_t credit;
        uint64_t next;
        int32_t stride;
        uint64_t lastActivity;
        const pv::TransactionAttributes* attributes;
    };
    struct issued_pf_clist_t
    {
        bool valid;
        uint64_t address;
        uint32_t streamIndex;
    };

    // The addresses of the valid slots of the issued list, each to its slot: an open
    // hash sized at reset, so the hot path never allocates.
    class IssuedIndex
    {
    public:
        // Empty, with room for `slots` addresses.
        void resize(uint32_t slots);
        // The slot holding `address`, or -1.
        int64_t find(const std::vector<issued_pf_clist_t>& list, uint64_t address) const;
        void insert(const std::vector<issued_pf_clist_t>& list, uint32_t slot);
        void erase(const std::vector<issued_pf_clist_t>& list, uint64_t address);

    private:
        uint32_t home(uint64_t address) const;

        std::vector<uint32_t> buckets;  // slot + 1, 0 for empty
        uint32_t mask = 0;
    };

    void trackedHit(uint64_t address);
    void maybe_prefetch();
    void perform_prefetch(uint32_t streamIndex);
    void track_pf(uint64_t address, uint32_t streamIndex);
    void detectStride(uint64_t line, const pv::TransactionAttributes* attributes);
    void newStream(uint64_t line, const pv::TransactionAttributes* attributes);
    void allocate_pf(uint64_t line, int32_t stride, const pv::TransactionAttributes* attributes);
    bool historyAllowsPrefetch() const;

    DataPrefetchCacheInterface* cache;
    uint64_t accessCount = 0;
    std::vector<LFB_like> lfbTable;
    std::vector<issued_pf_clist_t> issuedList;
    uint32_t issuedListPos = 0;
    IssuedIndex pfTracker;
    uint64_t missHistory = 0;
    uint64_t historyMask = 0;
    uint32_t settings[SettingCount];
    uint32_t cacheLevels = 0;
    std::string name;
    std::vector<PF_like> pfTable;
    uint32_t pfNext = 0;
    uint64_t prefetchesIssued = 0;
    uint64_t hitsDetected = 0;
};

}  // namespace fab
