// What a core's binding subscribes to for its register, memory, event, branch and
// coprocessor records, the parts it feeds, and the handlers that apply the window.

#include "TracePlugin/Binding/PerComponent.h"
#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/KorrinCp15Part.h"
#include "TracePlugin/Records/KorrinEventParts.h"
#include "TracePlugin/Records/KorrinInstPart.h"
#include "TracePlugin/Records/KorrinMemPart.h"
#include "TracePlugin/Records/KorrinRegPart.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// The component's part in its slot, created by the first binding that needs it.
template <typename Part, typename... Extra>
Part& partOf(PerComponent& component, Extra... extra)
{
    // The slot number comes from the part's type, so every binding naming the same part type
    // reaches the same object. Several sources can thus feed one part, which the component owns.
    std::unique_ptr<KorrinPart>& slot = component.parts[Part::Slot];
    // The extra arguments count at creation only. A later call with other values gets the existing
    // part unchanged, so anything passed here, such as the profile or the memory architecture,
    // must have its final value before the first binding that uses the part.
    if (!slot)
        slot.reset(new Part(component.settings, &component, component.label, extra...));
    // The cast is unchecked: it holds as long as no two part types with different classes share a
    // slot number.
    return static_cast<Part&>(*slot);
}

using Collect = void (*)(PerComponent&, const uint8_t*);

// Adapts a part's member function to the plain function type the handler patterns take. Part and
// method are template arguments, so the event's user pointer is free to carry the component.
template <typename Part, void (Part::*collect)(const uint8_t*)>
void collectInto(PerComponent& component, const uint8_t* record)
{
    // The slot is dereferenced without a test. The binding that registers the callback must
    // therefore have created the part first, as the operations below do by calling partOf before
    // they bind.
    Part& part = static_cast<Part&>(*component.parts[Part::Slot]);
    (part.*collect)(record);
    // Must follow the collect: with unbuffered output this call prints at once, and the record has
    // to be in the part by then.
    component.collected(part);
}

// The handler patterns of the record sources.
template <Collect collect>
void collectInWindow(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    // The user pointer registered with these handlers has to be the component itself; it is cast
    // back without a check.
    PerComponent& component = *static_cast<PerComponent*>(user);
    // Outside the window the record is dropped before the part sees it, so the part's state does
    // not follow events that happen there.
    if (component.settings->inWindow())
        collect(component, bytesOf(record));
}

// For an event that begins a new group of lines: what the cores collected before it is written
// first, and its own record then waits for the next emission, unless output is unbuffered.
template <Collect collect>
void emitThenCollect(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    PerComponent& component = *static_cast<PerComponent*>(user);
    // One test covers both steps, so outside the window nothing is emitted and the event is not
    // collected either.
    if (!component.settings->inWindow())
        return;
    // Has to come before the collect. In the other order the new record would be printed among
    // those that preceded it.
    component.settings->emitAllCores();
    collect(component, bytesOf(record));
}

// Differs from emitThenCollect in that the window governs the emission alone: the record reaches
// its part even when the window is closed.
template <Collect collect>
void emitInWindowCollectAlways(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    PerComponent& component = *static_cast<PerComponent*>(user);
    // Emitting first keeps the new record out of the lines for what came before it.
    component.settings->emitAllCoresIfInWindow();
    collect(component, bytesOf(record));
}

// For state that must be followed whether or not the window is open. A change missed outside it
// would leave the part with an outdated value once the window opens.
template <Collect collect>
void collectAlways(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
{
    collect(*static_cast<PerComponent*>(user), bytesOf(record));
}

// Marks a point where pending records are to be written, without adding one. The record is not
// read, so a source bound with this handler needs no fields.
void emitOnly(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    static_cast<PerComponent*>(user)->settings->emitAllCoresIfInWindow();
}

// Names the usual handler for a part and its collect method. The result is an ordinary function
// pointer fixed at compile time, so registering it needs no object that would have to outlive the
// binding.
template <typename Part, void (Part::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback inWindow()
{
    return collectInWindow<collectInto<Part, collect>>;
}

// Asked before binding a source that many cores may lack, so that its absence is passed over
// instead of going through the missing-source handling of addOptionalBinding.
bool hasSource(ZIVO::v1::ComponentTraceInterface* trace, const char* name)
{
    return trace->GetTraceSource(name) != nullptr;
}

}  // namespace

// Goes through collectAlways, so the byte order is tracked outside the window too. The component's
// core memory part must exist, which bindCoreEndian sees to before it hands out this callback.
void coreEndianCallback(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    collectAlways<collectInto<KorrinCMemPart, &KorrinCMemPart::collectEndian>>(user, eventClass, record);
}

// Call it through feeds, which tests the flag. A second call for the same part would list it
// twice, and soleInstructionPart, which expects exactly one entry, would no longer recognise an
// instruction part that is alone.
void PerComponent::firstFed(KorrinPart& part)
{
    part.fed = true;
    // The list borrows the pointer; the part stays owned by its slot, so it must not be replaced
    // while it is listed.
    fedParts.push_back(&part);
}

// Keeps recordsPending and the shared counter in step with the emission, which clears the flag and
// lowers the counter again. Both must change together, since the pass over the cores stops as soon
// as the counter reaches 0.
void PerComponent::collected(KorrinPart& part)
{
    // Comes before any emission, because the emission consults the fed parts to choose between the
    // instruction line alone and the full set of printers.
    feeds(part);
    // Counts components, not records: three records collected on one core before an emission raise
    // the counter by 1, and that emission lowers it by 1.
    if (!recordsPending) {
        recordsPending = true;
        ++settings->state.pendingComponents;
    }
    // Has to be last: emitPendingRecords returns at once while recordsPending is still false, so
    // an earlier call would print nothing.
    if (settings->settings.unbuffered)
        settings->emitCoreNow(*this);
}

KorrinInstPart& PerComponent::instPart()
{
    return partOf<KorrinInstPart>(*this);
}

bool PerComponent::bindCoreRegs()
{
    KorrinRegPart& part = partOf<KorrinRegPart>(*this);
    // The table lives for this call alone, while the offsets it points to are members of the part,
    // where the collect method finds them for each record. Both fields are required, as the third
    // value of their rows is false.
    const FieldBinding fields[] = {
        {"PHYS_ID", &part.physIdOffset, false, nullptr}, {"VALUE", &part.regValueOffset, false, nullptr}, EndOfFields};
    return addOptionalBinding("CORE_REGS", fields, inWindow<KorrinRegPart, &KorrinRegPart::collectCoreRegister>(),
                              this, nullptr);
}

bool PerComponent::bindStatusRegister()
{
    KorrinRegPart& part = partOf<KorrinRegPart>(*this);
    const FieldBinding fields[] = {{"VALUE", &part.cpsrValueOffset, false, &part.cpsrShape}, EndOfFields};
    // The two profiles name their status register source differently, but both fill the same
    // offset and shape and use the same collect method, so the part need not know which one was
    // bound.
    return addOptionalBinding(profile == ArchProfile::M ? "XPSR" : "CPSR", fields,
                              inWindow<KorrinRegPart, &KorrinRegPart::collectCpsr>(), this, nullptr);
}

bool PerComponent::bindSpsr()
{
    // This profile has no such source to bind, which counts as success. Returning before partOf
    // also avoids creating a register part for nothing.
    if (profile == ArchProfile::M)
        return true;
    KorrinRegPart& part = partOf<KorrinRegPart>(*this);
    const FieldBinding fields[] = {
        {"VALUE", &part.spsrValueOffset, false, nullptr}, {"MODE", &part.spsrModeOffset, false, nullptr}, EndOfFields};
    return addOptionalBinding("SPSR", fields, inWindow<KorrinRegPart, &KorrinRegPart::collectSpsr>(), this, nullptr);
}

bool PerComponent::bindVfpSRegs()
{
    KorrinFpPart& part = partOf<KorrinFpPart>(*this);
    // Single registers also carry a mask, which the double and quad sources bound through
    // bindVfpRegisters do not ask for.
    const FieldBinding fields[] = {{"ID", &part.sIdOffset, false, nullptr},
                                   {"VALUE", &part.sValueOffset, false, nullptr},
                                   {"ALIASING", &part.sAliasingOffset, false, nullptr},
                                   {"MASK", &part.sMaskOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("VFP_S_REGS", fields, inWindow<KorrinFpPart, &KorrinFpPart::collectSRegister>(), this,
                              nullptr);
}

// "ID", "VALUE" and "ALIASING" of a double or quad register source.
static bool bindVfpRegisters(PerComponent& component, const char* source, int64_t* id, int64_t* value,
                             int64_t* aliasing, ZIVO::v1::EventCallback callback)
{
    // The offsets come in as pointers so that the double and quad sources, whose fields have the
    // same names, each fill their own members of the one floating-point part.
    const FieldBinding fields[] = {
        {"ID", id, false, nullptr}, {"VALUE", value, false, nullptr}, {"ALIASING", aliasing, false, nullptr},
        EndOfFields};
    return component.addOptionalBinding(source, fields, callback, &component, nullptr);
}

bool PerComponent::bindVfpDRegs()
{
    KorrinFpPart& part = partOf<KorrinFpPart>(*this);
    return bindVfpRegisters(*this, "VFP_D_REGS", &part.dIdOffset, &part.dValueOffset, &part.dAliasingOffset,
                            inWindow<KorrinFpPart, &KorrinFpPart::collectDRegister>());
}

bool PerComponent::bindVfpQRegs()
{
    KorrinFpPart& part = partOf<KorrinFpPart>(*this);
    return bindVfpRegisters(*this, "VFP_Q_REGS", &part.qIdOffset, &part.qValueOffset, &part.qAliasingOffset,
                            inWindow<KorrinFpPart, &KorrinFpPart::collectQRegister>());
}

bool PerComponent::bindVfpSysRegs()
{
    KorrinFpPart& part = partOf<KorrinFpPart>(*this);
    const FieldBinding fields[] = {
        {"ID", &part.sysIdOffset, false, nullptr}, {"VALUE", &part.sysValueOffset, false, nullptr}, EndOfFields};
    return addOptionalBinding("VFP_SYS_REGS", fields,
                              inWindow<KorrinFpPart, &KorrinFpPart::collectVfpSystemRegister>(), this, nullptr);
}

// The value a coprocessor write shows: the written one, or the register's new content.
static const char* writtenValueField(const KorrinTrace& trace)
{
    // The choice is made once, when the field is bound. A later change of the setting would not
    // affect a source that is already bound.
    return trace.settings.updatedRegisters ? "UPDATED_VALUE" : "VALUE";
}

bool PerComponent::bindCp15Writes()
{
    // The three coprocessor bindings share this part, and whichever runs first passes the memory
    // architecture to its constructor.
    KorrinCp15Part& part = partOf<KorrinCp15Part>(*this, memoryArchitecture);
    // Optional fields the source lacks get offset 0, which a reader must test before using it. The
    // value and the register name are required.
    const FieldBinding fields[] = {{"CRn", &part.cp15CrnOffset, true, nullptr},
                                   {"opc1", &part.cp15Opc1Offset, true, nullptr},
                                   {"CRm", &part.cp15CrmOffset, true, nullptr},
                                   {"opc2", &part.cp15Opc2Offset, true, nullptr},
                                   {"NS", &part.cp15NsOffset, true, nullptr},
                                   {writtenValueField(*settings), &part.cp15ValueOffset, false, nullptr},
                                   {"UNDEF", &part.cp15UndefOffset, true, nullptr},
                                   {"REG_NAME", &part.cp15RegNameOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("CP15_WRITE", fields, inWindow<KorrinCp15Part, &KorrinCp15Part::collectCp15Write>(),
                              this, nullptr);
}

bool PerComponent::bindCp14Writes()
{
    KorrinCp15Part& part = partOf<KorrinCp15Part>(*this, memoryArchitecture);
    // Stricter than the table for CP15: here the register's encoding fields and UNDEF must be
    // present, and NS alone may be missing.
    const FieldBinding fields[] = {{"CRn", &part.cp14CrnOffset, false, nullptr},
                                   {"opc1", &part.cp14Opc1Offset, false, nullptr},
                                   {"CRm", &part.cp14CrmOffset, false, nullptr},
                                   {"opc2", &part.cp14Opc2Offset, false, nullptr},
                                   {"NS", &part.cp14NsOffset, true, nullptr},
                                   {writtenValueField(*settings), &part.cp14ValueOffset, false, nullptr},
                                   {"UNDEF", &part.cp14UndefOffset, false, nullptr},
                                   {"REG_NAME", &part.cp14RegNameOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("CP14_WRITE", fields, inWindow<KorrinCp15Part, &KorrinCp15Part::collectCp14Write>(),
                              this, nullptr);
}

bool PerComponent::bindMemmapDebugWrites()
{
    KorrinCp15Part& part = partOf<KorrinCp15Part>(*this, memoryArchitecture);
    // The address is the one field whose shape is kept, so that its size is known when the record
    // is read.
    const FieldBinding fields[] = {{"ADDR", &part.memmapAddrOffset, false, &part.memmapAddrShape},
                                   {"EXT", &part.memmapExtOffset, false, nullptr},
                                   {"VALUE", &part.memmapValueOffset, false, nullptr},
                                   {"UNDEF", &part.memmapUndefOffset, false, nullptr},
                                   {"REG_NAME", &part.memmapRegNameOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("MEMMAP_DEBUG_WRITE", fields,
                              inWindow<KorrinCp15Part, &KorrinCp15Part::collectMemmapDebugWrite>(), this, nullptr);
}

// One table and one callback serve the main source and its variants, so records from any of them
// are read through the same offsets by the same collect method.
bool PerComponent::bindAccesses(const char* source, const char* const (&variants)[3], FieldBinding* fields,
                                ZIVO::v1::EventCallback callback)
{
    ZIVO::v1::EventClass* main = nullptr;
    if (!addOptionalBinding(source, fields, callback, this, &main))
        return false;
    // Success without an event class means the main source was skipped. The variants are then not
    // tried, and the binding still counts as done.
    if (!main)
        return true;
    // The two "NV2_" variants must bind; the last one, of the vector extension, may not.
    for (unsigned i = 0; i < 3; ++i) {
        // An absent variant is normal and is passed over, whichever of the three it is.
        if (!hasSource(traceInterface, variants[i]))
            continue;
        const bool bound = addOptionalBinding(variants[i], fields, callback, this, nullptr);
        // With i at 0 or 1 a failed binding ends the whole operation with false; with i at 2 the
        // failure is ignored and the loop ends with true.
        if (!bound && i < 2)
            return false;
    }
    return true;
}

bool PerComponent::bindCoreLoads()
{
    static const char* const variants[3] = {"NV2_CORE_LOADS", "NV2_CORE_128_LOADS", "SVE_LOADS"};
    KorrinCMemPart& part = partOf<KorrinCMemPart>(*this);
    if (!bindAccesses("CORE_LOADS", variants, part.loads.table,
                      inWindow<KorrinCMemPart, &KorrinCMemPart::collectLoad>()))
        return false;
    // The two cache operations are extras to the loads: the results of binding them are ignored,
    // so a failure here does not fail the load binding.
    if (hasSource(traceInterface, "DATA_CACHE_ZERO"))
        addOptionalBinding("DATA_CACHE_ZERO", part.cacheZeroFields,
                           inWindow<KorrinCMemPart, &KorrinCMemPart::collectCacheZero>(), this, nullptr);
    if (hasSource(traceInterface, "DATA_CACHE_SET_ALLOC_TAGS"))
        addOptionalBinding("DATA_CACHE_SET_ALLOC_TAGS", part.allocTagFields,
                           inWindow<KorrinCMemPart, &KorrinCMemPart::collectSetAllocTags>(), this, nullptr);
    return true;
}

bool PerComponent::bindCoreStores()
{
    static const char* const variants[3] = {"NV2_CORE_STORES", "NV2_CORE_128_STORES", "SVE_STORES"};
    return bindAccesses("CORE_STORES", variants, partOf<KorrinCMemPart>(*this).stores.table,
                        inWindow<KorrinCMemPart, &KorrinCMemPart::collectStore>());
}

bool PerComponent::bindCoreEndian()
{
    // The event class is kept in coreEndianEventClass because the current state is also dumped
    // through it when tracing is enabled, before any change of byte order has been reported.
    return addOptionalBinding("CORE_ENDIAN", partOf<KorrinCMemPart>(*this).endianFields, coreEndianCallback, this,
                              &coreEndianEventClass);
}

bool PerComponent::bindTagLoads()
{
    // The result is dropped on purpose of the return value below: tag accesses that cannot be
    // bound do not make the operation fail.
    addOptionalBinding("MEMTAG_LOADS", partOf<KorrinTMemPart>(*this).loads.table,
                       inWindow<KorrinTMemPart, &KorrinTMemPart::collectTagLoad>(), this, nullptr);
    return true;
}

bool PerComponent::bindTagStores()
{
    addOptionalBinding("MEMTAG_STORES", partOf<KorrinTMemPart>(*this).stores.table,
                       inWindow<KorrinTMemPart, &KorrinTMemPart::collectTagStore>(), this, nullptr);
    return true;
}

bool PerComponent::bindException()
{
    // The part is shared with bindModeChange, and both pass the profile since either may be the
    // one that creates it.
    KorrinEventPart& part = partOf<KorrinEventPart>(*this, profile);
    const FieldBinding fields[] = {
        {"PC", &part.pcOffset, false, &part.pcShape}, {"VECTOR", &part.vectorOffset, false, &part.vectorShape},
        EndOfFields};
    return addOptionalBinding("EXCEPTION", fields,
                              emitThenCollect<collectInto<KorrinEventPart, &KorrinEventPart::collectException>>, this,
                              nullptr);
}

bool PerComponent::bindExceptionEnd()
{
    // A table holding just the end row is valid: the source is bound for its timing, and no offset
    // is looked up.
    const FieldBinding fields[] = {EndOfFields};
    return addOptionalBinding("EXCEPTION_END", fields, emitOnly, this, nullptr);
}

bool PerComponent::bindModeChange()
{
    KorrinEventPart& part = partOf<KorrinEventPart>(*this, profile);
    const FieldBinding fields[] = {{"MODE", &part.modeOffset, false, &part.modeShape}, EndOfFields};
    // Unlike an exception, a mode change does not force an emission; it joins the records already
    // pending.
    return addOptionalBinding("MODE_CHANGE", fields, inWindow<KorrinEventPart, &KorrinEventPart::collectModeChange>(),
                              this, nullptr);
}

bool PerComponent::bindSyscall()
{
    // A core without the source only traces less: its binding step warns of that.
    if (!traceInterface->GetTraceSource("SYSCALL"))
        return false;
    // Created after the source is known to exist, so a core without it keeps an empty slot.
    KorrinSyscallPart& part = partOf<KorrinSyscallPart>(*this);
    const FieldBinding fields[] = {{"IMM", &part.immOffset, false, nullptr}, EndOfFields};
    // Needs no warning for a missing source, having tested for it above. The calls are collected
    // regardless of the window.
    return addBinding("SYSCALL", fields,
                      collectAlways<collectInto<KorrinSyscallPart, &KorrinSyscallPart::collectSyscall>>, false, this,
                      nullptr);
}

// "PC", "TARGET_PC", "TARGET_ISET" and "INST_COUNT" of a branch source.
static bool bindBranch(PerComponent& component, const char* source, KorrinFlowPart::BranchFields& branch,
                       ZIVO::v1::EventCallback callback)
{
    // The fields are all required here, and the shapes of both addresses are kept. Each kind of
    // branch has its own set of offsets within the one flow part.
    const FieldBinding fields[] = {{"PC", &branch.pc, false, &branch.pcShape},
                                   {"TARGET_PC", &branch.targetPc, false, &branch.targetShape},
                                   {"TARGET_ISET", &branch.targetIset, false, nullptr},
                                   {"INST_COUNT", &branch.instCount, false, nullptr},
                                   EndOfFields};
    return component.addOptionalBinding(source, fields, callback, &component, nullptr);
}

bool PerComponent::bindDirectBranches()
{
    return bindBranch(*this, "BRA_DIR", partOf<KorrinFlowPart>(*this).direct,
                      inWindow<KorrinFlowPart, &KorrinFlowPart::collectDirectBranch>());
}

bool PerComponent::bindIndirectBranches()
{
    return bindBranch(*this, "BRA_INDIR", partOf<KorrinFlowPart>(*this).indirect,
                      inWindow<KorrinFlowPart, &KorrinFlowPart::collectIndirectBranch>());
}

bool PerComponent::bindExceptionReturn()
{
    KorrinFlowPart::BranchFields& branch = partOf<KorrinFlowPart>(*this).exceptionReturn;
    // Target fields are optional for a return, unlike for the branches above, so their offsets may
    // be 0. The instruction set at the return itself is asked for here and not in bindBranch.
    const FieldBinding fields[] = {{"PC", &branch.pc, false, &branch.pcShape},
                                   {"ISET", &branch.iset, true, nullptr},
                                   {"TARGET_PC", &branch.targetPc, true, &branch.targetShape},
                                   {"TARGET_ISET", &branch.targetIset, true, nullptr},
                                   {"INST_COUNT", &branch.instCount, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("EXCEPTION_RETURN", fields,
                              inWindow<KorrinFlowPart, &KorrinFlowPart::collectExceptionReturn>(), this, nullptr);
}

bool PerComponent::bindGenericEvents()
{
    KorrinGenericEventPart& part = partOf<KorrinGenericEventPart>(*this);
    const FieldBinding fields[] = {{"MESSAGE", &part.messageOffset, false, nullptr}, EndOfFields};
    // Messages are collected outside the window as well, while the emission that precedes them
    // depends on it.
    return addOptionalBinding(
        "EVENT", fields,
        emitInWindowCollectAlways<collectInto<KorrinGenericEventPart, &KorrinGenericEventPart::collectMessage>>, this,
        nullptr);
}

}  // namespace korrin
