#pragma once

// The simulation thread of the platform and the record through which the host's threads
// and that thread hand control to each other.
//
// The host calls the hooks in this order, never in parallel and never on the simulation
// thread: create (returns once sc_main has built the top module and waits, serving what
// the host's threads hand it meanwhile), resume (asks it to start SystemC and returns
// once the simulation has started), join (tells a waiting sc_main to give up, joins the
// thread and makes the record idle again).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zav {

// States of the record, in the order a simulation passes through them.
enum zav_sim_state : int
{
    ZAV_SIM_IDLE = 0,           // no simulation thread, or it has been joined
    ZAV_SIM_TOP_BUILT = 1,      // sc_main waits for the host
    ZAV_SIM_RUN_REQUESTED = 2,  // the host instantiated the simulation
    ZAV_SIM_STARTED = 3,        // elaboration done and the platform reset
    ZAV_SIM_ENDED = 4           // ended, failed, or the host gave up
};

struct zav_thread_control_t
{
    // Held only over the record's fields. A fork child makes it and stateChanged anew, as
    // the child has none of the threads that held or waited on them.
    std::mutex controlMutex;
    // Notified after every change of simState except the final reset to idle.
    std::condition_variable stateChanged;
    int simState = ZAV_SIM_IDLE;
    std::thread simThread;
    // Why the thread ended before it reached ZAV_SIM_TOP_BUILT; empty otherwise.
    std::string startFailure;
    // What the thread's sc_elab_and_sim returned: not 0 when the simulation failed.
    int simResult = 0;
    // The run ended as asked before it started (after the listings): no failure to start.
    bool endedBeforeStart = false;
    // The state has been ZAV_SIM_STARTED since the thread was created: a short run may
    // have ended before a waiter saw it started.
    bool reachedStart = false;
    // A host thread's exit has begun, and releases the broker (or waits for the host's
    // release under way): it ends the process, with its status, once the run has ended.
    std::atomic<bool> exitUnderWay{false};

    // Work a host's thread handed the simulation thread (the engine's queue) while sc_main
    // waits for the host; cleared as sc_main takes it.
    bool workHanded = false;

    // Sets the state and wakes every waiter.
    void setState(int state);
    // Waits until the state is one of the two given and returns it.
    int waitFor(int state, int otherState);
    // As waitFor, on the simulation thread while sc_main waits for the host: `serve` runs
    // there, without the record's lock, each time work was handed to it meanwhile.
    int waitServing(int state, int otherState, void (*serve)());
    // Wakes a sc_main that waits for the host to serve what was handed to it; does
    // nothing at any other time, when the simulation thread takes the work itself.
    void handWork();
    int state();
    // Where a host thread's exit is under way, waits for it to end the process: a host
    // thread going on beside it would race it with an end (and a status) of its own.
    void awaitAnExitUnderWay();
    // After a run was requested: whether it ended without ever having started, and not as asked.
    bool failedToStart();
};

// The record lives for the process, never destroyed: a host that exits without releasing
// the broker leaves the simulation thread waiting on it, and a thread the host never joined
// ends with the process.
extern zav_thread_control_t& zav_thread_control;

}  // namespace zav

namespace IoT_Halvane_2400_NMS {

// Starts the simulation thread and returns when sc_main waits for the host. Throws
// std::runtime_error with the reason when sc_main fails before that, when a simulation
// thread exists already, and when the process has started a platform before (this
// library, or a copy of it under another name): SystemC runs once per process.
void zav_evs_IoT_Halvane_2400_create_sim_thread();
// Asks the waiting simulation thread to start and returns when the simulation has
// started; throws std::runtime_error("Simulation failed to start.") when it ended instead.
void zav_evs_IoT_Halvane_2400_sim_thread_resume();
// Makes a waiting simulation thread give up, joins the thread and makes the record idle.
void zav_evs_IoT_Halvane_2400_sim_thread_join();
// The body of the simulation thread.
void IoT_Halvane_2400_zav_entry_point();

}  // namespace IoT_Halvane_2400_NMS
