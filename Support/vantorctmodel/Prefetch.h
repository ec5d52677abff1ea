#pragma once

// The cores' side of the analysis plug-ins. The library publishes a registration point
// for "DataPrefetchPluginInterface", one for "InstPrefetchPluginInterface" and one for
// "CPIPluginInterface" in the simulation's component registry; they take the factories
// of plug-ins built for the library's own release. At its first reset each core then
// takes, from every registered data prefetch plug-in that wants it, a handler over a data
// line set of its own, which it tells of every load and store, from every instruction
// prefetch plug-in a handler over an instruction line set of its own (two lines of 64
// bytes ahead), which it tells of every taken branch, and from the first CPI plug-in that
// gives one a handler for its instance path and model name, which it asks the cycles of
// every instruction. It releases them all when it terminates. The system's built-in
// instruction prefetch handler, whose walk the core knows, is not told of a taken branch
// that repeats the last one it was told while every line it would ask about is present:
// such a call would only ask, and leave the handler and the lines as they are.

#include <cstdint>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIPluginInterfaces.h"
#include "Plugins/DataPrefetch/DataPrefetchInterfaces.h"
#include "Plugins/InstPrefetch/InstPrefetchInterfaces.h"

namespace fab {
class SimulationContext;
}

namespace vantorct {

struct Release
{
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
};

// The release the library reports; defined beside the library's entries.
Release libraryRelease();

class PrefetchPoints;

// A stand-in cache: the last `Capacity` lines put in count as present. The instruction
// side is the primary base: every simulation asks it at every taken branch.
class LineSet final : public fab::InstPrefetchCacheInterface, public fab::DataPrefetchCacheInterface
{
public:
    static constexpr unsigned Capacity = 64;

    // Inline for the line found last: a core mostly asks about the line it has just
    // used (a prefetcher at every taken branch), while the newest line is often one it
    // fetched ahead.
    bool contains(uint64_t address) const
    {
        const uint64_t line = address & LineMask;
        return count != 0 && (lines[found] == line || search(line));
    }
    void insert(uint64_t address);

    bool isPAInDataCache(uint64_t pa, const pv::TransactionAttributes*, uint32_t) override { return contains(pa); }
    void prefetchInDataCache(uint64_t pa, const pv::TransactionAttributes*, uint32_t) override { insert(pa); }
    bool isInInstCache(uint64_t address, uint32_t) override { return contains(address); }
    void prefetchInInstCache(uint64_t address, uint32_t) override { insert(address); }

private:
    static constexpr uint64_t LineMask = ~uint64_t(63);

    // Looks for `line` among all lines and remembers where it is.
    bool search(uint64_t line) const;

    uint64_t lines[Capacity] = {};
    unsigned newest = 0;
    unsigned count = 0;
    mutable unsigned found = 0;  // a filled slot once count is not 0
};

// The prefetchers and the CPI handler of one core.
class CorePrefetch
{
public:
    static constexpr uint32_t InstLinesAhead = 2;
    static constexpr uint32_t InstLineBytes = 64;

    // `clusterMember`: the core is core `coreNumber` of cluster `clusterId`, the position
    // a data prefetch plug-in is asked about; other cores get no data prefetcher. A CPI
    // plug-in is asked for the profile of `instancePath` and `modelName`.
    CorePrefetch(fab::SimulationContext* context, bool clusterMember, uint32_t clusterId, uint32_t coreNumber,
                 std::string instancePath, std::string modelName);
    ~CorePrefetch();
    CorePrefetch(const CorePrefetch&) = delete;
    CorePrefetch& operator=(const CorePrefetch&) = delete;

    // Takes the handlers at the first reset, and resets the data handlers every time.
    void reset();
    // `attributes` must live until release().
    void access(uint64_t address, const pv::TransactionAttributes* attributes)
    {
        if (dataHandlers.empty())
            return;
        for (fab::DataPrefetchHandlerInterface* handler : dataHandlers)
            handler->handle(address, address, address, attributes);
        dataLines.insert(address);
    }
    void takenBranch(uint64_t from, uint64_t to)
    {
        for (InstHandler& each : instHandlers)
            if (!each.builtIn || from != each.from || to != each.to || !repeatFindsEveryLine(from, to))
                tell(each, from, to);
    }
    bool hasCpi() const { return cpiHandler != nullptr; }
    // The cycles of the instruction `word`; 0 without a CPI handler.
    double cpiOf(uint32_t word) const { return cpiHandler ? cpiHandler->ComputeCpi(word, fab::CODE_TYPE_A64) : 0; }
    // Releases every handler; none is taken again.
    void release();

private:
    // An instruction prefetch handler and the last branch it was told; for the built-in
    // handler nothing else makes its state.
    struct InstHandler
    {
        fab::InstPrefetchHandlerInterface* handler;
        bool builtIn;
        uint64_t from = UINT64_MAX;  // none yet: no instruction starts at an odd address
        uint64_t to = 0;
    };

    // Every line the built-in handler asks about when told the branch from `from` to
    // `to` right after the same branch is present: the lines of the walk from its
    // continuation `to` up to `from`, then the continuation's.
    bool repeatFindsEveryLine(uint64_t from, uint64_t to) const
    {
        const uint64_t end = from & ~uint64_t(3);  // aligned as A64 code
        const uint64_t start = to & ~uint64_t(3);
        if (!instLines.contains(start))
            return false;
        for (uint64_t line = start + InstLineBytes; line <= end && line > start; line += InstLineBytes)
            if (!instLines.contains(line))
                return false;
        return true;
    }
    // Out of line, so that the repeated branch's test stays small where it is inlined.
    static void tell(InstHandler& handler, uint64_t from, uint64_t to);
    void takeHandlers();
    void takeCpiHandler();

    PrefetchPoints* points = nullptr;  // held; null without a component registry
    bool clusterMember;
    uint32_t clusterId;
    uint32_t coreNumber;
    std::string instancePath;
    std::string modelName;
    bool handlersTaken = false;
    LineSet dataLines;
    LineSet instLines;
    std::vector<fab::DataPrefetchHandlerInterface*> dataHandlers;
    std::vector<InstHandler> instHandlers;
    fab::CPIPluginInterface* cpiPlugin = nullptr;  // owned, with its handler
    fab::CpiPluginHandlerInterface* cpiHandler = nullptr;
};

}  // namespace vantorct
