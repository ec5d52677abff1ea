#pragma once

// Hands work from host threads to the simulation thread: any thread calls signal(), and
// later, on the simulation thread, the behaviour bound to "signal" of "async_callback"
// runs once per call, first in, first out (interleaved in order with the runs of other
// signals). With nothing bound, a run does nothing.
//
// A device embeds an AsyncSignal, binds its handler to async_callback.signal in its
// constructor and calls signal() from its worker threads; another component can also
// signal it through "async_control". A handler that needs data from the worker takes it
// from a queue or variable that the two protect themselves.
//
// Destruction: signal() may be called from any thread only while the AsyncSignal exists.
// Before destroying it, its owner must stop and join every thread that may still call
// signal(). The destructor then withdraws every run still pending, so the handler is not
// called afterwards.

#include "Framework/Components/Core/ComponentWithSchedulerAccess.h"
#include "Framework/Components/Core/FABPort.h"
#include "Framework/Connectors/MasterSlaveConnectors.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"

#include <memory>
#include <string>

namespace fab {

// Carries the handler that the asynchronous signal calls.
class AsyncCallback : public Port
{
public:
    AsyncCallback() { addConnector("signal", &signal); }

    SlaveConnector<void()> signal;
};

// Through which other components signal it.
class AsyncControl : public Port
{
public:
    AsyncControl() { addConnector("signal", &signal); }

    SlaveConnector<void()> signal;
};

class AsyncSignal;

class AsyncSignalSchedulerCallback : public v1_scheduler::SchedulerCallback
{
public:
    explicit AsyncSignalSchedulerCallback(AsyncSignal& owner);

    const char* getName() const override { return name_.c_str(); }
    void schedulerCallback() override;

private:
    AsyncSignal& owner_;
    std::string name_;
};

class AsyncSignal : public ComponentWithSchedulerAccess
{
public:
    AsyncSignal(const std::string& name, SimulationContext* context);
    ~AsyncSignal() override;
    AsyncSignal(const AsyncSignal&) = delete;
    AsyncSignal& operator=(const AsyncSignal&) = delete;

    // Any thread: asks for one run of the handler on the simulation thread.
    void signal();
    // Simulation thread: runs the handler.
    void schedulerCallback() { async_callback.signal(); }
    void default_callback() {}

    AsyncCallback async_callback;
    AsyncControl async_control;

private:
    std::unique_ptr<AsyncSignalSchedulerCallback> callback_;
};

}  // namespace fab
