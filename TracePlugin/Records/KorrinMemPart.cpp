#include "TracePlugin/Records/KorrinMemPart.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/AtomicOperations.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// By "RESPONSE" value; each record kind knows the values up to its own last one.
constexpr std::string_view ResponseSuffixes[] = {" (ABORTED)", "", " (FAILED)", " (UNSUPPORTED)"};
constexpr uint8_t AccessResponses = 3, CacheZeroResponses = 2, TagResponses = 0;

void appendResponse(FormattedBuffer& buffer, uint8_t response, uint8_t lastKnown)
{
    if (response <= lastKnown)
        buffer.appendBytes(ResponseSuffixes[response].data(), ResponseSuffixes[response].size());
}

uint64_t sizedValue(const uint8_t* record, int64_t offset, const FieldShape& shape)
{
    return unsignedAt(record, offset, shape.size);
}

// "SIZE" is a 16-bit count, or a byte where the source has it so.
uint64_t sizeValue(const uint8_t* record, int64_t offset, const FieldShape& shape)
{
    return unsignedAt(record, offset, shape.size == 1 ? 1 : 2);
}

constexpr uint8_t GuardedControlStack = 5;
constexpr uint8_t FirstAtomicLock = 3;
constexpr unsigned MaxDataBytes = 64;
constexpr unsigned TagGranuleBytes = 16;

// The mark after the size of a load or store, from "LOCK" and "TRANS".
void appendLockMark(FormattedBuffer& buffer, uint8_t lock, uint8_t trans)
{
    switch (lock) {
    case 0:
        if (trans)
            buffer.appendChar('T');
        return;
    case 1: buffer.appendChar('X'); return;
    case 2: buffer.appendChar('L'); return;
    default:
        if (const char* name = atomicOperationName(uint32_t(lock - FirstAtomicLock))) {
            buffer.appendChar('_');
            buffer.appendText(name);
        } else {
            buffer.appendChar('?');
        }
    }
}

// Bytes `last` down to `first`, "_" after every fourth but the last: each group of four
// from the last down (and the rest) written as one number.
void appendDataBytes(FormattedBuffer& buffer, const uint8_t* data, uint64_t first, uint64_t count)
{
    const uint8_t* end = data + first + count;
    for (uint64_t done = 0; done < count; done += 4) {
        const uint64_t group = count - done < 4 ? count - done : 4;
        const uint8_t* bytes = end - done - group;
        uint32_t value = 0;
        for (uint64_t i = group; i-- > 0;)
            value = value << 8 | bytes[i];
        if (done)
            buffer.appendChar('_');
        buffer.appendHexDigits(value, unsigned(2 * group));
    }
}

void appendZeroBytes(FormattedBuffer& buffer, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (i && i % 4 == 0)
            buffer.appendChar('_');
        buffer.appendBytes("00", 2);
    }
}

}  // namespace

KorrinCMemPart::KorrinCMemPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label),
      endianFields{{"BE8", &be8Offset, false, nullptr}, {nullptr, nullptr, false, nullptr}},
      cacheZeroFields{{"VADDR", &zeroVaddrOffset, false, &zeroVaddrShape},
                      {"RESPONSE", &zeroResponseOffset, false, nullptr},
                      {"SIZE", &zeroSizeOffset, false, &zeroSizeShape},
                      {"TAG_CHECKED", &zeroTagCheckedOffset, true, nullptr},
                      {"PADDR_TAG", &zeroPaddrTagOffset, true, nullptr},
                      {nullptr, nullptr, false, nullptr}},
      allocTagFields{{"VADDR", &tagsVaddrOffset, false, &tagsVaddrShape},
                     {"RESPONSE", &tagsResponseOffset, false, nullptr},
                     {"SIZE", &tagsSizeOffset, false, &tagsSizeShape},
                     {"TAG", &tagsTagOffset, false, nullptr},
                     {nullptr, nullptr, false, nullptr}}
{
    for (AccessFields* fields : {&loads, &stores}) {
        AccessFields& f = *fields;
        const FieldBinding table[] = {{"VADDR", &f.vaddr, false, &f.vaddrShape},
                                      {"RESPONSE", &f.response, false, nullptr},
                                      {"LOCK", &f.lock, false, nullptr},
                                      {"TRANS", &f.trans, false, nullptr},
                                      {"SIZE", &f.size, false, &f.sizeShape},
                                      {"ELEMENT_SIZE", &f.elementSize, false, nullptr},
                                      {"DATA", &f.data, false, nullptr},
                                      {"TAG_CHECKED", &f.tagChecked, true, nullptr},
                                      {"TAG_CHECKED2", &f.tagChecked2, true, nullptr},
                                      {"PADDR_TAG", &f.paddrTag, true, nullptr},
                                      {"ACCESS_TYPE", &f.accessType, true, nullptr},
                                      {nullptr, nullptr, false, nullptr}};
        std::copy(std::begin(table), std::end(table), f.table);
    }
}

void KorrinCMemPart::collectEndian(const uint8_t* record)
{
    bigEndian = byteAt(record, be8Offset) != 0;
}

void KorrinCMemPart::endLine()
{
    pendingLines.text.appendChar('\n');
    endPendingLine(pendingLines);
}

void KorrinCMemPart::appendTagCheck(uint64_t address, unsigned size, uint8_t tag)
{
    FormattedBuffer& line = pendingLines.text;
    line.appendBytes("MT ", 3);
    owner->appendRegisterValue(line, address, 1, size);
    line.appendSpace();
    line.appendHexDigits(tag, 1);
    endLine();
}

void KorrinCMemPart::collectAccess(const uint8_t* record, const AccessFields& fields, char letter)
{
    const uint64_t vaddr = sizedValue(record, fields.vaddr, fields.vaddrShape);
    const uint64_t size = sizeValue(record, fields.size, fields.sizeShape);
    // An element size of 0 would never advance: the access is one element.
    const uint64_t element = byteAt(record, fields.elementSize) ? byteAt(record, fields.elementSize) : size;
    const uint64_t width = settings->settings.loadstoreDisplayWidth ? settings->settings.loadstoreDisplayWidth : size;
    const uint64_t chunk = element < width ? element : width;
    const uint8_t response = byteAt(record, fields.response);
    const uint8_t lock = byteAt(record, fields.lock);
    const uint8_t trans = byteAt(record, fields.trans);
    const bool gcs = optionalByte(record, fields.accessType) == GuardedControlStack;
    const uint8_t* data = record + fields.data;
    const uint64_t dataLength = lengthAt(record, fields.data);
    if (optionalByte(record, fields.tagChecked) || optionalByte(record, fields.tagChecked2))
        appendTagCheck(vaddr, unsigned(chunk), optionalByte(record, fields.paddrTag) & 0xF);
    FormattedBuffer& line = pendingLines.text;
    for (uint64_t e = 0; e < size; e += element)
        for (uint64_t a = 0; a < element; a += chunk) {
            const uint64_t w = element - a < chunk ? element - a : chunk;
            const uint64_t d = bigEndian ? e + element - a - w : e + a;
            line.appendChar('M');
            line.appendChar(letter);
            if (gcs)
                line.appendBytes("_GCS", 4);
            // Most accesses are of fewer than ten bytes: their size is one digit.
            if (w < 10)
                line.appendChar(char('0' + w));
            else
                line.appendDec64(w);
            appendLockMark(line, lock, trans);
            line.appendSpace();
            owner->appendRegisterValue(line, vaddr + e + a, 1, unsigned(w));
            if (dataLength >= d + w) {
                line.appendSpace();
                const uint64_t shown = w < MaxDataBytes ? w : MaxDataBytes;
                appendDataBytes(line, data, d, shown);
            }
            appendResponse(line, response, AccessResponses);
            endLine();
        }
}

void KorrinCMemPart::collectCacheZero(const uint8_t* record)
{
    const uint64_t vaddr = sizedValue(record, zeroVaddrOffset, zeroVaddrShape);
    const uint64_t size = sizeValue(record, zeroSizeOffset, zeroSizeShape);
    const uint64_t width = settings->settings.loadstoreDisplayWidth ? settings->settings.loadstoreDisplayWidth : size;
    if (optionalByte(record, zeroTagCheckedOffset))
        appendTagCheck(vaddr, unsigned(width), optionalByte(record, zeroPaddrTagOffset) & 0xF);
    FormattedBuffer& line = pendingLines.text;
    for (uint64_t s = 0; s < size; s += width) {
        const uint64_t w = size - s < width ? size - s : width;
        line.appendBytes("MW", 2);
        line.appendDec64(w);
        line.appendSpace();
        owner->appendRegisterValue(line, vaddr + s, 1, unsigned(w));
        line.appendSpace();
        appendZeroBytes(line, w);
        appendResponse(line, byteAt(record, zeroResponseOffset), CacheZeroResponses);
        endLine();
    }
}

void KorrinCMemPart::collectSetAllocTags(const uint8_t* record)
{
    const uint64_t vaddr = sizedValue(record, tagsVaddrOffset, tagsVaddrShape);
    const uint64_t size = sizeValue(record, tagsSizeOffset, tagsSizeShape);
    FormattedBuffer& line = pendingLines.text;
    for (uint64_t s = 0; s < size; s += TagGranuleBytes) {
        line.appendBytes("TW1 ", 4);
        owner->appendRegisterValue(line, vaddr + s, 1, 1);
        line.appendBytes(" 0x", 3);
        line.appendHexDigits(byteAt(record, tagsTagOffset), 2);
        appendResponse(line, byteAt(record, tagsResponseOffset), TagResponses);
        endLine();
    }
}

void KorrinCMemPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    pendingLines.printLines(*this, buffer, timeStamp, unit);
}

KorrinTMemPart::KorrinTMemPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label)
{
    for (TagFields* fields : {&loads, &stores}) {
        TagFields& f = *fields;
        const FieldBinding table[] = {{"VADDR", &f.vaddr, false, &f.vaddrShape},
                                      {"RESPONSE", &f.response, false, nullptr},
                                      {"NUM_GRANULES", &f.granules, false, nullptr},
                                      {"TAGS", &f.tags, false, nullptr},
                                      {nullptr, nullptr, false, nullptr}};
        std::copy(std::begin(table), std::end(table), f.table);
    }
}

void KorrinTMemPart::endLine()
{
    pendingLines.text.appendChar('\n');
    endPendingLine(pendingLines);
}

void KorrinTMemPart::collectTags(const uint8_t* record, const TagFields& fields, char letter)
{
    const uint8_t granules = byteAt(record, fields.granules);
    const uint8_t* tags = record + fields.tags;
    // Only the tags the record holds.
    const uint64_t held = lengthAt(record, fields.tags);
    const uint64_t shown = granules < held ? granules : held;
    FormattedBuffer& line = pendingLines.text;
    line.appendChar('T');
    line.appendChar(letter);
    line.appendDec8(granules);
    line.appendSpace();
    owner->appendRegisterValue(line, sizedValue(record, fields.vaddr, fields.vaddrShape), 1, 1);
    line.appendSpace();
    for (uint64_t g = shown; g-- > 0;) {
        line.appendHexDigits(tags[g] & 0xF, 1);
        if (g && g % 8 == 0)
            line.appendChar('_');
    }
    appendResponse(line, byteAt(record, fields.response), TagResponses);
    endLine();
}

void KorrinTMemPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    pendingLines.printLines(*this, buffer, timeStamp, unit);
}

}  // namespace korrin
