#pragma once

// The Omnel layer's binding of a core: the parts of the core's memory system and
// architectural events besides the base ones, the address printers that show physical
// addresses, and the order in which the core's records print.

#include <memory>
#include <vector>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Omnel/KorrinMmuPart.h"
#include "TracePlugin/Omnel/OmnelRecordParts.h"
#include "TracePlugin/Plugin/KorrinTraceLayers.h"

namespace korrin {

class KorrinTraceOmnel::PerComponentOmnel : public PerComponent
{
public:
    using PerComponent::PerComponent;
    ~PerComponentOmnel() override;

    // True when bound, when the source is missing (after a warning, or silently for the
    // sources checked first), or, for the sources whose failure only loses their records.
    virtual bool bindTableWalkReads();
    virtual bool bindTableWalkWrites();
    virtual bool bindD128TableWalkReads();
    virtual bool bindMmuControlBits();
    virtual bool bindD128TableWalkWrites();
    virtual bool bindTranslations();
    virtual bool bindCacheMaintenance();
    virtual bool bindGptLookups();
    virtual bool bindHDBSS();
    virtual bool bindCp15Write64();
    virtual bool bindSysregUpdates();
    virtual bool bindDebugEvents();
    virtual bool bindPMUOverflow();
    virtual bool bindPMUSnapshot();
    virtual bool bindWFIEnd();
    virtual bool bindWFEEnd();
    virtual bool bindSPERecorded();
    virtual bool bindSPEDiscarded();
    virtual bool bindBTE();
    virtual bool bindETE();
    virtual bool bindMemoryReadAccess();
    virtual bool bindMemoryWriteAccess();

    // The virtual address, and the physical ones where they tell more.
    void appendInstructionAddress(FormattedBuffer& buffer, const InstructionAddress& address) override;
    // The address, and its physical address under the translation that covers it (with a
    // second one when the access crosses into another page).
    void appendRegisterValue(FormattedBuffer& buffer, uint64_t value, unsigned kind, unsigned size) override;
    // In the core's order, the steps whose parts were fed.
    void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;

    using EmissionStep = void (*)(PerComponentOmnel&, FormattedBuffer&, uint64_t, const std::string&);

    std::unique_ptr<KorrinMmuPart> mmuPart;
    std::unique_ptr<KorrinGPTPart> gptPart;
    std::unique_ptr<KorrinHDBSSPart> hdbssPart;
    std::unique_ptr<KorrinCp15_64Part> cp15Write64Part;
    std::unique_ptr<KorrinSystemUpdatePart> systemUpdatePart;
    std::unique_ptr<KorrinDebugEventPart> debugEventPart;
    std::unique_ptr<KorrinPMUOverflowEventPart> pmuOverflowPart;
    std::unique_ptr<KorrinFixedEventPart> pmuSnapshotPart;
    std::unique_ptr<KorrinFixedEventPart> wfiEndPart;
    std::unique_ptr<KorrinFixedEventPart> wfeEndPart;
    std::unique_ptr<KorrinSPEEventPart> speRecordedPart, speDiscardedPart;
    std::unique_ptr<KorrinBTEEventPart> btePart;
    std::unique_ptr<KorrinETEEventPart> etePart;
    std::unique_ptr<MemoryAccessPart> memoryReadPart, memoryWritePart;
    bool isMProfile = false;

private:
    KorrinMmuPart& ensureMmuPart() { return ensurePart(mmuPart, *this); }
    bool bindMemoryAccess(std::unique_ptr<MemoryAccessPart>& part, const char* source, bool isWrite);
    // The physical address of `address` under `match`, and the entry's suffix.
    void appendPhysical(FormattedBuffer& buffer, const TranslationMatch& match, uint64_t address) const;

    std::vector<EmissionStep> emission_;
    // The count of fed parts `emission_` was chosen for.
    size_t emissionFedParts_ = ~size_t(0);
};

}  // namespace korrin
