#pragma once

// The trace sources of a core, with the names, fields, types and enumeration constants
// that trace plug-ins look up. They are registered with the core's debug target, which
// hands them to plug-ins through its component trace interface.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Components/Trace/ActivationFlag.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Support/vantorctmodel/Isa.h"

namespace fab {
class ComponentTrace;
}

namespace vantorct {

enum class ArchProfile : uint8_t
{
    AR = 0,
    M = 1,
    A64 = 2
};

// "CORE_INFO": the core's fixed facts, delivered on request as its state.
class CoreInfoSource : public fab::EventSourceBase
{
public:
    CoreInfoSource(ArchProfile profile, const uint64_t& quantumSize);
    ZIVO::v1::Status DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback,
                               void* user) override;

private:
    ArchProfile profile;
    const uint64_t& quantumSize;
};

// "CORE_ENDIAN": the cores are little-endian, which is their state and never changes.
class CoreEndianSource : public fab::EventSourceBase
{
public:
    CoreEndianSource();
    ZIVO::v1::Status DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback,
                               void* user) override;
};

struct CoreTrace
{
    // Vector numbers of the exceptions, as "EXCEPTION" names them.
    static constexpr uint16_t VectorFIQ = 1;
    static constexpr uint16_t VectorIRQ = 2;
    static constexpr uint16_t VectorNMI = 2;
    static constexpr uint16_t VectorFirstExternal = 16;
    // The "ISET" value of the instruction set.
    static constexpr uint8_t InstructionSet = 4;

    CoreTrace(ArchProfile profile, unsigned externalInterrupts, const uint64_t& quantumSize);
    // Registers every source with `trace`, which does not take them over.
    void registerWith(fab::ComponentTrace& trace);
    // Whether any source of the instruction stream has a consumer; observable, so that a
    // consumer that comes in the middle of a quantum can be told to the core at once.
    bool instructionStreamActive() const { return instructionStream.getValue(); }
    const ActivationValue& instructionStreamActivity() const { return instructionStream.getActivationValue(); }
    // The "DISASS" text of `word` at `pc` and its length, valid until the next call: a
    // traced loop disassembles each of its instructions once, not at every pass, and finds
    // their texts inline.
    fab::sized_text disassembly(uint64_t word, uint64_t pc)
    {
        if (disassemblies_) {
            const DisassemblyEntry& entry = disassemblies_[(pc / InstructionBytes) % DisassemblyEntries];
            if (entry.valid && entry.word == word && entry.pc == pc)
                return fab::sized_text(entry.text.c_str(), entry.text.size());
        }
        return disassembleInto(word, pc);
    }

    CoreInfoSource coreInfo;
    fab::EventSource<> instStart{"INST_START", "Start of an instruction"};
    fab::EventSource<uint64_t, uint32_t, uint8_t, uint8_t, uint64_t, fab::sized_text, uint8_t, uint64_t, bool,
                     uint64_t, bool, uint64_t>
        inst{"INST", "An executed instruction"};
    fab::EventSource<> instEnd{"INST_END", "End of an instruction"};
    fab::EventSource<> condFail{"CCFAIL", "The condition of the last instruction failed"};
    fab::EventSource<uint64_t> periodic{"PERIODIC", "Instruction count at the start of each quantum"};
    fab::EventSource<> sync{"SYNC",
                            "The core is in step with the simulated time: a quantum starts, or a trace joins one"};
    fab::EventSource<uint32_t> syscall{"SYSCALL", "A supervisor call"};
    fab::EventSource<uint8_t, uint64_t> coreRegs{"CORE_REGS", "A write to a general register"};
    fab::EventSource<uint32_t> statusRegister;
    // A-class cores only: the status saved on entry into a handler, for its return.
    fab::EventSource<uint32_t, uint8_t> spsr{"SPSR", "The saved status register (SAVED_STATUS)"};
    fab::EventSource<uint64_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, fab::size_and_pointer<8>> loads{
        "CORE_LOADS", "A load of the core"};
    fab::EventSource<uint64_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, fab::size_and_pointer<8>> stores{
        "CORE_STORES", "A store of the core"};
    fab::EventSource<uint64_t, uint16_t> exception{"EXCEPTION", "Entry into an exception handler"};
    fab::EventSource<> exceptionEnd{"EXCEPTION_END", "The entry into an exception handler is complete"};
    fab::EventSource<uint64_t, uint8_t, uint64_t, uint8_t, uint64_t> exceptionReturn{
        "EXCEPTION_RETURN", "A return from an exception handler (eret)"};
    fab::EventSource<uint64_t, uint64_t, uint8_t, uint64_t> directBranch{"BRA_DIR", "A taken branch"};
    fab::EventSource<> wfiEnd{"WFI_END", "The end of a wait for interrupt"};
    fab::EventSource<uint8_t> modeChange{"MODE_CHANGE", "A change of the processor mode"};
    CoreEndianSource coreEndian;
    fab::EventSource<int32_t, const char*, const char*> exitCode{"ArchMsg.Error.exit_code",
                                                                 "The software ended with an exit code"};
    fab::EventSource<uint64_t, uint64_t> undefinedInstruction{
        "ArchMsg.Warning.undefined_instruction",
        "An undefined instruction word was executed.\nDISPLAY undefined instruction %{WORD} at %{PC}\nPRIMARY KEY "
        "PC\nTAGS UNPREDICTABLE"};

private:
    bool mProfile;
    struct DisassemblyEntry
    {
        uint64_t word = 0;
        uint64_t pc = 0;
        bool valid = false;
        std::string text;
    };
    static constexpr unsigned DisassemblyEntries = 1024;
    // The entry of `pc` made for `word`, and its text.
    fab::sized_text disassembleInto(uint64_t word, uint64_t pc);
    // Direct-mapped by instruction address, made at the first traced instruction.
    std::unique_ptr<DisassemblyEntry[]> disassemblies_;
    // Watches the sources above, so it is destroyed before them.
    ActivationFlagMonitor instructionStream;
};

// The "RESPONSE" value of a load or store for a bus result code.
uint8_t responseOf(uint32_t resultCode);

}  // namespace vantorct
