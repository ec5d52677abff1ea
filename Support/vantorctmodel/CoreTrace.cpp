#include "Support/vantorctmodel/CoreTrace.h"

#include <cstring>
#include <vector>

#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Support/vantorctmodel/Isa.h"

namespace vantorct {

namespace {

using Type = ZIVO::v1::EventFieldType;

constexpr uint16_t DisassemblyMaxBytes = 128;
// "MEM_ARCH" of a core without a memory management unit.
constexpr uint64_t NoMmu = 1;

const char* const RegisterNames[RegisterCount] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                                  "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};

// "EXTINT0" to "EXTINT239", kept for the life of the process.
const char* externalInterruptName(unsigned index)
{
    static std::vector<std::string> names;
    if (names.empty())
        for (unsigned i = 0; i < 256; ++i)
            names.push_back("EXTINT" + std::to_string(i));
    return names[index].c_str();
}

void addModeField(fab::EventSourceBase& source, const char* description)
{
    const uint32_t field = source.AddField("MODE", description, Type::FT_ENUM, 1, 0);
    source.AddEnumConstant(int32_t(field), 0, "thread");
    source.AddEnumConstant(int32_t(field), 1, "handler");
}

void addInstructionSet(fab::EventSourceBase& source, const char* name)
{
    const uint32_t field = source.AddField(name, "Instruction set", Type::FT_ENUM, 1, 0);
    source.AddEnumConstant(int32_t(field), CoreTrace::InstructionSet, "HSI");
}

void describeAccess(fab::EventSourceBase& source)
{
    source.AddField("VADDR", "Address", Type::FT_UINT, 8, 0);
    const uint32_t response = source.AddField("RESPONSE", "Bus response", Type::FT_ENUM, 1, 0);
    source.AddEnumConstant(int32_t(response), 0, "ABORTED");
    source.AddEnumConstant(int32_t(response), 1, "OK");
    source.AddEnumConstant(int32_t(response), 2, "FAILED");
    source.AddEnumConstant(int32_t(response), 3, "UNSUPPORTED");
    source.AddField("LOCK", "Lock kind (0: none)", Type::FT_UINT, 1, 0);
    source.AddField("TRANS", "Translated access (0: no)", Type::FT_UINT, 1, 0);
    source.AddField("SIZE", "Bytes accessed", Type::FT_UINT, 1, 0);
    source.AddField("ELEMENT_SIZE", "Bytes per element", Type::FT_UINT, 1, 0);
    source.AddField("DATA", "Data, least significant byte first", Type::FT_UINT, 0, 8);
}

// Delivers one record of `eventClass` to `callback`, each selected field holding what
// `valueOf` gives for its name.
template <class ValueOf>
ZIVO::v1::Status deliverState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback, void* user,
                              ValueOf valueOf)
{
    if (!eventClass || !callback)
        return ZIVO::v1::STATUS_REFUSED;
    std::vector<uint8_t> record(eventClass->GetEventRecordSize(), 0);
    const uint16_t id = eventClass->GetId();
    std::memcpy(record.data(), &id, 2);
    for (uint32_t i = 0; i < eventClass->GetNumValues(); ++i) {
        const ZIVO::v1::EventFieldType* field = eventClass->GetEventField(int32_t(i));
        const uint64_t value = valueOf(field->GetName());
        const uint64_t offset = eventClass->GetValueOffset(int32_t(i));
        const unsigned size = field->GetSize();
        if (offset + size <= record.size())
            for (unsigned b = 0; b < size; ++b)
                record[offset + b] = uint8_t(value >> (8 * b));
    }
    callback(user, eventClass, reinterpret_cast<const ZIVO::v1::EventRecord*>(record.data()));
    return ZIVO::v1::STATUS_OK;
}

}  // namespace

CoreInfoSource::CoreInfoSource(ArchProfile profile, const uint64_t& quantumSize)
    : fab::EventSourceBase("CORE_INFO", "Facts about the core"), profile(profile), quantumSize(quantumSize)
{
    const uint32_t arch = AddField("ARCH_PROFILE", "Architecture profile", Type::FT_ENUM, 1, 0);
    AddEnumConstant(int32_t(arch), uint32_t(ArchProfile::AR), "AR");
    AddEnumConstant(int32_t(arch), uint32_t(ArchProfile::M), "M");
    AddEnumConstant(int32_t(arch), uint32_t(ArchProfile::A64), "A64");
    AddField("MEM_ARCH", "Memory architecture (1: no MMU, physical addresses only)", Type::FT_UINT, 1, 0);
    AddField("QUANTUM_SIZE", "Instructions per quantum", Type::FT_UINT, 8, 0);
    const uint32_t features = AddField("DETAILED_CORE_FEATURES", "Core features", Type::FT_ENUM, 4, 0);
    AddEnumConstant(int32_t(features), 1, "HAS_RME");
}

ZIVO::v1::Status CoreInfoSource::DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback,
                                           void* user)
{
    return deliverState(eventClass, callback, user, [this](const char* name) -> uint64_t {
        if (std::strcmp(name, "ARCH_PROFILE") == 0)
            return uint64_t(profile);
        if (std::strcmp(name, "MEM_ARCH") == 0)
            return NoMmu;
        if (std::strcmp(name, "QUANTUM_SIZE") == 0)
            return quantumSize;
        return 0;
    });
}

CoreEndianSource::CoreEndianSource() : fab::EventSourceBase("CORE_ENDIAN", "Byte order of data accesses")
{
    AddField("BE8", "Big-endian data (always false)", Type::FT_BOOL, 1, 0);
}

ZIVO::v1::Status CoreEndianSource::DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback,
                                             void* user)
{
    return deliverState(eventClass, callback, user, [](const char*) -> uint64_t { return 0; });
}

CoreTrace::CoreTrace(ArchProfile profile, unsigned externalInterrupts, const uint64_t& quantumSize)
    : coreInfo(profile, quantumSize),
      statusRegister(profile == ArchProfile::M ? "XPSR" : "CPSR", "The status register"),
      mProfile(profile == ArchProfile::M)
{
    for (const fab::EventSourceBase* source : std::initializer_list<const fab::EventSourceBase*>{
             &instStart, &inst, &instEnd, &condFail, &syscall, &coreRegs, &statusRegister, &loads, &stores,
             &exception, &exceptionReturn, &directBranch, &modeChange})
        instructionStream.monitor(&source->getActiveFlag(), true);
    instructionStream.updateState();
    inst.AddField("PC", "Address of the instruction", Type::FT_UINT, 8, 0);
    inst.AddField("OPCODE", "Low 32 bits of the instruction word", Type::FT_UINT, 4, 0);
    addInstructionSet(inst, "ISET");
    addModeField(inst, "Processor mode");
    inst.AddField("INST_COUNT", "Instructions executed before this one", Type::FT_UINT, 8, 0);
    inst.AddField("DISASS", "Disassembly", Type::FT_STRING, 0, DisassemblyMaxBytes);
    inst.AddField("SIZE", "Bytes of the instruction", Type::FT_UINT, 1, 0);
    inst.AddField("PADDR", "Physical address of the instruction", Type::FT_UINT, 8, 0);
    inst.AddField("NSDESC", "Fetched non-secure", Type::FT_BOOL, 1, 0);
    inst.AddField("PADDR2", "Physical address of a second part (same as PADDR)", Type::FT_UINT, 8, 0);
    inst.AddField("NSDESC2", "Second part fetched non-secure", Type::FT_BOOL, 1, 0);
    inst.AddField("LOCAL_TIME", "Simulated time since the last SYNC, in ticks of the time resolution", Type::FT_UINT,
                  8, 0);

    periodic.AddField("INST_COUNT", "Instructions executed so far", Type::FT_UINT, 8, 0);
    syscall.AddField("IMM", "Immediate of the call", Type::FT_UINT, 4, 0);

    const uint32_t physId = coreRegs.AddField("PHYS_ID", "Register", Type::FT_ENUM, 1, 0);
    for (unsigned r = 0; r < RegisterCount; ++r)
        coreRegs.AddEnumConstant(int32_t(physId), r, RegisterNames[r]);
    coreRegs.AddField("VALUE", "New value", Type::FT_UINT, 8, 0);
    statusRegister.AddField("VALUE", "New value", Type::FT_UINT, 4, 0);
    spsr.AddField("VALUE", "New value", Type::FT_UINT, 4, 0);
    addModeField(spsr, "The mode whose saved status it is");

    describeAccess(loads);
    describeAccess(stores);

    exception.AddField("PC", "Address execution returns to", Type::FT_UINT, 8, 0);
    const uint32_t vector = exception.AddField("VECTOR", "Vector number", Type::FT_ENUM, 2, 0);
    if (profile == ArchProfile::M) {
        exception.AddEnumConstant(int32_t(vector), VectorNMI, "NMI");
        for (unsigned i = 0; i < externalInterrupts; ++i)
            exception.AddEnumConstant(int32_t(vector), VectorFirstExternal + i, externalInterruptName(i));
    } else {
        exception.AddEnumConstant(int32_t(vector), VectorFIQ, "FIQ");
        exception.AddEnumConstant(int32_t(vector), VectorIRQ, "IRQ");
    }
    addModeField(modeChange, "Processor mode");
    exceptionReturn.AddField("PC", "Address of the eret", Type::FT_UINT, 8, 0);
    addInstructionSet(exceptionReturn, "ISET");
    exceptionReturn.AddField("TARGET_PC", "Address execution returns to", Type::FT_UINT, 8, 0);
    addInstructionSet(exceptionReturn, "TARGET_ISET");
    exceptionReturn.AddField("INST_COUNT", "Instructions executed before the eret", Type::FT_UINT, 8, 0);
    directBranch.AddField("PC", "Address of the branch", Type::FT_UINT, 8, 0);
    directBranch.AddField("TARGET_PC", "Address branched to", Type::FT_UINT, 8, 0);
    addInstructionSet(directBranch, "TARGET_ISET");
    directBranch.AddField("INST_COUNT", "Instructions executed before the branch", Type::FT_UINT, 8, 0);

    exitCode.AddField("EXITCODE", "Exit code", Type::FT_INT, 4, 0);
    exitCode.AddField("KIND", "How the software ended", Type::FT_STRING, 0, 32);
    exitCode.AddField("REASON", "Why", Type::FT_STRING, 0, 256);

    undefinedInstruction.AddField("WORD", "The instruction word", Type::FT_UINT, 8, 0);
    undefinedInstruction.AddField("PC", "Address of the word", Type::FT_UINT, 8, 0);
}

void CoreTrace::registerWith(fab::ComponentTrace& trace)
{
    for (fab::EventSourceBase* source : std::initializer_list<fab::EventSourceBase*>{
             &coreInfo, &instStart, &inst, &instEnd, &condFail, &periodic, &sync, &syscall, &coreRegs,
             &statusRegister, &loads, &stores, &exception, &exceptionEnd, &exceptionReturn, &directBranch, &wfiEnd,
             &modeChange, &coreEndian, &exitCode, &undefinedInstruction})
        trace.RegisterTraceSource(source);
    if (!mProfile)
        trace.RegisterTraceSource(&spsr);
}


fab::sized_text CoreTrace::disassembleInto(uint64_t word, uint64_t pc)
{
    if (!disassemblies_)
        disassemblies_.reset(new DisassemblyEntry[DisassemblyEntries]);
    DisassemblyEntry& entry = disassemblies_[(pc / InstructionBytes) % DisassemblyEntries];
    entry.text = disassemble(word, pc);
    entry.word = word;
    entry.pc = pc;
    entry.valid = true;
    return fab::sized_text(entry.text.c_str(), entry.text.size());
}

uint8_t responseOf(uint32_t resultCode)
{
    switch (resultCode) {
    case 1: return 1;  // OK
    case 7: return 2;  // exclusive abort
    default: return 0;
    }
}

}  // namespace vantorct
