#pragma once

// Component__MemoryMappedGenericTimer: a control frame (CNTCTLBase: frequency, security
// and access control of every timer frame) and eight timer frames (CNTBase), each with one
// physical timer comparing the system count with a compare value and driving one interrupt
// line, seen through a full and a restricted view. Every frame view is a 4 KiB bus slave
// child, "busctlbase" and "busbase0" to "busbase15".
//
// The timer has no clock: it reads the count from the system counter on "cntvalueb" and,
// after every change of a compare value, asks the counter to call it back when the count
// reaches it. A request for a count already reached is answered inside the request, so a
// compare value in the past fires within the register write that set it; a CNTP_CTL write
// that leaves a frame enabled and unmasked compares at once as well.
//
// Everything runs on the simulation thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/Protocols/CounterInterface_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__MemoryMappedGenericTimer
    : public GeneratedComponent<Component__MemoryMappedGenericTimer, Component__MemoryMappedGenericTimer_VESK>
{
public:
    static constexpr uint32_t Frames = 8;

    // The timer state of one frame: its registers in a bank of their own, and whether this
    // component has set the frame's interrupt line.
    class CNTBase;

    Component__MemoryMappedGenericTimer(const char* name, fab::SimulationContext* context, const fab::Params& params);
    ~Component__MemoryMappedGenericTimer() override;
    static const GeneratedDescription& describe();

    void init() override;
    void reset(int level) override;
    void common_reset();

    pv::Tx_Result controlRead(pv::ReadTransaction tx);
    pv::Tx_Result controlWrite(pv::WriteTransaction tx);
    pv::Tx_Result read_frame(uint32_t frame, pv::ReadTransaction tx, bool restricted);
    pv::Tx_Result write_frame(uint32_t frame, pv::WriteTransaction tx, bool restricted);
    bool allowed_by_el0acr(uint32_t offset, uint32_t frame, bool isRead) const;

    void signalUpdate();
    void eventUpdate();
    void setEnabled(bool enabled);
    void timerReset(fab::Signal::State state);
    // `caller`: what the line of its diagnostics starts with.
    void updateTimerStates(const std::string& caller);

    PVBus_63 pvbus_ctlbase_s;
    PVBus_63 pvbus_el0base_s[Frames];
    PVBus_63 pvbus_base_s[Frames];
    Signal_63 cntpsirq[Frames];
    Signal_63 timer_reset;
    CounterInterface_63 cntvalueb;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    friend class CNTBase;

    pv::Tx_Result fullRead(uint32_t frame, pv::ReadTransaction tx) { return read_frame(frame, tx, false); }
    pv::Tx_Result fullWrite(uint32_t frame, pv::WriteTransaction tx) { return write_frame(frame, tx, false); }
    pv::Tx_Result restrictedRead(uint32_t frame, pv::ReadTransaction tx) { return read_frame(frame, tx, true); }
    pv::Tx_Result restrictedWrite(uint32_t frame, pv::WriteTransaction tx) { return write_frame(frame, tx, true); }

    uint64_t count();
    // Asks the counter for a call-back at `value`.
    void requestUpdate(uint64_t value);
    bool frameNonSecure(uint32_t frame) const;
    void drive(uint32_t frame, fab::Signal::State state);
    bool connected(uint32_t frame) { return !cntpsirq[frame].setValue.empty(); }
    void print(const std::string& text) const;
    void abortNotice(int threshold) const;

    static Table<RegisterRow> controlRows();
    void onFrequencyRead(RegisterAccess& access);
    void onFrequencyWrite(RegisterAccess& access);
    void onSecurityRead(RegisterAccess& access);
    void onSecurityWrite(RegisterAccess& access);
    void onIdentificationWrite(RegisterAccess& access);
    void onAccessControlRead(RegisterAccess& access);
    void onAccessControlWrite(RegisterAccess& access);

    uint32_t diagnostics = 0;
    uint32_t numTimers = 1;
    std::string frameSecurity;
    uint32_t el0acrImplemented = 0;
    bool bypassCtlbase = false;

    uint32_t configurableFrames = 0;
    uint32_t nonSecureFrames = 0;
    std::map<uint32_t, std::string> registerNames;
    RegisterBank control;
    std::unique_ptr<CNTBase> frames[Frames];

    PVDevice_63 cntctlbase_device;
    PVDevice_63 cntbase_device[Frames];
    PVDevice_63 cntbase_el0_device[Frames];
};
HALVANE_GENERATED_FACTORY(MemoryMappedGenericTimer)

#define HALVANE_TIMER_SLAVE_FILTER(INSTANCE) \
    using ParameterFilter_##INSTANCE##_of_PVBusSlave_to_MemoryMappedGenericTimer = WindowSlaveFilter;
HALVANE_TIMER_SLAVE_FILTER(busctlbase)
HALVANE_TIMER_SLAVE_FILTER(busbase0)
HALVANE_TIMER_SLAVE_FILTER(busbase1)
HALVANE_TIMER_SLAVE_FILTER(busbase2)
HALVANE_TIMER_SLAVE_FILTER(busbase3)
HALVANE_TIMER_SLAVE_FILTER(busbase4)
HALVANE_TIMER_SLAVE_FILTER(busbase5)
HALVANE_TIMER_SLAVE_FILTER(busbase6)
HALVANE_TIMER_SLAVE_FILTER(busbase7)
HALVANE_TIMER_SLAVE_FILTER(busbase8)
HALVANE_TIMER_SLAVE_FILTER(busbase9)
HALVANE_TIMER_SLAVE_FILTER(busbase10)
HALVANE_TIMER_SLAVE_FILTER(busbase11)
HALVANE_TIMER_SLAVE_FILTER(busbase12)
HALVANE_TIMER_SLAVE_FILTER(busbase13)
HALVANE_TIMER_SLAVE_FILTER(busbase14)
HALVANE_TIMER_SLAVE_FILTER(busbase15)
#undef HALVANE_TIMER_SLAVE_FILTER

}  // namespace IoT_Halvane_2400_NMS
