#pragma once

// The V8 layer's binding of a core: the Omnel binding, with 64-bit instructions, the
// 64-bit, vector and matrix registers printed with the core registers, then the system
// register writes and the sources printed field by field.

#include <memory>
#include <string>

#include "TracePlugin/Omnel/PerComponentOmnel.h"
#include "TracePlugin/V8/V8RecordParts.h"

namespace korrin {

class KorrinTraceV8::PerComponentV8 : public KorrinTraceOmnel::PerComponentOmnel
{
public:
    using PerComponentOmnel::PerComponentOmnel;

    bool bindInstructions() override;
    bool bindCoreRegs() override;
    void printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    void printRegisterRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) override;
    bool registerRecordsFed() const override;

    // "SYSREG_WRITE64", then "SYSREG_WRITE128"; a missing one only warns.
    virtual bool bindSystemRegisterWrites();
    // Every source of the list that the core has; always true.
    virtual bool bindGenericSources(const std::string& list);
    // The first of the two sources the core has, into `vectorRegPart`.
    void bindVectorRegisters(const char* first, const char* second);

    std::unique_ptr<KorrinReg64Part> reg64Part;
    std::unique_ptr<KorrinFerrowSysregPart> sysregPart;
    // The source bound last first.
    std::unique_ptr<KorrinGenericPart> genericParts;
    std::unique_ptr<KorrinNimboRegPart> vectorRegPart;
    std::unique_ptr<KorrinNimboRegPart> smeRegPart;

private:
    void bindGenericSource(ZIVO::v1::TraceSource& source);
};

}  // namespace korrin
