#include "Plugins/InstPrefetch/InstPrefetchHandler.h"

namespace fab {

namespace {

// Instruction alignment and length in bytes per code type. An unknown code type keeps
// its addresses as they are and continues, not taken, at the branch itself.
struct CodeTypeShape
{
    uint32_t alignment;
    uint32_t length;
};

constexpr CodeTypeShape CodeTypeShapes[] = {{4, 4}, {2, 2}, {1, 1}, {2, 2}, {4, 4}, {2, 2}};

CodeTypeShape shapeOf(CodeType type)
{
    return type < sizeof CodeTypeShapes / sizeof CodeTypeShapes[0] ? CodeTypeShapes[type] : CodeTypeShape{1, 0};
}

uint64_t align(uint64_t address, CodeType type)
{
    return address & ~uint64_t(shapeOf(type).alignment - 1);
}

}  // namespace

uint64_t InstPrefetchHandler::prefetchLines(uint64_t address)
{
    cache->prefetchInInstCache(address, cacheParam);
    // The look-ahead is formed in 32 bits, as the model's caches expect.
    const uint64_t limit = address + uint32_t(lineSize * numLines);
    uint64_t n = address + lineSize;
    // A line size of 0 or a run past the top of the address space would never end.
    for (; n > address && n <= limit; n += lineSize)
        if (!cache->isInInstCache(n, cacheParam))
            cache->prefetchInInstCache(n, cacheParam);
    return n;
}

void InstPrefetchHandler::finishWaypoint(uint64_t start, uint64_t end)
{
    if (lineSize == 0)
        return;
    uint64_t p = start;
    while (end >= p) {
        // Past a run that was requested, the walk goes on one line beyond its end.
        const uint64_t next = (cache->isInInstCache(p, cacheParam) ? p : prefetchLines(p)) + lineSize;
        if (next <= p)
            return;  // past the top of the address space
        p = next;
    }
}

void InstPrefetchHandler::startWaypoint(Waypoint& waypoint)
{
    if (!waypoint.taken)
        waypoint.toAddress = waypoint.fromAddress + shapeOf(waypoint.fromCodeType).length;
    if (!cache->isInInstCache(waypoint.toAddress, cacheParam))
        prefetchLines(waypoint.toAddress);
}

void InstPrefetchHandler::waypoint(uint64_t fromAddress, CodeType fromCodeType, uint64_t toAddress,
                                   CodeType toCodeType, bool taken, bool auxFlag, int32_t auxValue)
{
    fromAddress = align(fromAddress, fromCodeType);
    toAddress = align(toAddress, toCodeType);
    // A waypoint at 0 and 0 is no waypoint: the first one has nothing before it.
    const bool walk = last.fromAddress != 0 || last.toAddress != 0;
    const uint64_t continuation = last.toAddress;
    // Stored before the walk, which then keeps few values across the cache's calls.
    last = Waypoint{fromAddress, fromCodeType, toAddress, toCodeType, taken, auxFlag, auxValue};
    if (walk)
        finishWaypoint(continuation, fromAddress);
    startWaypoint(last);
}

}  // namespace fab
