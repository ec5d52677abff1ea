#pragma once

// The instruction record of a core: "IT" for an executed instruction, "IS" for one whose
// condition failed, with its count, address, opcode, instruction set, mode and
// disassembly. One instruction is held at a time, from its "INST" event to the next
// emission; the text after its count is made once per address and what the record says
// of it, and copied whole into every line of it after that.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

class KorrinInstPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = InstructionSlot;

    KorrinInstPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);
    ~KorrinInstPart() override;

    // Fills `opcodeText`, its length and `opcodeWidth` from the opcode, the size and the raw
    // "ISET".
    virtual void formatOpcode(uint8_t iset);

    // Learns which bytes of the records of `eventClass`, the class bound to "INST", the
    // text after the count depends on; before the first collect.
    void bindKey(const ZIVO::v1::EventClass& eventClass);
    void collect(const uint8_t* record);
    void markConditionFailed() { executedMark = 'S'; }
    // Final, so that a core's emission of instruction records alone calls them directly.
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) final;
    void clearPending() final
    {
        pending = false;
        executedMark = 'T';
    }

    // The fields of "INST" ("LOCAL_TIME" goes to the owner's offset; "ITSTATE" is only
    // selected).
    FieldBinding fields[16];
    FieldShape pcShape, paddrShape, paddr2Shape;
    int64_t pcOffset = -1, opcodeOffset = -1, modeOffset = -1, isetOffset = -1, nsOffset = -1,
            securityStateOffset = -1, itstateOffset = -1, instCountOffset = -1, disassOffset = -1,
            sizeOffset = -1, paddrOffset = -1, nsdescOffset = -1, paddr2Offset = -1, nsdesc2Offset = -1;

    bool pending = false;
    // Of the instruction whose text was made last, which formatOpcode reads and fills; the
    // set's letter, the opcode and its width are those of the pending instruction.
    char isetLetter = '?';
    int32_t opcodeWidth = 0;
    char executedMark = 'T';
    uint64_t instructionCount = 0;
    InstructionAddress address{};
    uint32_t opcode = 0;
    char opcodeText[8] = {};
    uint8_t opcodeTextLength = 0;
    uint8_t mode = 255;
    uint32_t instructionSize = 0;
    uint8_t securityState = 0;

private:
    // A word of the record that holds bytes the text after the count depends on, and
    // which of its bytes they are.
    struct KeyWord
    {
        int64_t offset;
        uint64_t mask;
    };
    // The text after the count of an instruction seen before: its closing parenthesis,
    // address, opcode, set, mode, disassembly and the line feed, with room to be copied in
    // pieces. The owner's address
    // printer depends only on the address and on what the binding decided.
    struct TailEntry
    {
        bool valid = false;
        std::vector<uint64_t> key;  // the record's key words, unmasked
        char isetLetter = '?';
        int32_t opcodeWidth = 0;
        std::string disassembly;
        FormattedBuffer text;
    };
    static constexpr unsigned TailEntries = 256;
    // Whether a name is that of a value the text does not show: the count, the time and
    // ITSTATE.
    static bool outsideKey(const char* fieldName);
    TailEntry& tailEntryOf(uint64_t pc);
    bool sameTail(const TailEntry& entry, const uint8_t* record) const;
    // Collects the fields the text shows and makes the entry's text; false (told) when
    // memory runs out.
    bool makeTail(TailEntry& entry, const uint8_t* record);
    // The address, mode, security state, size and opcode of `record`.
    void collectTailFields(const uint8_t* record);

    bool copyDisassembly(const uint8_t* record);
    // Whether the condition of a "T" instruction passes, from the last CPSR.
    bool conditionPasses() const;
    // What the mode's text depends on.
    uint32_t modeKey() const
    {
        return mode | uint32_t(securityState) << 8 | uint32_t(uint8_t(address.securityChar)) << 16;
    }
    // The mode's name, its security suffix and a blank, for the present key.
    void makeModeText();
    // The count's digits, carried over from the last record's: most often the count is
    // one more, and only its last digit goes up.
    void showCount()
    {
        char& last = countText_[countLength_ ? countLength_ - 1 : 0];
        if (countLength_ && instructionCount == countShown_ + 1 && instructionCount != 0 && last != '9') {
            ++last;
            countShown_ = instructionCount;
        } else if (!countLength_ || instructionCount != countShown_) {
            makeCountText();
        }
    }
    void makeCountText();
    // The line after the address: opcode, set, mode, disassembly and the line feed.
    void appendTail(FormattedBuffer& buffer);

    // The words of the record compared with an entry's key: every fixed-size value but
    // those outsideKey names, and the disassembly's length.
    std::vector<KeyWord> keyWords_;
    // Direct-mapped by instruction address.
    std::unique_ptr<TailEntry[]> tails_;
    const TailEntry* tail_ = nullptr;  // of the pending instruction
    char* disassembly_ = nullptr;
    uint64_t disassemblyLength_ = 0;
    uint64_t disassemblyCapacity_ = 0;
    std::vector<const char*> modeNames_;
    // Made again only when the mode or the security state changes; its length, and room to
    // copy it in pieces after it.
    std::string modeText_;
    uint64_t modeTextLength_ = 0;
    uint32_t modeTextKey_ = ~0u;
    char countText_[20] = {};
    uint8_t countLength_ = 0;
    uint64_t countShown_ = 0;
};

}  // namespace korrin
