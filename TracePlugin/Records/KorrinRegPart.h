#pragma once

// The register records ("R") of a core: the core registers, CPSR (or XPSR) and SPSR in
// KorrinRegPart; the VFP and SIMD registers with FPSCR and FPEXC in KorrinFpPart. Both
// hold the writes of one instruction until the emission.

#include <cstdint>
#include <string>
#include <vector>

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Records/KorrinPart.h"

namespace korrin {

class KorrinRegPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = RegisterSlot;

    // Names the registers after the enumerations of "CORE_REGS" "PHYS_ID" and "SPSR" "MODE".
    KorrinRegPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);

    void collectCoreRegister(const uint8_t* record);
    void collectCpsr(const uint8_t* record);
    void collectSpsr(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override;

    int64_t physIdOffset = -1, regValueOffset = -1, cpsrValueOffset = -1, spsrValueOffset = -1,
            spsrModeOffset = -1;
    FieldShape cpsrShape;

private:
    struct PendingWrite
    {
        uint64_t index;
        uint32_t value;
    };

    uint64_t pendingCount_ = 0;
    std::vector<std::string> registerNames_;
    // One per name, the first `pendingCount_` held in the order of their first write.
    std::vector<PendingWrite> pendingWrites_;
    char cpsrText_[50] = {};
    char spsrText_[54] = {};
    std::vector<const char*> spsrModeNames_;
};

class KorrinFpPart : public KorrinPart
{
public:
    static constexpr PartSlot Slot = VfpSlot;

    KorrinFpPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);

    void collectSRegister(const uint8_t* record);
    void collectDRegister(const uint8_t* record);
    void collectQRegister(const uint8_t* record);
    void collectVfpSystemRegister(const uint8_t* record);
    void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void clearPending() override;

    int64_t sIdOffset = -1, sValueOffset = -1, sAliasingOffset = -1, sMaskOffset = -1;
    int64_t dIdOffset = -1, dValueOffset = -1, dAliasingOffset = -1;
    int64_t qIdOffset = -1, qValueOffset = -1, qAliasingOffset = -1;
    int64_t sysIdOffset = -1, sysValueOffset = -1;

private:
    enum Kind : uint32_t
    {
        Single,
        Double,
        Quad
    };
    struct VfpWrite
    {
        uint64_t low;
        uint64_t high;
        Kind kind;
        uint8_t number;
        uint8_t aliasing;
        uint32_t mask;
    };

    void appendSingle(FormattedBuffer& buffer, const VfpWrite& write) const;

    std::vector<VfpWrite> pendingVfpWrites_;
    char fpscrText_[30] = {};
    char fpexcText_[34] = {};
};

}  // namespace korrin
