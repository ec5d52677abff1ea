#pragma once

// A VMSA core's memory management unit: the translation table walk records ("TTW" for a
// descriptor read, "TTU" for an update) of 64-bit and 128-bit descriptors with the
// descriptor decoded, the translation entries the address printers look up, the
// attribute-index extension bit, and the cache maintenance operations; and the granule
// protection table lookups ("GPTW") of a core with the realm extension.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TracePlugin/Omnel/OmnelFields.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

struct TranslationEntry
{
    uint8_t pageShift;
    uint64_t va;
    uint64_t pa;
    uint8_t nsFlag;
    MemoryAttributes attributes;
    uint8_t pasValue;
};

// An entry that covers an address, with the bits of the address the physical address
// keeps.
struct TranslationMatch
{
    const TranslationEntry* entry = nullptr;
    uint64_t offsetMask = 0;

    uint64_t physical(uint64_t address) const { return (address & offsetMask) | (entry->pa & ~offsetMask); }
};

// The first entry of `list` that covers `address`. An entry of page shift 0 covers only
// its own address, except as the last of a list whose last entry maps every address to
// itself (`lastMapsAll`); a page shift of 64 or more covers nothing.
TranslationMatch findTranslation(const std::vector<TranslationEntry>& list, uint64_t address, bool lastMapsAll);

struct CacheMaintenanceEntry
{
    uint8_t side, function, scope;
    uint64_t data;
};

// The offsets of a walk source pair; the update binding, made after the read binding,
// leaves the common ones in place.
struct WalkOffsets
{
    int64_t side = -1, descKind = -1, stage = -1, level = -1, paddr = -1, data = -1, dataHigh = -1, dataLow = -1,
            regime = -1, aborted = -1, readOutaddr = -1, writeOutaddr = -1;
};

// Descriptor texts; `rme` names the realm fields, `aie` widens the attribute index.
struct DescriptorContext
{
    uint8_t stage;
    int8_t level;
    uint64_t outputAddress;
    uint8_t regime;
    bool rme;
    bool aie;
};
class KorrinMmuPart : public KorrinPart
{
public:
    // Loads the cache maintenance names and, when the core has "MMU_TRANS", its attribute
    // names.
    KorrinMmuPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);

    void collectWalkRead(const uint8_t* record) { collectWalk(record, false); }
    void collectWalkWrite(const uint8_t* record) { collectWalk(record, true); }
    void collectD128WalkRead(const uint8_t* record) { collectD128Walk(record, false); }
    void collectD128WalkWrite(const uint8_t* record) { collectD128Walk(record, true); }
    void collectControlBits(const uint8_t* record);
    void collectTranslation(const uint8_t* record);
    void collectMappingsFlush();
    void collectCacheMaintenance(const uint8_t* record);

    // The emission prints the instruction-side walks above the instruction, the data-side
    // walks and the cache maintenance records below its branches.
    void printPending(FormattedBuffer&, uint64_t, const std::string&) override {}
    void printInstructionWalks(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const;
    void printDataRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const;
    // Empties the walks and operations; at an instruction boundary also moves the new
    // instruction-side translations into place and forgets the data-side ones.
    void clearPending() override;

    // "_" and the space name with `pasNames`, else "_NS" for a non-secure output.
    void appendSuffix(FormattedBuffer& buffer, const TranslationEntry& entry) const;
    const MemoryAttributeNames* attributes() const { return attributeNames_.get(); }

    WalkOffsets walk, d128Walk;
    int64_t aieOffset = -1;
    int64_t transSide = -1, pageSize = -1, vaddr = -1, transPaddr = -1, asid = -1, vmid = -1, hyp = -1, nG = -1,
            nsDesc = -1, pas = -1;
    MemoryAttributeOffsets transAttributes;
    int64_t cacheSide = -1, cacheFunction = -1, cacheScope = -1, cacheData = -1;
    FieldShape cacheDataShape, vaddrShape;
    bool pasNames = false;
    bool aieEnabled = false;

    std::vector<TranslationEntry> newInstructionTranslations, instructionTranslations, dataTranslations;
    std::vector<CacheMaintenanceEntry> cacheMaintenanceOps;
    NameMap sideNames, functionNames, scopeNames;

private:
    void collectWalk(const uint8_t* record, bool update);
    void collectD128Walk(const uint8_t* record, bool update);
    // Emits the previous instruction first for an instruction-side walk.
    FormattedBufferList& walkList(uint8_t side);
    // The walk record up to its data, or to "(ABORTED)"; in the list of its side.
    struct WalkStart
    {
        FormattedBufferList& list;
        DescriptorContext context;
        bool aborted;
    };
    WalkStart startWalk(const uint8_t* record, const WalkOffsets& offsets, bool update, const char* kind);
    void endWalk(FormattedBufferList& list) const;
    void appendCacheMaintenance(FormattedBuffer& buffer, const CacheMaintenanceEntry& entry) const;

    FormattedBufferList instructionWalks_, dataWalks_;
    std::unique_ptr<MemoryAttributeNames> attributeNames_;
};

void appendDescriptor(FormattedBuffer& buffer, uint8_t kind, uint64_t descriptor, const DescriptorContext& context);
void appendD128Descriptor(FormattedBuffer& buffer, uint64_t high, uint64_t low, const DescriptorContext& context);

class KorrinGPTPart : public KorrinPart
{
public:
    using KorrinPart::KorrinPart;

    void collectGptLookup(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { texts_.clear(); }

    int64_t side = -1, level = -1, paddr = -1, destAddr = -1, data = -1, gpi = -1, pageBits = -1, aborted = -1;

private:
    FormattedBufferList texts_;
};

void appendGptDescriptor(FormattedBuffer& buffer, uint8_t level, uint64_t data, uint8_t pageBits, uint8_t gpi,
                         bool aborted);

}  // namespace korrin
