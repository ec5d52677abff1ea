/*
 * Connects one core's trace sources to the parts that collect their records, and prints what those
 * parts hold in a fixed order. A bind method obtains its part, lists the fields whose offsets land
 * in that part, and registers a callback that gets the core back through its `user` pointer.
 * Collected records then wait in the parts until printPendingRecords runs the steps picked from
 * EmissionOrder. The address printers draw on the same state: they look up addresses in the
 * translation lists of the MMU part, so their output depends on which translations have been
 * collected by then.
 */
#include "TracePlugin/Omnel/PerComponentOmnel.h"

#include <vector>

namespace korrin {

using Omnel = KorrinTraceOmnel::PerComponentOmnel;

namespace {

// The part's member and its collect method are template arguments because an EventCallback is a
// plain function: `user` can carry the core, but nothing that says which part to feed. Each pair
// of arguments thus yields a function of its own, and two parts of one type stay apart by their
// member.
template <typename Part, std::unique_ptr<Part> Omnel::*member, void (Part::*collect)(const uint8_t*)>
constexpr ZIVO::v1::EventCallback thunk()
{
    return collectPartInWindow<Omnel, Part, member, collect>;
}

// Every flush, in the window or not, and no emission.
void mappingsFlushed(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord*)
{
    Omnel& core = *static_cast<Omnel*>(user);
    // No test for an empty mmuPart is needed, since bindTranslations creates the part before it
    // registers this callback.
    core.mmuPart->collectMappingsFlush();
    core.feeds(*core.mmuPart);
}

// Lets a bind method find out that a source is absent before it calls addOptionalBinding, and so
// take another way out than that call would.
bool hasSource(const PerComponent& core, const char* name)
{
    return core.traceInterface->GetTraceSource(name) != nullptr;
}

// The first constant named "InstructionCounter" of "COUNTER_GROUP", 255 when none.
uint8_t instructionCounterGroup(ZIVO::v1::ComponentTraceInterface* trace)
{
    const ZIVO::v1::TraceSource* source = trace->GetTraceSource("PMU_COUNTER_OVERFLOW");
    const ZIVO::v1::EventFieldType* field = source ? source->GetField("COUNTER_GROUP") : nullptr;
    // The test of `field` in the loop condition covers both a missing source and a missing field:
    // the loop does not run and the result is 255.
    for (uint32_t i = 0; field && i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        // A constant may come without a name, and building a std::string from a null pointer is
        // undefined, so the pointer is tested first.
        if (constant.second && std::string(constant.second) == "InstructionCounter")
            return uint8_t(constant.first);
    }
    return 255;
}

// The emission order of a core's records: the fetch walks above the instruction, its
// events, its branches, its data-side walks and cache maintenance, its accesses, its
// registers and system registers, and the rarer events last. Each step knows whether
// its parts were ever fed, so that a core prints through the steps its sources feed.
using Print = Omnel::EmissionStep;

// One row of the emission table: how to print a part, and how to tell whether it belongs in this
// core's output. Plain function pointers let one constant table serve all cores, with the core
// passed in at each call.
struct Step
{
    Print print;
    // Asked when the list of steps is rebuilt, not at each emission.
    bool (*fed)(const Omnel&);
};

// Prints the part in one slot of the array `parts`. The slot is a template argument so that the
// function keeps the signature of Print. The part is used without a test, which holds because the
// step is chosen after slotFed has said yes.
template <PartSlot slot>
void printSlot(Omnel& core, FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    core.parts[slot]->printPending(buffer, timeStamp, unit);
}

template <PartSlot slot>
bool slotFed(const Omnel& core)
{
    return isFed(core.parts[slot]);
}

// Builds both halves of a row from one slot, so that a row cannot test one part and print another.
template <PartSlot slot>
constexpr Step baseSlot()
{
    return {printSlot<slot>, slotFed<slot>};
}

template <typename Part, std::unique_ptr<Part> Omnel::*member>
void printOwn(Omnel& core, FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    (core.*member)->printPending(buffer, timeStamp, unit);
}

// isFed is handed the pointer itself, not the part, since a part stays null until its bind method
// runs and the table is walked over all of them, bound or not.
template <typename Part, std::unique_ptr<Part> Omnel::*member>
bool ownFed(const Omnel& core)
{
    return isFed(core.*member);
}

// The counterpart of baseSlot for parts held in members of this class. The type alone would not do
// as a key: KorrinFixedEventPart serves three rows, told apart by pmuSnapshotPart, wfiEndPart and
// wfeEndPart.
template <typename Part, std::unique_ptr<Part> Omnel::*member>
constexpr Step own()
{
    return {printOwn<Part, member>, ownFed<Part, member>};
}

// One test for two rows. The MMU part prints at two places of the order, so once it has been fed,
// by whichever of its sources, both of its steps are selected.
bool mmuFed(const Omnel& core)
{
    return isFed(core.mmuPart);
}

// The first of the two MMU steps. It is split from the data records because the instruction's own
// line has to come between them.
void instructionWalks(Omnel& core, FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    core.mmuPart->printInstructionWalks(buffer, timeStamp, unit);
}

void dataWalksAndMaintenance(Omnel& core, FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    core.mmuPart->printDataRecords(buffer, timeStamp, unit);
}

// The register parts differ by layer.
bool registersFed(const Omnel& core)
{
    return core.registerRecordsFed();
}

void registers(Omnel& core, FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    core.printRegisterRecords(buffer, timeStamp, unit);
}

// The position of a row is its place in the output, as printPendingRecords copies the steps from
// top to bottom. A new part needs a row here, or its records are collected and not printed by this
// table; the count in the assertion below has to change with it.
const Step EmissionOrder[] = {
    {instructionWalks, mmuFed},
    baseSlot<InstructionSlot>(),
    baseSlot<GenericEventSlot>(),
    baseSlot<EventSlot>(),
    own<KorrinDebugEventPart, &Omnel::debugEventPart>(),
    own<KorrinPMUOverflowEventPart, &Omnel::pmuOverflowPart>(),
    own<KorrinFixedEventPart, &Omnel::pmuSnapshotPart>(),
    own<KorrinFixedEventPart, &Omnel::wfiEndPart>(),
    own<KorrinFixedEventPart, &Omnel::wfeEndPart>(),
    baseSlot<FlowSlot>(),
    {dataWalksAndMaintenance, mmuFed},
    baseSlot<CoreMemorySlot>(),
    baseSlot<TagMemorySlot>(),
    own<MemoryAccessPart, &Omnel::memoryReadPart>(),
    own<MemoryAccessPart, &Omnel::memoryWritePart>(),
    baseSlot<BusMemorySlot>(),
    {registers, registersFed},
    baseSlot<VfpSlot>(),
    baseSlot<Cp15Slot>(),
    own<KorrinCp15_64Part, &Omnel::cp15Write64Part>(),
    own<KorrinSystemUpdatePart, &Omnel::systemUpdatePart>(),
    own<KorrinSPEEventPart, &Omnel::speRecordedPart>(),
    own<KorrinSPEEventPart, &Omnel::speDiscardedPart>(),
    own<KorrinBTEEventPart, &Omnel::btePart>(),
    own<KorrinETEEventPart, &Omnel::etePart>(),
    own<KorrinGPTPart, &Omnel::gptPart>(),
    own<KorrinHDBSSPart, &Omnel::hdbssPart>(),
};
// The array takes its size from its rows, so a row lost or doubled in an edit would compile
// without notice; the fixed count stops that.
static_assert(sizeof EmissionOrder / sizeof EmissionOrder[0] == 27, "the 27 steps of a core's emission");

}  // namespace

// Releases the parts. The callbacks hold this core as a bare `user` pointer and reach the parts
// through it, so none of them may run once destruction has begun.
Omnel::~PerComponentOmnel() = default;

bool Omnel::bindTableWalkReads()
{
    // Reads and writes of 64-bit walks fill one WalkOffsets. The fields they have in common go to
    // the same members, while "OUTADDR" has one member for each direction, so binding the second
    // source leaves the other's value alone.
    WalkOffsets& w = ensureMmuPart().walk;
    const FieldBinding fields[] = {{"SIDE", &w.side, false, nullptr},       {"DESC_KIND", &w.descKind, false, nullptr},
                                   {"STAGE", &w.stage, false, nullptr},     {"LEVEL", &w.level, false, nullptr},
                                   {"PADDR", &w.paddr, false, nullptr},     {"DATA", &w.data, false, nullptr},
                                   {"ABORTED", &w.aborted, false, nullptr}, {"OUTADDR", &w.readOutaddr, false, nullptr},
                                   {"REGIME_EL", &w.regime, false, nullptr}, EndOfFields};
    return addOptionalBinding("MMU_TTB_READ", fields,
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectWalkRead>(), this, nullptr);
}

bool Omnel::bindTableWalkWrites()
{
    WalkOffsets& w = ensureMmuPart().walk;
    // Has no "ABORTED" row, so `aborted` keeps what the reads gave it.
    const FieldBinding fields[] = {{"SIDE", &w.side, false, nullptr},   {"DESC_KIND", &w.descKind, false, nullptr},
                                   {"STAGE", &w.stage, false, nullptr}, {"LEVEL", &w.level, false, nullptr},
                                   {"PADDR", &w.paddr, false, nullptr}, {"DATA", &w.data, false, nullptr},
                                   {"OUTADDR", &w.writeOutaddr, false, nullptr},
                                   {"REGIME_EL", &w.regime, false, nullptr}, EndOfFields};
    return addOptionalBinding("MMU_TTB_WRITE", fields,
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectWalkWrite>(), this,
                              nullptr);
}

// The fields of a 128-bit walk source; "ABORTED" only of the reads.
static std::vector<FieldBinding> d128WalkFields(WalkOffsets& w, bool update)
{
    // A vector, not an array as elsewhere, because the rows depend on the direction. The
    // descriptor comes as two fields, high and low, and there is no "DESC_KIND" row as in the
    // 64-bit sources.
    std::vector<FieldBinding> fields = {{"SIDE", &w.side, false, nullptr},          {"STAGE", &w.stage, false, nullptr},
                                        {"LEVEL", &w.level, false, nullptr},        {"PADDR", &w.paddr, false, nullptr},
                                        {"DATA_HIGH", &w.dataHigh, false, nullptr}, {"DATA_LOW", &w.dataLow, false, nullptr}};
    if (!update)
        fields.push_back({"ABORTED", &w.aborted, false, nullptr});
    fields.push_back({"OUTADDR", update ? &w.writeOutaddr : &w.readOutaddr, false, nullptr});
    fields.push_back({"REGIME_EL", &w.regime, false, nullptr});
    // The list is handed on as a bare pointer without a length, so the end marker has to be there
    // and has to be last.
    fields.push_back(EndOfFields);
    return fields;
}

bool Omnel::bindD128TableWalkReads()
{
    // The vector is a temporary that lives until the end of this full expression. Its data() is
    // therefore valid during the call and not after it. The offsets go to d128Walk, apart from
    // `walk`, so that binding both kinds of source does not mix their layouts.
    return addOptionalBinding("MMU_D128_TTB_READ", d128WalkFields(ensureMmuPart().d128Walk, false).data(),
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectD128WalkRead>(), this,
                              nullptr);
}

bool Omnel::bindD128TableWalkWrites()
{
    return addOptionalBinding("MMU_D128_TTB_WRITE", d128WalkFields(ensureMmuPart().d128Walk, true).data(),
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectD128WalkWrite>(), this,
                              nullptr);
}

bool Omnel::bindMmuControlBits()
{
    const FieldBinding fields[] = {{"AIE_ENABLED", &ensureMmuPart().aieOffset, false, nullptr}, EndOfFields};
    return addOptionalBinding("MMU_UPDATE_CONTROL_BITS", fields,
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectControlBits>(), this,
                              nullptr);
}

bool Omnel::bindTranslations()
{
    KorrinMmuPart& mmu = ensureMmuPart();
    // A vector, because transAttributes adds its own rows in the middle of the list; "PAS" and the
    // end marker follow them.
    std::vector<FieldBinding> fields = {
        {"SIDE", &mmu.transSide, false, nullptr},   {"PAGESIZE", &mmu.pageSize, false, nullptr},
        {"VADDR", &mmu.vaddr, false, &mmu.vaddrShape}, {"PADDR", &mmu.transPaddr, false, nullptr},
        {"ASID", &mmu.asid, false, nullptr},        {"VMID", &mmu.vmid, false, nullptr},
        {"Hyp", &mmu.hyp, false, nullptr},          {"nG", &mmu.nG, false, nullptr},
        {"NSDESC", &mmu.nsDesc, false, nullptr}};
    mmu.transAttributes.addRows(fields);
    fields.push_back({"PAS", &mmu.pas, true, nullptr});
    fields.push_back(EndOfFields);
    // Flushes are of use only together with translations, so a failure here ends the method before
    // the flush source is bound.
    if (!addOptionalBinding("MMU_TRANS", fields.data(),
                            thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectTranslation>(), this,
                            nullptr))
        return false;
    const FieldBinding none[] = {EndOfFields};
    // Takes mappingsFlushed and not a thunk, so that a flush outside the trace window reaches the
    // MMU part too. Were it skipped, the part would not learn of it, and addresses printed later
    // could rest on mappings from before the flush.
    return addOptionalBinding("FLUSHALLMAPPINGS_END", none, mappingsFlushed, this, nullptr);
}

bool Omnel::bindCacheMaintenance()
{
    KorrinMmuPart& mmu = ensureMmuPart();
    // "DATA" fills two members, its offset and its shape; the other three rows need the offset
    // alone.
    const FieldBinding fields[] = {{"SIDE", &mmu.cacheSide, false, nullptr},
                                   {"FUNCTION", &mmu.cacheFunction, false, nullptr},
                                   {"SCOPE", &mmu.cacheScope, false, nullptr},
                                   {"DATA", &mmu.cacheData, false, &mmu.cacheDataShape},
                                   EndOfFields};
    return addOptionalBinding("CACHE_MAINTENANCE_OP", fields,
                              thunk<KorrinMmuPart, &Omnel::mmuPart, &KorrinMmuPart::collectCacheMaintenance>(), this,
                              nullptr);
}

bool Omnel::bindGptLookups()
{
    // Returns the existing part when there is one. The reference stays good after the method ends
    // because the core owns the part through gptPart, and the offsets bound below are members of
    // it.
    KorrinGPTPart& gpt = ensurePart(gptPart, *this);
    const FieldBinding fields[] = {{"SIDE", &gpt.side, false, nullptr},       {"LEVEL", &gpt.level, false, nullptr},
                                   {"PADDR", &gpt.paddr, false, nullptr},     {"DESTADDR", &gpt.destAddr, false, nullptr},
                                   {"DATA", &gpt.data, false, nullptr},       {"GPI", &gpt.gpi, false, nullptr},
                                   {"PAGEBITS", &gpt.pageBits, false, nullptr}, {"ABORTED", &gpt.aborted, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("GPT_LOOKUP", fields,
                              thunk<KorrinGPTPart, &Omnel::gptPart, &KorrinGPTPart::collectGptLookup>(), this, nullptr);
}

bool Omnel::bindHDBSS()
{
    // The part is made before the source is looked up, so hdbssPart can be set on a core without
    // that source. Such a part gets no records from here and its emission step stays out.
    KorrinHDBSSPart& part = ensurePart(hdbssPart, *this);
    if (!hasSource(*this, "HDBSS"))
        return false;
    const FieldBinding fields[] = {{"ENTRY_INDEX", &part.entryIndexOffset, false, nullptr},
                                   {"ENTRY_ADDR", &part.entryAddrOffset, false, nullptr},
                                   {"ENTRY_DATA", &part.entryDataOffset, false, nullptr},
                                   {"IPA", &part.ipaOffset, false, nullptr},
                                   {"NSIPA", &part.nsipaOffset, false, nullptr},
                                   {"TTWL", &part.ttwlOffset, false, nullptr},
                                   {"VALID", &part.validOffset, false, nullptr},
                                   {"WAS_ABORTED", &part.wasAbortedOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("HDBSS", fields, thunk<KorrinHDBSSPart, &Omnel::hdbssPart, &KorrinHDBSSPart::collect>(),
                              this, nullptr);
}

bool Omnel::bindCp15Write64()
{
    KorrinCp15_64Part& part = ensurePart(cp15Write64Part, *this, memoryArchitecture);
    // Both names of the value lead to one offset: with updatedRegisters on it is that of
    // "UPDATED_VALUE", otherwise that of "VALUE". The part reads valueFieldOffset in either case
    // and need not know the setting.
    const FieldBinding fields[] = {
        {"CRm", &part.crmOffset, true, nullptr},
        {"opc", &part.opcOffset, true, nullptr},
        {"NS", &part.nsOffset, true, nullptr},
        {settings->settings.updatedRegisters ? "UPDATED_VALUE" : "VALUE", &part.valueFieldOffset, false, nullptr},
        {"UNDEF", &part.undefOffset, true, nullptr},
        {"REG_NAME", &part.regNameOffset, false, nullptr},
        EndOfFields};
    return addOptionalBinding("CP15_WRITE64", fields,
                              thunk<KorrinCp15_64Part, &Omnel::cp15Write64Part, &KorrinCp15_64Part::collect>(), this,
                              nullptr);
}

bool Omnel::bindSysregUpdates()
{
    // One part takes the updates of all three widths, with separate offsets and register names for
    // each, as the sources number and lay out their fields on their own.
    KorrinSystemUpdatePart& part = ensurePart(systemUpdatePart, *this);
    loadEnumNames(traceInterface, "SYSREG_UPDATE32", "REG", part.names32, ~0u);
    loadEnumNames(traceInterface, "SYSREG_UPDATE64", "REG", part.names64, ~0u);
    const FieldBinding fields32[] = {
        {"REG", &part.regOffset32, false, nullptr}, {"VALUE", &part.valueOffset32, false, nullptr}, EndOfFields};
    const bool bound32 = addOptionalBinding(
        "SYSREG_UPDATE32", fields32,
        thunk<KorrinSystemUpdatePart, &Omnel::systemUpdatePart, &KorrinSystemUpdatePart::collect32>(), this, nullptr);
    // The 32-bit source decides first: if its binding fails, the wider ones are not tried.
    if (!bound32)
        return false;
    const FieldBinding fields64[] = {
        {"REG", &part.regOffset64, false, nullptr}, {"VALUE", &part.valueOffset64, false, nullptr}, EndOfFields};
    // The source is looked up first, so a model without 64-bit updates skips this binding and goes
    // on to the 128-bit one. Only a binding that was tried and failed ends the method.
    if (hasSource(*this, "SYSREG_UPDATE64") &&
        !addOptionalBinding(
            "SYSREG_UPDATE64", fields64,
            thunk<KorrinSystemUpdatePart, &Omnel::systemUpdatePart, &KorrinSystemUpdatePart::collect64>(), this,
            nullptr))
        return false;
    // Having no 128-bit updates counts as success, since the narrower sources are bound by now.
    if (!hasSource(*this, "SYSREG_UPDATE128"))
        return true;
    // The register names of this width are asked for through the binding itself, in names128,
    // where the other two widths load theirs with loadEnumNames.
    const FieldBinding fields128[] = {{"REG", &part.regOffset128, false, &part.names128},
                                      {"VALUE", &part.valueOffset128, false, nullptr},
                                      EndOfFields};
    return addOptionalBinding(
        "SYSREG_UPDATE128", fields128,
        thunk<KorrinSystemUpdatePart, &Omnel::systemUpdatePart, &KorrinSystemUpdatePart::collect128>(), this, nullptr);
}

bool Omnel::bindDebugEvents()
{
    KorrinDebugEventPart& part = ensurePart(debugEventPart, *this);
    // Loaded before the callback is registered, so that the names are in place when the first
    // record arrives.
    loadEnumNames(traceInterface, "DEBUG_EVENT", "EVENT", part.eventNames);
    const FieldBinding fields[] = {{"EVENT", &part.eventOffset, false, nullptr},
                                   {"VALUE", &part.valueFieldOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding("DEBUG_EVENT", fields,
                              thunk<KorrinDebugEventPart, &Omnel::debugEventPart, &KorrinDebugEventPart::collect>(),
                              this, nullptr);
}

bool Omnel::bindPMUOverflow()
{
    // The group is looked up once, when the part is created; a later call finds the part and skips
    // the search through the constants. Without a constant of that name the part holds 255.
    if (!pmuOverflowPart)
        ensurePart(pmuOverflowPart, *this).instructionCounterGroup = instructionCounterGroup(traceInterface);
    KorrinPMUOverflowEventPart& part = *pmuOverflowPart;
    const FieldBinding fields[] = {{"INDEX", &part.indexOffset, false, nullptr},
                                   {"EVENT_ID", &part.eventIdOffset, false, nullptr},
                                   {"COUNTER_GROUP", &part.counterGroupOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding(
        "PMU_COUNTER_OVERFLOW", fields,
        thunk<KorrinPMUOverflowEventPart, &Omnel::pmuOverflowPart, &KorrinPMUOverflowEventPart::collect>(), this,
        nullptr);
}

bool Omnel::bindPMUSnapshot()
{
    // The event has no fields to read, so its whole text is given to the part here and the field
    // list below holds nothing but the end marker.
    ensurePart(pmuSnapshotPart, *this, "E PMU_Snapshot");
    const FieldBinding none[] = {EndOfFields};
    return addOptionalBinding("PMU_SNAPSHOT", none,
                              thunk<KorrinFixedEventPart, &Omnel::pmuSnapshotPart, &KorrinFixedEventPart::collect>(),
                              this, nullptr);
}

bool Omnel::bindWFIEnd()
{
    // Same scheme as the PMU snapshot. The part is a separate object with its own text, so a WFI
    // end and a WFE end can be pending together.
    ensurePart(wfiEndPart, *this, "E WFI_END");
    const FieldBinding none[] = {EndOfFields};
    return addOptionalBinding("WFI_END", none,
                              thunk<KorrinFixedEventPart, &Omnel::wfiEndPart, &KorrinFixedEventPart::collect>(), this,
                              nullptr);
}

bool Omnel::bindWFEEnd()
{
    ensurePart(wfeEndPart, *this, "E WFE_END");
    const FieldBinding none[] = {EndOfFields};
    return addOptionalBinding("WFE_END", none,
                              thunk<KorrinFixedEventPart, &Omnel::wfeEndPart, &KorrinFixedEventPart::collect>(), this,
                              nullptr);
}

// "BUFFER_ADDRESS" or "BUFFER_POINTER", "SIZE" and "DATA" of a sample source.
static bool bindSpeSource(Omnel& core, KorrinSPEEventPart& part, const char* source, const char* addressField,
                          ZIVO::v1::EventCallback callback)
{
    // Tested here for both sample sources. The caller has created the part by now, as it is an
    // argument of the call.
    if (!hasSource(core, source))
        return false;
    const FieldBinding fields[] = {{addressField, &part.bufferOffset, false, nullptr},
                                   {"SIZE", &part.sizeOffset, false, nullptr},
                                   {"DATA", &part.dataOffset, false, &part.dataShape},
                                   EndOfFields};
    // `callback` comes from the caller because a thunk names its member at compile time, which a
    // reference to the part cannot supply. `&core` has to be the core that owns `part`, since the
    // thunk finds the part through it again.
    return core.addOptionalBinding(source, fields, callback, &core, nullptr);
}

bool Omnel::bindSPERecorded()
{
    // The last argument of ensurePart, false here and true for the discarded samples, is what sets
    // the two parts apart, along with the name of the address field.
    return bindSpeSource(*this, ensurePart(speRecordedPart, *this, false), "SBP_SAMPLE_RECORDED", "BUFFER_ADDRESS",
                         thunk<KorrinSPEEventPart, &Omnel::speRecordedPart, &KorrinSPEEventPart::collect>());
}

bool Omnel::bindSPEDiscarded()
{
    return bindSpeSource(*this, ensurePart(speDiscardedPart, *this, true), "SBP_SAMPLE_DISCARDED", "BUFFER_POINTER",
                         thunk<KorrinSPEEventPart, &Omnel::speDiscardedPart, &KorrinSPEEventPart::collect>());
}

bool Omnel::bindBTE()
{
    static const char* const Source = "ArchMsg.Why.why_branch_target_exception";
    KorrinBTEEventPart& part = ensurePart(btePart, *this);
    if (!hasSource(*this, Source))
        return false;
    const FieldBinding fields[] = {{"PC", &part.pcOffset, false, nullptr},
                                   {"OPCODE", &part.opcodeOffset, false, nullptr},
                                   {"BTYPE", &part.btypeOffset, false, nullptr},
                                   EndOfFields};
    return addOptionalBinding(Source, fields, thunk<KorrinBTEEventPart, &Omnel::btePart, &KorrinBTEEventPart::collect>(),
                              this, nullptr);
}

bool Omnel::bindETE()
{
    KorrinETEEventPart& part = ensurePart(etePart, *this);
    if (!hasSource(*this, "ETE_PACKETS"))
        return false;
    // Comes after the source check, so the names are loaded only when there are packets to use
    // them.
    loadEnumNames(traceInterface, "ETE_PACKETS", "TYPE", part.packetTypeNames);
    const FieldBinding fields[] = {
        {"TYPE", &part.typeOffset, false, nullptr}, {"PACKET", &part.packetOffset, false, nullptr}, EndOfFields};
    return addOptionalBinding("ETE_PACKETS", fields,
                              thunk<KorrinETEEventPart, &Omnel::etePart, &KorrinETEEventPart::collect>(), this,
                              nullptr);
}

bool Omnel::bindMemoryAccess(std::unique_ptr<MemoryAccessPart>& slot, const char* source, bool isWrite)
{
    // A later call gives the result of the first one and does not register the callback again,
    // failed or not.
    if (slot)
        return slot->bound;
    MemoryAccessPart& part = ensurePart(slot, *this, isWrite);
    const FieldBinding fields[] = {{"CORE", &part.core, false, nullptr},
                                   {"SIZE", &part.size, false, nullptr},
                                   {"ADDR", &part.addr, false, nullptr},
                                   {"NSDESC", &part.nsDesc, false, nullptr},
                                   {"DATA", &part.data, false, &part.dataShape},
                                   {"LOCK", &part.lock, false, nullptr},
                                   {"TRANS", &part.trans, false, nullptr},
                                   {"PRIV", &part.priv, false, nullptr},
                                   {"RESPONSE", &part.response, false, nullptr},
                                   EndOfFields};
    // The callback is chosen by `isWrite` and not by `slot`, so the two have to agree:
    // memoryReadPart with false, memoryWritePart with true. Otherwise the offsets would be bound
    // in one part and the records collected by the other.
    const ZIVO::v1::EventCallback callback =
        isWrite ? thunk<MemoryAccessPart, &Omnel::memoryWritePart, &MemoryAccessPart::collect>()
                : thunk<MemoryAccessPart, &Omnel::memoryReadPart, &MemoryAccessPart::collect>();
    part.bound = addOptionalBinding(source, fields, callback, this, nullptr);
    return part.bound;
}

bool Omnel::bindMemoryReadAccess()
{
    return bindMemoryAccess(memoryReadPart, "MEMORY_READ_ACCESS", false);
}

bool Omnel::bindMemoryWriteAccess()
{
    return bindMemoryAccess(memoryWritePart, "MEMORY_WRITE_ACCESS", true);
}

void Omnel::appendInstructionAddress(FormattedBuffer& buffer, const InstructionAddress& a)
{
    // An address with any bit set above the low 32 asks for 16 digits, others for 8: 0x80001000
    // takes 8, 0x100000000 takes 16.
    buffer.appendHexDigits(a.pc, a.pc >> 32 ? 16 : 8);
    const bool stateKnown = a.securityChar == 's' || a.securityChar == 'n';
    // The physical side is shown when it adds something: the descriptor's NS bit disagrees with
    // the security state, the two NS bits differ, or an address differs. With state 'n', both bits
    // set and all addresses equal, the virtual address stands alone; with state 's' and the same
    // bits, it is shown. Any other state character leaves the NS bits out of the decision. For the
    // M profile a second address that differs is no reason by itself.
    const bool shown = (stateKnown && (a.nsdesc != (a.securityChar == 'n') || a.nsdesc2 != a.nsdesc)) ||
                       a.pc != a.paddr || (a.paddr2 != a.paddr && !isMProfile);
    if (!shown)
        return;
    buffer.appendChar(':');
    buffer.appendHexAddress(a.paddr);
    if (a.nsdesc)
        buffer.appendText("_NS");
    // The second address is left out when it would repeat the first with the same NS bit, and for
    // the M profile in any case.
    if (isMProfile || (a.paddr2 == a.paddr && a.nsdesc2 == a.nsdesc))
        return;
    buffer.appendChar(',');
    buffer.appendHexAddress(a.paddr2);
    if (a.nsdesc2)
        buffer.appendText("_NS");
}

void Omnel::appendPhysical(FormattedBuffer& buffer, const TranslationMatch& match, uint64_t address) const
{
    // The entry is used without a test, so callers must have checked `match.entry`, and mmuPart
    // must exist.
    buffer.appendHexAddress(match.physical(address));
    mmuPart->appendSuffix(buffer, *match.entry);
}

void Omnel::appendRegisterValue(FormattedBuffer& buffer, uint64_t value, unsigned kind, unsigned size)
{
    // Without an MMU part there are no translations to search, and the base class's form of the
    // value is used.
    if (!mmuPart) {
        PerComponent::appendRegisterValue(buffer, value, kind, size);
        return;
    }
    const bool isMemoryAccess = kind != 0;
    buffer.appendHexDigits(value, value >> 32 ? 16 : 8);
    // Kind 0 is looked up among the instruction translations, any other kind among the data ones,
    // as the two lists can map one address differently.
    const std::vector<TranslationEntry>& list =
        isMemoryAccess ? mmuPart->dataTranslations : mmuPart->instructionTranslations;
    const TranslationMatch match = findTranslation(list, value, true);
    // An address that no known translation covers is printed as it is, without a physical one.
    if (!match.entry)
        return;
    buffer.appendChar(':');
    appendPhysical(buffer, match, value);
    const MemoryAttributeNames* names = mmuPart->attributes();
    // Attributes follow the physical address for memory accesses alone, and only if the names are
    // known and the setting asks for them. The cast relies on the core having been made with the
    // settings object of this layer.
    if (isMemoryAccess && names && static_cast<KorrinTraceOmnel*>(settings)->omnelSettings.traceLoadsStoreMemtype) {
        buffer.appendSpace();
        appendMemoryAttributes(buffer, *names, match.entry->attributes);
    }
    // A size of 0 has no last byte to test. An offset mask of 0 would make the page mask all ones,
    // and any access longer than one byte would then seem to leave its page.
    if (size == 0 || match.offsetMask == 0)
        return;
    const uint64_t pageMask = ~match.offsetMask;
    const uint64_t last = value + size - 1;
    // Compares the page bits of the first and last byte. With an offset mask of 0xfff, 4 bytes at
    // 0x1ffc end at 0x1fff and stay in the page. 8 bytes end at 0x2003: the page bits differ, and
    // nextPage becomes 0x2000.
    if (((value ^ last) & pageMask) == 0)
        return;
    const uint64_t nextPage = last & pageMask;
    // Neighbouring virtual pages need not be neighbours in physical memory, so the second page
    // gets a search of its own. If none covers it, the output ends with the first physical
    // address.
    const TranslationMatch next = findTranslation(list, nextPage, true);
    if (!next.entry)
        return;
    buffer.appendChar(',');
    appendPhysical(buffer, next, nextPage);
}

void Omnel::printPendingRecords(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    // A part fed for the first time since the last emission joins the steps.
    if (emissionFedParts_ != fedParts.size()) {
        // Rebuilt from the table, not appended to, so that a part fed late still prints at its
        // place in the order. emissionFedParts_ starts at the largest size_t, which makes the
        // first call build the list.
        emission_.clear();
        for (const Step& step : EmissionOrder)
            if (step.fed(*this))
                emission_.push_back(step.print);
        // The count stands for the whole set, which is enough as long as parts are only added to
        // fedParts. While it is unchanged, an emission skips the 27 tests.
        emissionFedParts_ = fedParts.size();
    }
    for (EmissionStep step : emission_)
        step(*this, buffer, timeStamp, unit);
}

}  // namespace korrin
