#pragma once

// The caches of a core: line fills, evictions, cleans and invalidations of a cache
// ("CACHE <name> LINE <set>.<way> ..."), and the entries a PVCache allocates, invalidates
// and marks dirty or clean, with its atomic updates.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "TracePlugin/Omnel/BusRecords.h"

namespace korrin {

struct CacheLineOffsets
{
    int64_t paddr = -1, ns = -1, set = -1, way = -1;
};

class KorrinCachePart : public KorrinTextPart
{
public:
    // Identifies the cache from its "CACHE_INFO" state.
    KorrinCachePart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                    const std::string& componentName);

    void collectFill(const uint8_t* record) { collect(record, "FILL", fill); }
    void collectEviction(const uint8_t* record) { collect(record, "EVICT", eviction); }
    void collectClean(const uint8_t* record) { collect(record, "CLEAN", clean); }
    void collectInvalidate(const uint8_t* record) { collect(record, "INVAL", invalidate); }

    CacheLineOffsets fill, eviction, clean, invalidate;
    bool isDataCache = true;

private:
    static void onCacheInfo(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record);
    void collect(const uint8_t* record, const char* operation, const CacheLineOffsets& offsets);

    std::string componentName_;
    int64_t cacheTypeOffset_ = -1;
    uint8_t instructionCacheType_ = 0;
};

struct PVCacheEntry
{
    uint64_t address = 0;
    uint16_t attributes = 0;
    uint8_t pas = 0;
};

struct PVCacheAllocOffsets
{
    int64_t nsAddr = -1, entryIndex = -1, memoryAttributes = -1, pas = 0;
};

class KorrinPVCachePart : public KorrinTextPart
{
public:
    KorrinPVCachePart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                      const std::string& componentName)
        : KorrinTextPart(settings, owner, label), componentName_(componentName)
    {
    }

    void collectLinefill(const uint8_t* record) { allocate(record, linefill); }
    void collectWrite(const uint8_t* record) { allocate(record, write); }
    void collectInvalid(const uint8_t* record);
    void collectDirty(const uint8_t* record);

    PVCacheAllocOffsets linefill, write;
    int64_t invalidIndexOffset = -1, dirtyIndexOffset = -1, dirtyStatusOffset = -1;
    bool pasNames = false;

private:
    void allocate(const uint8_t* record, const PVCacheAllocOffsets& offsets);
    // The entry, or an empty one.
    PVCacheEntry entryAt(uint32_t index) const;
    void appendRecord(uint32_t index, const char* operation, const PVCacheEntry& entry);

    std::string componentName_;
    // Only the entries allocated and not invalidated since, by index.
    std::unordered_map<uint32_t, PVCacheEntry> entries_;
};

class KorrinTraceOmnel::PerComponentCache : public PerComponentWithPart<KorrinCachePart>
{
public:
    using PerComponentWithPart::PerComponentWithPart;

    virtual bool bindCacheLineFill();
    virtual bool bindCacheLineEviction();
    virtual bool bindCacheLineClean();
    virtual bool bindCacheLineInvalidate();

private:
    bool bindLines(const char* sourceName, CacheLineOffsets KorrinCachePart::*offsets,
                   ZIVO::v1::EventCallback callback);
};

class KorrinTraceOmnel::PerComponentPVCache : public PerComponent
{
public:
    PerComponentPVCache(KorrinTrace* settings, ZIVO::v1::ComponentTraceInterface* trace,
                        const std::string& coreLabel, const std::string& componentName, const Output& output)
        : PerComponent(settings, trace, coreLabel, output), componentName(componentName)
    {
    }

    void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPendingRecords() override;
    virtual bool bindPVCacheLines();
    virtual bool bindPVCacheAtomics();

    std::string componentName;
    std::unique_ptr<KorrinPVCachePart> linePart;
    std::unique_ptr<KorrinAtomicPart> slaveAtomicPart, farAtomicPart;
};

}  // namespace korrin
