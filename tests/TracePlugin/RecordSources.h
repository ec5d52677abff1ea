/*
 * Turns short field descriptions into event sources and registers them in a core's trace, after
 * which tests fire the events themselves. The order in which RecordSources adds fields is the
 * order in which fireEvent takes its values, and fire, cp15Write and the tests' direct calls rely
 * on it. The public members are the sources; the constructor completes their layouts before it
 * registers them. The field helpers serve other sets of sources as well, so a change to one
 * reaches further than this class.
 */
#pragma once

// The record sources of a scripted core, added to a TestCore's trace: registers,
// coprocessor writes, loads and stores, tags, exceptions, branches and generic events,
// with the field layouts a processor model reports.

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "TraceRig.h"

namespace korrin_test {

// One field of a source, as AddField takes it.
struct FieldSpec
{
    const char* name;
    Type::Type type;
    // In bytes for a field of fixed width. It is 0 for one of variable length, whose limit is then
    // maxSize; the helpers below set one of the two and leave the other 0.
    uint16_t size;
    uint16_t maxSize;
};

inline FieldSpec number(const char* name, uint16_t size)
{
    return {name, Type::FT_UINT, size, 0};
}
// Variable length: the value is fired as a fab::size_and_pointer, whose capacity in this class
// equals maxSize.
inline FieldSpec bytes(const char* name, uint16_t maxSize)
{
    return {name, Type::FT_UINT, 0, maxSize};
}
inline FieldSpec flag(const char* name)
{
    return {name, Type::FT_BOOL, 1, 0};
}
inline FieldSpec text(const char* name, uint16_t maxSize)
{
    return {name, Type::FT_STRING, 0, maxSize};
}

// The indices AddField returns are dropped, so an enumeration that needs named constants has to be
// added by a direct AddField call, as the constructor does.
inline void addFields(fab::EventSourceBase& source, std::initializer_list<FieldSpec> fields)
{
    for (const FieldSpec& field : fields)
        source.AddField(field.name, "", field.type, field.size, field.maxSize);
}

class RecordSources
{
public:
    explicit RecordSources(TestCore& core)
    {
        const uint32_t physId = coreRegs.AddField("PHYS_ID", "", Type::FT_ENUM, 1, 0);
        // Three registers get names. Firing another ID, such as 14, is how a test produces a
        // register the trace cannot name.
        coreRegs.AddEnumConstant(int32_t(physId), 0, "R0_usr");
        coreRegs.AddEnumConstant(int32_t(physId), 1, "R1_usr");
        coreRegs.AddEnumConstant(int32_t(physId), 13, "SP_svc");
        coreRegs.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        // 8 bytes wide, where spsr has 4, so that a value with more than 32 bits can be fired.
        cpsr.AddField("VALUE", "", Type::FT_UINT, 8, 0);
        spsr.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        const uint32_t spsrMode = spsr.AddField("MODE", "", Type::FT_ENUM, 1, 0);
        spsr.AddEnumConstant(int32_t(spsrMode), 0x13, "svc");
        addFields(sRegs, {number("ID", 1), number("VALUE", 4), number("ALIASING", 1), number("MASK", 4)});
        addFields(dRegs, {number("ID", 1), number("VALUE", 8), number("ALIASING", 1)});
        // A 16-byte value is fired as two uint64_t, the low half first.
        addFields(qRegs, {number("ID", 1), number("VALUE", 16), number("ALIASING", 1)});
        addFields(sysRegs, {number("ID", 1), number("VALUE", 4)});
        // The shared layout is what lets fire() take either source. DATA has a length of its own,
        // separate from SIZE and ELEMENT_SIZE.
        for (fab::EventSourceBase* access : {&loads, &stores}) {
            addFields(*access, {number("VADDR", 8), number("RESPONSE", 1), number("LOCK", 1), number("TRANS", 1),
                                number("SIZE", 2), number("ELEMENT_SIZE", 1), bytes("DATA", 64), flag("TAG_CHECKED"),
                                number("PADDR_TAG", 1), number("ACCESS_TYPE", 1)});
        }
        endian.AddField("BE8", "", Type::FT_BOOL, 1, 0);
        addFields(cacheZero, {number("VADDR", 8), number("RESPONSE", 1), number("SIZE", 2)});
        addFields(allocTags, {number("VADDR", 8), number("RESPONSE", 1), number("SIZE", 2), number("TAG", 1)});
        // NUM_GRANULES and the length of TAGS are independent, so an event can claim more granules
        // than it holds tags for.
        for (fab::EventSourceBase* tags : {&tagLoads, &tagStores}) {
            addFields(*tags, {number("VADDR", 8), number("RESPONSE", 1), number("NUM_GRANULES", 1), bytes("TAGS", 16)});
        }
        exception.AddField("PC", "", Type::FT_UINT, 8, 0);
        const uint32_t vector = exception.AddField("VECTOR", "", Type::FT_ENUM, 2, 0);
        exception.AddEnumConstant(int32_t(vector), 8, "SVC");
        const uint32_t mode = modeChange.AddField("MODE", "", Type::FT_ENUM, 1, 0);
        modeChange.AddEnumConstant(int32_t(mode), 0x13, "svc");
        syscall.AddField("IMM", "", Type::FT_UINT, 4, 0);
        for (fab::EventSourceBase* branch : {&direct, &indirect}) {
            addFields(*branch,
                      {number("PC", 8), number("TARGET_PC", 8), number("TARGET_ISET", 1), number("INST_COUNT", 8)});
        }
        addFields(exceptionReturn, {number("PC", 8), number("INST_COUNT", 8)});
        event.AddField("MESSAGE", "", Type::FT_STRING, 0, 64);
        for (fab::EventSourceBase* cp : {&cp15, &cp14}) {
            // The coordinates are added in the order of cp15Write's parameters, CRn to NS, ahead
            // of the values.
            for (const char* coordinate : {"CRn", "opc1", "CRm", "opc2", "NS"})
                cp->AddField(coordinate, "", Type::FT_UINT, 1, 0);
            addFields(*cp, {number("VALUE", 4), number("UPDATED_VALUE", 4), flag("UNDEF"), text("REG_NAME", 64)});
        }
        addFields(memmap,
                  {number("ADDR", 8), number("EXT", 1), number("VALUE", 4), flag("UNDEF"), text("REG_NAME", 64)});
        // A new source has to be listed here to reach the core's trace. The exceptionEnd source
        // has no fields and is fired without values.
        for (fab::EventSourceBase* source :
             {&coreRegs, &cpsr, &spsr, &sRegs, &dRegs, &qRegs, &sysRegs, &loads, &stores, &endian, &cacheZero,
              &allocTags, &tagLoads, &tagStores, &exception, &exceptionEnd, &modeChange, &syscall, &direct, &indirect,
              &exceptionReturn, &event, &cp15, &cp14, &memmap})
            core.trace.RegisterTraceSource(source);
    }

    // A load or store of `size` bytes in elements of `element` bytes.
    struct Access
    {
        static constexpr uint8_t Word[] = {0x78, 0x56, 0x34, 0x12};
        uint64_t vaddr = 0x1000;
        // The tests see 0 printed as "(ABORTED)", 3 as "(UNSUPPORTED)" for a store, and 1 without
        // a suffix.
        uint8_t response = 1;
        uint8_t lock = 0;
        uint8_t trans = 0;
        uint16_t size = 4;
        // With 0 the trace treats the access as one element of `size` bytes.
        uint8_t element = 4;
        std::vector<uint8_t> data{std::begin(Word), std::end(Word)};
        uint8_t tagChecked = 0;
        uint8_t paddrTag = 0;
        uint8_t accessType = 0;
    };
    static void fire(fab::EventSourceBase& source, const Access& a)
    {
        // tagChecked becomes a bool because its field is a flag. The data pointer refers to the
        // vector of `a`, which has to live through the call.
        source.fireEvent(a.vaddr, a.response, a.lock, a.trans, a.size, a.element,
                         fab::size_and_pointer<64>(a.data.size(), a.data.data()), a.tagChecked != 0, a.paddrTag,
                         a.accessType);
    }
    void cp15Write(uint8_t crn, uint8_t opc1, uint8_t crm, uint8_t opc2, uint8_t ns, uint32_t value,
                   const char* name = "")
    {
        // The updated value is made one more than the written one so that a test can tell which of
        // them was printed: 0x55 shows as 00000055 or 00000056. For 0xffffffff it wraps to 0.
        cp15.fireEvent(crn, opc1, crm, opc2, ns, value, value + 1, false, name);
    }

    fab::EventSourceBase coreRegs{"CORE_REGS", ""}, cpsr{"CPSR", ""}, spsr{"SPSR", ""};
    fab::EventSourceBase sRegs{"VFP_S_REGS", ""}, dRegs{"VFP_D_REGS", ""}, qRegs{"VFP_Q_REGS", ""},
        sysRegs{"VFP_SYS_REGS", ""};
    fab::EventSourceBase loads{"CORE_LOADS", ""}, stores{"CORE_STORES", ""}, endian{"CORE_ENDIAN", ""};
    fab::EventSourceBase cacheZero{"DATA_CACHE_ZERO", ""}, allocTags{"DATA_CACHE_SET_ALLOC_TAGS", ""};
    fab::EventSourceBase tagLoads{"MEMTAG_LOADS", ""}, tagStores{"MEMTAG_STORES", ""};
    fab::EventSourceBase exception{"EXCEPTION", ""}, exceptionEnd{"EXCEPTION_END", ""}, modeChange{"MODE_CHANGE", ""},
        syscall{"SYSCALL", ""};
    fab::EventSourceBase direct{"BRA_DIR", ""}, indirect{"BRA_INDIR", ""}, exceptionReturn{"EXCEPTION_RETURN", ""};
    fab::EventSourceBase event{"EVENT", ""};
    fab::EventSourceBase cp15{"CP15_WRITE", ""}, cp14{"CP14_WRITE", ""}, memmap{"MEMMAP_DEBUG_WRITE", ""};
};

}  // namespace korrin_test
