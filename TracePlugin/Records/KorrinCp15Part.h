#pragma once

// The register records ("R") of writes to the system control coprocessor, the debug
// coprocessor and the memory-mapped debug registers of a core. System control registers
// are named from the table of the core's memory architecture, with "_s" or "_ns" for the
// banked ones; otherwise the source's name or the coordinates are shown.

#include <cstdint>
#include <string>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

// One named system control register.
struct Cp15Name
{
    uint8_t crn, opc1, crm, opc2;
    bool banked;
    const char* name;
};

// The name table of a memory architecture (0 or 1); null, with 0 rows, for another.
const Cp15Name* cp15NameTable(uint32_t memoryArchitecture, int32_t* rows);

class KorrinCp15Part : public KorrinPart
{
public:
    static constexpr PartSlot Slot = Cp15Slot;

    KorrinCp15Part(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                   uint32_t memoryArchitecture);

    void collectCp15Write(const uint8_t* record);
    void collectCp14Write(const uint8_t* record);
    void collectMemmapDebugWrite(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { pendingLines.clear(); }

    int64_t cp15CrnOffset = -1, cp15Opc1Offset = -1, cp15CrmOffset = -1, cp15Opc2Offset = -1, cp15NsOffset = -1,
            cp15ValueOffset = -1, cp15UndefOffset = -1, cp15RegNameOffset = -1;
    int64_t cp14CrnOffset = -1, cp14Opc1Offset = -1, cp14CrmOffset = -1, cp14Opc2Offset = -1, cp14NsOffset = -1,
            cp14ValueOffset = -1, cp14UndefOffset = -1, cp14RegNameOffset = -1;
    int64_t memmapAddrOffset = -1, memmapExtOffset = -1, memmapValueOffset = -1, memmapUndefOffset = -1,
            memmapRegNameOffset = -1;
    FieldShape memmapAddrShape;
    FormattedBufferList pendingLines;

private:
    const Cp15Name* find(uint8_t crn, uint8_t opc1, uint8_t crm, uint8_t opc2) const;
    void addLine(const char* text, int length);

    const Cp15Name* nameTable_ = nullptr;
    int32_t nameTableRows_ = 0;
};

}  // namespace korrin
