/*
 * Turns a core's event records into trace lines in two stages: a collect method reads a record
 * through the part's field offsets, and printPending later writes out what was gathered. Most
 * parts build their text at once in the shared `texts` list and close each line there. PMU
 * overflows, debug events and the 32-bit and 64-bit register updates are kept as plain values
 * instead and get their text and prefix on printing. Printing those values does not drop them;
 * clearPending does. Mandatory offsets are read unchecked, so they must be filled in before the
 * first record arrives.
 */
#include "TracePlugin/Omnel/OmnelRecordParts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

namespace {

// Bytes count-1 down to 0, with "_" after every `group` written when more follow.
void appendBytesHighFirst(FormattedBuffer& buffer, const uint8_t* data, uint64_t count, unsigned group)
{
    // A little-endian value thus reads as a number, highest byte first. Groups are counted from
    // the high end, so a short group comes last: 6 bytes in groups of 4 give bytes 5 to 2, "_",
    // then bytes 1 and 0. A count of 0 writes nothing.
    for (uint64_t i = 0; i < count; ++i) {
        if (i && i % group == 0)
            buffer.appendChar('_');
        buffer.appendHexDigits(data[count - 1 - i], 2);
    }
}

// Indexed by the record's response value: 0 is aborted, 1 adds no text, 2 is failed. The caller
// must check the range first.
const char* const ResponseTexts[] = {" (ABORTED)", "", " (FAILED)"};

// `trans` matters only when `lock` is 0; a `lock` of 2 gives "L" whatever `trans` says. With both
// at 0 no letter is written.
void appendLockLetter(FormattedBuffer& buffer, uint8_t lock, uint8_t trans)
{
    if (lock == 0) {
        if (trans)
            buffer.appendChar('T');
    } else {
        buffer.appendChar(lock == 1 ? 'X' : lock == 2 ? 'L' : '?');
    }
}

// Looked up by `crm` and `opc` together. A `banked` row gets "_ns" or "_s" added to its name.
const Cp15Register64 Cp15Registers64[] = {
    {2, 4, false, "httbr"},    {2, 6, false, "vttbr"},    {2, 0, true, "ttbr0"},     {2, 1, true, "ttbr1"},
    {7, 0, true, "par64"},     {14, 0, false, "cntpct"},  {14, 1, false, "cntvct"},  {14, 2, true, "cntpcval"},
    {14, 3, false, "cntvcval"}, {14, 4, false, "cntvoff"}, {14, 6, false, "cntvhpcval"}};

// The text of a NUL-terminated value, empty when absent.
std::string textAt(const uint8_t* record, int64_t offset)
{
    if (offset <= 0)
        return std::string();
    const char* text = reinterpret_cast<const char*>(record + offset);
    // The stored length bounds the search for the NUL, so a value without one is not read past its
    // end.
    return std::string(text, strnlen(text, lengthAt(record, offset)));
}

}  // namespace

// The line starts with direction, size and lock letter without spaces between them, so an
// exclusive write of 4 bytes begins "MW4X ".
void MemoryAccessPart::collect(const uint8_t* record)
{
    FormattedBuffer& t = texts.text;
    const uint8_t accessSize = valueAt<uint8_t>(record, size);
    const uint8_t answer = valueAt<uint8_t>(record, response);
    t.appendText(isWrite ? "MW" : "MR");
    t.appendDec8(accessSize);
    appendLockLetter(t, valueAt<uint8_t>(record, lock), valueAt<uint8_t>(record, trans));
    t.appendSpace();
    owner->appendRegisterValue(t, valueAt<uint32_t>(record, addr), 1, accessSize);
    // A read with response 0 was aborted and shows no data. A write shows its data whatever the
    // response.
    if (isWrite || answer != 0) {
        t.appendSpace();
        // No more than the record holds, whatever "SIZE" says.
        const uint64_t count = std::min<uint64_t>(accessSize, heldBytes(record, data, dataShape.size));
        appendBytesHighFirst(t, record + data, count, 4);
    }
    // The comparison keeps values from 3 up away from the three-entry table.
    t.appendText(answer < 3 ? ResponseTexts[answer] : " (UNKNOWN)");
    endText();
}

void KorrinPMUOverflowEventPart::collect(const uint8_t* record)
{
    // Overflows are not merged: each record gets its own line, in order of arrival.
    pending_.push_back({valueAt<uint32_t>(record, indexOffset), valueAt<uint32_t>(record, eventIdOffset),
                        valueAt<uint8_t>(record, counterGroupOffset)});
}

void KorrinPMUOverflowEventPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    for (const Overflow& overflow : pending_) {
        appendPrefix(buffer, timeStamp, unit);
        buffer.appendText("E PMUOverflow");
        // The instruction counter is named without index or event. Other groups show both: index 3
        // with event 17 gives "E PMUOverflow_COUNTER3_EVENT17".
        if (overflow.counterGroup == instructionCounterGroup) {
            buffer.appendText("_INSTRUCTION_COUNTER");
        } else {
            buffer.appendText("_COUNTER");
            buffer.appendDec32(overflow.index);
            buffer.appendText("_EVENT");
            buffer.appendDec32(overflow.eventId);
        }
        buffer.appendChar('\n');
    }
}

void KorrinDebugEventPart::collect(const uint8_t* record)
{
    pending_.emplace_back(valueAt<uint8_t>(record, eventOffset), valueAt<uint32_t>(record, valueFieldOffset));
}

void KorrinDebugEventPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    for (const std::pair<uint8_t, uint32_t>& event : pending_) {
        appendPrefix(buffer, timeStamp, unit);
        buffer.appendText("E DebugEvent_");
        // An event without a name shows its number, so 7 becomes "E DebugEvent_#7".
        if (const char* name = nameOf(eventNames, event.first)) {
            buffer.appendText(name);
        } else {
            buffer.appendChar('#');
            buffer.appendDec8(event.first);
        }
        buffer.appendSpace();
        buffer.appendHex32(event.second);
        buffer.appendChar('\n');
    }
}

void KorrinSPEEventPart::collect(const uint8_t* record)
{
    FormattedBuffer& t = texts.text;
    const uint32_t count = valueAt<uint32_t>(record, sizeOffset);
    t.appendText(discarded ? "SPE_DISCARDED " : "SPE ");
    // Prints the size the record states, while the bytes below are limited to those it holds. With
    // a stated size of 64 and 32 bytes held, the line says 64 and shows 32 bytes.
    t.appendDec32(count);
    t.appendSpace();
    t.appendHexAddress(valueAt<uint64_t>(record, bufferOffset));
    t.appendSpace();
    appendBytesHighFirst(t, record + dataOffset,
                         std::min<uint64_t>(count, heldBytes(record, dataOffset, dataShape.size)), 8);
    endText();
}

void KorrinBTEEventPart::collect(const uint8_t* record)
{
    FormattedBuffer& t = texts.text;
    const uint8_t btype = valueAt<uint8_t>(record, btypeOffset);
    t.appendText("BTE ");
    t.appendHexAddress(valueAt<uint64_t>(record, pcOffset));
    t.appendSpace();
    t.appendHex32(valueAt<uint32_t>(record, opcodeOffset));
    t.appendSpace();
    // The first digit tests bits 4 and 1 together, the second tests bit 0.
    t.appendBit(btype & 0x12);
    t.appendBit(btype & 0x01);
    endText();
}

void KorrinETEEventPart::collect(const uint8_t* record)
{
    FormattedBuffer& t = texts.text;
    const uint16_t stored = lengthAt(record, packetOffset);
    t.appendText("ETE  ");
    // The stored length counts one closing byte that is not printed. The test for 0 matters
    // because `stored - 1u` would wrap to a huge length.
    if (stored)
        t.appendBytes(reinterpret_cast<const char*>(record + packetOffset), stored - 1u);
    t.appendText(" # ");
    // A packet type without a name leaves the line ending after " # ".
    if (const char* name = nameOf(packetTypeNames, valueAt<uint8_t>(record, typeOffset)))
        t.appendText(name);
    endText();
}

void KorrinHDBSSPart::collect(const uint8_t* record)
{
    FormattedBuffer& t = texts.text;
    const bool aborted = valueAt<uint8_t>(record, wasAbortedOffset) != 0;
    t.appendText("HDBSS");
    // An aborted record shows no entry index, address or valid bit; the entry data and the address
    // fields that follow are printed either way.
    if (aborted) {
        t.appendText(" ABORTED(structure full)");
    } else {
        t.appendText(" ENTRY_INDEX=");
        t.appendDec32(valueAt<uint32_t>(record, entryIndexOffset));
        t.appendText(" ENTRY_ADDR=");
        t.appendHex64Prefixed(valueAt<uint64_t>(record, entryAddrOffset));
    }
    t.appendText(" ENTRY_DATA=");
    t.appendHex64Prefixed(valueAt<uint64_t>(record, entryDataOffset));
    t.appendText(" IPA=");
    t.appendHex64Prefixed(valueAt<uint64_t>(record, ipaOffset));
    t.appendText(" NSIPA=");
    t.appendBit(valueAt<uint8_t>(record, nsipaOffset));
    t.appendText(" TTWL=");
    t.appendDec8(valueAt<uint8_t>(record, ttwlOffset));
    if (!aborted) {
        t.appendText(" VALID=");
        t.appendBit(valueAt<uint8_t>(record, validOffset));
    }
    endText();
}

// Table and count are set by the same condition, so a null table always goes with a count of 0 and
// the search in collect does not touch it.
KorrinCp15_64Part::KorrinCp15_64Part(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                                     uint32_t memoryArchitecture)
    : KorrinTextPart(settings, owner, label),
      registerTable_(memoryArchitecture == 0 ? Cp15Registers64 : nullptr),
      registerCount_(memoryArchitecture == 0 ? int32_t(sizeof Cp15Registers64 / sizeof Cp15Registers64[0]) : 0)
{
}

void KorrinCp15_64Part::collect(const uint8_t* record)
{
    // Absent fields read as 0, which would look like register 0, 0. This flag tells the two cases
    // apart and needs both fields.
    const bool coordinates = crmOffset > 0 && opcOffset > 0;
    const uint8_t crm = optionalAt<uint8_t>(record, crmOffset);
    const uint8_t opc = optionalAt<uint8_t>(record, opcOffset);
    const uint64_t value = valueAt<uint64_t>(record, valueFieldOffset);
    const unsigned hi = unsigned(value >> 32), lo = unsigned(value);
    const std::string name = textAt(record, regNameOffset);
    char line[160];
    int length;
    const Cp15Register64* known = nullptr;
    // Stops at the first matching row, and does not start without coordinates.
    for (int32_t i = 0; coordinates && i < registerCount_ && !known; ++i)
        if (registerTable_[i].crm == crm && registerTable_[i].opc == opc)
            known = &registerTable_[i];
    // The table's name wins, then the source's own name, then the bare coordinates, then a fixed
    // text. With crm 2, opc 0 and a nonzero NS value the name is "ttbr0_ns"; a source without the
    // NS field reads 0 and gives "ttbr0_s".
    if (known && known->name[0]) {
        const char* suffix = !known->banked ? "" : optionalAt<uint8_t>(record, nsOffset) ? "_ns" : "_s";
        length = std::snprintf(line, sizeof line, "R %.63s%s %8.8x:%8.8x\n", known->name, suffix, hi, lo);
    } else if (!name.empty()) {
        length = std::snprintf(line, sizeof line, "R %.63s %8.8x:%8.8x\n", name.c_str(), hi, lo);
    } else if (coordinates) {
        length = std::snprintf(line, sizeof line, "R c%d_%d %8.8x:%8.8x\n", crm, opc, hi, lo);
    } else {
        length = std::snprintf(line, sizeof line, "R <unknown CP15 system register> %8.8x:%8.8x\n", hi, lo);
    }
    // snprintf returns the length the full text would have had, so it is capped at the 159
    // characters that fit. The line feed is already in the format, hence endPendingLine and not
    // endText, which would add a second one.
    texts.text.appendBytes(line, uint64_t(std::min<int>(length, int(sizeof line) - 1)));
    endPendingLine(texts);
}

void KorrinSystemUpdatePart::collect32(const uint8_t* record)
{
    // A later update of the same register replaces the earlier one, so only the last value before
    // printing is shown.
    updates_[{false, valueAt<uint32_t>(record, regOffset32)}] = valueAt<uint32_t>(record, valueOffset32);
}

void KorrinSystemUpdatePart::collect64(const uint8_t* record)
{
    // The `true` in the key keeps a 64-bit register apart from a 32-bit one of the same number.
    updates_[{true, valueAt<uint32_t>(record, regOffset64)}] = valueAt<uint64_t>(record, valueOffset64);
}

// Unlike the narrower updates these are not merged: each record adds its own line. The value's low
// half is stored first, and the high half is printed first.
void KorrinSystemUpdatePart::collect128(const uint8_t* record)
{
    // Without a name the number is split into its bit fields: 0xc10 has 3 in bits 10 to 13, 0 in
    // bits 0 to 2, 0 in bits 6 to 9 and 2 in bits 3 to 5, which gives "c3_0_c0_2".
    const uint32_t reg = valueAt<uint32_t>(record, regOffset128);
    const uint64_t low = valueAt<uint64_t>(record, valueOffset128);
    const uint64_t high = valueAt<uint64_t>(record, valueOffset128 + 8);
    // Stays null for an unknown register and also for an enumeration entry with empty text.
    const ZIVO_ext::EnumHelper::LPString* name = nullptr;
    if (names128.isEnumeration()) {
        const auto found = names128.names->names.find(reg);
        if (found != names128.names->names.end() && found->second.length)
            name = &found->second;
    }
    char line[160];
    int length;
    if (name)
        length = std::snprintf(line, sizeof line, "R %.63s %016" PRIx64 "%016" PRIx64 "\n", name->text, high, low);
    else
        length = std::snprintf(line, sizeof line, "R c%u_%u_c%u_%u %016" PRIx64 "%016" PRIx64 "\n",
                               (reg >> 10) & 0xf, reg & 0x7, (reg >> 6) & 0xf, (reg >> 3) & 0x7, high, low);
    texts.text.appendBytes(line, uint64_t(std::min<int>(length, int(sizeof line) - 1)));
    endPendingLine(texts);
}

void KorrinSystemUpdatePart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    // The map's order decides the output: ascending register numbers within each width, not the
    // order of arrival.
    for (const auto& update : updates_) {
        const bool is64 = update.first.first;
        const uint32_t reg = update.first.second;
        appendPrefix(buffer, timeStamp, unit);
        buffer.appendText("R ");
        // Each width has its own names, so the same number can mean different registers.
        if (const char* name = nameOf(is64 ? names64 : names32, reg)) {
            buffer.appendText(name);
        } else {
            buffer.appendText("sysreg#");
            buffer.appendDec32(reg);
        }
        buffer.appendSpace();
        if (is64)
            buffer.appendHex64(update.second);
        else
            buffer.appendHex32(uint32_t(update.second));
        buffer.appendChar('\n');
    }
    KorrinTextPart::printPending(buffer, timeStamp, unit);
}

// Both stores have to be emptied; without the base call the 128-bit lines would stay pending.
void KorrinSystemUpdatePart::clearPending()
{
    updates_.clear();
    KorrinTextPart::clearPending();
}

}  // namespace korrin
