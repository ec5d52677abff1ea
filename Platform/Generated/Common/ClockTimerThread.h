#pragma once

// Clock timers whose expiry call-back runs on a scheduler thread, so that the peer's
// signal() may wait for simulated time, events or bus transactions.
//
// Component__ClockTimerThread64 holds a 64-bit clock timer ("timer"), a scheduler thread
// ("thread") and a thread event ("thread_event"). An expiry only records itself and
// notifies the event; the thread then calls signal() on "timer_callback" and, when that
// returns a non-zero count, sets the timer again for that many ticks counted from the
// return. Time spent inside signal() therefore delays every later expiry. An expiry that
// happens while signal() runs is kept in a flag, so the loop calls signal() again at once
// instead of waiting.
//
// Component__ClockTimerThread is the 32-bit form around one Component__ClockTimerThread64:
// tick counts are zero-extended on the way in, and a remaining count keeps its low 32 bits
// on the way out.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/SchedulerThreadControl_63.h"
#include "Platform/Generated/Protocols/SchedulerThreadEventControl_63.h"
#include "Platform/Generated/Protocols/TimerCallback64_63.h"
#include "Platform/Generated/Protocols/TimerCallback_63.h"
#include "Platform/Generated/Protocols/TimerControl64_63.h"
#include "Platform/Generated/Protocols/TimerControl_63.h"

namespace IoT_Halvane_2400_NMS {

class Component__ClockTimerThread64
    : public GeneratedComponent<Component__ClockTimerThread64, Component__ClockTimerThread64_VESK>
{
public:
    Component__ClockTimerThread64(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    TimerCallback64_63 timer_callback;
    TimerControl64_63 timer_control;
    ClockSignal_63 clk_in;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

public:
    // The behaviours of "timer_control", passed on to the timer child.
    void cancel() { internal_timer_control.cancel(); }
    void set(unsigned long ticks) { internal_timer_control.set(ticks); }
    bool isSet() { return internal_timer_control.isSet(); }
    unsigned long remaining() { return internal_timer_control.remaining(); }

private:
    // Called by the timer child where nothing may wait.
    unsigned long expired();
    // The body of the thread child's thread; never returns.
    void threadLoop(uint32_t id, void* data);

    SchedulerThreadControl_63 thread_control;
    SchedulerThreadEventControl_63 thread_event_control;
    TimerCallback64_63 internal_timer_callback;
    TimerControl64_63 internal_timer_control;
    bool expiryPending = false;
};
HALVANE_GENERATED_FACTORY(ClockTimerThread64)

class Component__ClockTimerThread
    : public GeneratedComponent<Component__ClockTimerThread, Component__ClockTimerThread_VESK>
{
public:
    Component__ClockTimerThread(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    TimerCallback_63 timer_callback;
    TimerControl_63 timer_control;
    ClockSignal_63 clk_in;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

public:
    // The behaviours of "timer_control", passed on to the child.
    void cancel() { internal_timer_control.cancel(); }
    void set(unsigned int ticks) { internal_timer_control.set(ticks); }
    bool isSet() { return internal_timer_control.isSet(); }
    unsigned int remaining() { return static_cast<unsigned int>(internal_timer_control.remaining()); }

private:
    // Called by the child's thread loop.
    unsigned long expired() { return timer_callback.signal(); }

    TimerCallback64_63 internal_timer_callback;
    TimerControl64_63 internal_timer_control;
};
HALVANE_GENERATED_FACTORY(ClockTimerThread)

}  // namespace IoT_Halvane_2400_NMS
