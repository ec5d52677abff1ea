#pragma once

// A timer with the control and call-back ports of a 64-bit clock timer that measures its
// delays in host time (the monotonic clock) at a given frequency, for a counter that
// follows host time. A worker thread, "KV RTC Worker", started by the first set, waits
// for the deadline on an EventQueue and hands each expiry to the simulation thread
// through an asynchronous signal, where the client's call-back runs.
//
// Each set carries a generation: an expiry the worker handed over for an earlier setting
// is dropped on the simulation thread, so a timer cancelled and set again never fires
// before its new deadline. terminate(), or the destructor, cancels and joins the worker.
//
// Every operation but the worker's loop runs on the simulation thread; the two threads
// share only the queue and the generation of the last expiry.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Components/counter/EventQueue.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/AsyncSignal.h"
#include "Framework/Scheduling/TimerPorts.h"
#include "Framework/Scheduling/ValuePorts.h"

namespace pl {
class VESKInterface;
}

class RealtimeClockTimer : public fab::Component
{
public:
    // The frequency a set uses while none was given.
    static constexpr uint64_t DefaultFrequency = 100000000;

    RealtimeClockTimer(const std::string& name, fab::SimulationContext* context);
    ~RealtimeClockTimer() override;

    void setFrequency(unsigned long frequency);
    void timerControlSet(unsigned long ticks);
    void timerControlCancel();
    bool timerControlIsSet() const { return set; }
    unsigned long timerControlRemaining() const;
    void asyncCallbackSignal();
    void init();
    void terminate();
    bool workerStarted() const { return worker.joinable(); }

    fab::ValuePort64 set_frequency;
    fab::TimerControl64 timer_control;
    fab::TimerCallback64Port timer_callback;

private:
    void init_thread_worker();
    void run();
    void stopWorker();
    unsigned long noCallback() { return 0; }

    uint64_t frequency = 0;
    double ticksPerNanosecond = 0;
    bool set = false;
    double target = 0;
    uint64_t generation = 0;
    // Written by the worker, read on the simulation thread.
    std::atomic<uint64_t> expiredGeneration{0};
    realtime_timer::EventQueue queue;
    fab::AsyncSignal* asyncSignal = nullptr;
    std::unique_ptr<pl::VESKInterface> debugTarget;
    std::thread worker;
};

class RealtimeClockTimerComponentFactory : public fab::PLComponentFactory
{
public:
    RealtimeClockTimerComponentFactory();
    // The parameters are ignored: the timer has none.
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

RealtimeClockTimerComponentFactory* RealtimeClockTimer_GetFactory();
