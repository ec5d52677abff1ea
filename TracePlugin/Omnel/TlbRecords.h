#pragma once

// The TLBs and walk caches of a core: the entries they fill and evict ("TLB FILL",
// "TLB EVICT", "WALKCACHE FILL", "WALKCACHE EVICT"), printed behind the core's records
// with the core's label and the component's own.

#include <memory>
#include <string>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Omnel/OmnelFields.h"
#include "TracePlugin/Omnel/OmnelRecordParts.h"
#include "TracePlugin/Plugin/KorrinTraceLayers.h"

namespace korrin {

// The offsets of the entry a TLB source reports.
struct TlbEntryOffsets
{
    int64_t pageSize = -1, vbase = -1, pbase = -1, asid = -1, vmid = -1, ns = -1, hyp = -1, nG = -1, regime = -1,
            pas = -1, securityState = -1, amec = -1;
};

class KorrinTlbPart : public KorrinTextPart
{
public:
    KorrinTlbPart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                  const std::string& componentName);

    void collectFill(const uint8_t* record);
    void collectEvict(const uint8_t* record);

    TlbEntryOffsets fill, evict;
    int64_t side = -1, nsDesc = -1, xn = -1, pxn = -1, contiguousHint = -1, xs = -1, assured = -1;
    MemoryAttributeOffsets attributes;
    bool pasNames = false;

private:
    void appendEntry(FormattedBuffer& text, const uint8_t* record, const TlbEntryOffsets& offsets) const;

    std::string componentName_;
    MemoryAttributeNames attributeNames_;
};

// The offsets of the entry a walk cache source reports.
struct WalkCacheEntryOffsets
{
    int64_t pageSize = -1, vbase = -1, level = -1, paddr = -1, asid = -1, vmid = -1, ns = -1, hyp = -1, regime = -1;
};

class KorrinWalkCachePart : public KorrinTextPart
{
public:
    KorrinWalkCachePart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                        const std::string& componentName);

    void collectFill(const uint8_t* record);
    void collectEvict(const uint8_t* record);

    WalkCacheEntryOffsets fill, evict;
    int64_t nsTable = -1, apTable = -1, xnTable = -1, pxnTable = -1, assured = -1;

private:
    void appendEntry(FormattedBuffer& text, const uint8_t* record, const WalkCacheEntryOffsets& offsets) const;

    std::string componentName_;
};

// A non-core component of a core: its own label, and the one part it owns.
template <typename Part>
class PerComponentWithPart : public PerComponent
{
public:
    PerComponentWithPart(KorrinTrace* settings, ZIVO::v1::ComponentTraceInterface* trace,
                         const std::string& coreLabel, const std::string& componentName, const Output& output)
        : PerComponent(settings, trace, coreLabel, output), componentName(componentName)
    {
    }

    void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override
    {
        if (part)
            part->printPending(buffer, timeStamp, unit);
    }
    void clearPendingRecords() override
    {
        if (part)
            part->clearPending();
    }

    std::string componentName;
    std::unique_ptr<Part> part;

protected:
    Part& ensure() { return ensurePart(part, *this, componentName); }
};

class KorrinTraceOmnel::PerComponentTLB : public PerComponentWithPart<KorrinTlbPart>
{
public:
    using PerComponentWithPart::PerComponentWithPart;

    virtual bool bindTlbFills();
    virtual bool bindTlbEvictions();
};

class KorrinTraceOmnel::PerComponentWalkCache : public PerComponentWithPart<KorrinWalkCachePart>
{
public:
    using PerComponentWithPart::PerComponentWithPart;

    virtual bool bindWalkCacheFills();
    virtual bool bindWalkCacheEvictions();
};

}  // namespace korrin
