/*
 * Carries the debugger's run, step and stop requests to the registered targets and runs a watchdog
 * thread that ends a stop taking too long. A stop request records the targets' answers in
 * cpu_states: if none is pending the kernel is stopped, otherwise the timer starts and the caller
 * gets false. A pending target later reports through controlTargetHalted(), and a further
 * controlStop() completes the stop and resets the timer. The watchdog sleeps on start_event, then
 * waits on reset_event until the timeout; the events, their two flags and timer_started are what
 * it shares with the requests.
 */
#include "Framework/zav/ZAVDebugTargetController.h"

#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Runtime/zav_report_handler_if.h"

#include <chrono>
#include <string>

namespace zav {

namespace {

const char* const EngineId = "SimulationEngine";

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

// The arguments are evaluated only at a verbosity of 500 or more, so they must not have side
// effects that the code relies on.
#define ZAV_DEBUG_CONTROL_TRACE(...)                                                                      \
    do {                                                                                                  \
        zav_report_handler_if* handler = zav_get_curr_report_handler();                                  \
        if (handler->get_verbosity_level() > 499)                                                         \
            handler->report_info_verb(500, EngineId, __FILE__, __LINE__, __VA_ARGS__);                    \
    } while (0)

DebugTargetController::DebugTargetController(Engine& engine) : engine(engine)
{
    initControl();
}

// Destroying a std::thread that is still joinable ends the process through std::terminate, hence
// the join that has to come first.
DebugTargetController::~DebugTargetController() = default;

void DebugTargetController::initControl()
{
    stop_mode = fab::is_env_present_noexcept("QD_ZAV_DEBUG_ONE") ? ZAV_STOP_ONE_DEBUGGABLE : ZAV_STOP_ALL_DEBUGGABLE;
    ZAV_DEBUG_CONTROL_TRACE(stop_mode == ZAV_STOP_ONE_DEBUGGABLE ? "Using stop_mode=ZAV_STOP_ONE_DEBUGGABLE."
                                                                 : "Using stop_mode=ZAV_STOP_ALL_DEBUGGABLE.");
    // In both modes the first stop asks the registered targets in turn; controlStop() goes over to
    // stop_mode once such a round has succeeded.
    stop_all = 1;
}

void DebugTargetController::registerControlTarget(zav_debug_control_if* target, const std::string& instanceName)
{
    if (!target)
        return;
    {
        std::lock_guard<std::mutex> lock(targets_mutex);
        if (cpu_states.count(target) || instance_names.count(target)) {
            zav_get_curr_report_handler()->report_warning(instanceName.c_str(), __FILE__, __LINE__,
                                                          "control target already registered");
            return;
        }
        cpu_states[target] = CPU_RUNNING;
        instance_names[target] = instanceName;
    }
    ZAV_DEBUG_CONTROL_TRACE("registerControlTarget(%p): instanceName='%s'", static_cast<void*>(target),
                            instanceName.c_str());
    // The exchange lets only one registration start the thread. The flag must be true before the
    // thread runs, as its loop ends on reading false. A failed start puts it back, so the next
    // registration tries again.
    if (thread_running.exchange(true))
        return;
    try {
        initializeStopTimeoutThread();
    } catch (...) {
        thread_running = false;
        throw;
    }
}

void DebugTargetController::unregisterControlTarget(zav_debug_control_if* target)
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    cpu_states.erase(target);
    instance_names.erase(target);
}

bool DebugTargetController::broadcastRunOrStep(zav_debug_control_if* target, unsigned count)
{
    bool accepted = false;
    for (const auto& entry : targets()) {
        zav_debug_control_if* t = entry.first;
        if (!(t == target ? t->debug_step(count) : t->debug_run()))
            continue;
        setState(t, CPU_RUNNING);
        accepted = true;
        ZAV_DEBUG_CONTROL_TRACE("broadcastRunOrStep: target(%p,%s') running/stepping", static_cast<void*>(t),
                                entry.second.c_str());
    }
    // The result tells whether a target accepted or an exported subsystem exists; run() below is
    // called either way. A step arms the watchdog, so one that leads to no completed stop ends by
    // timeout, while a plain run calls off a pending wait.
    const bool result = accepted || engine.has_exported_subsystem();
    if (!target)
        resetStopTimer();
    else
        startStopTimer();
    engine.get_simcontrol()->run();
    return result;
}

bool DebugTargetController::controlStop(zav_debug_control_if* target)
{
    bool stopsNow;
    if (stop_all == 1) {
        stopsNow = stopAllAtDebug();
        // Until a round leaves no stop pending, stop_all stays 1 and the next request goes round
        // again. Then ZAV_STOP_ONE_DEBUGGABLE makes it 0, and later stops take the other branch;
        // ZAV_STOP_ALL_DEBUGGABLE keeps it at 1.
        if (stopsNow)
            stop_all = stop_mode;
    } else {
        stopsNow = stopOneAtDebug(target);
    }
    if (!stopsNow) {
        startStopTimer();
        return false;
    }
    resetStopTimer();
    engine.get_simcontrol()->stop();
    return true;
}

// An example with A and B running: A stops at once and becomes CPU_AT_DEBUG, B answers true and
// stays CPU_RUNNING, so the result is false. After controlTargetHalted(B, true) the next call
// finds neither running, asks none and returns true.
bool DebugTargetController::stopAllAtDebug()
{
    bool allStopped = true;
    for (const auto& entry : targets()) {
        zav_debug_control_if* t = entry.first;
        if (getCpuState(t) != CPU_RUNNING)
            continue;
        ZAV_DEBUG_CONTROL_TRACE("stopAllAtDebug(): calling target (%p:'%s')::debug_stop().", static_cast<void*>(t),
                                entry.second.c_str());
        if (t->debug_stop()) {
            allStopped = false;
            continue;
        }
        setState(t, CPU_AT_DEBUG);
        ZAV_DEBUG_CONTROL_TRACE("stopAllAtDebug(): target (%p:'%s') stopped.", static_cast<void*>(t),
                                entry.second.c_str());
    }
    return allStopped;
}

bool DebugTargetController::stopOneAtDebug(zav_debug_control_if* target)
{
    // With no target named there is nothing to wait for, and controlStop() stops the simulation at
    // once.
    if (!target)
        return true;
    if (target->debug_stop()) {
        setState(target, CPU_RUNNING);
        return false;
    }
    setState(target, CPU_AT_DEBUG);
    return true;
}

void DebugTargetController::controlTargetHalted(zav_debug_control_if* target, bool at_debug)
{
    if (!target)
        return;
    const std::string name = instanceName(target);
    ZAV_DEBUG_CONTROL_TRACE("controlTargetHalted(%p): instanceName='%s'at_debug = %s", static_cast<void*>(target),
                            name.c_str(), boolText(at_debug));
    // This only records the state; the kernel is stopped by a later controlStop() or by the
    // watchdog.
    setState(target, at_debug ? CPU_AT_DEBUG : CPU_HALTED);
    if (target->is_debuggable() == at_debug)
        return;
    zav_report_handler_if* handler = zav_get_curr_report_handler();
    if (handler->get_verbosity_level() > 499)
        handler->report_info_verb(
            500, "load application failed", __FILE__, __LINE__,
            "%s: controlTargetHalted(at_debug=%s) does mot match is_debuggable(), could be a model state machine issue?",
            name.c_str(), boolText(at_debug));
}

bool DebugTargetController::isControlTargetDebuggable(zav_debug_control_if* target)
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    const auto found = cpu_states.find(target);
    return found == cpu_states.end() || found->second == CPU_AT_DEBUG;
}

int DebugTargetController::getCpuState(zav_debug_control_if* target)
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    const auto found = cpu_states.find(target);
    return found == cpu_states.end() ? 0 : found->second;
}

void DebugTargetController::initializeStopTimeoutThread()
{
    std::string text = "3";
    fab::get_env_as_string("QD_ZAV_STOP_TIMEOUT_SEC", text, true);
    // Text that is no number throws here, before a thread exists. Fractions count: "2.5" gives
    // 2500 ms, while "0.5" is below the minimum and gives 1000.
    const double seconds = std::stod(text);
    if (seconds < 1) {
        ZAV_DEBUG_CONTROL_TRACE("initializeStopTimeoutThread():QD_ZAV_STOP_TIMEOUT_SEC=%s ignored.Minimum timeout=1",
                                text.c_str());
        timeout_ms = 1000;
    } else {
        timeout_ms = static_cast<unsigned>(seconds * 1000);
    }
    stop_timeout_thread = std::thread([this] { threadStopTimeout(); });
    fab::set_thread_name(&stop_timeout_thread, "KV Stop Timeout");
}

void DebugTargetController::cleanupStopTimeoutThread()
{
    if (!thread_running.exchange(false))
        return;
    // thread_running is already false at this point, so the woken thread leaves its loop instead
    // of taking the signal for a new timer.
    start_signalled = true;
    start_event.SetEvent();
    if (stop_timeout_thread.joinable())
        stop_timeout_thread.join();
}

void DebugTargetController::startStopTimer()
{
    // A further pending stop does not extend the wait: the timeout counts from the first one.
    if (timer_started)
        return;
    ZAV_DEBUG_CONTROL_TRACE("startStopTimer():clear reset_event; set start_event");
    // A run or a completed stop signals a reset even when no timer is pending. Such a leftover
    // would end the new wait at once, so it is cleared before the start is signalled.
    reset_signalled = false;
    reset_event.ResetEvent();
    start_signalled = true;
    start_event.SetEvent();
    timer_started = true;
}

void DebugTargetController::resetStopTimer()
{
    ZAV_DEBUG_CONTROL_TRACE("resetStopTimer():set reset_event");
    signalReset();
}

void DebugTargetController::signalReset()
{
    // The flag goes before the event: a woken waiter tests the flag and would wait again if it
    // were still false.
    reset_signalled = true;
    reset_event.SetEvent();
}

bool DebugTargetController::waitForReset(unsigned milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!reset_signalled) {
        // After an early wake-up only the rest is waited for: of 3000 ms, a wake-up after 1200
        // leaves 1800.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        reset_event.TimedWait(static_cast<unsigned>(left));
    }
    return true;
}

void DebugTargetController::threadStopTimeout()
{
    ZAV_DEBUG_CONTROL_TRACE("threadStopTimeout()");
    while (thread_running) {
        // Lets the next startStopTimer() through; while a wait is in progress further starts are
        // ignored.
        timer_started = false;
        while (!start_signalled)
            start_event.Wait();
        start_signalled = false;
        start_event.ResetEvent();
        if (!thread_running)
            break;
        ZAV_DEBUG_CONTROL_TRACE("threadStopTimeout(): TimedWait for reset_event");
        if (waitForReset(timeout_ms)) {
            reset_signalled = false;
            reset_event.ResetEvent();
            ZAV_DEBUG_CONTROL_TRACE("threadStopTimeout(): reset_event received; cleared");
            continue;
        }
        std::string text = "Simulation suspended before these target(s) could reach debug point: ";
        {
            std::lock_guard<std::mutex> lock(targets_mutex);
            for (const auto& entry : cpu_states)
                if (entry.second != CPU_AT_DEBUG)
                    text += instance_names[entry.first] + ";";
        }
        // Reported after the lock is released, and through "%s" because an instance name may
        // contain percent signs.
        zav_get_curr_report_handler()->report_warning("stop at a debug point failed", __FILE__, __LINE__, "%s",
                                                      text.c_str());
        engine.get_simcontrol()->stop();
    }
    ZAV_DEBUG_CONTROL_TRACE("Quiting threadStopTimeout.");
}

void DebugTargetController::setState(zav_debug_control_if* target, CpuState state)
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    const auto found = cpu_states.find(target);
    // A target unregistered in the meantime is skipped; cpu_states[target] would put it back,
    // without a name.
    if (found != cpu_states.end())
        found->second = state;
}

// Returns a copy so that the targets' debug_run(), debug_step() and debug_stop() are called
// without targets_mutex. That mutex is not recursive, and setState(), getCpuState() and a target
// reporting back through controlTargetHalted() lock it themselves.
std::vector<std::pair<zav_debug_control_if*, std::string>> DebugTargetController::targets()
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    std::vector<std::pair<zav_debug_control_if*, std::string>> result;
    for (const auto& entry : cpu_states)
        result.emplace_back(entry.first, instance_names[entry.first]);
    return result;
}

std::string DebugTargetController::instanceName(zav_debug_control_if* target)
{
    std::lock_guard<std::mutex> lock(targets_mutex);
    const auto found = instance_names.find(target);
    return found == instance_names.end() ? std::string() : found->second;
}

#undef ZAV_DEBUG_CONTROL_TRACE

}  // namespace zav
