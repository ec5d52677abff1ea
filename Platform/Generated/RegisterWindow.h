#pragma once

// A generated register block of one 4 KiB window, served by a register bank:
//
//   pvbus_s -> busdecoder (window 0x000..0xFFF) -> pvbusslave ("size" 0x1000) -> device
//
// The block's children are RegisterWindowChildren (the decoder, then the bus slave, whose
// "size" the block fixes and keeps out of its published parameters through
// WindowSlaveFilter); its debug register table is made from its bank's rows; its
// identification registers follow the peripheral-identification byte layout.
//
//   class Component__X : public RegisterWindowComponent<Component__X, Component__X_VESK>
//   {
//   public:
//       Component__X(const char* name, fab::SimulationContext* context, const fab::Params& params)
//           : RegisterWindowComponent(name, context, params, this, RegisterBank::onlyWidth(4))
//       { /* bind the behaviours of `device` and of the own ports */ }
//       static Table<RegisterRow> registerRows();
//       static const GeneratedDescription& describe();   // children RegisterWindowChildren,
//   };                                                     // registers debugRegistersOf<N>(rows)
//   using ParameterFilter_pvbusslave_of_PVBusSlave_to_X = WindowSlaveFilter;

#include <array>
#include <cstdint>

#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/RegisterBank.h"

namespace IoT_Halvane_2400_NMS {

constexpr uint64_t RegisterWindowBytes = 0x1000;

// ---------------------------------------------------------------------------------------
// The bus slave of a window

// A bus slave's "size", fixed by its parent and so not published.
constexpr ParameterRecord HiddenSlaveSize = setByParent(
    intParameter(0x1000000F, "size", "Addressable range of device (0 means 2^64)", FullRangeMin, FullRangeMax, 0, "0"));
inline constexpr ParameterRecord WindowSlaveFilterEntries[] = {HiddenSlaveSize};
using WindowSlaveFilter = TableParameterFilter<WindowSlaveFilterEntries>;

// Writes the window's size into a bus slave child's parameters.
void fixWindowSize(const GeneratedComponentBase& parent, fab::Params& slaveParams);
fab::ComponentFactory* windowDecoderFactory();
fab::ComponentFactory* windowSlaveFactory();

// The children of a window block, in child order.
constexpr std::size_t WindowDecoder = 0;
constexpr std::size_t WindowSlave = 1;
inline const GeneratedChild RegisterWindowChildren[] = {
    {"busdecoder", windowDecoderFactory},
    {"pvbusslave", windowSlaveFactory, makeFilter<WindowSlaveFilter>, fixWindowSize},
};

// ---------------------------------------------------------------------------------------
// Identification registers

// Offsets of the identification registers at the top of a window.
enum IdentificationOffset : uint32_t
{
    PID4 = 0xFD0,
    PID5 = 0xFD4,
    PID6 = 0xFD8,
    PID7 = 0xFDC,
    PID0 = 0xFE0,
    PID1 = 0xFE4,
    PID2 = 0xFE8,
    PID3 = 0xFEC,
    CID0 = 0xFF0,
    CID1 = 0xFF4,
    CID2 = 0xFF8,
    CID3 = 0xFFC,
};

// Who made a block and what it is: a JEDEC designer identity (7 bits) with its
// continuation code (4 bits), a part number (12 bits) and a revision (4 bits).
struct PeripheralIdentity
{
    uint16_t partNumber;
    uint8_t designer;
    uint8_t continuation;
    uint8_t revision = 0;
};

// The designer code of this platform's own blocks.
constexpr uint8_t PlatformDesigner = 0x48;
constexpr uint8_t PlatformContinuation = 0xA;

constexpr PeripheralIdentity platformBlock(uint16_t partNumber)
{
    return {partNumber, PlatformDesigner, PlatformContinuation, 0};
}

// The implementer code of identity registers that carry one: continuation in bits 11:8,
// designer identity in bits 6:0.
constexpr uint32_t implementerCode(const PeripheralIdentity& identity)
{
    return (uint32_t(identity.continuation & 0xF) << 8) | (identity.designer & 0x7F);
}

// The value of the identification register at `offset`: one byte each, PID3 (no
// customer modification, no minor revision) and PID5 to PID7 zero.
constexpr uint32_t identificationValue(const PeripheralIdentity& identity, uint32_t offset)
{
    switch (offset) {
    case PID0:
        return identity.partNumber & 0xFF;
    case PID1:
        return ((identity.partNumber >> 8) & 0xF) | (uint32_t(identity.designer & 0xF) << 4);
    case PID2:
        // Bit 3: the designer is a JEDEC code.
        return ((identity.designer >> 4) & 0x7) | 0x8 | (uint32_t(identity.revision & 0xF) << 4);
    case PID4:
        // Bits 7:4 zero: the block takes one 4 KiB page.
        return identity.continuation & 0xF;
    case CID0:
        return 0x0D;
    case CID1:
        return 0xF0;
    case CID2:
        return 0x05;
    case CID3:
        return 0xB1;
    default:
        return 0;
    }
}

// The read-only row of an identification register, refused to the debugger.
constexpr RegisterRow identificationRow(const PeripheralIdentity& identity, IdentificationOffset offset,
                                        const char* name)
{
    return readOnly(offset, name, identificationValue(identity, offset)).refusedToDebugger();
}

// ---------------------------------------------------------------------------------------
// Debug register table

// Where the debugger's writes of the registers refused to it go: to write_no_effect,
// whose warning is the generated components' own, or to the block's debug_write, which
// refuses them in its own words.
enum class DebugWriteRefusal
{
    NoEffect,
    ThroughDebugWrite,
};

// What the debug view tells of a register's access: read-write for every register, or
// the access of its row's rule.
enum class DebugAccessShown
{
    ReadWrite,
    FromRule,
};

vadedi::VESKRegAccessAttribute_t debugAccessOf(const RegisterRow& row, DebugAccessShown shown);

// The debug registers of the first `Count` rows, in row order, with the rows' debug
// widths and descriptions.
template <std::size_t Count>
std::array<GeneratedRegister, Count> debugRegistersOf(Table<RegisterRow> rows,
                                                      DebugWriteRefusal refusal = DebugWriteRefusal::NoEffect,
                                                      DebugAccessShown shown = DebugAccessShown::ReadWrite)
{
    std::array<GeneratedRegister, Count> registers{};
    for (std::size_t index = 0; index < Count && index < rows.size(); ++index) {
        const RegisterRow& row = rows[index];
        const bool writable =
            row.debugWrite == RegisterDebugWrite::AsBus || refusal == DebugWriteRefusal::ThroughDebugWrite;
        registers[index] = {row.name,           row.offset, nullptr, 0, writable, row.debugWidth(),
                            debugAccessOf(row, shown), row.description};
    }
    return registers;
}

// ---------------------------------------------------------------------------------------
// The component

template <class Component, class DebugTarget>
class RegisterWindowComponent : public GeneratedComponent<Component, DebugTarget>
{
public:
    // `self` is the component under construction, the owner of the bank's hooks.
    RegisterWindowComponent(const char* name, fab::SimulationContext* context, const fab::Params& params,
                            Component* self, uint32_t acceptedWidths)
        : GeneratedComponent<Component, DebugTarget>(name, context, params),
          bank(Component::registerRows(), self, acceptedWidths)
    {
    }

    // The debugger's register access: the register's own, from master 0.
    int debug_read(unsigned id, uint64_t* value, bool) override
    {
        if (!value)
            return vadedi::VESK_STATUS_IllegalArgument;
        *value = bank.readRegister(id, 0, RegisterOrigin::Debugger);
        return vadedi::VESK_STATUS_OK;
    }
    int debug_write(unsigned id, const uint64_t* value, bool) override
    {
        if (!value)
            return vadedi::VESK_STATUS_IllegalArgument;
        bank.writeRegister(id, static_cast<uint32_t>(*value), 0, RegisterOrigin::Debugger);
        return vadedi::VESK_STATUS_OK;
    }

    const RegisterBank& registers() const { return bank; }

    PVBus_63 pvbus_s;

protected:
    void wire_connectionmap__() override
    {
        pvbus_s.connectTo(this->childPort(WindowDecoder, "pvbus_s"), fab::EdgeLabelPtr());
        this->mapRange(WindowDecoder, 0, RegisterWindowBytes - 1, 0, RegisterWindowBytes - 1,
                       this->childPort(WindowSlave, "pvbus_s"));
        this->childPort(WindowSlave, "device").connectTo(device, fab::EdgeLabelPtr());
    }

    // Warnings of the form the register blocks share: the instance path, `text`, and the
    // offset in lower-case hexadecimal with a line break.
    void warnAt(const char* text, uint32_t offset)
    {
        this->message(WarningSeverity, "%s%s%x\n", this->getInstancePath().c_str(), text, offset);
    }
    void warn(const char* text) { this->message(this->getInstancePath() + text, WarningSeverity); }


    RegisterBank bank;
    // Where the bus slave child hands the window's accesses.
    PVDevice_63 device;
};

}  // namespace IoT_Halvane_2400_NMS
