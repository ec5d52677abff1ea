/*
 * Connects a core's trace sources to the record parts that hold their events until they are
 * printed. Each bind method stores field offsets in a part and registers a callback that collects
 * into it; the print methods later write out the parts that have been fed. The overrides run the
 * Omnel step and add the 64-bit, vector, matrix, system register and generic records to it. A new
 * register part therefore needs a place in the binding, in printRegisterRecords and in
 * registerRecordsFed.
 */
#include "TracePlugin/V8/PerComponentV8.h"

#include "TracePlugin/Plugin/KorrinTrace.h"

namespace korrin {

namespace {

using V8 = KorrinTraceV8::PerComponentV8;

// Register names of "CORE_REGS64" are keyed by the byte its "ID" holds.
constexpr uint32_t ByteKey = 0xff;
// Vector and matrix register names are keyed by all 32 bits, so 0x005 and 0x105 stay apart, where
// ByteKey would merge them.
constexpr uint32_t WordKey = 0xffffffff;
// An event class selects fields by the bits of one 32-bit mask.
constexpr uint32_t MaskFields = 32;

// The part's member and its collecting method are template arguments, so each pair yields its own
// plain callback function and the component is all that has to be passed as context.
template <typename Part, std::unique_ptr<Part> V8::*member, void (Part::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback windowThunk()
{
    return collectPartInWindow<V8, Part, member, collect>;
}

// A vector or matrix register source into the part in `member`; one that cannot be bound
// only loses its records.
template <std::unique_ptr<KorrinNimboRegPart> V8::*member>
void bindNimboSource(V8& core, const char* sourceName)
{
    KorrinNimboRegPart& part = ensurePart(core.*member, core);
    const FieldBinding fields[] = {
        {"ID", &part.idOffset, false, &part.idShape}, {"VALUE", &part.regValueOffset, false, nullptr}, EndOfFields};
    core.addBinding(sourceName, fields, windowThunk<KorrinNimboRegPart, member, &KorrinNimboRegPart::collect>(), false,
                    &core, nullptr);
    loadRegisterNames(part.registerNames, WordKey, core.traceInterface, sourceName);
}

bool hasSource(ZIVO::v1::ComponentTraceInterface* trace, const char* name)
{
    return trace->GetTraceSource(name) != nullptr;
}

// Takes the owning pointer because a part may not exist: smeRegPart, for one, is created only when
// the core has "SME_REG_WRITE".
template <typename Part>
void printIfFed(const std::unique_ptr<Part>& part, FormattedBuffer& buffer, uint64_t timeStamp,
                const std::string& unit)
{
    if (isFed(part))
        part->printPending(buffer, timeStamp, unit);
}

}  // namespace

bool V8::bindInstructions()
{
    // The slot is filled before the Omnel step runs, so that step finds the 64-bit part in place.
    // A part already there is kept.
    if (!parts[InstructionSlot])
        parts[InstructionSlot].reset(new KorrinInst64Part(settings, this, label));
    return PerComponentOmnel::bindInstructions();
}

// `first` wins when the core has both, so only one of the two is bound. With neither, nothing is
// bound and no part is made.
void V8::bindVectorRegisters(const char* first, const char* second)
{
    if (hasSource(traceInterface, first))
        bindNimboSource<&V8::vectorRegPart>(*this, first);
    else if (hasSource(traceInterface, second))
        bindNimboSource<&V8::vectorRegPart>(*this, second);
}

bool V8::bindCoreRegs()
{
    // The Omnel registers must bind. The vector and matrix sources below are optional and don't
    // affect the result.
    if (!PerComponentOmnel::bindCoreRegs())
        return false;
    bindVectorRegisters("SVE_REG_WRITE", "NIMBO_REG_WRITE");
    bindVectorRegisters("SVE_REG_UPDATE", "NIMBO_REG_UPDATE");
    if (hasSource(traceInterface, "SME_REG_WRITE"))
        bindNimboSource<&V8::smeRegPart>(*this, "SME_REG_WRITE");
    // A core without "CORE_REGS64" still counts as bound; with it, the result is that of its
    // binding.
    KorrinReg64Part& part = ensurePart(reg64Part, *this);
    if (!hasSource(traceInterface, "CORE_REGS64"))
        return true;
    loadRegisterNames(part.registerNames, ByteKey, traceInterface, "CORE_REGS64");
    const FieldBinding fields[] = {
        {"ID", &part.idOffset, false, nullptr}, {"VALUE", &part.regValueOffset, false, nullptr}, EndOfFields};
    return addBinding("CORE_REGS64", fields, windowThunk<KorrinReg64Part, &V8::reg64Part, &KorrinReg64Part::collect>(),
                      false, this, nullptr);
}

bool V8::bindSystemRegisterWrites()
{
    // Both widths collect into this one part and differ only in the method called. The setting
    // decides which field of the event is taken as the value.
    KorrinFerrowSysregPart& part = ensurePart(sysregPart, *this);
    const FieldBinding fields[] = {
        {"REGNUM", &part.regnumOffset, false, &part.regnumShape},
        {settings->settings.updatedRegisters ? "UPDATED_VALUE" : "VALUE", &part.regValueOffset, false, nullptr},
        EndOfFields};
    using Sysreg = KorrinFerrowSysregPart;
    return addBinding("SYSREG_WRITE64", fields, windowThunk<Sysreg, &V8::sysregPart, &Sysreg::collect64>(), true, this,
                      nullptr) &&
           addBinding("SYSREG_WRITE128", fields, windowThunk<Sysreg, &V8::sysregPart, &Sysreg::collect128>(), true,
                      this, nullptr);
}

void V8::bindGenericSource(ZIVO::v1::TraceSource& source)
{
    const uint32_t fieldCount = source.GetNumFields();
    if (fieldCount >= MaskFields)
        reportWarning(std::string("Only the first 32 fields of ") + source.GetName() + " trace source are traced");
    // Sets one bit for each field: 5 fields give 0x1f. From 32 fields on, the full mask is used
    // directly, because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = fieldCount >= MaskFields ? ~0u : (1u << fieldCount) - 1;
    ZIVO::v1::EventClass* eventClass = source.CreateEventClass(mask);
    if (!eventClass) {
        reportError(std::string("Unable to register event class for ") + source.GetName() + " trace source.");
        return;
    }
    std::unique_ptr<KorrinGenericPart> part(new KorrinGenericPart(settings, this, label));
    // The pattern fixes the whole record line once, at binding time. A source NAME with fields A
    // and B gives "NAME: A=<value> B=<value>", and one without values just its name.
    PatternBuffer& pattern = part->pattern;
    pattern.append(source.GetName());
    if (eventClass->GetNumValues() != 0)
        pattern.append(":");
    for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
        const ZIVO::v1::EventFieldType* field = eventClass->GetEventField(int32_t(i));
        pattern.append(" ");
        pattern.append(field->GetName());
        pattern.append("=");
        pattern.addField(eventClass->GetValueOffset(int32_t(i)), *field, false);
    }
    pattern.append("\n");
    // The binding keeps a plain pointer to the part. It stays valid when ownership moves into the
    // list below, since only the owning pointer moves, and the list must live as long as events
    // can arrive.
    bindings.push_back({eventClass, &KorrinGenericPart::onEvent, part.get()});
    // The old list has to move into `next` before the new part becomes the head; the other way
    // round, the old list would be destroyed.
    part->next = std::move(genericParts);
    genericParts = std::move(part);
}

bool V8::bindGenericSources(const std::string& list)
{
    // Splits at commas and semicolons alike: "A,B" looks up "A", then starts again at 2, finds no
    // separator, looks up "B" and returns. Spaces aren't trimmed, and names the core doesn't have
    // are skipped silently.
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = list.find_first_of(",;", start);
        const std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (ZIVO::v1::TraceSource* source = traceInterface->GetTraceSource(name.c_str()))
            bindGenericSource(*source);
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

void V8::printRegisterRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    PerComponentOmnel::printRegisterRecords(buffer, timeStamp, unit);
    printIfFed(reg64Part, buffer, timeStamp, unit);
    printIfFed(vectorRegPart, buffer, timeStamp, unit);
    printIfFed(smeRegPart, buffer, timeStamp, unit);
}

bool V8::registerRecordsFed() const
{
    // Must name the same parts as printRegisterRecords, or a part fed alone would go unreported
    // here.
    return PerComponentOmnel::registerRecordsFed() || isFed(reg64Part) || isFed(vectorRegPart) || isFed(smeRegPart);
}

void V8::printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    PerComponentOmnel::printPendingRecords(buffer, timeStamp, unit);
    // The other register parts are left to printRegisterRecords. Generic records come after the
    // system registers, the latest bound source first, so a list "A;B" prints B ahead of A.
    printIfFed(sysregPart, buffer, timeStamp, unit);
    for (KorrinGenericPart* part = genericParts.get(); part; part = part->next.get())
        if (part->fed)
            part->printPending(buffer, timeStamp, unit);
}

}  // namespace korrin
