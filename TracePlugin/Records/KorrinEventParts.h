#pragma once

// The records of a core's program flow and events: exceptions and mode changes ("E"),
// the last supervisor call's immediate they show, branches and exception returns ("FD",
// "FI", "FR"), and generic event messages ("EV").

#include <cstdint>
#include <string>
#include <vector>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

class KorrinEventPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = EventSlot;

    // Names the modes after the enumeration of "MODE_CHANGE" "MODE".
    KorrinEventPart(KorrinTrace* settings, PerComponent* owner, const std::string& label, ArchProfile profile);

    void collectException(const uint8_t* record);
    void collectModeChange(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override;

    int64_t pcOffset = -1, vectorOffset = -1, modeOffset = -1;
    FieldShape pcShape, vectorShape, modeShape;

private:
    ArchProfile profile_;
    bool exceptionPending_ = false;
    bool modeChangePending_ = false;
    uint64_t pc_ = 0;
    uint32_t immediate_ = 0;
    bool hasImmediate_ = false;
    uint32_t exceptionNumber_ = 0;
    const char* vectorName_ = nullptr;
    const char* modeText_ = nullptr;
    char unnamedMode_[16] = {};
    std::vector<const char*> modeNames_;
};

// Holds the immediate of the last "SYSCALL"; prints nothing.
class KorrinSyscallPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = SyscallSlot;

    using KorrinPart::KorrinPart;

    void collectSyscall(const uint8_t* record);
    void printPending(FormattedBuffer&, uint64_t, const std::string&) override {}
    void clearPending() override {}

    int64_t immOffset = -1;
    uint32_t immediate = 0;
};

class KorrinFlowPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = FlowSlot;

    // The fields of one branch source; "ISET" only of "EXCEPTION_RETURN".
    struct BranchFields
    {
        int64_t pc = -1, targetPc = -1, targetIset = -1, instCount = -1, iset = -1;
        FieldShape pcShape, targetShape;
    };

    using KorrinPart::KorrinPart;

    void collectDirectBranch(const uint8_t* record) { collectBranch(record, direct, 'D'); }
    void collectIndirectBranch(const uint8_t* record) { collectBranch(record, indirect, 'I'); }
    void collectExceptionReturn(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override;

    BranchFields direct, indirect, exceptionReturn;

private:
    void collectBranch(const uint8_t* record, const BranchFields& fields, char kind);

    bool pending_ = false;
    char kind_ = '?';
    uint64_t pc_ = 0;
    uint64_t target_ = 0;
    uint64_t instructionCount_ = 0;
    char isetLetter_ = '?';
};

class KorrinGenericEventPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = GenericEventSlot;

    using KorrinPart::KorrinPart;

    void collectMessage(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override { messageLength_ = 0; }

    int64_t messageOffset = -1;

private:
    std::vector<char> message_;
    uint64_t messageLength_ = 0;
};

}  // namespace korrin
