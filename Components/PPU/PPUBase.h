#pragma once

// What every power policy unit is as a memory-mapped device, whatever its register
// layout: a 64 KiB window in which only aligned 32-bit accesses are answered, served
// from an ordered map of offset to register object through a register bank; five trace
// sources for the accesses and refusals; the signal ports all units share; the reset
// loop over the map; and the register view for debuggers, which reaches the registers
// through the same paths and trace events as the bus.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Components/mhu/KitsRegisters.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Debug/VESKInterface.h"
#include "Framework/Scheduling/Signal.h"
#include "Framework/Scheduling/ValuePorts.h"
#include "Platform/Generated/RegisterBank.h"

namespace fab {
class ComponentTrace;
class Params;
}  // namespace fab

namespace PPUBaseNS {

using RegisterName = trace_fixed_length_string<64u>;

class TraceRegRead : public trace_source_t<void(unsigned long, unsigned int, RegisterName)>
{
public:
    void init() override;
};

class TraceRegWrite : public trace_source_t<void(unsigned long, unsigned int, unsigned int, RegisterName)>
{
public:
    void init() override;
};

class TraceWriteToReadOnlyRegister : public trace_source_t<void(unsigned long)>
{
public:
    void init() override;
};

class TraceReadToWriteOnlyRegister : public trace_source_t<void(unsigned long)>
{
public:
    void init() override;
};

class TraceAccessToUnimplementedRegister : public trace_source_t<void(bool, unsigned long)>
{
public:
    void init() override;
};

class PowerPolicyUnitBase;

// The unit's register table for debuggers: one group "Default", every mapped register
// under its own name with its offset as id.
class PPUBase_VESK : public pl::VESKInterface
{
public:
    PPUBase_VESK(PowerPolicyUnitBase* unit, fab::SimulationContext* context);

    vadedi::VESKReturn_t readReg(unsigned int id, unsigned char* out, bool sideEffects) override;
    vadedi::VESKReturn_t writeReg(unsigned int id, const unsigned char* in, bool sideEffects) override;
    // Builds the register table from the unit's complete map.
    void init();
    // Keeps at most 1023 characters.
    void setFeatureName(const std::string& name);

private:
    PowerPolicyUnitBase* unit;
};

class PowerPolicyUnitBase : public fab::ComponentWithSchedulerAccess
{
public:
    using RegisterMap = std::map<uint64_t, KitsNS::RegisterBase*>;

    PowerPolicyUnitBase(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~PowerPolicyUnitBase() override;

    virtual void doWakerequest(fab::Signal::State state) = 0;
    virtual void doStandbywfi(fab::Signal::State state) = 0;
    // The unit's reset sequence, run after every register took its reset value.
    virtual void doPPUReset() = 0;
    virtual bool opmodeEnabled() const { return false; }

    // An offset already mapped keeps its first register.
    void addRegisterToMap(unsigned long offset, KitsNS::RegisterBase* reg);
    // One register access under the access rules, with its trace event. No register
    // rule consults `secure`.
    unsigned int registerRead(unsigned long offset);
    void registerWrite(unsigned long offset, unsigned int value, bool secure);
    unsigned int registerReadWithOffset(unsigned long offset) { return registerRead(offset); }
    void registerWriteWithOffset(unsigned long offset, unsigned int value, bool secure)
    {
        registerWrite(offset, value, secure);
    }

    // Every register takes its reset value in ascending offset, then doPPUReset runs.
    void reset(int level);

    void handleStandbywfi(fab::Signal::State state) { doStandbywfi(state); }
    void handleWakerequest(fab::Signal::State state) { doWakerequest(state); }
    void handleSMP(fab::Signal::State state) { smpEnabled = state == fab::Signal::Set; }

    const RegisterMap& registers() const { return registerMap; }
    pl::VESKInterface* getDebugView() const { return debugView.get(); }
    bool smpEnableFlag() const { return smpEnabled; }

protected:
    // Serves the window from the map and builds the debug view's table; the derived
    // constructor calls it once its map is complete.
    void completeRegisterMap();
    fab::ComponentTrace* traceInterface() const;
    void registerTraceSources();
    PPUBase_VESK& debugTarget() { return *debugView; }

    // Parameter copies (support levels: 0 none, 1 static only, 2 static and dynamic).
    uint32_t device_channels = 0;
    bool default_power_state_on = false;
    uint32_t func_ret = 0;
    uint32_t mem_off = 0;
    uint32_t full_ret = 0;
    uint32_t mem_ret = 0;
    uint32_t off_emu = 0;
    uint32_t dbg_recov = 0;
    uint32_t mem_ret_emu = 0;
    bool dynamic_off = false;
    bool dynamic_on = false;
    uint32_t logic_ret = 0;
    bool dynamic_warm_reset = false;
    bool use_active_signal = false;
    std::string revision = "r0p0";

    // State of the derived power-mode logic.
    bool pendingFlag = false;
    bool dynamicPowerFlag = false;
    bool smpEnabled = false;

    TraceRegRead traceRegRead;
    TraceRegWrite traceRegWrite;
    TraceWriteToReadOnlyRegister traceWriteToReadOnly;
    TraceReadToWriteOnlyRegister traceReadToWriteOnly;
    TraceAccessToUnimplementedRegister traceAccessToUnimplemented;

    pv::Bus pvbus_s;
    fab::Signal standbywfi;
    fab::Signal smpen;
    fab::Signal wakerequest;
    fab::Signal irq;
    fab::Signal powerdown;
    fab::ValuePort ppuhwstat;

private:
    using RegisterAccess = IoT_Halvane_2400_NMS::RegisterAccess;

    // The bank reaches each register's value through its cell.
    struct Cell final : IoT_Halvane_2400_NMS::RegisterCell
    {
        explicit Cell(KitsNS::RegisterBase* reg) : reg(reg) {}
        uint64_t load() const override { return reg->getValue(); }
        void store(uint64_t value) override { reg->writeValue(uint32_t(value)); }
        void reset() override { reg->reset(); }

        KitsNS::RegisterBase* reg;
    };

    void readParameters(const fab::Params& params);
    void createBusSlave(fab::SimulationContext* context, const fab::Params& params);
    void publishPorts();
    void bindBehaviours();
    KitsNS::RegisterBase& registerOf(const RegisterAccess& access) const;
    void onRead(RegisterAccess& access);
    void onWrite(RegisterAccess& access);
    void onUnmapped(RegisterAccess& access);

    pv::Device device;
    RegisterMap registerMap;
    std::vector<IoT_Halvane_2400_NMS::RegisterRow> rows;
    std::vector<Cell> cells;
    std::unique_ptr<IoT_Halvane_2400_NMS::RegisterBank> bank;
    std::unique_ptr<PPUBase_VESK> debugView;
};

}  // namespace PPUBaseNS
