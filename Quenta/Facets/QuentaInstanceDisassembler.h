#pragma once

// The disassembler facet: a client lists an instance's disassembly modes, asks for the
// mode that suits the code at the current program counter, and disassembles a stretch of
// memory or a single opcode. The owner disassembles: it adds its modes and installs the
// delegates; the facet checks the arguments, reads the memory through the instance's own
// memory facet and passes on what the delegates give.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

struct DisassemblyMode
{
    std::string name;
    std::string description;
};

struct DisassemblyLine
{
    uint64_t addr = 0;
    std::string opcode;
    std::string disass;
};

class QuentaInstanceDisassembler
{
public:
    // Replaces the mode by the name of the current mode.
    using CurrentModeDelegate = QuentaDelegate<std::string&>;
    // (start address, mode, memory read from the start, maximum line count, stop address,
    // lines to fill): at most that many lines, then one whose addr is where to go on.
    using DisassemblyDelegate = QuentaDelegate<uint64_t, const std::string&, const MemoryReadResult&, uint64_t, uint64_t,
                                               std::vector<DisassemblyLine>&>;
    // (opcode words, little-endian; address; mode; context; line to fill)
    using OpcodeDelegate = QuentaDelegate<const std::vector<uint64_t>&, uint64_t, const std::string&,
                                          const QuentaValueMap&, DisassemblyLine&>;

    explicit QuentaInstanceDisassembler(QuentaInstance* instance);
    QuentaInstanceDisassembler(const QuentaInstanceDisassembler&) = delete;
    QuentaInstanceDisassembler& operator=(const QuentaInstanceDisassembler&) = delete;

    void attachTo(QuentaInstance* instance);
    // Names are not checked for duplicates.
    void addDisassemblyMode(const std::string& name, const std::string& description);
    // "Current" becomes the current mode's name (the delegate's code); any other mode is
    // found when an added mode has exactly its name.
    QuentaErrorCode checkDisassemblyMode(std::string& mode, bool& found);
    void setCurrentModeDelegate(const CurrentModeDelegate& delegate) { currentMode_ = delegate; }
    void setDisassemblyDelegate(const DisassemblyDelegate& delegate) { disassembly_ = delegate; }
    void setOpcodeDelegate(const OpcodeDelegate& delegate) { opcode_ = delegate; }

    void impl_disassembler_getModes(QuentaReceivedRequest& request);
    void impl_disassembler_getCurrentMode(QuentaReceivedRequest& request);
    void impl_disassembler_getDisassembly(QuentaReceivedRequest& request);
    void impl_disassembler_disassembleOpcode(QuentaReceivedRequest& request);

private:
    // The request's "mode", "Current" resolved; E_unknown_disassembly_mode when no added
    // mode has its name.
    std::string requestedMode(QuentaReceivedRequest& request);
    // `count` bytes from `address` through the instance's own memory facet; empty when
    // no reply came.
    MemoryReadResult readMemory(uint64_t spaceId, uint64_t address, uint64_t count);
    void answer(QuentaReceivedRequest& request);

    QuentaInstance* instance_ = nullptr;
    CurrentModeDelegate currentMode_;
    DisassemblyDelegate disassembly_;
    OpcodeDelegate opcode_;
    std::vector<DisassemblyMode> modes_;
};

template <>
struct QuentaRecordMembers<DisassemblyMode>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("name", &DisassemblyMode::name),
                                                    quentaMandatory("description", &DisassemblyMode::description));
        return members;
    }
};

template <>
struct QuentaRecordMembers<DisassemblyLine>
{
    static const auto& list()
    {
        static const auto members = std::make_tuple(quentaMandatory("addr", &DisassemblyLine::addr),
                                                    quentaMandatory("opcode", &DisassemblyLine::opcode),
                                                    quentaMandatory("disass", &DisassemblyLine::disass));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
