#pragma once

// GUIPoll: services a host window in real time from the simulation thread. Its thread,
// "KV GUI", wakes every `delay_ms` milliseconds of real time and asks, through an
// asynchronous signal, for one call of "gui_callback" on the simulation thread; no new
// request is made until the last one was served, so requests never pile up while the
// simulation thread is busy. While the simulation is stopped, idle() makes the call
// instead, once per period that has begun since the last one.
//
// The owner (the visualisation component, as its child "idler") implements
// gui_callback. With "has_gui" false no thread is started and gui_callback is never
// called. terminate() wakes the sleeping thread, so shutdown does not wait out a period.

#include <atomic>
#include <string>
#include <thread>

#include "Framework/Base/Threads/TxEvent.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Scheduling/AsyncSignal.h"

namespace fab {
class Params;
}

// The port through which GUIPoll asks for the window's servicing; unconnected, a call
// does nothing.
class GUIPollCallback : public fab::Port
{
public:
    GUIPollCallback();

    fab::SlaveConnector<void()> gui_callback;

    void default_callback() {}
};

class GUIPoll : public fab::Component
{
public:
    GUIPoll(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~GUIPoll() override;

    void init();
    void terminate();
    void idle();
    void update_callback();

    bool hasGui() const { return has_gui; }
    uint32_t delayMs() const { return delay_ms; }
    bool threadStarted() const { return thread.joinable(); }

    GUIPollCallback gui_callback;

private:
    void run();
    void stopThread();

    fab::AsyncSignal* updateCallback = nullptr;
    std::thread thread;
    // The thread's sleep; set only to wake it for the end.
    TxEvent wakeUp{1, 0};
    std::atomic<bool> signalPending{false};
    std::atomic<bool> idleUpdateWanted{false};
    std::atomic<bool> stop{false};
    bool has_gui = true;
    uint32_t delay_ms = 50;
};

class GUIPollFactory : public fab::BasicComponentFactory
{
public:
    GUIPollFactory();
    // Not counted: the one user's dereference destroys it.
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

fab::ComponentFactory* GUIPoll_GetFactory();
