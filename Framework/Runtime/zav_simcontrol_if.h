#pragma once

// The simulation controller's side of the runtime: what decides whether the kernel runs,
// and what the engine is told when it starts, stops, may be debugged or is idle. Slot
// orders are fixed.

namespace fab {
namespace v1_scheduler {
class SchedulerRunnable;
}
}  // namespace fab

namespace vadedi {
class CAInterface;
}

class TxSpinPartner;

namespace zav {

class zav_report_handler_if;

// Told of the controller's changes of state; the engine implements it. Called on the
// simulation thread, with no lock of the controller held.
class zav_simcallback_if
{
public:
    virtual void notify_running() = 0;
    virtual void notify_stopped() = 0;
    // The simulation is parked: queued debug work may run now.
    virtual void notify_debuggable() {}
    virtual void notify_idle() = 0;
    virtual ~zav_simcallback_if() {}
};

// Decides whether the simulation runs. run, stop, is_running, notify_pending_debug,
// shutdown and the callback list may be used from any thread; the rest belongs to the
// simulation thread.
class zav_simcontrol_if
{
public:
    // The scheduler mapping, asked for "fab.SchedulerInterfaceForComponents" revision 1.
    virtual vadedi::CAInterface* get_scheduler() = 0;
    virtual zav_report_handler_if* get_report_handler() = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual bool is_running() = 0;
    // Called inside a SystemC thread process once a stop has been taken; returns when
    // the simulation is to go on or is being shut down.
    virtual void stop_acknowledge(fab::v1_scheduler::SchedulerRunnable* runnable) = 0;
    virtual void process_debuggable() = 0;
    // Debug work has been queued: a parked simulation serves it at once.
    virtual void notify_pending_debug() {}
    virtual void process_idle() = 0;
    // Ends the simulation.
    virtual void shutdown() = 0;
    virtual void add_callback(zav_simcallback_if* callback) = 0;
    virtual void remove_callback(zav_simcallback_if* callback) = 0;
    virtual ~zav_simcontrol_if() {}
};

// The simulation thread as the side that answers the other threads' hand-overs: marked
// asleep around its blocking waits (parked, or pacing an idle run), so that a waiter does
// not spin for an answer that needs a wake-up first.
TxSpinPartner& simulation_thread_partner();
// The thread that last waited for a hand-over: the parked loop, having answered it, spins
// for its next request only where it may run beside the loop.
TxSpinPartner& hand_over_waiter_partner();

}  // namespace zav
