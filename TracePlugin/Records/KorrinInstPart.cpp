#include "TracePlugin/Records/KorrinInstPart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

constexpr uint8_t JazelleSet = 2;
constexpr uint8_t NoMode = 255;

// The architecture's condition codes against N, Z, C, V (bits 31 to 28 of the CPSR).
bool conditionHolds(uint32_t condition, uint32_t cpsr)
{
    const bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (condition & 0xF) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true;
    }
}

}  // namespace

KorrinInstPart::KorrinInstPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : KorrinPart(settings, owner, label),
      fields{{"PC", &pcOffset, false, &pcShape},
             {"OPCODE", &opcodeOffset, false, nullptr},
             {"MODE", &modeOffset, true, nullptr},
             {"ISET", &isetOffset, false, nullptr},
             {"NS", &nsOffset, true, nullptr},
             {"SECURITY_STATE", &securityStateOffset, true, nullptr},
             {"ITSTATE", &itstateOffset, true, nullptr},
             {"INST_COUNT", &instCountOffset, false, nullptr},
             {"LOCAL_TIME", &owner->localTimeOffset, true, nullptr},
             {"DISASS", &disassOffset, false, nullptr},
             {"SIZE", &sizeOffset, true, nullptr},
             {"PADDR", &paddrOffset, false, &paddrShape},
             {"NSDESC", &nsdescOffset, false, nullptr},
             {"PADDR2", &paddr2Offset, false, &paddr2Shape},
             {"NSDESC2", &nsdesc2Offset, false, nullptr},
             {nullptr, nullptr, false, nullptr}}
{
    modeNames_ = enumNamesOf(owner->traceInterface, "INST", "MODE");
    tails_.reset(new TailEntry[TailEntries]);
}

KorrinInstPart::~KorrinInstPart()
{
    std::free(disassembly_);
}

bool KorrinInstPart::outsideKey(const char* fieldName)
{
    for (const char* outside : {"INST_COUNT", "LOCAL_TIME", "ITSTATE"})
        if (std::strcmp(fieldName, outside) == 0)
            return true;
    return false;
}

void KorrinInstPart::bindKey(const ZIVO::v1::EventClass& eventClass)
{
    const uint64_t recordSize = eventClass.GetEventRecordSize();
    std::vector<bool> inKey(recordSize);
    for (uint32_t i = 0; i < eventClass.GetNumValues(); ++i) {
        const ZIVO::v1::EventFieldType* field = eventClass.GetEventField(int32_t(i));
        if (!field || outsideKey(field->GetName()))
            continue;
        // Of a variable-size value its length, before it; the disassembly's text is
        // compared apart.
        const uint64_t offset = eventClass.GetValueOffset(int32_t(i));
        const uint64_t begin = field->GetSize() ? offset : offset - 2;
        const uint64_t end = std::min<uint64_t>(offset + field->GetSize(), recordSize);
        for (uint64_t byte = begin; byte < end; ++byte)
            inKey[byte] = true;
    }
    keyWords_.clear();
    for (uint64_t byte = 0; byte < recordSize; ++byte) {
        if (!inKey[byte])
            continue;
        // The last word ends with the record, which is longer than a word: it holds the
        // 8-byte count after the 2-byte header.
        const uint64_t offset = std::min<uint64_t>(byte, recordSize - 8);
        KeyWord word{int64_t(offset), 0};
        for (unsigned i = 0; i < 8; ++i)
            if (inKey[offset + i])
                word.mask |= uint64_t(0xFF) << 8 * i;
        keyWords_.push_back(word);
        byte = offset + 7;
    }
    for (unsigned i = 0; i < TailEntries; ++i)
        tails_[i].valid = false;
}

void KorrinInstPart::collect(const uint8_t* record)
{
    TailEntry& entry = tailEntryOf(unsignedAt(record, pcOffset, pcShape.size));
    if (!sameTail(entry, record) && !makeTail(entry, record))
        return;
    tail_ = &entry;
    pending = true;
    instructionCount = valueAt<uint64_t>(record, instCountOffset);
    // What the condition test of an unbuffered trace reads.
    opcode = valueAt<uint32_t>(record, opcodeOffset);
    opcodeWidth = entry.opcodeWidth;
    isetLetter = entry.isetLetter;
}

KorrinInstPart::TailEntry& KorrinInstPart::tailEntryOf(uint64_t pc)
{
    // Multiplied by the golden ratio, so that addresses 2, 4 or 8 bytes apart spread over
    // all the entries.
    static_assert(TailEntries == 256, "the top 8 bits of the product");
    return tails_[uint32_t(pc >> 1) * 2654435761u >> 24];
}

// Inline: the collect of every instruction runs it.
__attribute__((always_inline)) inline bool KorrinInstPart::sameTail(const TailEntry& entry,
                                                                 const uint8_t* record) const
{
    if (!entry.valid)
        return false;
    const uint64_t* stored = entry.key.data();
    for (const KeyWord& word : keyWords_)
        if ((valueAt<uint64_t>(record, word.offset) ^ *stored++) & word.mask)
            return false;
    // The same length: it is in the key.
    return sameBytes(entry.disassembly.data(), record + disassOffset, entry.disassembly.size());
}

void KorrinInstPart::collectTailFields(const uint8_t* record)
{
    address.pc = unsignedAt(record, pcOffset, pcShape.size);
    address.paddr = unsignedAt(record, paddrOffset, paddrShape.size);
    address.nsdesc = byteAt(record, nsdescOffset) != 0;
    address.paddr2 = unsignedAt(record, paddr2Offset, paddr2Shape.size);
    address.nsdesc2 = byteAt(record, nsdesc2Offset) != 0;
    address.securityChar = nsOffset == 0 ? '\0' : byteAt(record, nsOffset) ? 'n' : 's';
    if (securityStateOffset != 0)
        securityState = byteAt(record, securityStateOffset);
    instructionSize = sizeOffset == 0 ? 0 : byteAt(record, sizeOffset);
    mode = modeOffset == 0 ? NoMode : byteAt(record, modeOffset);
    opcode = valueAt<uint32_t>(record, opcodeOffset);
}

bool KorrinInstPart::makeTail(TailEntry& entry, const uint8_t* record)
{
    entry.valid = false;
    collectTailFields(record);
    const uint8_t iset = byteAt(record, isetOffset);
    isetLetter = instructionSetLetter(iset);
    if (!copyDisassembly(record))
        return false;
    formatOpcode(iset);
    InstructionAddress shown = address;
    shown.opcodeWidth = opcodeWidth;
    FormattedBuffer& text = entry.text;
    text.length = 0;
    text.appendBytes(") ", 2);
    owner->appendInstructionAddress(text, shown);
    appendTail(text);
    // Room to be copied out in pieces.
    if (text.failed || !text.grow(roomInPieces(text.length))) {
        settings->tracingFailed("instruction text realloc failed");
        return false;
    }
    entry.disassembly.assign(disassembly_, disassemblyLength_);
    entry.key.resize(keyWords_.size());
    for (size_t i = 0; i < keyWords_.size(); ++i)
        entry.key[i] = valueAt<uint64_t>(record, keyWords_[i].offset);
    entry.isetLetter = isetLetter;
    entry.opcodeWidth = opcodeWidth;
    entry.valid = true;
    return true;
}

bool KorrinInstPart::copyDisassembly(const uint8_t* record)
{
    const uint16_t count = lengthAt(record, disassOffset);
    const uint64_t length = count ? count - 1u : 0u;
    // Room to be copied out in pieces.
    if (disassemblyCapacity_ < roomInPieces(length)) {
        const uint64_t capacity = roomInPieces(disassemblyCapacity_ + length);
        void* grown = std::realloc(disassembly_, capacity);
        if (!grown) {
            settings->tracingFailed("disassembly realloc failed");
            return false;
        }
        disassembly_ = static_cast<char*>(grown);
        disassemblyCapacity_ = capacity;
    }
    if (length)
        std::memcpy(disassembly_, record + disassOffset, length);
    disassemblyLength_ = length;
    return true;
}

void KorrinInstPart::formatOpcode(uint8_t iset)
{
    if (iset == JazelleSet) {
        opcodeText[0] = '?';
        opcodeTextLength = 1;
        opcodeWidth = 0;
    } else if (iset == 1 || iset == 3) {
        // The low halfword first: a 32-bit instruction's digits are those of the halves swapped.
        const uint64_t digits = hexCharacters(instructionSize == 4 ? opcode << 16 | opcode >> 16 : opcode << 16);
        std::memcpy(opcodeText, &digits, 8);
        opcodeWidth = instructionSize == 4 ? 4 : 2;
        opcodeTextLength = 2 * opcodeWidth;
    } else {
        hexDigits(opcode, 8, opcodeText);
        opcodeTextLength = 8;
        opcodeWidth = 4;
    }
}

bool KorrinInstPart::conditionPasses() const
{
    const uint32_t cpsr = owner->lastCpsr;
    const uint32_t itstate = ((cpsr >> 8) & 0xFC) | ((cpsr >> 25) & 3);
    const bool inItBlock = (itstate & 0xF) != 0;
    if (inItBlock)
        return conditionHolds(itstate >> 4, cpsr);
    if (opcodeWidth == 2 && (opcode & 0xF000) == 0xD000)
        return conditionHolds(opcode >> 8, cpsr);
    // A 32-bit conditional branch: its first halfword is the low one, as printed.
    const bool wideBranch = opcodeWidth == 4 && (opcode & 0xF800) == 0xF000 && (opcode >> 16 & 0xD000) == 0x8000;
    const uint32_t wideCondition = opcode >> 6 & 0xF;
    if (wideBranch && wideCondition < 14)
        return conditionHolds(wideCondition, cpsr);
    return true;
}

void KorrinInstPart::makeModeText()
{
    modeTextKey_ = modeKey();
    if (mode < modeNames_.size() && modeNames_[mode]) {
        modeText_ = modeNames_[mode];
    } else {
        char digits[2];
        hexDigits(mode, 2, digits);
        modeText_.assign("mode_").append(digits, 2);
    }
    if (securityState == 2) {
        modeText_ += "_rt";
    } else if (securityState == 3) {
        modeText_ += "_rl";
    } else if (address.securityChar == 's' || address.securityChar == 'n') {
        modeText_ += '_';
        modeText_ += address.securityChar;
    }
    modeText_ += ' ';
    modeTextLength_ = modeText_.size();
    modeText_.resize(roomInPieces(modeTextLength_));
}

void KorrinInstPart::appendTail(FormattedBuffer& buffer)
{
    if (mode != NoMode && modeKey() != modeTextKey_)
        makeModeText();
    const uint64_t modeLength = mode == NoMode ? 0 : modeTextLength_;
    // The opcode's room is its longest, written whole; the texts' room their pieces.
    const uint64_t room = 1 + sizeof opcodeText + 3 + modeText_.size() + 2 + roomInPieces(disassemblyLength_) + 1;
    if (buffer.length + room >= buffer.capacity && !buffer.grow(buffer.length + room + 1))
        return;
    char* out = buffer.data + buffer.length;
    *out++ = ' ';
    std::memcpy(out, opcodeText, sizeof opcodeText);
    out += opcodeTextLength;
    const char set[3] = {' ', isetLetter, ' '};
    std::memcpy(out, set, sizeof set);
    out += sizeof set;
    out = copyInPieces(out, modeText_.data(), modeLength);
    std::memcpy(out, ": ", 2);
    out = copyInPieces(out + 2, disassembly_, disassemblyLength_);
    *out++ = '\n';
    buffer.length = uint64_t(out - buffer.data);
}

void KorrinInstPart::makeCountText()
{
    if (countLength_ && instructionCount == countShown_ + 1 && instructionCount != 0) {
        int digit = countLength_ - 1;
        for (; digit >= 0 && countText_[digit] == '9'; --digit)
            countText_[digit] = '0';
        if (digit >= 0) {
            ++countText_[digit];
        } else {
            std::memmove(countText_ + 1, countText_, countLength_++);
            countText_[0] = '1';
        }
    } else {
        countLength_ = uint8_t(FormattedBuffer::decimalLength(instructionCount));
        FormattedBuffer::writeDecimal(instructionCount, countLength_, countText_);
    }
    countShown_ = instructionCount;
}

void KorrinInstPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    if (!pending)
        return;
    char mark = executedMark;
    if (settings->settings.unbuffered && isetLetter == 'T' && !conditionPasses())
        mark = 'S';
    showCount();
    const FormattedBuffer& text = tail_->text;
    // The line after the prefix, in one pass: the head, the count (its room its longest,
    // copied whole) and the tail.
    const char head[4] = {'I', mark, ' ', '('};
    char* out = startLine(buffer, timeStamp, unit, sizeof head + sizeof countText_ + text.capacity);
    if (!out)
        return;
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, countText_, sizeof countText_);
    out = copyInPieces(out + sizeof head + countLength_, text.data, text.length);
    buffer.length = uint64_t(out - buffer.data);
}

}  // namespace korrin
