#pragma once

// The Omnel layer's records of a core besides its memory management unit: the accesses
// that leave the core ("MR", "MW"), the architectural events (debug events, PMU
// overflows and snapshots, WFI and WFE ends, SPE samples, branch target exceptions, trace
// extension packets, HDBSS entries) and the system register updates ("R").

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TracePlugin/Omnel/OmnelFields.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

// The records whose texts are built when their event arrives.
class KorrinTextPart : public KorrinPart
{
public:
    using KorrinPart::KorrinPart;

    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override
    {
        texts.printLines(*this, buffer, timeStamp, unit);
    }
    void clearPending() override { texts.clear(); }

protected:
    // Closes the text just appended with its line feed.
    void endText()
    {
        texts.text.appendChar('\n');
        endPendingLine(texts);
    }

    FormattedBufferList texts;
};

class MemoryAccessPart : public KorrinTextPart
{
public:
    MemoryAccessPart(KorrinTrace* settings, PerComponent* owner, const std::string& label, bool isWrite)
        : KorrinTextPart(settings, owner, label), isWrite(isWrite)
    {
    }

    void collect(const uint8_t* record);

    int64_t core = -1, size = -1, addr = -1, nsDesc = -1, data = -1, lock = -1, trans = -1, priv = -1, response = -1;
    FieldShape dataShape;
    const bool isWrite;
    bool bound = false;
};

// A fixed text per event: "E PMU_Snapshot", "E WFI_END", "E WFE_END".
class KorrinFixedEventPart : public KorrinTextPart
{
public:
    KorrinFixedEventPart(KorrinTrace* settings, PerComponent* owner, const std::string& label, const char* text)
        : KorrinTextPart(settings, owner, label), text_(text)
    {
    }

    void collect(const uint8_t*)
    {
        texts.text.appendText(text_);
        endText();
    }

private:
    const char* text_;
};

class KorrinPMUOverflowEventPart : public KorrinPart
{
public:
    using KorrinPart::KorrinPart;

    void collect(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { pending_.clear(); }

    int64_t indexOffset = -1, eventIdOffset = -1, counterGroupOffset = -1;
    uint8_t instructionCounterGroup = 255;

private:
    struct Overflow
    {
        uint32_t index, eventId;
        uint8_t counterGroup;
    };
    std::vector<Overflow> pending_;
};

class KorrinDebugEventPart : public KorrinPart
{
public:
    using KorrinPart::KorrinPart;

    void collect(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { pending_.clear(); }

    int64_t eventOffset = -1, valueFieldOffset = -1;
    NameMap eventNames;

private:
    std::vector<std::pair<uint8_t, uint32_t>> pending_;
};

class KorrinSPEEventPart : public KorrinTextPart
{
public:
    KorrinSPEEventPart(KorrinTrace* settings, PerComponent* owner, const std::string& label, bool discarded)
        : KorrinTextPart(settings, owner, label), discarded(discarded)
    {
    }

    void collect(const uint8_t* record);

    int64_t bufferOffset = -1, sizeOffset = -1, dataOffset = -1;
    FieldShape dataShape;
    const bool discarded;
};

class KorrinBTEEventPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect(const uint8_t* record);

    int64_t pcOffset = -1, opcodeOffset = -1, btypeOffset = -1;
};

class KorrinETEEventPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect(const uint8_t* record);

    int64_t typeOffset = -1, packetOffset = -1;
    NameMap packetTypeNames;
};

class KorrinHDBSSPart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect(const uint8_t* record);

    int64_t entryIndexOffset = 0, entryAddrOffset = 0, entryDataOffset = 0, ipaOffset = 0, nsipaOffset = 0,
            ttwlOffset = 0, validOffset = 0, wasAbortedOffset = 0;
};

// A row of the known 64-bit CP15 registers.
struct Cp15Register64
{
    uint8_t crm, opc;
    bool banked;
    const char* name;
};

class KorrinCp15_64Part : public KorrinTextPart
{
public:
    // Memory architecture 0 names the known registers; 1 has none.
    KorrinCp15_64Part(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                      uint32_t memoryArchitecture);

    void collect(const uint8_t* record);

    int64_t crmOffset = -1, opcOffset = -1, nsOffset = -1, valueFieldOffset = -1, undefOffset = -1,
            regNameOffset = -1;

private:
    const Cp15Register64* registerTable_;
    int32_t registerCount_;
};

class KorrinSystemUpdatePart : public KorrinTextPart
{
public:
    using KorrinTextPart::KorrinTextPart;

    void collect32(const uint8_t* record);
    void collect64(const uint8_t* record);
    void collect128(const uint8_t* record);
    // The merged 32-bit and 64-bit updates, then the 128-bit ones.
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override;

    int64_t regOffset32 = -1, valueOffset32 = -1, regOffset64 = -1, valueOffset64 = -1, regOffset128 = -1,
            valueOffset128 = -1;
    NameMap names32, names64;
    // The enumeration of the 128-bit source's "REG"; no names when it is none.
    FieldShape names128;

private:
    // By (is64, register number): 32-bit updates first, each register once.
    std::map<std::pair<bool, uint32_t>, uint64_t> updates_;
};

}  // namespace korrin
