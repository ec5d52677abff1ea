#pragma once

// The record sources of a scripted core, added to a TestCore's trace: registers,
// coprocessor writes, loads and stores, tags, exceptions, branches and generic events,
// with the field layouts a processor model reports.

#include "Framework/Components/FABComponentTrace.h"
#include "TraceRig.h"

namespace korrin_test {

class RecordSources
{
public:
    explicit RecordSources(TestCore& core)
    {
        const uint32_t physId = coreRegs.AddField("PHYS_ID", "", Type::FT_ENUM, 1, 0);
        coreRegs.AddEnumConstant(int32_t(physId), 0, "R0_usr");
        coreRegs.AddEnumConstant(int32_t(physId), 1, "R1_usr");
        coreRegs.AddEnumConstant(int32_t(physId), 13, "SP_svc");
        coreRegs.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        cpsr.AddField("VALUE", "", Type::FT_UINT, 8, 0);
        spsr.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        const uint32_t spsrMode = spsr.AddField("MODE", "", Type::FT_ENUM, 1, 0);
        spsr.AddEnumConstant(int32_t(spsrMode), 0x13, "svc");
        sRegs.AddField("ID", "", Type::FT_UINT, 1, 0);
        sRegs.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        sRegs.AddField("ALIASING", "", Type::FT_UINT, 1, 0);
        sRegs.AddField("MASK", "", Type::FT_UINT, 4, 0);
        dRegs.AddField("ID", "", Type::FT_UINT, 1, 0);
        dRegs.AddField("VALUE", "", Type::FT_UINT, 8, 0);
        dRegs.AddField("ALIASING", "", Type::FT_UINT, 1, 0);
        sysRegs.AddField("ID", "", Type::FT_UINT, 1, 0);
        sysRegs.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        for (fab::EventSourceBase* access : {&loads, &stores}) {
            access->AddField("VADDR", "", Type::FT_UINT, 8, 0);
            access->AddField("RESPONSE", "", Type::FT_UINT, 1, 0);
            access->AddField("LOCK", "", Type::FT_UINT, 1, 0);
            access->AddField("TRANS", "", Type::FT_UINT, 1, 0);
            access->AddField("SIZE", "", Type::FT_UINT, 2, 0);
            access->AddField("ELEMENT_SIZE", "", Type::FT_UINT, 1, 0);
            access->AddField("DATA", "", Type::FT_UINT, 0, 64);
            access->AddField("TAG_CHECKED", "", Type::FT_BOOL, 1, 0);
            access->AddField("PADDR_TAG", "", Type::FT_UINT, 1, 0);
            access->AddField("ACCESS_TYPE", "", Type::FT_UINT, 1, 0);
        }
        endian.AddField("BE8", "", Type::FT_BOOL, 1, 0);
        cacheZero.AddField("VADDR", "", Type::FT_UINT, 8, 0);
        cacheZero.AddField("RESPONSE", "", Type::FT_UINT, 1, 0);
        cacheZero.AddField("SIZE", "", Type::FT_UINT, 2, 0);
        allocTags.AddField("VADDR", "", Type::FT_UINT, 8, 0);
        allocTags.AddField("RESPONSE", "", Type::FT_UINT, 1, 0);
        allocTags.AddField("SIZE", "", Type::FT_UINT, 2, 0);
        allocTags.AddField("TAG", "", Type::FT_UINT, 1, 0);
        for (fab::EventSourceBase* tags : {&tagLoads, &tagStores}) {
            tags->AddField("VADDR", "", Type::FT_UINT, 8, 0);
            tags->AddField("RESPONSE", "", Type::FT_UINT, 1, 0);
            tags->AddField("NUM_GRANULES", "", Type::FT_UINT, 1, 0);
            tags->AddField("TAGS", "", Type::FT_UINT, 0, 16);
        }
        exception.AddField("PC", "", Type::FT_UINT, 8, 0);
        const uint32_t vector = exception.AddField("VECTOR", "", Type::FT_ENUM, 2, 0);
        exception.AddEnumConstant(int32_t(vector), 8, "SVC");
        const uint32_t mode = modeChange.AddField("MODE", "", Type::FT_ENUM, 1, 0);
        modeChange.AddEnumConstant(int32_t(mode), 0x13, "svc");
        syscall.AddField("IMM", "", Type::FT_UINT, 4, 0);
        for (fab::EventSourceBase* branch : {&direct, &indirect}) {
            branch->AddField("PC", "", Type::FT_UINT, 8, 0);
            branch->AddField("TARGET_PC", "", Type::FT_UINT, 8, 0);
            branch->AddField("TARGET_ISET", "", Type::FT_UINT, 1, 0);
            branch->AddField("INST_COUNT", "", Type::FT_UINT, 8, 0);
        }
        exceptionReturn.AddField("PC", "", Type::FT_UINT, 8, 0);
        exceptionReturn.AddField("INST_COUNT", "", Type::FT_UINT, 8, 0);
        event.AddField("MESSAGE", "", Type::FT_STRING, 0, 64);
        for (fab::EventSourceBase* cp : {&cp15, &cp14}) {
            for (const char* coordinate : {"CRn", "opc1", "CRm", "opc2", "NS"})
                cp->AddField(coordinate, "", Type::FT_UINT, 1, 0);
            cp->AddField("VALUE", "", Type::FT_UINT, 4, 0);
            cp->AddField("UPDATED_VALUE", "", Type::FT_UINT, 4, 0);
            cp->AddField("UNDEF", "", Type::FT_BOOL, 1, 0);
            cp->AddField("REG_NAME", "", Type::FT_STRING, 0, 64);
        }
        memmap.AddField("ADDR", "", Type::FT_UINT, 8, 0);
        memmap.AddField("EXT", "", Type::FT_UINT, 1, 0);
        memmap.AddField("VALUE", "", Type::FT_UINT, 4, 0);
        memmap.AddField("UNDEF", "", Type::FT_BOOL, 1, 0);
        memmap.AddField("REG_NAME", "", Type::FT_STRING, 0, 64);
        for (fab::EventSourceBase* source :
             {&coreRegs, &cpsr, &spsr, &sRegs, &dRegs, &sysRegs, &loads, &stores, &endian, &cacheZero, &allocTags,
              &tagLoads, &tagStores,
              &exception, &exceptionEnd, &modeChange, &syscall, &direct, &indirect, &exceptionReturn, &event, &cp15,
              &cp14, &memmap})
            core.trace.RegisterTraceSource(source);
    }

    // A load or store of `size` bytes in elements of `element` bytes.
    struct Access
    {
        uint64_t vaddr = 0x1000;
        uint8_t response = 1;
        uint8_t lock = 0;
        uint8_t trans = 0;
        uint16_t size = 4;
        uint8_t element = 4;
        std::vector<uint8_t> data{0x78, 0x56, 0x34, 0x12};
        uint8_t tagChecked = 0;
        uint8_t paddrTag = 0;
        uint8_t accessType = 0;
    };
    static void fire(fab::EventSourceBase& source, const Access& a)
    {
        source.fireEvent(a.vaddr, a.response, a.lock, a.trans, a.size, a.element,
                         fab::size_and_pointer<64>(a.data.size(), a.data.data()), a.tagChecked != 0, a.paddrTag,
                         a.accessType);
    }
    void cp15Write(uint8_t crn, uint8_t opc1, uint8_t crm, uint8_t opc2, uint8_t ns, uint32_t value,
                   const char* name = "")
    {
        cp15.fireEvent(crn, opc1, crm, opc2, ns, value, value + 1, false, name);
    }

    fab::EventSourceBase coreRegs{"CORE_REGS", ""}, cpsr{"CPSR", ""}, spsr{"SPSR", ""};
    fab::EventSourceBase sRegs{"VFP_S_REGS", ""}, dRegs{"VFP_D_REGS", ""}, sysRegs{"VFP_SYS_REGS", ""};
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
