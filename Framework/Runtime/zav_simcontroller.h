#pragma once

// The default simulation controller. A stop is a request to the scheduler mapping; once
// a SystemC thread acknowledges it, the controller parks the simulation thread inside
// that thread and keeps serving the engine from there: the debuggable notification after
// every KV_ZAV_STOP_PERIOD milliseconds (20 by default) or at once when debug work is
// announced, and idle processing whenever more than that period has passed since the
// last (none with KV_ZAV_DISABLE_IDLE), until another thread asks it to run or to shut
// down. Debug work, idle processing and the resumption all happen on the parked
// simulation thread, one after the other, so model code never runs on two threads.

#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Runtime/zav_simcontrol_if.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <atomic>
#include <list>
#include <mutex>

namespace zav {

class zav_simcontroller : public zav_simcontrol_if
{
public:
    enum Status
    {
        STATUS_SHUT_DOWN = 0,
        STATUS_RUNNING = 1,
        STATUS_RUN_REQUESTED = 2,
        STATUS_STOPPED = 3
    };

    zav_simcontroller();
    // Deletes the scheduler mapping, if it was made.
    ~zav_simcontroller() override;
    zav_simcontroller(const zav_simcontroller&) = delete;
    zav_simcontroller& operator=(const zav_simcontroller&) = delete;

    // Makes the mapping on the first call; on the simulation thread, before elaboration
    // ends.
    vadedi::CAInterface* get_scheduler() override;
    zav_report_handler_if* get_report_handler() override;
    void run() override;
    void stop() override;
    // Running, and the kernel is ready to simulate.
    bool is_running() override;
    void stop_acknowledge(fab::v1_scheduler::SchedulerRunnable* runnable) override;
    void process_debuggable() override;
    void notify_pending_debug() override;
    void process_idle() override;
    void shutdown() override;
    void add_callback(zav_simcallback_if* callback) override;
    void remove_callback(zav_simcallback_if* callback) override;

    // Asks the engine's current scheduler mapping to stop, when there is one.
    void scheduler_stop_request();

    int get_stop_period() const { return stop_period; }

private:
    enum Notification
    {
        NOTIFY_RUNNING,
        NOTIFY_STOPPED,
        NOTIFY_DEBUGGABLE,
        NOTIFY_IDLE
    };
    void notify_all(Notification notification);
    // Serves the engine while the status stays stopped; the status mutex is held on
    // entry and on return.
    void serve_while_stopped();

    TxEvent pending_debug;
    // Debug work announced since the parked loop last looked: after serving some, the
    // loop spins a little for the next before it sleeps.
    std::atomic<bool> debug_announced{false};
    int status = STATUS_RUNNING;
    std::list<zav_simcallback_if*> callbacks;
    fab::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    bool run_pending = false;
    int stop_period;
    bool disable_idle;
    // Held around every piece of model-facing work the controller does, so that work
    // asked for from two threads never overlaps. Held across the callbacks, so a TxMutex;
    // recursive, as a callback may remove itself.
    TxRecursiveMutex model_work;
};

// The process's one default controller, built on the first call.
zav_simcontrol_if* zav_get_default_simcontrol();

}  // namespace zav
