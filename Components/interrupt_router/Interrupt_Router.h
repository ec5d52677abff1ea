#pragma once

// The interrupt router: fans each of the host's shared interrupts out to the interrupt
// controller interfaces software enables for it, under a small register block with a
// lockdown extension (levels 0 to 2) and a tamper record of the first illegal access.
//
// Software selects a shared interrupt in SHD_INT_SEL and sees its possible destinations
// (SHD_INT_INFO), its enabled ones (SHD_INT_CFG) and its LOCK (SHD_INT_LCTRL) through
// 0x100 to 0x108. The lockdown state (LD_CTRL bits 1:0, Partial 2 or Full 3) and the
// `lockdown` input (LD_CTRL bit 2) restrict which of them may change; a refused write is
// a violation: INT_RTR_TMP_ST records it, `tamper_interrupt` is driven Set, and with
// INT_RTR_CTRL bit 0 set the write is answered with an abort. Only the master whose
// stream id (bits 31:16 of the master id) equals `rw_access` may read or clear the record.
//
// All behaviour runs on the simulation thread; the router has no timers and no threads.

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/RegisterBank.h"

namespace fab {
class Params;
}
namespace pl {
class VESKInterface;
}
namespace pv {
class BusSlave;
}

namespace Interrupt_Router_NS {

using IoT_Halvane_2400_NMS::RegisterAccess;
using IoT_Halvane_2400_NMS::RegisterBank;

constexpr uint32_t INT_RTR_CTRL_OFFSET = 0x000;
constexpr uint32_t LD_CTRL_OFFSET = 0x010;
constexpr uint32_t SHD_INT_INFO_OFFSET = 0x100;
constexpr uint32_t SHD_INT_CFG_OFFSET = 0x104;
constexpr uint32_t SHD_INT_LCTRL_OFFSET = 0x108;
constexpr uint32_t SHD_INT_SEL_OFFSET = 0x10C;
constexpr uint32_t INT_RTR_TMP_ST_OFFSET = 0xE90;
constexpr uint32_t INT_RTR_CAP_OFFSET = 0xFA0;
constexpr uint32_t INT_RTR_CFG_OFFSET = 0xFB0;
constexpr uint32_t PID4_OFFSET = 0xFD0;
constexpr uint32_t PID5_OFFSET = 0xFD4;
constexpr uint32_t PID6_OFFSET = 0xFD8;
constexpr uint32_t PID7_OFFSET = 0xFDC;
constexpr uint32_t PID0_OFFSET = 0xFE0;
constexpr uint32_t PID1_OFFSET = 0xFE4;
constexpr uint32_t PID2_OFFSET = 0xFE8;
constexpr uint32_t PID3_OFFSET = 0xFEC;
constexpr uint32_t CID0_OFFSET = 0xFF0;
constexpr uint32_t CID1_OFFSET = 0xFF4;
constexpr uint32_t CID2_OFFSET = 0xFF8;
constexpr uint32_t CID3_OFFSET = 0xFFC;

class Interrupt_Router : public fab::Component
{
public:
    // The slots the router holds: shared interrupts (inputs and per-interrupt registers),
    // interrupt controller interfaces, and the shared interrupts that have outputs.
    static constexpr uint32_t MaxSharedInterrupts = 428;
    static constexpr uint32_t MaxInterfaces = 16;
    static constexpr uint32_t OutputsPerInterface = 64;

    Interrupt_Router(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~Interrupt_Router() override;

    // Behaviours of shared_interrupt[index], lockdown and reset_signal.
    void setOutInterrupts(uint32_t index, fab::Signal::State state);
    void setLockStatus(fab::Signal::State state);
    void reset(fab::Signal::State state);

    const RegisterBank& getRegisterMap() const { return registers; }
    pl::VESKInterface* getDebugTarget() const { return debugTarget.get(); }

private:
    struct Settings
    {
        uint32_t rwAccess;
        uint32_t roAccess;  // kept; no access check uses it
        uint32_t numShdInt;
        uint32_t numIci;
        std::string iciDst;
        std::string iciEn;
        uint32_t ldeLvl;
        uint32_t diagnostics;
    };

    Settings readParameters(const fab::Params& params);
    uint32_t clampedParameter(const fab::Params& params, const char* name, uint32_t fallback, uint32_t min,
                              uint32_t max);
    void addRegisters();
    void addPorts();
    void addDebugTarget(const fab::Params& params);
    // Loads a list parameter into the stored values of a per-interrupt array.
    void parseInputString(const std::string& text, uint32_t arrayOffset, const char* parameter);

    uint32_t ldeLevel() const { return uint32_t(registers.value(INT_RTR_CAP_OFFSET)) & 0xF; }
    uint32_t lockdownState() const { return uint32_t(registers.value(LD_CTRL_OFFSET)) & 3; }
    bool authorised(const RegisterAccess& access) const { return (access.masterId >> 16) == settings.rwAccess; }
    // Drives tamper_interrupt and keeps its level for a checkpoint.
    void driveTamperInterrupt(bool set);
    // The level tamper_interrupt is driven at, kept beside the registers in the record: a
    // write clearing one bit of the tamper record leaves it Clear while the other stays.
    void serializeTamperLine(cp::SerializationInterface* s);
    // Records a violation at `offset` and drives tamper_interrupt Set.
    void processTamperState(uint32_t offset);
    // A refused access: recorded, the register unchanged, and a write aborted while
    // INT_RTR_CTRL bit 0 is set.
    void violation(RegisterAccess& access);
    void warn(const std::string& text) { message(text, 0); }

    // Register hooks.
    void onCtrlWrite(RegisterAccess& access);
    void onLdCtrlRead(RegisterAccess& access);
    void updateLDCtrl(RegisterAccess& access);
    void onSelectedRead(RegisterAccess& access);
    void updateShdIntCfg(RegisterAccess& access);
    void updateShdIntLCtrl(RegisterAccess& access);
    void onTamperRead(RegisterAccess& access);
    void updateTamperIntReg(RegisterAccess& access);
    void onInvalidAddress(RegisterAccess& access);

    static IoT_Halvane_2400_NMS::Table<IoT_Halvane_2400_NMS::RegisterRow> registerTable();

    Settings settings;
    RegisterBank registers;
    pv::Bus pvbus_s;
    pv::Device device;
    fab::Signal reset_signal;
    fab::Signal tamper_interrupt;
    bool tamperDriven = false;
    fab::Signal lockdown;
    fab::Signal shared_interrupt[MaxSharedInterrupts];
    fab::Signal out_interrupts[MaxInterfaces][OutputsPerInterface];
    pv::BusSlave* busSlave = nullptr;
    std::unique_ptr<pl::VESKInterface> debugTarget;
    std::unique_ptr<IoT_Halvane_2400_NMS::RegisterBankCheckpoint> checkpoint;
};

// Reference counted from 1; the last dereference deletes it.
class Interrupt_Router_Factory : public fab::PLComponentFactory
{
public:
    Interrupt_Router_Factory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

}  // namespace Interrupt_Router_NS

// A new factory with one reference, the caller's.
Interrupt_Router_NS::Interrupt_Router_Factory* Interrupt_Router_GetFactory();
