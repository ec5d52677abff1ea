#include "Framework/Runtime/zav_simcontroller.h"

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/Singleton.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Base/Threads/TxSpin.h"
#include "Framework/Runtime/zav_report_handler.h"
#include "Framework/Runtime/zav_scheduler_mapping.h"
#include "Framework/Runtime/zav_sim_thread.h"
#include "Framework/Scheduling/SimulationLimits.h"

#include <systemc>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zav {

namespace {

using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

const char* const ControllerId = "zav_simcontroller";
const char* const MutexesKey = "29simulation_controller_mutexes";
constexpr int DefaultStopPeriodMs = 20;

// One pair of locks for every controller of the process, shared with other libraries.
struct simulation_controller_mutexes
{
    TxMutex callbacks_mutex;
    TxMutex status_mutex;
};

simulation_controller_mutexes& controllerMutexes()
{
    static simulation_controller_mutexes* const record =
        fab::details::findOrConstruct<simulation_controller_mutexes>(MutexesKey);
    return *record;
}

// Finds or makes the record when the library is loaded; drops the reference at unload.
// The record itself stays: another thread may still be on its way out through it.
struct MutexesReference
{
    MutexesReference() { controllerMutexes(); }
    ~MutexesReference() { fab::details::SingletonRegistry::deref(MutexesKey); }
} mutexesAtLoad;

TxMutex& statusMutex()
{
    return controllerMutexes().status_mutex;
}

TxMutex& callbacksMutex()
{
    return controllerMutexes().callbacks_mutex;
}

int readStopPeriod()
{
    std::string text;
    if (!fab::get_env_as_string("KV_ZAV_STOP_PERIOD", text, true))
        return DefaultStopPeriodMs;
    const long period = std::strtol(text.c_str(), nullptr, 10);
    return period > 0 ? static_cast<int>(period) : 1;
}

uint64_t wallMilliseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The thread that runs the kernel: the one that asked for the scheduler, confirmed by
// every acknowledged stop.
std::atomic<std::thread::id> simulationThread{std::this_thread::get_id()};

bool onSimulationThread()
{
    return std::this_thread::get_id() == simulationThread.load();
}

// The engine's scheduler mapping as the scheduler interface; null without one.
Scheduler* currentMapping()
{
    vadedi::CAInterface* mapping = zav_get_curr_scheduler_mapping();
    return mapping ? static_cast<Scheduler*>(mapping->ObtainInterface(Scheduler::IFNAME(), Scheduler::IFREVISION(),
                                                                      nullptr))
                   : nullptr;
}

// Ends the kernel's run; the kernel's complaint about a second sc_stop is silenced for
// this call only, and its claim that a user stopped the simulation for good: whoever
// ended the run has said why. A kernel not yet started has no run to end (a host that gave
// up before instantiating): the shutdown state keeps a later start from running.
void stopKernel()
{
    if (sc_core::sc_get_status() == sc_core::SC_ELABORATION)
        return;
    const char* const alreadyStopped = "sc_stop has already been called";
    const sc_core::sc_actions previous = sc_core::sc_report_handler::set_actions(alreadyStopped, sc_core::SC_DO_NOTHING);
    sc_core::sc_report_handler::set_actions("/OSCI/SystemC", sc_core::SC_INFO, sc_core::SC_DO_NOTHING);
    // The kernel makes the claim once the run has ended, after this call: the display that
    // sc_main forces on every report would show it all the same, so the force ends here.
    sc_core::sc_report_handler::force(sc_core::SC_UNSPECIFIED);
    sc_core::sc_stop();
    sc_core::sc_report_handler::set_actions(alreadyStopped, previous);
}

zav_simcontroller* defaultController = nullptr;

}  // namespace

TxSpinPartner& simulation_thread_partner()
{
    static TxSpinPartner partner;
    return partner;
}

TxSpinPartner& hand_over_waiter_partner()
{
    static TxSpinPartner partner;
    return partner;
}

#define ZAV_CONTROLLER_TRACE(...)                                                                        \
    do {                                                                                                 \
        if (report_handler_ptr && report_handler_ptr->get_verbosity_level() > 499)                       \
            report_handler_ptr->report_info_verb(500, ControllerId, __FILE__, __LINE__, __VA_ARGS__);    \
    } while (0)

zav_simcontroller::zav_simcontroller()
    : pending_debug(0, 0), stop_period(readStopPeriod()), disable_idle(fab::is_env_present("KV_ZAV_DISABLE_IDLE"))
{
    controllerMutexes();
}

zav_simcontroller::~zav_simcontroller()
{
    delete scheduler;
    if (defaultController == this)
        defaultController = nullptr;
}

vadedi::CAInterface* zav_simcontroller::get_scheduler()
{
    if (!scheduler) {
        simulationThread = std::this_thread::get_id();
        simulation_thread_partner().answersFromHere();
        scheduler = zav_create_default_scheduler_mapping(this);
    }
    return scheduler;
}

zav_report_handler_if* zav_simcontroller::get_report_handler()
{
    return zav_get_default_report_handler();
}

void zav_simcontroller::run()
{
    ZAV_CONTROLLER_TRACE("run()");
    TxCriticalSection lock(statusMutex(), "status mutex for simcontroller.run");
    if (status == STATUS_STOPPED) {
        status = STATUS_RUN_REQUESTED;
        pending_debug.SetEvent();
    } else if (status == STATUS_RUNNING) {
        run_pending = true;
    }
}

void zav_simcontroller::stop()
{
    ZAV_CONTROLLER_TRACE("stop()");
    TxCriticalSection lock(statusMutex(), "status mutex for simcontroller.stop");
    if (status != STATUS_RUNNING)
        return;
    if (Scheduler* mapping = currentMapping())
        mapping->stopRequest();
    run_pending = false;
}

bool zav_simcontroller::is_running()
{
    bool running;
    {
        TxCriticalSection lock(statusMutex(), "status mutex for simcontroller.status");
        running = status == STATUS_RUNNING;
    }
    return running && sc_core::sc_is_running();
}

void zav_simcontroller::scheduler_stop_request()
{
    if (Scheduler* mapping = currentMapping())
        mapping->stopRequest();
}

void zav_simcontroller::stop_acknowledge(fab::v1_scheduler::SchedulerRunnable* runnable)
{
    ZAV_CONTROLLER_TRACE("stop_acknowledge(runnable=%p)", static_cast<void*>(runnable));
    simulationThread = std::this_thread::get_id();
    simulation_thread_partner().answersFromHere();
    TxMutex& mutex = statusMutex();
    mutex.lock();
    if (status == STATUS_RUNNING) {
        status = STATUS_STOPPED;
        if (!run_pending) {
            mutex.unlock();
            ZAV_CONTROLLER_TRACE("stopped");
            notify_all(NOTIFY_STOPPED);
            mutex.lock();
        }
    }
    mutex.unlock();
    if (runnable)
        runnable->clearStopRequest();
    mutex.lock();
    if (status == STATUS_RUN_REQUESTED || status == STATUS_STOPPED) {
        bool stillResuming = true;
        if (!run_pending) {
            ZAV_CONTROLLER_TRACE("debuggable");
            serve_while_stopped();
            ZAV_CONTROLLER_TRACE("running");
            stillResuming = status == STATUS_RUN_REQUESTED || status == STATUS_STOPPED;
        }
        if (stillResuming) {
            status = STATUS_RUNNING;
            mutex.unlock();
            notify_all(NOTIFY_RUNNING);
            mutex.lock();
        }
    }
    run_pending = false;
    if (status != STATUS_SHUT_DOWN) {
        mutex.unlock();
        return;
    }
    ZAV_CONTROLLER_TRACE("shutdown");
    mutex.unlock();
    // The kernel ends the delta it is in: every other thread of the mapping due in it
    // acknowledges at once instead of running on (a debugger held the run, a signal
    // ends it).
    zav_stop_every_runnable(currentMapping());
    // A shutdown asked for on another thread leaves the kernel's stop to this thread.
    stopKernel();
    sc_core::wait(sc_core::SC_ZERO_TIME);
}

void zav_simcontroller::serve_while_stopped()
{
    TxMutex& mutex = statusMutex();
    uint64_t lastIdle = wallMilliseconds();
    // A host that reads one register after another asks again within microseconds of
    // its answer: caught while spinning, the request is served without a sleep and a
    // wake-up, which cost tens of microseconds on another core. The host just answered
    // is running, or made runnable by the answer: the loop spins where the host may run
    // beside it.
    constexpr unsigned SpinMicroseconds = 50;
    bool served = false;
    while (status == STATUS_STOPPED) {
        mutex.unlock();
        // An announcement caught while spinning has set the event, or is about to: the
        // wait then only takes it, and the host sees this thread awake meanwhile.
        const bool caught =
            served &&
            txSpinUntil([this] { return debug_announced.load(std::memory_order_acquire); }, SpinMicroseconds,
                        &hand_over_waiter_partner());
        {
            std::optional<TxSpinPartner::Asleep> asleep;
            if (!caught)
                asleep.emplace(simulation_thread_partner());
            pending_debug.TimedWait(static_cast<unsigned>(stop_period));
        }
        served = debug_announced.exchange(false, std::memory_order_acq_rel);
        process_debuggable();
        if (!disable_idle && wallMilliseconds() - lastIdle > static_cast<uint64_t>(stop_period)) {
            process_idle();
            lastIdle = wallMilliseconds();
        }
        mutex.lock();
    }
}

void zav_simcontroller::process_debuggable()
{
    notify_all(NOTIFY_DEBUGGABLE);
}

void zav_simcontroller::notify_pending_debug()
{
    debug_announced.store(true, std::memory_order_release);
    pending_debug.SetEvent();
    // Before the host resumes the simulation, sc_main waits for it and serves the work there.
    zav_thread_control.handWork();
}

void zav_simcontroller::process_idle()
{
    if (!disable_idle) {
        notify_all(NOTIFY_IDLE);
        return;
    }
    static std::atomic<bool> told{false};
    if (!told.exchange(true) && report_handler_ptr && report_handler_ptr->get_verbosity_level() > 199)
        report_handler_ptr->report_info(ControllerId, __FILE__, __LINE__,
                                        "process_idle() disabled as KV_ZAV_DISABLE_IDLE was defined");
}

void zav_simcontroller::shutdown()
{
    ZAV_CONTROLLER_TRACE("shutdown()");
    TxCriticalSection lock(statusMutex(), "status mutex for simcontroller.shutdown");
    if (status == STATUS_SHUT_DOWN)
        return;
    if (status == STATUS_RUNNING) {
        if (Scheduler* mapping = currentMapping())
            mapping->stopRequest();
    } else if (status == STATUS_STOPPED) {
        pending_debug.SetEvent();
    }
    status = STATUS_SHUT_DOWN;
    // Only the simulation thread touches the kernel: from any other thread the stop
    // request just made, or the parked loop, brings the shutdown to it.
    if (onSimulationThread())
        stopKernel();
}

void zav_simcontroller::add_callback(zav_simcallback_if* callback)
{
    if (!callback)
        return;
    TxCriticalSection lock(callbacksMutex(), "callbacks mutex for simcontroller.add_callback");
    callbacks.push_back(callback);
}

void zav_simcontroller::remove_callback(zav_simcallback_if* callback)
{
    // Waits for a notification in progress: once this returns, the callback may be destroyed.
    const std::lock_guard<TxRecursiveMutex> serialised(model_work);
    TxCriticalSection lock(callbacksMutex(), "callbacks mutex for simcontroller.remove_callback");
    callbacks.remove(callback);
}

void zav_simcontroller::notify_all(Notification notification)
{
    static const char* const lockNames[] = {
        "callback mutex for simcontroller.tmpCallbacks", "callback mutex for simcontroller.notify_stopped_all",
        "callback mutex for simcontroller.notify_debuggable_all", "callbacks mutex for simcontroller.notify_idle_all"};
    // The list is read under model_work, which removal also takes, so that no callback
    // removed and destroyed meanwhile is called.
    const std::lock_guard<TxRecursiveMutex> serialised(model_work);
    std::vector<zav_simcallback_if*> copy;
    {
        TxCriticalSection lock(callbacksMutex(), lockNames[notification]);
        copy.assign(callbacks.begin(), callbacks.end());
    }
    for (zav_simcallback_if* callback : copy) {
        switch (notification) {
        case NOTIFY_RUNNING:
            callback->notify_running();
            break;
        case NOTIFY_STOPPED:
            callback->notify_stopped();
            break;
        case NOTIFY_DEBUGGABLE:
            callback->notify_debuggable();
            break;
        case NOTIFY_IDLE:
            callback->notify_idle();
            break;
        }
    }
}

#undef ZAV_CONTROLLER_TRACE

zav_simcontrol_if* zav_get_default_simcontrol()
{
    // Never destroyed: the simulation thread may still be using it, its callback lists and
    // its scheduler mapping while the process exits (a host that ends without releasing the
    // simulation).
    static zav_simcontroller* const controller = new zav_simcontroller;
    defaultController = controller;
    return controller;
}

}  // namespace zav
