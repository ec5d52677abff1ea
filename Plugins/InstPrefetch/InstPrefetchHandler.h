#pragma once

// The instruction prefetcher: between two branches it walks the straight-line code from
// the previous branch's continuation to the new branch, and at each continuation it
// checks the line; at every missing line it requests that line and, where missing, the
// next `numLines` lines.

#include "Plugins/InstPrefetch/InstPrefetchInterfaces.h"

namespace fab {

class InstPrefetchHandler final : public virtual InstPrefetchHandlerInterface
{
public:
    struct Waypoint
    {
        uint64_t fromAddress = 0;
        CodeType fromCodeType = CODE_TYPE_A32;
        // After startWaypoint the continuation: the target when taken, else the address
        // after the branch.
        uint64_t toAddress = 0;
        CodeType toCodeType = CODE_TYPE_A32;
        bool taken = false;
        bool auxFlag = false;
        int32_t auxValue = 0;
    };

    // `cache` is not owned.
    InstPrefetchHandler(InstPrefetchCacheInterface* cache, uint32_t numLines, uint32_t cacheParam, uint32_t lineSize)
        : cache(cache), numLines(numLines), cacheParam(cacheParam), lineSize(lineSize)
    {
    }

    void release() override { delete this; }
    void waypoint(uint64_t fromAddress, CodeType fromCodeType, uint64_t toAddress, CodeType toCodeType, bool taken,
                  bool auxFlag, int32_t auxValue) override;

    const Waypoint& lastWaypoint() const { return last; }

private:
    // Requests `address`, checks the lines after it up to `numLines` line sizes on and
    // returns the first address beyond them.
    uint64_t prefetchLines(uint64_t address);
    void finishWaypoint(uint64_t start, uint64_t end);
    void startWaypoint(Waypoint& waypoint);

    Waypoint last;
    InstPrefetchCacheInterface* cache;
    uint32_t numLines;
    uint32_t cacheParam;
    uint32_t lineSize;
};

}  // namespace fab
