#pragma once

// The one interface through which components, processor models and plug-ins see
// simulated time, and the small family of objects around it. Virtual operations are
// declared in their binary slot order; do not reorder them.
//
// Units: scheduler ticks are unsigned 64-bit counts of the simulated time resolution
// (getSimulatedTimeResolution() seconds each, 1e-12 by default) and, unless stated
// otherwise, relative to now; seconds are doubles; clock ticks count periods of a
// FrequencySource, whose frequencies are doubles in hertz.
//
// Threads: everything here runs on the simulation thread, except addCallback,
// removeCallback and stopRequest of the scheduler, which any thread may call.
//
// Ownership: timers, threads and thread signals returned by the scheduler belong to the
// caller, who deletes them (that detaches them from the scheduler). Callbacks, runnables,
// timer callbacks and frequency observers stay owned by the caller and must outlive their
// registration.

#include "Framework/Debug/CAInterface.h"

#include <cstdint>

namespace fab {
namespace v1_scheduler {

// Selects the scheduler-tick overload of a getter: pass a null Tag<unsigned long>*.
template <typename T>
class Tag
{
};

class FrequencySource;
class SchedulerRunnable;

class SchedulerObject
{
public:
    // A name for messages and traces, valid while the object lives.
    virtual const char* getName() const = 0;
    virtual ~SchedulerObject() {}
};

class TimerCallback : public SchedulerObject
{
public:
    // Called on expiry, with the timer already idle. Returns the scheduler ticks after
    // which the timer fires again (replacing a set() made here), 0 for not again.
    virtual uint64_t timerCallback() = 0;
};

class SchedulerCallback : public SchedulerObject
{
public:
    // The work posted with addCallback(), run on the simulation thread.
    virtual void schedulerCallback() = 0;
};

class Timer : public SchedulerObject
{
public:
    // Timers count scheduler ticks; the system's scheduler warns and ignores this.
    virtual void setFrequency(FrequencySource* clock) = 0;
    // Stops the timer; nothing happens when it is idle.
    virtual void cancel() = 0;
    // Expires `ticks` from now, replacing a pending expiry; set(0) expires at the current
    // time in the next delta cycle, never inside the call. Returns true.
    virtual bool set(uint64_t ticks) = 0;
    virtual bool isSet() = 0;
    // Ticks until expiry; 0 when idle.
    virtual uint64_t remaining() = 0;
};

class ThreadSignal : public SchedulerObject
{
public:
    // Wakes, in the current delta cycle, every thread waiting on this signal now. Not
    // remembered when nobody waits; does nothing before the simulation runs.
    virtual void notify() = 0;
};

class SchedulerThread : public SchedulerObject
{
public:
    // Gives the thread a clock in whose ticks the runnable receives its quantum sizes.
    virtual void setFrequency(FrequencySource* clock) = 0;
    // Starts the runnable's threadProc() at the current simulated time; called once.
    virtual void start() = 0;
    virtual SchedulerRunnable* getRunnable() const { return nullptr; }
};

class SchedulerRunnable : public SchedulerObject
{
public:
    enum ThreadProperty
    {
        TP_BREAK_QUANTUM = 0,         // set by the scheduler: next quantum, clock ticks
        TP_DEFAULT_QUANTUM_SIZE = 1,  // set by the scheduler: default quantum, clock ticks
        TP_LOCAL_TIME = 7,            // read by clock timers: scheduler ticks ahead of now
        TP_STACK_SIZE = 128,          // read at thread creation: wanted stack bytes
        TP_QUANTUM_INTERRUPT = 129,   // read at thread creation and start: the runnable's QuantumInterrupt, as an address
        TP_HAND_OVER_SERVICE = 130    // set at thread start: the scheduler's HandOverService, as an address
    };

    // The thread body, a co-routine on the simulation thread that gives control back only
    // inside the scheduler's wait operations and stopAcknowledge(); returning ends it.
    virtual void threadProc() = 0;
    // Asks the runnable to end its quantum after `ticks` clock ticks of its thread.
    virtual void breakQuantum(uint64_t ticks) = 0;
    // True: the runnable will call stopAcknowledge(this) itself at its next safe point.
    virtual bool stopRequest() = 0;
    // Called inside stopAcknowledge(), before the pause.
    virtual void clearStopRequest() = 0;
    virtual bool setThreadProperty(ThreadProperty property, uint64_t value) = 0;
    virtual bool getThreadProperty(ThreadProperty property, uint64_t& value) = 0;
};

// What a runnable that runs long quanta offers (thread property TP_QUANTUM_INTERRUPT) so
// that work another thread hands over does not wait for the quantum's end.
class QuantumInterrupt
{
public:
    // Any thread: work was handed over. At the next safe point the runnable serves it
    // through the scheduler's HandOverService when it took one, or ends the running quantum
    // there, as a break would.
    virtual void interruptQuantum() = 0;

protected:
    ~QuantumInterrupt() = default;
};

// What the scheduler offers a runnable (thread property TP_HAND_OVER_SERVICE) so that an
// interrupted quantum goes on where it was instead of ending: the runnable serves the
// handed-over work itself at its next safe point. A runnable that does not take it ends
// its quantum when interrupted.
class HandOverService
{
public:
    // On the runnable's own thread amid its quantum, with its state where debug access
    // sees it: runs the callbacks other threads posted, as the scheduler would between
    // quanta, on the runnable's stack (which the scheduler makes as large as that of its
    // own thread that serves them otherwise). What a callback changes of the runnable it
    // tells the runnable itself. False: the runnable must end its quantum as though it did
    // not take this service, since the callbacks are being served further up already or
    // the simulation no longer runs.
    virtual bool serveHandedOver() = 0;

protected:
    ~HandOverService() = default;
};

class FrequencyObserver : public SchedulerObject
{
public:
    // The frequency or validity of `source` changed; read the new value from it.
    virtual void notifyFrequencyChanged(FrequencySource* source) = 0;
    // `source` is going; the observer is already removed and must forget the pointer.
    virtual void notifyFrequencySourceDestroyed(FrequencySource* source) = 0;
};

class FrequencySource : public SchedulerObject
{
public:
    // Registering twice keeps one entry.
    virtual void registerFrequencyObserver(FrequencyObserver* observer) = 0;
    // Allowed from inside a notification.
    virtual void unregisterFrequencyObserver(FrequencyObserver* observer) = 0;
    // Hertz; 0 for a stopped or unconnected clock.
    virtual double getFrequency() = 0;
    // The frequency, or -1.0 when the source knows it to be invalid.
    virtual double getFrequencyOrInvalid() { return getFrequency(); }
    // Clock names from the root of the tree to this source, for messages.
    virtual const char* getClockTree() { return ""; }
    virtual void notifyFrequencyObservers() = 0;
};

// The scheduler. Where an operation comes in a scheduler-tick and a clock-tick form (or a
// tick and a seconds form), both have default bodies that call each other: an
// implementation must override at least one form of each pair.
class SchedulerInterfaceForComponents : public vadedi::CAInterface
{
public:
    // A source whose frequency never changes, so nobody ever needs telling.
    class GlobalFrequencySource : public FrequencySource
    {
    public:
        explicit GlobalFrequencySource(double frequency) : frequency_(frequency) {}
        const char* getName() const override { return "fab.GlobalFrequencySource"; }
        void registerFrequencyObserver(FrequencyObserver*) override {}
        void unregisterFrequencyObserver(FrequencyObserver*) override {}
        double getFrequency() override { return frequency_; }
        void notifyFrequencyObservers() override {}

    private:
        double frequency_;
    };

    static constexpr const char* IFNAME() { return "fab.SchedulerInterfaceForComponents"; }
    static constexpr uint32_t IFREVISION() { return 1; }

    // A new idle timer calling `callback`; null for a null callback. A null name becomes
    // "_anonymous_timer_".
    virtual Timer* createTimer(const char* name, TimerCallback* callback) = 0;
    // A null name becomes "_anonymous_thread_signal_".
    virtual ThreadSignal* createThreadSignal(const char* name) = 0;
    // Suspends the calling scheduler thread; wait(0) yields for one delta cycle.
    virtual void wait(uint64_t ticks);
    virtual void wait(uint64_t ticks, FrequencySource* clock);
    // Until `signal` is next notified; a null signal returns at once.
    virtual void wait(ThreadSignal* signal) = 0;
    virtual void setGlobalQuantum(uint64_t ticks);
    virtual void setGlobalQuantum(uint64_t ticks, FrequencySource* clock);
    virtual uint64_t getGlobalQuantum(Tag<unsigned long>*);
    virtual double getGlobalQuantum();
    virtual void setMinSyncLatency(uint64_t ticks);
    virtual void setMinSyncLatency(uint64_t ticks, FrequencySource* clock);
    virtual uint64_t getMinSyncLatency(Tag<unsigned long>*);
    virtual double getMinSyncLatency();
    virtual void addSynchronisationPoint(uint64_t ticks);
    virtual void addSynchronisationPoint(uint64_t ticks, FrequencySource* clock);
    // Ticks from now to the point at which the running thread should next synchronise.
    virtual uint64_t getNextSyncPoint(Tag<unsigned long>*) = 0;
    virtual double getNextSyncPoint();
    // Minimum synchronisation latency and next synchronisation point, in seconds.
    virtual void getNextSyncRange(double& min, double& max);
    virtual void getNextSyncRange(uint64_t& min, uint64_t& max) = 0;
    // Runs callback->schedulerCallback() once on the simulation thread as soon as
    // possible, in first-in, first-out order; any thread may call it. Adding twice runs
    // twice.
    virtual void addCallback(SchedulerCallback* callback) = 0;
    // Withdraws every pending run of `callback`; one already running is not affected.
    virtual void removeCallback(SchedulerCallback* callback) = 0;
    // Since the start of simulation.
    virtual uint64_t getCurrentSimulatedTime(Tag<unsigned long>*);
    virtual double getCurrentSimulatedTime();
    // Seconds per scheduler tick.
    virtual double getSimulatedTimeResolution() { return defaultResolution(); }
    virtual void setSimulatedTimeResolution(double seconds) = 0;
    // The thread whose threadProc() is running, null outside scheduler threads.
    virtual SchedulerThread* currentThread() { return nullptr; }
    // A new thread that runs `runnable` once started; null for a null runnable. A null
    // name becomes "_anonymous_thread_".
    virtual SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) = 0;
    // Asks for a pause at the next safe point; any thread may call it.
    virtual void stopRequest() = 0;
    // Pauses inside the call, at a safe point, until the simulation is resumed.
    virtual void stopAcknowledge(SchedulerRunnable* runnable) = 0;

    static constexpr double defaultResolution() { return 1e-12; }
};

}  // namespace v1_scheduler
}  // namespace fab
