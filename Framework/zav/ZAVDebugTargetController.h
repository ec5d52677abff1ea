#pragma once

// Coordinates the debugger's run, step and stop requests with the debug-control targets
// (processor models and the like) before the simulation controller runs or stops the
// kernel. A stop first asks the targets to stop at a debug point; when one cannot at
// once, the watchdog thread "KV Stop Timeout" waits QD_ZAV_STOP_TIMEOUT_SEC seconds (3
// by default, at least 1) for a run or a completed stop and otherwise stops the
// simulation anyway, with a warning naming the targets that never got there. With
// QD_ZAV_DEBUG_ONE present, stops after the first ask only the target they name.
//
// Registration, run, step, stop and halting reports come from the engine; the watchdog
// only reads the targets, under their lock.

#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Runtime/zav_simcontrol_if.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zav {

// A target under debug control. The controller uses these operations of it.
class zav_debug_control_if
{
public:
    // True: the target started running.
    virtual bool debug_run() = 0;
    // True: the target started stepping `count` instructions.
    virtual bool debug_step(unsigned count) = 0;
    // True: the target will stop and report when it halts; false: it is stopped now.
    virtual bool debug_stop() { return false; }
    // The target is at a debug point.
    virtual bool is_debuggable() = 0;
    virtual ~zav_debug_control_if() {}
};

enum
{
    ZAV_STOP_ONE_DEBUGGABLE = 0,
    ZAV_STOP_ALL_DEBUGGABLE = 1
};

class DebugTargetController
{
public:
    enum CpuState
    {
        CPU_RUNNING = 1,   // running, or a stop is pending
        CPU_AT_DEBUG = 2,  // stopped at a debug point
        CPU_HALTED = 3     // halted, not at a debug point
    };

    // What the controller needs of the engine that owns it.
    class Engine
    {
    public:
        virtual zav_simcontrol_if* get_simcontrol() = 0;
        virtual bool has_exported_subsystem() = 0;
        virtual ~Engine() {}
    };

    explicit DebugTargetController(Engine& engine);
    // The watchdog must have been joined with cleanupStopTimeoutThread() first.
    ~DebugTargetController();
    DebugTargetController(const DebugTargetController&) = delete;
    DebugTargetController& operator=(const DebugTargetController&) = delete;

    void initControl();
    // The first registration starts the watchdog; a QD_ZAV_STOP_TIMEOUT_SEC that is no
    // number then throws std::invalid_argument or std::out_of_range, and the watchdog
    // stays off (the target stays registered).
    void registerControlTarget(zav_debug_control_if* target, const std::string& instanceName);
    void unregisterControlTarget(zav_debug_control_if* target);
    bool controlRun() { return broadcastRunOrStep(nullptr, 0); }
    bool controlStep(zav_debug_control_if* target, unsigned count) { return broadcastRunOrStep(target, count); }
    // Steps `target` and runs the others; a null target runs all.
    bool broadcastRunOrStep(zav_debug_control_if* target, unsigned count);
    // True when the simulation was asked to stop now, false when a target's stop is
    // pending (the watchdog then waits for it).
    bool controlStop(zav_debug_control_if* target);
    bool stopAllAtDebug();
    bool stopOneAtDebug(zav_debug_control_if* target);
    void controlTargetHalted(zav_debug_control_if* target, bool at_debug);
    // Unregistered targets count as debuggable.
    bool isControlTargetDebuggable(zav_debug_control_if* target);
    void initializeStopTimeoutThread();
    void cleanupStopTimeoutThread();
    void startStopTimer();
    void resetStopTimer();

    int getStopMode() const { return stop_mode; }
    unsigned getTimeoutMs() const { return timeout_ms; }
    // The state of a registered target; 0 for others.
    int getCpuState(zav_debug_control_if* target);

private:
    void threadStopTimeout();
    void setState(zav_debug_control_if* target, CpuState state);
    // The registered targets in the map's order, with their names.
    std::vector<std::pair<zav_debug_control_if*, std::string>> targets();
    std::string instanceName(zav_debug_control_if* target);
    // Waits for the reset event for at most `milliseconds`; true when it came.
    bool waitForReset(unsigned milliseconds);
    void signalReset();

    Engine& engine;
    std::mutex targets_mutex;  // guards the two maps
    std::unordered_map<zav_debug_control_if*, CpuState> cpu_states;
    std::unordered_map<zav_debug_control_if*, std::string> instance_names;
    int stop_all = 1;
    int stop_mode = ZAV_STOP_ALL_DEBUGGABLE;
    unsigned timeout_ms = 3000;
    std::atomic<bool> timer_started{false};
    std::atomic<bool> thread_running{false};
    std::thread stop_timeout_thread;
    TxEvent start_event{1, 0};
    TxEvent reset_event{1, 0};
    // What the events mean, read again after every wake-up, as waits may end early.
    std::atomic<bool> start_signalled{false};
    std::atomic<bool> reset_signalled{false};
};

}  // namespace zav
