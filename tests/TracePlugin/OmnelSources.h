/*
 * Lays out the fields of trace event sources and registers those sources, so that tests can fire
 * the events of a core's memory system by hand. OmnelSources fills the core's own trace, while
 * CoreCaches keeps two component traces and hands them to a rig. An event's values are matched to
 * its fields by position, so the order of the field calls in the constructors is a contract with
 * walkRead, translate, fire and each direct fireEvent call. Inserting or moving a field means
 * changing those calls too.
 */
#pragma once

// The memory system and event sources of a scripted core of the Omnel layer, and a TLB
// and a walk cache of its own, with the field layouts a processor model reports.

#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "RecordSources.h"
#include "TraceRig.h"

namespace korrin_test {

// Signed, unlike number(), so that a table level below zero such as -1 can be carried; the value
// fired for it is an int8_t, as in Walk.
inline FieldSpec signedByte(const char* name)
{
    return {name, Type::FT_INT, 1, 0};
}

// Adds one enumeration field and names its values. The index AddField returns ties the constants
// to this field, which addFields cannot do because it drops that index. A value without a constant
// can still be fired and simply has no name.
inline void addEnum(fab::EventSourceBase& source, const char* name, uint16_t size,
                    std::initializer_list<std::pair<uint32_t, const char*>> constants)
{
    const uint32_t field = source.AddField(name, "", Type::FT_ENUM, size, 0);
    for (const auto& constant : constants)
        source.AddEnumConstant(int32_t(field), constant.first, constant.second);
}

// "MEMTYPE" to "SH" as translations and TLB fills carry them.
inline void addAttributeFields(fab::EventSourceBase& source)
{
    // Eight fields in a fixed order. translate passes them as one run of values between NSDESC and
    // PAS, so a change here shifts that call and the layout of the TLB fills alike.
    addEnum(source, "MEMTYPE", 1, {{0, "Device"}, {1, "Normal"}});
    addEnum(source, "OUTERCACHE_TYPE", 1, {{0, "NC"}, {1, "WB"}});
    addFields(source, {number("OUTERCACHE_RA", 1), number("OUTERCACHE_WA", 1)});
    addEnum(source, "INNERCACHE_TYPE", 1, {{0, "NC"}, {1, "WB"}});
    addFields(source, {number("INNERCACHE_RA", 1), number("INNERCACHE_WA", 1)});
    // The value 1 is left without a name; translate fires 3, which reads "ISH".
    addEnum(source, "SH", 1, {{0, "NSH"}, {2, "OSH"}, {3, "ISH"}});
}

class OmnelSources
{
public:
    using Member = fab::EventSourceBase OmnelSources::*;

    // Every source but those of `leaveOut` is added to the core.
    explicit OmnelSources(TestCore& core, const std::vector<Member>& leaveOut = {})
    {
        // Reads and writes share a layout except for ABORTED, which reads carry between DATA and
        // OUTADDR. The field calls are split around it to keep that position: a read event takes
        // nine values, a write event eight.
        for (fab::EventSourceBase* walk : {&walkReads, &walkWrites}) {
            addFields(*walk, {number("SIDE", 1), number("DESC_KIND", 1), number("STAGE", 1), signedByte("LEVEL"),
                              number("PADDR", 8), number("DATA", 8)});
            if (walk == &walkReads)
                addFields(*walk, {number("ABORTED", 1)});
            addFields(*walk, {number("OUTADDR", 8), number("REGIME_EL", 1)});
        }
        // A descriptor of 128 bits is reported as two 8-byte halves, the high one first, and this
        // layout has no DESC_KIND.
        addFields(d128Reads, {number("SIDE", 1), number("STAGE", 1), signedByte("LEVEL"), number("PADDR", 8),
                              number("DATA_HIGH", 8), number("DATA_LOW", 8), number("ABORTED", 1),
                              number("OUTADDR", 8), number("REGIME_EL", 1)});
        addFields(controlBits, {number("AIE_ENABLED", 1)});
        // PAGESIZE is a single byte and receives the page shift that translate is given, so a 4 KB
        // page is 12 and not 4096.
        addFields(translations, {number("SIDE", 1), number("PAGESIZE", 1), number("VADDR", 8), number("PADDR", 8),
                                 number("ASID", 4), number("VMID", 4), number("Hyp", 1), number("nG", 1),
                                 number("NSDESC", 1)});
        // The attributes must come between NSDESC and PAS, hence the separate call for the one
        // field that follows them.
        addAttributeFields(translations);
        addFields(translations, {number("PAS", 1)});
        addFields(gptLookups, {number("SIDE", 1), number("LEVEL", 1), number("PADDR", 8), number("DESTADDR", 8),
                               number("DATA", 8), number("GPI", 1), number("PAGEBITS", 8), number("ABORTED", 1)});
        addEnum(cacheOps, "SIDE", 1, {{0, "Instruction"}, {1, "Data"}});
        addEnum(cacheOps, "FUNCTION", 1, {{0, "Invalidate"}, {1, "Clean"}});
        addEnum(cacheOps, "SCOPE", 1, {{0, "VA"}});
        addFields(cacheOps, {number("DATA", 8)});
        // One layout for both directions lets the static fire() serve either source. ADDR has 4
        // bytes here, and DATA holds up to 16, the capacity fire() names in its size_and_pointer.
        for (fab::EventSourceBase* access : {&memoryReads, &memoryWrites})
            addFields(*access, {number("CORE", 1), number("SIZE", 1), number("ADDR", 4), number("NSDESC", 1),
                                bytes("DATA", 16), number("LOCK", 1), number("TRANS", 1), number("PRIV", 1),
                                number("RESPONSE", 1)});
        addEnum(debugEvents, "EVENT", 1, {{1, "Breakpoint"}});
        addFields(debugEvents, {number("VALUE", 4)});
        addFields(pmuOverflows, {number("INDEX", 4), number("EVENT_ID", 4)});
        addEnum(pmuOverflows, "COUNTER_GROUP", 1, {{0, "EventCounter"}, {1, "InstructionCounter"}});
        addFields(speRecorded, {number("BUFFER_ADDRESS", 8), number("SIZE", 4), bytes("DATA", 64)});
        addFields(bte, {number("PC", 8), number("OPCODE", 4), number("BTYPE", 1)});
        addFields(hdbss, {number("ENTRY_INDEX", 4), number("ENTRY_ADDR", 8), number("ENTRY_DATA", 8),
                          number("IPA", 8), flag("NSIPA"), number("TTWL", 1), flag("VALID"), flag("WAS_ABORTED")});
        addFields(cp15Write64, {number("CRm", 1), number("opc", 1), number("NS", 1), number("VALUE", 8),
                                number("UPDATED_VALUE", 8), flag("UNDEF"), text("REG_NAME", 64)});
        addEnum(ete, "TYPE", 1, {{1, "ATOM"}});
        addFields(ete, {text("PACKET", 64)});
        addEnum(sysreg32, "REG", 4, {{0x3000, "sctlr"}});
        addFields(sysreg32, {number("VALUE", 4)});
        // REG is a plain number here, whereas the 32-bit and 128-bit sources make it an
        // enumeration with one named register each.
        addFields(sysreg64, {number("REG", 4), number("VALUE", 8)});
        addEnum(sysreg128, "REG", 4, {{0x2105, "ttbr0_128"}});
        addFields(sysreg128, {number("VALUE", 16)});
        // Registration comes last, when the layouts are complete. A source added to the class must
        // also be listed here or the core's trace will not have it. The flushes, pmuSnapshots,
        // wfiEnds and wfeEnds sources get no fields above, so their events are fired without
        // values.
        for (fab::EventSourceBase* source :
             {&walkReads, &walkWrites, &d128Reads, &controlBits, &translations, &flushes, &gptLookups, &cacheOps, &memoryReads,
              &memoryWrites, &debugEvents, &pmuOverflows, &pmuSnapshots, &wfiEnds, &wfeEnds, &speRecorded, &bte, &ete, &hdbss,
              &cp15Write64, &sysreg32, &sysreg64, &sysreg128}) {
            bool left = false;
            // A member pointer such as &OmnelSources::gptLookups is resolved in this object and
            // compared by address. An empty list leaves nothing out, and naming a member twice
            // changes nothing.
            for (Member member : leaveOut)
                left = left || &(this->*member) == source;
            if (!left)
                core.trace.RegisterTraceSource(source);
        }
    }

    // A read that a test can fire as it stands or after changing the values it cares about.
    struct Walk
    {
        uint8_t side = 1, kind = 1, stage = 1;
        int8_t level = 3;
        uint64_t paddr = 0x80001000, data = 0, outaddr = 0;
        uint8_t aborted = 0, regime = 1;
    };
    void walkRead(const Walk& w)
    {
        // The values follow the order of the fields, not that of Walk: aborted goes before outaddr
        // here, although the struct declares it after.
        walkReads.fireEvent(w.side, w.kind, w.stage, w.level, w.paddr, w.data, w.aborted, w.outaddr, w.regime);
    }

    // A data-side (or instruction-side) translation of normal, write-back memory.
    void translate(uint8_t side, uint8_t pageShift, uint64_t va, uint64_t pa, uint8_t ns = 0, uint8_t pas = 0)
    {
        // By position: ASID 1, VMID 0, Hyp 0 and nG 1, then ns, then the eight attributes. These
        // read Normal memory, outer and inner "WB", with inner write-allocate the one hint left at
        // 0, and SH 3. The casts give each literal the width of its field.
        translations.fireEvent(side, pageShift, va, pa, uint32_t(1), uint32_t(0), uint8_t(0), uint8_t(1), ns,
                               uint8_t(1), uint8_t(1), uint8_t(1), uint8_t(1), uint8_t(1), uint8_t(1), uint8_t(0),
                               uint8_t(3), pas);
    }

    struct Access
    {
        uint8_t size = 4;
        uint32_t addr = 0x1000;
        // Lowest address first, so these bytes are the little-endian word 0x12345678. Nothing ties
        // their number to `size`: a test that changes one has to change the other, unless a
        // mismatch is what it wants.
        std::vector<uint8_t> data{0x78, 0x56, 0x34, 0x12};
        uint8_t lock = 0, trans = 0, response = 1;
    };
    static void fire(fab::EventSourceBase& source, const Access& a)
    {
        // CORE, NSDESC and PRIV are fired as 0. The data travels as a length and a pointer into
        // the vector of `a`, which therefore has to live through the call.
        source.fireEvent(uint8_t(0), a.size, a.addr, uint8_t(0), fab::size_and_pointer<16>(a.data.size(), a.data.data()),
                         a.lock, a.trans, uint8_t(0), a.response);
    }

    // The first string is the name under which a source appears in the trace. The members are
    // public so that tests can fire them directly or name them in `leaveOut`.
    fab::EventSourceBase walkReads{"MMU_TTB_READ", ""}, walkWrites{"MMU_TTB_WRITE", ""},
        d128Reads{"MMU_D128_TTB_READ", ""}, controlBits{"MMU_UPDATE_CONTROL_BITS", ""}, translations{"MMU_TRANS", ""},
        flushes{"FLUSHALLMAPPINGS_END", ""}, gptLookups{"GPT_LOOKUP", ""}, cacheOps{"CACHE_MAINTENANCE_OP", ""};
    fab::EventSourceBase memoryReads{"MEMORY_READ_ACCESS", ""}, memoryWrites{"MEMORY_WRITE_ACCESS", ""};
    fab::EventSourceBase debugEvents{"DEBUG_EVENT", ""}, pmuOverflows{"PMU_COUNTER_OVERFLOW", ""},
        pmuSnapshots{"PMU_SNAPSHOT", ""}, wfiEnds{"WFI_END", ""}, wfeEnds{"WFE_END", ""},
        speRecorded{"SBP_SAMPLE_RECORDED", ""}, bte{"ArchMsg.Why.why_branch_target_exception", ""}, ete{"ETE_PACKETS", ""},
        hdbss{"HDBSS", ""};
    fab::EventSourceBase cp15Write64{"CP15_WRITE64", ""}, sysreg32{"SYSREG_UPDATE32", ""},
        sysreg64{"SYSREG_UPDATE64", ""}, sysreg128{"SYSREG_UPDATE128", ""};
};

// A TLB and a walk cache of the core, at "top.cpu.tlb" and "top.cpu.walk".
class CoreCaches
{
public:
    CoreCaches()
    {
        // An eviction has the layout of a fill without the fields that describe the entry in
        // detail. The fields come in pieces because the extra ones sit at the front, in the middle
        // and just before AMEC: a fill takes 27 values, an eviction 12.
        for (fab::EventSourceBase* source : {&tlbFills, &tlbEvictions}) {
            if (source == &tlbFills)
                addFields(*source, {number("SIDE", 1)});
            addFields(*source, {number("PAGESIZE", 1), number("VBASE", 8), number("PBASE", 8), number("ASID", 4),
                                number("VMID", 4), number("NS", 1), number("Hyp", 1), number("REGIME_EL", 1),
                                number("nG", 1)});
            if (source == &tlbFills) {
                addFields(*source, {number("NSDesc", 1)});
                addAttributeFields(*source);
                addFields(*source, {number("XN", 1), number("PXN", 1), number("X16HINT", 1), number("XS", 1)});
            }
            addFields(*source, {number("PAS", 1), number("SECURITY_STATE", 1)});
            if (source == &tlbFills)
                addFields(*source, {number("ASSURED", 1)});
            addFields(*source, {number("AMEC", 1)});
        }
        // Here the extra fields of a fill all come at the end, so the first nine values are the
        // same for both events.
        for (fab::EventSourceBase* source : {&walkFills, &walkEvictions}) {
            addFields(*source, {number("PAGESIZE", 1), number("VBASE", 8), number("LEVEL", 1), number("PADDR", 8),
                                number("ASID", 4), number("VMID", 4), number("NS", 1), number("Hyp", 1),
                                number("REGIME_EL", 1)});
            if (source == &walkFills)
                addFields(*source, {number("NSTable", 1), number("APTable", 1), number("XNTable", 1),
                                    number("PXNTable", 1), number("ASSURED", 1)});
        }
        // These sources belong to the two cache components and not to the core's trace, so a rig
        // sees them once addTo has added both components.
        tlb.RegisterTraceSource(&tlbFills);
        tlb.RegisterTraceSource(&tlbEvictions);
        walk.RegisterTraceSource(&walkFills);
        walk.RegisterTraceSource(&walkEvictions);
    }
    void addTo(TraceRig& rig)
    {
        rig.add("top.cpu.tlb", tlb);
        rig.add("top.cpu.walk", walk);
    }

    fab::ComponentTrace tlb{"TLB", "1"}, walk{"WALKCACHE", "1"};
    fab::EventSourceBase tlbFills{"MMU_TLB_FILL", ""}, tlbEvictions{"MMU_TLB_EVICT", ""};
    fab::EventSourceBase walkFills{"WALK_CACHE_FILL", ""}, walkEvictions{"WALK_CACHE_EVICT", ""};
};

}  // namespace korrin_test
