/*
 * Collects the register writes that events report and prints them as "R" lines at the emission.
 * Core registers have one slot each, so a second write replaces the value but keeps the place of
 * the first; CPSR, SPSR, FPSCR and FPEXC each keep one ready-made text that the latest event
 * overwrites. VFP writes are instead queued one by one, repeats included. Printing leaves
 * everything pending, so clearPending has to follow before the next instruction is collected.
 */
#include "TracePlugin/Records/KorrinRegPart.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

struct NamePrefix
{
    const char* prefix;
    const char* replacement;
};

// The models' banked user registers and aliases, as the trace shows them; the first
// matching prefix is replaced.
const NamePrefix RegisterNamePrefixes[] = {
    {"r0_usr", "r0"},   {"r1_usr", "r1"},   {"r2_usr", "r2"},   {"r3_usr", "r3"},   {"r4_usr", "r4"},
    {"r5_usr", "r5"},   {"r6_usr", "r6"},   {"r7_usr", "r7"},   {"r8_usr", "r8"},   {"r9_usr", "r9"},
    {"r10_usr", "r10"}, {"r11_usr", "r11"}, {"r12_usr", "r12"}, {"sp", "r13"},      {"lr", "r14"},
};

// Lower-casing comes first because the table is in lower case. What follows the prefix is kept:
// "SP_irq" becomes "r13_irq", and "R8_usr" becomes "r8".
std::string traceName(const char* modelName)
{
    std::string name(modelName);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const NamePrefix& row : RegisterNamePrefixes) {
        const size_t length = std::strlen(row.prefix);
        if (name.compare(0, length, row.prefix) == 0)
            return row.replacement + name.substr(length);
    }
    return name;
}

constexpr uint32_t FpscrId = 1;
constexpr uint32_t FpexcId = 8;

}  // namespace

// Name tables are indexed by the event's own number, so a value without a name still takes an
// empty string to keep later ones in place. `owner->traceInterface` must already be set, as it is
// read here.
KorrinRegPart::KorrinRegPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label)
{
    const std::vector<const char*> names = enumNamesOf(owner->traceInterface, "CORE_REGS", "PHYS_ID");
    for (const char* name : names)
        registerNames_.push_back(name ? traceName(name) : std::string());
    // One slot per name is enough, since collectCoreRegister holds an index at most once; the
    // vector keeps this size from here on.
    pendingWrites_.resize(registerNames_.size());
    spsrModeNames_ = enumNamesOf(owner->traceInterface, "SPSR", "MODE");
}

// The offsets start at -1, so a binding must have filled them before the first event arrives.
void KorrinRegPart::collectCoreRegister(const uint8_t* record)
{
    const uint8_t index = byteAt(record, physIdOffset);
    const uint32_t value = valueAt<uint32_t>(record, regValueOffset);
    // This test guards both registerNames_, read when printing, and the slots of pendingWrites_.
    if (index >= registerNames_.size()) {
        settings->reportError("Register index out of range " + std::to_string(index));
        return;
    }
    // Writes r0=1, r1=2, r0=3 end as r0=3, r1=2: the last value in the order of first writes.
    for (uint64_t i = 0; i < pendingCount_; ++i)
        if (pendingWrites_[i].index == index) {
            pendingWrites_[i].value = value;
            return;
        }
    pendingWrites_[pendingCount_++] = {index, value};
}

void KorrinRegPart::collectCpsr(const uint8_t* record)
{
    // Bit 4 picks the width: 0x1600001d3 has it set and shows "600001d3", while 0x1600003c5 has it
    // clear and shows all nine digits.
    const uint64_t value = unsignedAt(record, cpsrValueOffset, cpsrShape.size);
    // The low 32 bits, or the whole value; at least 8 digits.
    const uint64_t shown = value & 0x10 ? uint32_t(value) : value;
    unsigned digits = 8;
    // Stopping at 16 digits also keeps the shift at 60 or less, below the width of the value.
    while (digits < 16 && shown >> (4 * digits) != 0)
        ++digits;
    static const char Head[] = "R cpsr ";
    std::memcpy(cpsrText_, Head, sizeof Head - 1);
    *hexDigits(shown, digits, cpsrText_ + sizeof Head - 1) = '\0';
    // Kept for the owner whichever width was shown above.
    owner->lastCpsr = uint32_t(value);
}

// A mode without a name is shown as its hexadecimal number, so mode 0x16 gives "spsr_16". The text
// already holds its "R ", as cpsrText_ does.
void KorrinRegPart::collectSpsr(const uint8_t* record)
{
    const uint8_t mode = byteAt(record, spsrModeOffset);
    const uint32_t value = valueAt<uint32_t>(record, spsrValueOffset);
    // A name too long for the line is cut.
    if (mode < spsrModeNames_.size() && spsrModeNames_[mode])
        std::snprintf(spsrText_, sizeof spsrText_, "R spsr_%s %8.8x", spsrModeNames_[mode], value);
    else
        std::snprintf(spsrText_, sizeof spsrText_, "R spsr_%x %8.8x", mode, value);
}

// Core registers come first, then CPSR, then SPSR, whatever order their events had. If the buffer
// cannot take a register line, the rest is given up.
void KorrinRegPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    for (uint64_t i = 0; i < pendingCount_; ++i) {
        const std::string& name = registerNames_[pendingWrites_[i].index];
        // "R ", the name, a blank, eight digits and the line feed, after one room test.
        char* out = startLine(buffer, timeStamp, unit, name.size() + 12);
        if (!out)
            return;
        std::memcpy(out, "R ", 2);
        std::memcpy(out + 2, name.data(), name.size());
        out += 2 + name.size();
        *out++ = ' ';
        out = hexDigits(pendingWrites_[i].value, 8, out);
        *out++ = '\n';
        buffer.length = uint64_t(out - buffer.data);
    }
    // An empty text means that no event wrote the register since the last clear.
    for (const char* text : {cpsrText_, spsrText_})
        if (*text) {
            appendPrefix(buffer, timeStamp, unit);
            buffer.appendText(text);
            buffer.appendChar('\n');
        }
}

void KorrinRegPart::clearPending()
{
    // Only the count is reset: collectCoreRegister assigns into existing slots, so emptying
    // pendingWrites_ would leave it writing out of bounds.
    pendingCount_ = 0;
    cpsrText_[0] = '\0';
    spsrText_[0] = '\0';
}

KorrinFpPart::KorrinFpPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label)
{
}

// The 32-bit value goes to `low` with `high` zero, which lets a full-width print treat it as a
// quad. The mask matters for singles alone; the other kinds store all ones.
void KorrinFpPart::collectSRegister(const uint8_t* record)
{
    pendingVfpWrites_.push_back({valueAt<uint32_t>(record, sValueOffset), 0, Single, byteAt(record, sIdOffset),
                                 byteAt(record, sAliasingOffset), valueAt<uint32_t>(record, sMaskOffset)});
}

void KorrinFpPart::collectDRegister(const uint8_t* record)
{
    pendingVfpWrites_.push_back({valueAt<uint64_t>(record, dValueOffset), 0, Double, byteAt(record, dIdOffset),
                                 byteAt(record, dAliasingOffset), ~0u});
}

void KorrinFpPart::collectQRegister(const uint8_t* record)
{
    // The low half comes first in the record and the high half 8 bytes after it; printing reverses
    // them.
    pendingVfpWrites_.push_back({valueAt<uint64_t>(record, qValueOffset), valueAt<uint64_t>(record, qValueOffset + 8),
                                 Quad, byteAt(record, qIdOffset), byteAt(record, qAliasingOffset), ~0u});
}

void KorrinFpPart::collectVfpSystemRegister(const uint8_t* record)
{
    const uint8_t id = byteAt(record, sysIdOffset);
    const uint32_t value = valueAt<uint32_t>(record, sysValueOffset);
    // These texts lack the leading "R ", which printPending adds. An unknown id gives a warning
    // and stores nothing.
    if (id == FpscrId)
        std::snprintf(fpscrText_, sizeof fpscrText_, "fpscr %8.8x", value);
    else if (id == FpexcId)
        std::snprintf(fpexcText_, sizeof fpexcText_, "fpexc %8.8x", value);
    else
        settings->reportWarning("Unknown VFP system register with ID " + std::to_string(id));
}

void KorrinFpPart::appendSingle(FormattedBuffer& buffer, const VfpWrite& write) const
{
    if (!settings->settings.traceMaskSRegs) {
        buffer.appendHex32(uint32_t(write.low));
        return;
    }
    // Each 16-bit half is shown whole if any of its mask bits is set, else as dashes: value
    // 0x12345678 with mask 0xFFFF0000 gives "1234----".
    for (unsigned shift : {16u, 0u}) {
        if ((write.mask >> shift & 0xFFFF) != 0)
            buffer.appendHexDigits(write.low >> shift, 4);
        else
            buffer.appendBytes("----", 4);
    }
}

void KorrinFpPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    const bool fullWidth = settings->settings.traceZelbit64VfpFullWidth;
    for (const VfpWrite& write : pendingVfpWrites_) {
        appendPrefix(buffer, timeStamp, unit);
        // With the full-width setting, a single or double whose aliasing is not 1 is printed as a
        // quad under its own number: double 3 becomes "R q3" with sixteen zeros before its value,
        // and a single's mask is not applied.
        const bool quad = write.kind == Quad || (fullWidth && write.aliasing != 1);
        buffer.appendBytes(quad ? "R q" : write.kind == Double ? "R d" : "R s", 3);
        buffer.appendDec8(write.number);
        buffer.appendSpace();
        if (quad) {
            buffer.appendHex64(write.high);
            buffer.appendHex64(write.low);
        } else if (write.kind == Double) {
            buffer.appendHex64(write.low);
        } else {
            appendSingle(buffer, write);
        }
        buffer.appendChar('\n');
    }
    for (const char* text : {fpscrText_, fpexcText_})
        if (*text) {
            appendPrefix(buffer, timeStamp, unit);
            buffer.appendBytes("R ", 2);
            buffer.appendText(text);
            buffer.appendChar('\n');
        }
}

void KorrinFpPart::clearPending()
{
    pendingVfpWrites_.clear();
    fpscrText_[0] = '\0';
    fpexcText_[0] = '\0';
}

}  // namespace korrin
