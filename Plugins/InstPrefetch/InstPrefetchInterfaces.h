#pragma once

// What a processor model and the instruction prefetch plug-in exchange: the plug-in
// object it obtains through "InstPrefetchPluginInterface", a handler per instruction
// cache that it tells of every branch, and the model's side of that cache. Only the
// standard library is needed, so the processor-model library builds against this header
// as it is. Virtual operations are in binary slot order: never reorder them.

#include <cstdint>

#include "Plugins/CodeType.h"

namespace fab {

// The processor model's instruction cache; `cacheParam` is the model's own, passed on.
class InstPrefetchCacheInterface
{
public:
    // Two slots the processor model keeps for itself.
    virtual void reservedSlot0() {}
    virtual void reservedSlot1() {}
    // The line holding `address` is present.
    virtual bool isInInstCache(uint64_t address, uint32_t cacheParam) = 0;
    virtual void prefetchInInstCache(uint64_t address, uint32_t cacheParam) = 0;

protected:
    ~InstPrefetchCacheInterface() = default;
};

// One handler per instruction cache; it ends with its own release().
class InstPrefetchHandlerInterface
{
public:
    virtual void release() = 0;
    // One branch: from where, to where, and whether it was taken; the aux values are the
    // model's own and only kept.
    virtual void waypoint(uint64_t fromAddress, CodeType fromCodeType, uint64_t toAddress, CodeType toCodeType,
                          bool taken, bool auxFlag, int32_t auxValue) = 0;
    virtual ~InstPrefetchHandlerInterface() {}
};

class InstPrefetchPluginInterface
{
public:
    static constexpr const char* IFNAME() { return "InstPrefetchPluginInterface"; }

    virtual ~InstPrefetchPluginInterface() {}
    // A new handler that looks `numLines` lines of `lineSize` bytes ahead of every line
    // missing from `cache`, which must outlive it; null for a null cache.
    virtual InstPrefetchHandlerInterface* createHandler(InstPrefetchCacheInterface* cache, uint32_t numLines,
                                                        uint32_t cacheParam, uint32_t lineSize) = 0;
};

}  // namespace fab
