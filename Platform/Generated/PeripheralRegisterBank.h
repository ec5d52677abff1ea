#pragma once

// What the timer, the two watchdogs and the real-time clock share: their bus rule, hooks
// that make a row a view of the device's own getters and setters, the debugger's register
// access and the driving of their one-bit outputs.
//
// The bus rule: reads of 8, 16 or 32 bits aligned to their width answer their lanes of the
// register of their word; writes must be aligned 32-bit words. Anything else aborts and
// has no effect. Debug accesses through the bus slave follow the same rule.

#include <cstdint>

#include "Framework/Debug/VESKRecords.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/PVDevice_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterBank.h"

namespace IoT_Halvane_2400_NMS {

class PeripheralRegisterBank : public RegisterBank
{
public:
    PeripheralRegisterBank(Table<RegisterRow> rows, void* owner)
        : RegisterBank(rows, owner, widthsUpTo(4), RegisterDecode::WordLanes)
    {
        setWriteWidths(onlyWidth(4));
    }

    // Serves the four behaviours of the component's device port.
    void bindDevice(PVDevice_63& port)
    {
        RegisterBank* bank = this;
        port.read.addBinding(fab::memberBinding(bank, &RegisterBank::read));
        port.write.addBinding(fab::memberBinding(bank, &RegisterBank::write));
        port.debugRead.addBinding(fab::memberBinding(bank, &RegisterBank::debugRead));
        port.debugWrite.addBinding(fab::memberBinding(bank, &RegisterBank::debugWrite));
    }

    // The debugger's register access: the register read or write of offset `id`, side
    // effects included, whatever the debugger's flag says.
    int debugRead(unsigned id, uint64_t* value)
    {
        if (!value)
            return vadedi::VESK_STATUS_IllegalArgument;
        *value = readRegister(id, 0, RegisterOrigin::Debugger);
        return vadedi::VESK_STATUS_OK;
    }
    int debugWrite(unsigned id, const uint64_t* value)
    {
        if (!value)
            return vadedi::VESK_STATUS_IllegalArgument;
        writeRegister(id, static_cast<uint32_t>(*value), 0, RegisterOrigin::Debugger);
        return vadedi::VESK_STATUS_OK;
    }
};

namespace peripheral_detail {

template <class Member>
struct OwnerOf;
template <class Owner, class Result, class... Arguments>
struct OwnerOf<Result (Owner::*)(Arguments...)>
{
    using Type = Owner;
};
template <class Owner, class Result, class... Arguments>
struct OwnerOf<Result (Owner::*)(Arguments...) const>
{
    using Type = Owner;
};

template <auto Getter>
void readThrough(void* owner, RegisterAccess& access)
{
    using Owner = typename OwnerOf<decltype(Getter)>::Type;
    access.value = (static_cast<Owner*>(owner)->*Getter)();
}

template <auto Setter>
void writeThrough(void* owner, RegisterAccess& access)
{
    using Owner = typename OwnerOf<decltype(Setter)>::Type;
    access.store = false;
    (static_cast<Owner*>(owner)->*Setter)(static_cast<uint32_t>(access.written));
}

}  // namespace peripheral_detail

// A read hook: the register reads what the owner's getter `uint32_t Owner::f()` gives.
template <auto Getter>
constexpr RegisterHook readsFrom()
{
    return &peripheral_detail::readThrough<Getter>;
}

// A write hook: the bus data go to the owner's setter `void Owner::f(uint32_t)`, and the
// bank stores nothing.
template <auto Setter>
constexpr RegisterHook writesTo()
{
    return &peripheral_detail::writeThrough<Setter>;
}

// A register held by the device: read through its getter, written through its setter.
template <auto Getter, auto Setter>
constexpr RegisterRow deviceRegister(uint32_t offset, const char* name)
{
    return readWrite(offset, name, 0).readHook(readsFrom<Getter>()).writeHook(writesTo<Setter>());
}

// A register the bus can only read; writes are ignored.
template <auto Getter>
constexpr RegisterRow deviceStatus(uint32_t offset, const char* name)
{
    return readOnly(offset, name, 0).readHook(readsFrom<Getter>());
}

// A register the bus can only write; it reads 0.
template <auto Setter>
constexpr RegisterRow deviceCommand(uint32_t offset, const char* name)
{
    return writeOnly(offset, name).writeHook(writesTo<Setter>());
}

// Drives a one-bit output when something is connected to it.
inline void driveIfConnected(Signal_63& line, bool set)
{
    if (!line.setValue.empty())
        line.setValue(set ? fab::Signal::Set : fab::Signal::Clear);
}

// One debug register shown through the component's debug_read and debug_write.
constexpr GeneratedRegister debugRegister(const char* name, uint32_t offset)
{
    return {name, offset, nullptr, 0, true};
}

}  // namespace IoT_Halvane_2400_NMS
