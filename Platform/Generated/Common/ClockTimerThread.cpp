/*
 * Moves timer expiries from the timer's own call-back onto a thread. In the 64-bit component the
 * timer child calls expired(), which leaves a flag and a notification for threadLoop(); the loop
 * calls the peer and rearms the timer with the peer's answer. The 32-bit component has no thread
 * of its own: it wraps the 64-bit one, whose loop calls through to the outer peer. Control calls
 * go the other way, from the outer port straight down to the timer child.
 */
#include "Platform/Generated/Common/ClockTimerThread.h"

#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/SchedulerThread.h"
#include "Platform/Generated/Common/SchedulerThreadEvent.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr const char* ClockTimerThreadDescription =
    "A ClockTimerThread(64) is a drop-in replacement for a ClockTimer(64) component. The main difference to the "
    "ClockTimer component is that the ClockTimerThread runs the signal() callback from a proper scheduler thread. "
    "This mean that the signal() function may directly or indirectly invoke wait() functions to wait for time or "
    "events. This is not allowed for the ClockTimer component which does not use a thread. Components which issue "
    "bus transactions from within the timer signal() callback must use ClockTimerThread(64) rather than "
    "ClockTimer(64).";

constexpr const char* ClockTimerThread64Description =
    "A ClockTimerThread64 is a drop-in replacement for ClockTimer64. The main difference to the ClockTimer "
    "component is that the ClockTimerThread runs the signal() callback from a proper scheduler thread. This mean "
    "that the signal() function may directly or indirectly invoke wait() functions to wait for time or events. This "
    "is not allowed for the ClockTimer component which does not use a thread. Components which issue bus "
    "transactions from within the timer signal() callback must use ClockTimerThread(64) rather than ClockTimer(64).";

// Child indices, in child order.
enum Timer64Child : std::size_t
{
    // These must match the order of the children table in describe(), because childPort() is given
    // the bare index.
    TimerChild,
    ThreadChild,
    ThreadEventChild
};

// Binds the four control behaviours of a timer port to the component's forwarders.
template <class Component, class Port>
void bindTimerControl(Component* component, Port& port)
{
    // Works for the 32-bit and the 64-bit component alike, since both name their forwarders the
    // same and the tick type follows from each port. The forwarders have to be public for this
    // free function to take their addresses.
    port.cancel.addBinding(fab::memberBinding(component, &Component::cancel));
    port.set.addBinding(fab::memberBinding(component, &Component::set));
    port.isSet.addBinding(fab::memberBinding(component, &Component::isSet));
    port.remaining.addBinding(fab::memberBinding(component, &Component::remaining));
}

}  // namespace

Component__ClockTimerThread64::Component__ClockTimerThread64(const char* name, fab::SimulationContext* context,
                                                             const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    bindTimerControl(this, timer_control);
    // Gives the thread child its body; the loop then runs in that thread's context, while
    // expired() below runs in the timer's.
    thread_control.threadProc.addBinding(fab::memberBinding(this, &Component__ClockTimerThread64::threadLoop));
    internal_timer_callback.signal.addBinding(fab::memberBinding(this, &Component__ClockTimerThread64::expired));
}

const GeneratedDescription& Component__ClockTimerThread64::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"ClockTimerThread64", "Clocking", ClockTimerThread64Description, ReleaseVersionText});
    static const GeneratedChild children[] = {
        {"timer", fab::ClockTimer64_GetFactory},
        {"thread", SchedulerThread_GetFactory},
        {"thread_event", SchedulerThreadEvent_GetFactory},
    };
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

void Component__ClockTimerThread64::add_abstractports__()
{
    publishMasterPort("timer_callback", timer_callback);
    publishSlavePort("timer_control", timer_control);
    publishSlavePort("clk_in", clk_in);
}

void Component__ClockTimerThread64::wire_connectionmap__()
{
    // The thread and the timer share one clock.
    clk_in >> childPort(ThreadChild, "clk_in");
    clk_in >> childPort(TimerChild, "clk_in");
    thread_control >> childPort(ThreadChild, "control");
    thread_event_control >> childPort(ThreadEventChild, "control");
    childPort(TimerChild, "timer_callback") >> internal_timer_callback;
    internal_timer_control >> childPort(TimerChild, "timer_control");
}

unsigned long Component__ClockTimerThread64::expired()
{
    // The flag is set before the notification, so a thread woken by it already finds the expiry
    // recorded. The flag holds no count: two expiries before the loop looks again lead to one
    // signal() call.
    expiryPending = true;
    thread_event_control.notify();
    // The thread sets the timer again once signal() has returned.
    return 0;
}

void Component__ClockTimerThread64::threadLoop(uint32_t, void*)
{
    for (;;) {
        // An expiry that came while the loop was busy has already sent its notification, so the
        // flag is tested before waiting; waiting regardless could leave that expiry unserved.
        if (!expiryPending)
            thread_event_control.wait();
        // Cleared before signal(), not after it, or an expiry recorded during the call would be
        // wiped out.
        expiryPending = false;
        const unsigned long next = timer_callback.signal();
        // Zero leaves the timer alone, including a setting the peer made itself through
        // timer_control during signal(). Example: signal() starts at tick 0, waits 30 ticks and
        // returns 100, so the next expiry falls at tick 130.
        if (next != 0)
            internal_timer_control.set(next);
    }
}

// ---------------------------------------------------------------------------------------

Component__ClockTimerThread::Component__ClockTimerThread(const char* name, fab::SimulationContext* context,
                                                         const fab::Params& params)
    : GeneratedComponent(name, context, params)
{
    bindTimerControl(this, timer_control);
    // The child's loop ends up in expired(), which hands the peer's 32-bit count back widened; the
    // child, not this component, does the rearming.
    internal_timer_callback.signal.addBinding(fab::memberBinding(this, &Component__ClockTimerThread::expired));
}

const GeneratedDescription& Component__ClockTimerThread::describe()
{
    static const PropertyTable properties =
        makePropertyTable({"ClockTimerThread", "Clocking", ClockTimerThreadDescription, ReleaseVersionText});
    static const GeneratedChild children[] = {{"timer", ClockTimerThread64_GetFactory}};
    static const GeneratedDescription description{properties.data(), {}, children};
    return description;
}

void Component__ClockTimerThread::add_abstractports__()
{
    publishMasterPort("timer_callback", timer_callback);
    publishSlavePort("timer_control", timer_control);
    publishSlavePort("clk_in", clk_in);
}

void Component__ClockTimerThread::wire_connectionmap__()
{
    clk_in >> childPort(0, "clk_in");
    // Expiries come up through this row and control goes down through the next, so the outer ports
    // are never wired to the child directly and the width change happens in between.
    childPort(0, "timer_callback") >> internal_timer_callback;
    internal_timer_control >> childPort(0, "timer_control");
}

}  // namespace IoT_Halvane_2400_NMS
