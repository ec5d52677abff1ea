/*
 * Turns raw trace records into lines of text. The register parts read number and value at offsets
 * stored in the part, look the number up in a name table and append an "R" line; a number without
 * a name still prints, as "regid" plus the number or as coordinates. The pattern part instead gets
 * its text from a substitution and then reports to its owner. Each path ends its line only after
 * the text is appended.
 */
#include "TracePlugin/V8/V8RecordParts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

constexpr uint8_t State64 = 4;

// Formatted register lines; names are cut to 63 characters, so every line fits.
template <typename... Args>
void appendFormatted(FormattedBuffer& text, const char* format, Args... args)
{
    char line[128];
    const int length = std::snprintf(line, sizeof line, format, args...);
    // snprintf returns the length the text would have had uncut, so the count is capped at 127,
    // the characters the array holds before its terminator.
    text.appendBytes(line, uint64_t(std::min<int>(length, int(sizeof line) - 1)));
}

void appendRegisterName(FormattedBuffer& text, const RegisterNames& names, uint32_t number)
{
    const auto found = names.find(number);
    if (found != names.end()) {
        text.appendBytes(found->second.data(), found->second.size());
    } else {
        text.appendText("regid");
        text.appendDec32(number);
    }
}

// Bits 13..10, 2..0, 9..6 and 5..3 of a system register number.
struct Coordinates
{
    explicit Coordinates(uint32_t n) : op1((n >> 10) & 0xf), op2(n & 7), crn((n >> 6) & 0xf), crm((n >> 3) & 7) {}
    unsigned op1, op2, crn, crm;
};

}  // namespace

void KorrinInst64Part::formatOpcode(uint8_t iset)
{
    // The base already writes the eight digits for this state.
    KorrinInstPart::formatOpcode(iset);
    // Set after the base call, so a letter chosen there cannot replace this one.
    if (iset == State64)
        isetLetter = 'O';
}

// Adds to the map without clearing it. If the source or its "ID" field is missing, the map stays
// as it was and numbers without an entry print as "regid".
void loadRegisterNames(RegisterNames& names, uint32_t keyMask, ZIVO::v1::ComponentTraceInterface* trace,
                       const char* sourceName)
{
    const ZIVO::v1::TraceSource* source = trace->GetTraceSource(sourceName);
    const ZIVO::v1::EventFieldType* field = source ? source->GetField("ID") : nullptr;
    if (!field)
        return;
    for (uint32_t i = 0; i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        // With a mask of 0xff, the values 0x005 and 0x105 share key 5. A null name becomes an
        // empty string, since std::string cannot be built from null.
        names[uint32_t(constant.first) & keyMask] = constant.second ? constant.second : "";
    }
}

void KorrinReg64Part::collect(const uint8_t* record)
{
    const uint64_t value = valueAt<uint64_t>(record, regValueOffset);
    const uint8_t number = byteAt(record, idOffset);
    const auto high = uint32_t(value >> 32), low = uint32_t(value);
    // The number is a single byte, so only keys up to 255 can match.
    const auto found = registerNames.find(number);
    if (found != registerNames.end())
        appendFormatted(texts.text, "R %.63s %08X%08X", found->second.c_str(), high, low);
    else
        appendFormatted(texts.text, "R regid%d %08X%08X", int(number), high, low);
    endText();
}

void KorrinNimboRegPart::collect(const uint8_t* record)
{
    // An unknown size of 0 counts as 4, and a larger one is cut to 4 because the key has 32 bits.
    const uint64_t idSize = std::min<uint64_t>(idShape.size ? idShape.size : 4, 4);
    const auto number = uint32_t(unsignedAt(record, idOffset, idSize));
    texts.text.appendText("R ");
    // Appended directly, so the name is not cut to 63 characters here.
    appendRegisterName(texts.text, registerNames, number);
    texts.text.appendSpace();
    appendBytesFromLast(texts.text, record + regValueOffset, lengthAt(record, regValueOffset));
    endText();
}

// Null tells the collect methods to print coordinates instead. A name found belongs to the
// enumeration, which must outlive its use.
const char* KorrinFerrowSysregPart::nameOf(uint32_t regnum) const
{
    if (!regnumShape.isEnumeration())
        return nullptr;
    const auto found = regnumShape.names->names.find(regnum);
    return found == regnumShape.names->names.end() ? nullptr : found->second.text;
}

void KorrinFerrowSysregPart::collect64(const uint8_t* record)
{
    const uint32_t regnum = valueAt<uint32_t>(record, regnumOffset);
    const uint64_t value = valueAt<uint64_t>(record, regValueOffset);
    const auto high = uint32_t(value >> 32), low = uint32_t(value);
    if (const char* name = nameOf(regnum)) {
        appendFormatted(texts.text, "R %.63s %8.8x:%8.8x\n", name, high, low);
    } else {
        // For example, 0x1234 prints as c4_4_c8_6; bits above 13 do not show.
        const Coordinates c(regnum);
        appendFormatted(texts.text, "R c%u_%u_c%u_%u %8.8x:%8.8x\n", c.op1, c.op2, c.crn, c.crm, high, low);
    }
    endPendingLine(texts);
}

void KorrinFerrowSysregPart::collect128(const uint8_t* record)
{
    const uint32_t regnum = valueAt<uint32_t>(record, regnumOffset);
    const uint64_t low = valueAt<uint64_t>(record, regValueOffset);
    // The low half comes first in the record, but the high half is printed first.
    const uint64_t high = valueAt<uint64_t>(record, regValueOffset + 8);
    if (const char* name = nameOf(regnum)) {
        appendFormatted(texts.text, "R %.63s %016" PRIx64 ":%016" PRIx64 "\n", name, high, low);
    } else {
        const Coordinates c(regnum);
        appendFormatted(texts.text, "R c%u_%u_c%u_%u %016" PRIx64 ":%016" PRIx64 "\n", c.op1, c.op2, c.crn, c.crm,
                        high, low);
    }
    endPendingLine(texts);
}

void KorrinGenericPart::onEvent(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    static FormattedBuffer line(513);
    KorrinGenericPart& part = *static_cast<KorrinGenericPart*>(user);
    if (!part.settings->inWindow())
        return;
    // The buffer is shared by all parts, so the previous event's text must be dropped before
    // substituting.
    line.length = 0;
    part.pattern.substitute(line, record);
    part.texts.text.appendBytes(line.data, line.length);
    part.endPendingLine(part.texts);
    part.owner->collected(part);
}

}  // namespace korrin
