#pragma once

// The emitter of a component's register read or update events. Besides the streams of
// its source it keeps the register breakpoints that the instance builder routes to it;
// the component checks them where it emits.

#include <cstdint>
#include <vector>

#include "Quenta/Facets/QuentaBreakpointInfo.h"
#include "Quenta/Instance/QuentaEventEmitter.h"

namespace quenta {
namespace r0main {

class QuentaRegisterEventEmitterBase : public QuentaEventEmitterBase
{
public:
    // The source's id, written by the builder when it publishes the event.
    uint64_t getEventSourceId() const { return evSrcId_; }
    void setEventSourceId(uint64_t evSrcId) { evSrcId_ = evSrcId; }

    // The facet through which a hit is reported; none until the instance has one.
    QuentaInstanceBreakpoint* getBreakpointFacet() const { return breakpointFacet_; }
    void setBreakpointFacet(QuentaInstanceBreakpoint* facet) { breakpointFacet_ = facet; }

    // A copy of `breakpoint`; QuentaInternalError for a missing register or a mode other
    // than "r", "w" and "rw".
    void addBreakpoint(const BreakpointInfo& breakpoint);
    // The first breakpoint with that id leaves; none is no error.
    void deleteBreakpoint(uint64_t bptId);
    const std::vector<BreakpointInfo>& getBreakpoints() const { return breakpoints_; }

    // The byte count, then the bytes packed little-endian, eight per word, the last word
    // padded with zeros.
    static std::vector<uint64_t> marshalData(const std::vector<uint8_t>& bytes);

private:
    uint64_t evSrcId_ = QUENTA_UINT64_MAX;
    std::vector<BreakpointInfo> breakpoints_;
    QuentaInstanceBreakpoint* breakpointFacet_ = nullptr;
};

}  // namespace r0main
}  // namespace quenta
