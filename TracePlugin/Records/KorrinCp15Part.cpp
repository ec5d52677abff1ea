/*
 * Turns register writes into "R" lines as their records arrive and keeps the lines in pendingLines
 * until the part is printed or cleared. Each collect function picks the best name the record
 * allows, formats the line in a local buffer and passes it to addLine. The record offsets are
 * public members that have to be set before collecting; a name or coordinate offset of 0 or below
 * counts as unbound. The time stamp and unit come in only when printPending runs.
 */
#include "TracePlugin/Records/KorrinCp15Part.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// The longest line has a banked table name: 2 + 63 + 3 + 1 + 8 + 1 = 78 characters, so the lines
// built here fit with their newline.
constexpr int LineSize = 128;

constexpr size_t MaxNameLength = 63;

// The register name a record carries, read within its field; null when unbound or empty.
struct RegisterName
{
    const char* text;
    int length;
};
RegisterName sourceName(const uint8_t* record, int64_t offset)
{
    if (offset <= 0)
        return {nullptr, 0};
    const char* text = reinterpret_cast<const char*>(record + offset);
    // Bounded by the field's length, as the text may lack a closing null. A 70-character name is
    // then cut to its first 63.
    const size_t length = strnlen(text, lengthAt(record, offset));
    return {length ? text : nullptr, int(length < MaxNameLength ? length : MaxNameLength)};
}

}  // namespace

KorrinCp15Part::KorrinCp15Part(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                               uint32_t memoryArchitecture)
    : KorrinPart(settings, owner, label)
{
    nameTable_ = cp15NameTable(memoryArchitecture, &nameTableRows_);
}

const Cp15Name* KorrinCp15Part::find(uint8_t crn, uint8_t opc1, uint8_t crm, uint8_t opc2) const
{
    // The first match wins. An architecture without a table has 0 rows, so the null table is not
    // read.
    for (int32_t i = 0; i < nameTableRows_; ++i) {
        const Cp15Name& row = nameTable_[i];
        if (row.crn == crn && row.opc1 == opc1 && row.crm == crm && row.opc2 == opc2)
            return &row;
    }
    return nullptr;
}

void KorrinCp15Part::addLine(const char* text, int length)
{
    // snprintf returns the length the full text would have: a result of 140 is cut to 127, the
    // characters really in the buffer before its null.
    pendingLines.text.appendBytes(text, uint64_t(length < LineSize ? length : LineSize - 1));
    endPendingLine(pendingLines);
}

void KorrinCp15Part::collectCp15Write(const uint8_t* record)
{
    const uint8_t crn = optionalByte(record, cp15CrnOffset), opc1 = optionalByte(record, cp15Opc1Offset),
                  crm = optionalByte(record, cp15CrmOffset), opc2 = optionalByte(record, cp15Opc2Offset);
    const bool ns = optionalByte(record, cp15NsOffset) != 0;
    const uint32_t value = valueAt<uint32_t>(record, cp15ValueOffset);
    const RegisterName name = sourceName(record, cp15RegNameOffset);
    // The table is searched only with all four coordinates bound; a partial set could match
    // another register's row.
    const bool located = cp15CrnOffset > 0 && cp15Opc1Offset > 0 && cp15CrmOffset > 0 && cp15Opc2Offset > 0;
    char text[LineSize];
    int length;
    // The table's name goes before the source's name, and that before the coordinates. The ns bit
    // matters only for a banked row: with it set, value 0x1f puts "_ns 0000001f" after the name.
    if (const Cp15Name* row = located ? find(crn, opc1, crm, opc2) : nullptr)
        length = std::snprintf(text, sizeof text, "R %.63s%s %8.8x\n", row->name,
                               !row->banked ? "" : ns ? "_ns" : "_s", value);
    else if (name.text)
        length = std::snprintf(text, sizeof text, "R %.*s %8.8x\n", name.length, name.text, value);
    else if (located)
        length = std::snprintf(text, sizeof text, "R c%d_%d_c%d_%d %8.8x\n", crn, opc1, crm, opc2, value);
    else
        length = std::snprintf(text, sizeof text, "R <unknown CP15 system register> %8.8x\n", value);
    addLine(text, length);
}

// Writes to undefined debug registers are not traced.
void KorrinCp15Part::collectCp14Write(const uint8_t* record)
{
    if (byteAt(record, cp14UndefOffset))
        return;
    const uint32_t value = valueAt<uint32_t>(record, cp14ValueOffset);
    const bool located = cp14CrnOffset > 0 && cp14Opc1Offset > 0 && cp14CrmOffset > 0 && cp14Opc2Offset > 0;
    char text[LineSize];
    int length;
    // No table is consulted for these registers, so the source's name comes first. Without it, crn
    // 0, opc1 2, crm 2, opc2 0 and value 0x1f give "R p14c0_2_c2_0 0000001f".
    const RegisterName name = sourceName(record, cp14RegNameOffset);
    if (name.text)
        length = std::snprintf(text, sizeof text, "R %.*s %8.8x\n", name.length, name.text, value);
    else if (located)
        length = std::snprintf(text, sizeof text, "R p14c%d_%d_c%d_%d %8.8x\n", optionalByte(record, cp14CrnOffset),
                               optionalByte(record, cp14Opc1Offset), optionalByte(record, cp14CrmOffset),
                               optionalByte(record, cp14Opc2Offset), value);
    else
        length = std::snprintf(text, sizeof text, "R <unknown CP14 system register> %8.8x\n", value);
    addLine(text, length);
}

void KorrinCp15Part::collectMemmapDebugWrite(const uint8_t* record)
{
    if (byteAt(record, memmapUndefOffset))
        return;
    char text[LineSize];
    int length;
    // Only a named register shows its value. Otherwise the address identifies it: 0x300 with an
    // ext byte of 0 gives "R memmap_debug_0x300".
    const RegisterName name = sourceName(record, memmapRegNameOffset);
    if (name.text)
        length = std::snprintf(text, sizeof text, "R %.*s %8.8x\n", name.length, name.text,
                               valueAt<uint32_t>(record, memmapValueOffset));
    else
        length = std::snprintf(text, sizeof text, "R %s_debug_0x%" PRIx64 "\n",
                               byteAt(record, memmapExtOffset) ? "ext" : "memmap",
                               unsignedAt(record, memmapAddrOffset, memmapAddrShape.size));
    addLine(text, length);
}

void KorrinCp15Part::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    pendingLines.printLines(*this, buffer, timeStamp, unit);
}

}  // namespace korrin
