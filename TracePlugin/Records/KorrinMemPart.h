#pragma once

// The memory records of a core: loads and stores ("MR", "MW"), cache zeroing ("MW"),
// allocation tags ("TW1") and tag checks ("MT") in KorrinCMemPart; tag loads and stores
// ("TR", "TW") in KorrinTMemPart. Lines are built at collect time, so that the emission
// only copies them.

#include <cstdint>
#include <string>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

// The fields of a load or store source and of its variants.
struct AccessFields
{
    int64_t vaddr = -1, response = -1, lock = -1, trans = -1, size = -1, elementSize = -1, data = -1,
            tagChecked = -1, tagChecked2 = -1, paddrTag = -1, accessType = -1;
    FieldShape vaddrShape, sizeShape;
    FieldBinding table[12];
};

class KorrinCMemPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = CoreMemorySlot;

    KorrinCMemPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);

    void collectLoad(const uint8_t* record) { collectAccess(record, loads, 'R'); }
    void collectStore(const uint8_t* record) { collectAccess(record, stores, 'W'); }
    void collectCacheZero(const uint8_t* record);
    void collectSetAllocTags(const uint8_t* record);
    void collectEndian(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { pendingLines.clear(); }

    AccessFields loads, stores;
    int64_t be8Offset = -1;
    FieldBinding endianFields[2];
    int64_t zeroVaddrOffset = -1, zeroResponseOffset = -1, zeroSizeOffset = -1, zeroTagCheckedOffset = -1,
            zeroPaddrTagOffset = -1;
    FieldShape zeroVaddrShape, zeroSizeShape;
    FieldBinding cacheZeroFields[6];
    int64_t tagsVaddrOffset = -1, tagsResponseOffset = -1, tagsTagOffset = -1, tagsSizeOffset = -1;
    FieldShape tagsVaddrShape, tagsSizeShape;
    FieldBinding allocTagFields[5];
    bool bigEndian = false;
    FormattedBufferList pendingLines;

private:
    void collectAccess(const uint8_t* record, const AccessFields& fields, char letter);
    void appendTagCheck(uint64_t address, unsigned size, uint8_t tag);
    void endLine();
};

class KorrinTMemPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = TagMemorySlot;

    KorrinTMemPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);

    void collectTagLoad(const uint8_t* record) { collectTags(record, loads, 'R'); }
    void collectTagStore(const uint8_t* record) { collectTags(record, stores, 'W'); }
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { pendingLines.clear(); }

    struct TagFields
    {
        int64_t vaddr = -1, response = -1, granules = -1, tags = -1;
        FieldShape vaddrShape;
        FieldBinding table[5];
    };
    TagFields loads, stores;
    FormattedBufferList pendingLines;

private:
    void collectTags(const uint8_t* record, const TagFields& fields, char letter);
    void endLine();
};

}  // namespace korrin
