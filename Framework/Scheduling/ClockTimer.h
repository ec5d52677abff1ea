#pragma once

// The engine of the clock timers: counts ticks of a clock on one scheduler timer and asks
// its owner, when a requested number of clock ticks has passed, for the next interval.
//
// The clock may change frequency or stop while the timer runs; the engine then keeps the
// number of clock ticks still to go, not the simulated time. Without a clock, or while the
// clock is at 0 Hz, a set interval waits (paused) until a frequency arrives. Intervals
// longer than 2^30 clock ticks run as pieces of at most that length; only the last piece
// calls the owner.
//
// With PLINTOR_ENABLE_TIMER_LOCAL_TIME true, timers set or read from inside a running
// scheduler thread count from that thread's local time.
//
// Everything here runs on the simulation thread.

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Scheduling/ClockSignal.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/TimerPorts.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fab {

// A scheduler timer that fires once, in the first delta cycle after its creation (the
// start of simulation for timers made during elaboration).
class TimerAt0 : public v1_scheduler::TimerCallback
{
public:
    class Time0Callback
    {
    public:
        virtual ~Time0Callback() {}
        virtual void time0Callback() = 0;
    };

    // Named `ownerName` + "_at_0".
    TimerAt0(const std::string& ownerName, v1_scheduler::SchedulerInterfaceForComponents* scheduler,
             Time0Callback* callback);
    ~TimerAt0() override;
    TimerAt0(const TimerAt0&) = delete;
    TimerAt0& operator=(const TimerAt0&) = delete;

    const char* getName() const override { return name_.c_str(); }
    uint64_t timerCallback() override;

private:
    std::string name_;
    Time0Callback* callback_;
    v1_scheduler::Timer* timer_;
};

class ClockTimer64_Impl : public v1_scheduler::TimerCallback,
                          public TimerAt0::Time0Callback,
                          public v1_scheduler::FrequencyObserver
{
public:
    using FrequencySource = v1_scheduler::FrequencySource;
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;

    // The longest interval, in clock ticks, given to the scheduler timer in one piece.
    static constexpr uint64_t chunkLimit = uint64_t(1) << 30;

    // `name` is the owner's hierarchical name. Without a scheduler nothing ever expires.
    ClockTimer64_Impl(const std::string& name, Scheduler* scheduler);
    ~ClockTimer64_Impl() override;
    ClockTimer64_Impl(const ClockTimer64_Impl&) = delete;
    ClockTimer64_Impl& operator=(const ClockTimer64_Impl&) = delete;

    const char* getName() const override { return name_.c_str(); }

    void setClock(FrequencySource* clock);
    // Expires after `ticks` clock ticks, replacing a pending interval; set(0) expires in
    // the next delta cycle. Returns false only without a scheduler.
    bool set(uint64_t ticks);
    void set64(uint64_t ticks) { set(ticks); }
    void set32(unsigned int ticks) { set(ticks); }
    void cancel();
    // Running, or paused waiting for a clock frequency.
    bool isSet();
    // Clock ticks to go; 0 when idle.
    uint64_t remaining();
    uint64_t remaining64() { return remaining(); }
    // Saturates at 0xFFFFFFFF rather than dropping the high bits.
    unsigned int remaining32();

    // Checkpoint state: one text field under `name`, the remaining ticks in decimal or
    // "None" when the timer is not set. Restoring a number sets the timer, "None" cancels
    // it, and any other text is reported through the serialiser and changes nothing.
    void serializeState(const char* name, cp::SerializationInterface* s);

    uint64_t timerCallback() override;
    void time0Callback() override;
    void notifyFrequencyChanged(FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(FrequencySource* source) override;

protected:
    // Calls the owner back; returns the next interval in clock ticks, 0 for not again.
    virtual uint64_t do_timer_callback_signal() = 0;

private:
    uint64_t localTimeOffset();
    // Keeps what lies beyond one piece in `pending_` and returns the piece.
    uint64_t splitOffPiece(uint64_t ticks);
    uint64_t schedulerTicks(uint64_t clockTicks);
    void pause(uint64_t ticks);
    bool startSchedulerTimer(uint64_t ticks);

    std::string name_;
    Scheduler* scheduler_;
    v1_scheduler::Timer* timer_;
    FrequencySource* clock_ = nullptr;
    TimerAt0 startTimer_;
    double frequency_ = 0.0;  // the clock frequency the scheduler timer is programmed for
    uint64_t pending_ = 0;    // clock ticks beyond the current piece
    uint64_t pausedTicks_ = 0;
    bool paused_ = false;
    bool localTime_ = false;
};

// A clock timer component: a clock on "clk_in", the control behaviours on
// "timer_control" and the expiry call-back on "timer_callback". Unconnected, the
// call-back answers 0, so the timer fires once and stops.
template <class Ticks, class Control, class Callback>
class ClockTimerComponent : public ComponentWithSchedulerAccess, public cp::Serializable
{
public:
    ClockTimerComponent(const std::string& name, SimulationContext* context);
    ~ClockTimerComponent() override;

    void cancel();
    bool set(Ticks ticks);
    bool isSet();
    // Saturates at the largest count of Ticks.
    Ticks remaining();
    void setClock(v1_scheduler::FrequencySource* clock);

    // One text field under `name`: the remaining ticks in decimal, or "None".
    void serializeState(const char* name, cp::SerializationInterface* s) override;

    class Impl : public ClockTimer64_Impl
    {
    public:
        explicit Impl(ClockTimerComponent& owner);
        Ticks default_callback() { return 0; }

    protected:
        uint64_t do_timer_callback_signal() override { return owner_.timer_callback.signal(); }

    private:
        ClockTimerComponent& owner_;
    };

private:
    std::unique_ptr<Impl> engine_;  // declared first: it goes after the ports

public:
    ClockSignal clk_in;
    Callback timer_callback;
    Control timer_control;
};

class ClockTimer : public ClockTimerComponent<unsigned int, TimerControl, TimerCallbackPort>
{
public:
    using ClockTimerComponent::ClockTimerComponent;
};

class ClockTimer64 : public ClockTimerComponent<unsigned long, TimerControl64, TimerCallback64Port>
{
public:
    using ClockTimerComponent::ClockTimerComponent;
};

}  // namespace fab
