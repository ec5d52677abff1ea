#pragma once

// Component__MemoryMappedGenericWatchdog: a two-stage watchdog on the system count. Once
// enabled, it raises WS0 when the count reaches its compare value (WCV) and arms itself
// again one offset (WOR) later; without a refresh it raises WS1 at that second deadline.
// A refresh (a WRR write, a WOR write or enabling through WCS) lowers both and counts from
// the current count again. Its control frame ("ctl_pvbus_s": WCS, WOR, WCV) and refresh
// frame ("ref_pvbus_s": WRR) are 4 KiB bus slave children, "busctlbase" and "busrefbase".
//
// The watchdog keeps no time: it reads the count from "cntvalueb" and asks to be called
// back at its compare value; a request for a count already reached is answered inside the
// request, so with WOR 0 enabling raises both stages within the WCS write. Its state is
// complete before every request. Everything runs on the simulation thread.

#include <cstdint>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__MemoryMappedGenericWatchdog
    : public GeneratedComponent<Component__MemoryMappedGenericWatchdog, Component__MemoryMappedGenericWatchdog_VESK>
{
public:
    Component__MemoryMappedGenericWatchdog(const char* name, fab::SimulationContext* context,
                                           const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void common_reset();

    pv::Tx_Result abstract_port__ctlbase_device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__ctlbase_device__write(pv::WriteTransaction tx);
    pv::Tx_Result abstract_port__refbase_device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__refbase_device__write(pv::WriteTransaction tx);
    void abstract_port__reset_in__setValue(fab::Signal::State state);
    void abstract_port__cntvalueb__signalUpdate();
    void abstract_port__cntvalueb__setEnabled(bool enabled);
    void abstract_port__cntvalueb__eventUpdate();

    PVBus_63 ctl_pvbus_s;
    PVBus_63 ref_pvbus_s;
    Signal_63 WS0;
    Signal_63 WS1;
    Signal_63 reset_in;
    CounterInterface_63 cntvalueb;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<RegisterRow> controlRows();
    static Table<RegisterRow> refreshRows();

    uint64_t offset() const;
    uint64_t compareValue() const;
    void setCompareValue(uint64_t value);
    bool enabled() const { return control.value(0x000) & 1; }
    uint64_t count();
    void request(uint64_t at);
    void drive(Signal_63& line, fab::Signal::State state);
    void watchdogRefresh();
    void clearSignals();
    void updateWatchdog();
    // The access checks shared by both frames: the diagnostic message, the security gate
    // (true: the access is answered, nothing more) and the shape (false: abort).
    bool refusedAsNonSecure(const pv::Transaction& tx) const { return secure && tx.isNonSecure(); }
    void accessMessage(const char* frame, const pv::Transaction& tx, bool write, uint64_t data);
    pv::Tx_Result abortAccess();
    void warn(const std::string& text) { message(getName() + text, 0); }
    // Whether the architecture version reserves the control register at `offset`, and the
    // warning an access to such a register gives.
    bool reserved(uint32_t offset) const;
    void warnReserved(uint32_t offset);

    void onStatusWrite(RegisterAccess& access);
    void onOffsetWrite(RegisterAccess& access);
    void onOffsetHighRead(RegisterAccess& access);
    void onCompareWrite(RegisterAccess& access);
    void onInterfaceRead(RegisterAccess& access);
    void onControlInvalid(RegisterAccess& access);
    void onRefresh(RegisterAccess& access);
    void onRefreshInvalid(RegisterAccess& access);

    bool nonSecure = false;
    uint8_t productId = 0;
    int32_t diagnostics = 0;
    uint8_t archVersion = 0;
    bool secure = false;

    RegisterBank control;
    RegisterBank refresh;
    PVDevice_63 ctlbase_device;
    PVDevice_63 refbase_device;
};
HALVANE_GENERATED_FACTORY(MemoryMappedGenericWatchdog)

using ParameterFilter_busctlbase_of_PVBusSlave_to_MemoryMappedGenericWatchdog = WindowSlaveFilter;
using ParameterFilter_busrefbase_of_PVBusSlave_to_MemoryMappedGenericWatchdog = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
