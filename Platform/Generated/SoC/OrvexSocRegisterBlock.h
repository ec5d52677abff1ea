#pragma once

// What the SoC's two register blocks (I/O and serial-communication control) share: their
// bus rule, their two warnings and their reset input.
//
// The bus rule: reads of 1, 2 or 4 bytes aligned to their width answer their lanes of the
// register of their word; writes must be aligned 4-byte words, and a write to an offset
// without a bus-writable register warns and still completes. Anything else aborts without
// a message. Debug accesses through the bus slave follow the same rule.
//
// The debugger's writes of the registers refused to it warn "<path>Write access error:
// Read only register - 0x<n>", without a separator after the path (so the blocks' table
// uses DebugWriteRefusal::ThroughDebugWrite).
//
// The reset input resets the block (blockReset(0)) when it changes from not set to set;
// the level is always remembered.

#include <cstdint>

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

template <class Component, class DebugTarget>
class OrvexSocRegisterBlock : public RegisterWindowComponent<Component, DebugTarget>
{
    using Window = RegisterWindowComponent<Component, DebugTarget>;

public:
    OrvexSocRegisterBlock(const char* name, fab::SimulationContext* context, const fab::Params& params,
                          Component* self)
        : Window(name, context, params, self, RegisterBank::widthsUpTo(4))
    {
        using Self = OrvexSocRegisterBlock;
        this->bank.setUnmappedHook(&invalidWrite);
        this->bank.setWriteWidths(RegisterBank::onlyWidth(4));
        this->device.read.addBinding(fab::memberBinding(&this->bank, &RegisterBank::read));
        this->device.debugRead.addBinding(fab::memberBinding(&this->bank, &RegisterBank::read));
        this->device.write.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
        this->device.debugWrite.addBinding(fab::memberBinding(this, &Self::abstract_port__device__write));
        resetInput.setValue.addBinding(fab::memberBinding(this, &Self::onResetInput));
    }

    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx)
    {
        if (tx.getAccessByteWidth() != 4 || !tx.isAligned())
            return pv::Tx_Result::ABORT;
        this->bank.writeRegister(uint32_t(tx.address), tx.template getData<uint32_t>(), 0, RegisterOrigin::Bus);
        return pv::Tx_Result::OK;
    }

    int debug_write(unsigned id, const uint64_t* value, bool) override
    {
        if (!value)
            return vadedi::VESK_STATUS_IllegalArgument;
        const RegisterRow* row = this->bank.rowAt(id);
        if (row && row->debugWrite == RegisterDebugWrite::Refused)
            this->warnAt("Write access error: Read only register - 0x", id);
        else
            this->bank.writeRegister(id, uint32_t(*value), 0, RegisterOrigin::Debugger);
        return vadedi::VESK_STATUS_OK;
    }

    // The write hook of a register the bus may not write, and of offsets without one.
    static void invalidWrite(void* owner, RegisterAccess& access)
    {
        if (!access.write) {
            access.value = 0;
            return;
        }
        access.store = false;
        static_cast<Component*>(owner)->warnAt(": Write access error: Invalid address 0x", access.offset);
    }

    // The block's reset input ("io_reset_in", "scc_reset_in").
    Signal_63 resetInput;

protected:
    // The block's own reset: children and registers, without the control port's clearing.
    virtual void blockReset(int level) = 0;

private:
    void onResetInput(fab::Signal::State state)
    {
        if (state == fab::Signal::Set && resetLevel != fab::Signal::Set)
            blockReset(0);
        resetLevel = state;
    }

    fab::Signal::State resetLevel = fab::Signal::Clear;
};

}  // namespace IoT_Halvane_2400_NMS
