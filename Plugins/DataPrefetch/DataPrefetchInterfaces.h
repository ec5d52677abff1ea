#pragma once

// What a processor model and the data prefetch plug-in exchange: the plug-in object it
// obtains through "DataPrefetchPluginInterface", a handler per data cache, and the
// model's side of that cache. Only the standard library is needed, so the
// processor-model library builds against this header as it is. Virtual operations are
// in binary slot order: never reorder them.

#include <cstdint>

namespace pv {
struct TransactionAttributes;
}

namespace fab {

// The processor model's data cache, asked by a handler. `level` is 0 to
// numberOfDataCacheLevels() - 1, or AnyLevel.
class DataPrefetchCacheInterface
{
public:
    static constexpr uint32_t AnyLevel = 0xFFFF;

    virtual uint32_t numberOfDataCacheLevels() { return 0; }
    // The line holding `pa` is present.
    virtual bool isPAInDataCache(uint64_t /*pa*/, const pv::TransactionAttributes* /*attributes*/,
                                 uint32_t /*level*/)
    {
        return false;
    }
    virtual void prefetchInDataCache(uint64_t /*pa*/, const pv::TransactionAttributes* /*attributes*/,
                                     uint32_t /*level*/)
    {
    }

protected:
    ~DataPrefetchCacheInterface() = default;
};

// One handler per data cache. It needs reset() before its first access and ends with
// its own release(). The attributes passed to handle() must stay alive as long as the
// handler: it passes them back with later prefetches.
class DataPrefetchHandlerInterface
{
public:
    virtual void release() = 0;
    virtual void reset() = 0;
    // One data access of the cache; `address1` and `address2` are not used.
    virtual void handle(uint64_t address1, uint64_t address2, uint64_t physicalAddress,
                        const pv::TransactionAttributes* attributes) = 0;
    virtual ~DataPrefetchHandlerInterface() {}
};

// The defaults of a handler: release() destroys it, accesses are ignored.
class DataPrefetchHandler : public virtual DataPrefetchHandlerInterface
{
public:
    void release() override { delete this; }
    void reset() override {}
    void handle(uint64_t, uint64_t, uint64_t, const pv::TransactionAttributes*) override {}
};

class DataPrefetchPluginInterface
{
public:
    static constexpr const char* IFNAME() { return "DataPrefetchPluginInterface"; }

    virtual ~DataPrefetchPluginInterface() {}
    // Whether the core named by cluster, subcluster and number is to have a prefetcher.
    virtual bool useOnThisCore(uint32_t cluster, uint32_t subcluster, uint32_t core) = 0;
    // A new handler over `cache`, which must outlive it; null for a null cache.
    virtual DataPrefetchHandlerInterface* createHandler(DataPrefetchCacheInterface* cache) = 0;
};

}  // namespace fab
