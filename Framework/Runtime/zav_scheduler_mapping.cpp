/*
 * Runs the framework's scheduler interface on the SystemC kernel: a scheduler thread becomes a
 * spawned thread process, a timer a method process triggered by an event, and a thread signal an
 * event to wait for. One scheduler_mapping ties them together and finds the running scheduler
 * thread from the kernel's current process. Stops and callbacks from other host threads set a flag
 * and ask the kernel for an update; that wakes a helper process, which serves them on the
 * simulation thread. A core amid its quantum can be interrupted to serve callbacks sooner. A
 * second helper process lets the simulation thread sleep while the scheduler threads are idle, so
 * that simulated time does not run ahead of the wall clock.
 */
#include "Framework/Runtime/zav_scheduler_mapping.h"

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/TxMutex.h"
#include "Framework/Base/Threads/TxSpin.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Runtime/zav_simcontrol_if.h"
#include "Framework/Scheduling/SimulatedTimeBase.h"

#include <systemc>
#include <tlm_core/tlm_2/tlm_quantum/tlm_global_quantum.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace zav {

using fab::v1_scheduler::FrequencyObserver;
using fab::v1_scheduler::FrequencySource;
using fab::v1_scheduler::SchedulerCallback;
using fab::v1_scheduler::SchedulerRunnable;
using fab::v1_scheduler::SchedulerThread;
using fab::v1_scheduler::Tag;
using fab::v1_scheduler::ThreadSignal;
using fab::v1_scheduler::Timer;
using fab::v1_scheduler::TimerCallback;

namespace {

// Trace flags of ZAV_EVS_VERBOSE.
constexpr unsigned EVS_ALL = 0x1;
// A trace passes when one of its own bits or EVS_ALL is set: ZAV_EVS_VERBOSE=0x30 shows timers and
// threads, 0x1 shows everything.
constexpr unsigned EVS_KERNEL = 0x2;
constexpr unsigned EVS_TIMERS = 0x10;
constexpr unsigned EVS_THREADS = 0x20;
constexpr unsigned EVS_SIGNALS = 0x40;
constexpr unsigned EVS_CALLBACKS = 0x80;
constexpr unsigned EVS_STOPS = 0x100;
constexpr unsigned EVS_QUANTUM = 0x800;

// 128 KiB, itself a multiple of the granule below.
constexpr size_t MinimumStackSize = 0x20000;
constexpr size_t StackGranule = 4096;

const char* const MappingId = "zav::scheduler_mapping";
const char* const ThreadId = "zav::scheduler_mapping_Thread";
const char* const ScThreadId = "zav::scheduler_mapping_sc_thread";
const char* const TimerId = "zav::scheduler_mapping_Timer";
const char* const ScMethodId = "zav::scheduler_mapping_sc_method";
const char* const ScEventId = "zav::scheduler_mapping_sc_event";
const char* const ThreadSignalId = "zav::scheduler_mapping_ThreadSignal";
const char* const DeprecatedId = "/VANTOR/Kelvane/deprecated";

// A null pointer must not reach the %s of a trace.
const char* orNull(const char* text)
{
    return text ? text : "(NULL)";
}

// Traces never end the process, not even before a report handler is current.
bool verboseReports()
{
    // Passes from level 500 on, the same level the traces hand to report_info_verb().
    return report_handler_ptr && report_handler_ptr->get_verbosity_level() > 499;
}

// Base 0 lets the prefix choose the notation: 0x30, 48 and 060 give the same flags. Unset, or text
// that is no number, gives 0 and so no traces.
unsigned readTraceFlags()
{
    std::string text;
    if (!fab::get_env_as_string("ZAV_EVS_VERBOSE", text, true))
        return 0;
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 0));
}

// The value has to be exactly "1"; "true" or "01" leaves the switch off.
bool readDisableTa()
{
    std::string text;
    return fab::get_env_as_string("PLINTOR_DISABLE_TA", text, true) && text == "1";
}

// The stack a runnable asks for, in whole pages and never below the minimum. A runnable
// that offers its quantum interrupt serves handed-over work (a window's redraw, a program
// load) on its own stack amid its quantum: it gets at least the stack of the kernel's
// thread that serves that work otherwise.
size_t stackSizeFor(SchedulerRunnable* runnable)
{
    uint64_t wanted = 0;
    if (!runnable->getThreadProperty(SchedulerRunnable::TP_STACK_SIZE, wanted))
        wanted = 0;  // no wish
    uint64_t interrupt = 0;
    // Only whether the property is offered matters here; its value, the address of the interrupt,
    // is read again when the process first runs.
    const size_t minimum = runnable->getThreadProperty(SchedulerRunnable::TP_QUANTUM_INTERRUPT, interrupt)
                               ? std::max<size_t>(MinimumStackSize, size_t(sc_core::SC_DEFAULT_STACK_SIZE))
                               : MinimumStackSize;
    // Rounds up to the next granule: a wish of 200000 bytes becomes 49 * 4096 = 200704. No wish
    // stays 0, and the minimum then decides.
    const uint64_t rounded = (wanted + StackGranule - 1) / StackGranule * StackGranule;
    return static_cast<size_t>(std::max<uint64_t>(rounded, minimum));
}

double globalQuantumSeconds()
{
    return tlm::tlm_global_quantum::instance().get().to_seconds();
}

// Whether `ticks` from now still lies on the kernel's clock; beyond its end nothing can
// happen, and a notification there would wrap round into the past.
bool withinTheClock(uint64_t ticks)
{
    // Compares with the time left instead of adding to the current time, because the sum could
    // overflow: at tick 100, a request for 2^64 - 1 ticks would add up to 99 and look like the
    // past.
    return ticks <= sc_core::sc_max_time().value() - sc_core::sc_time_stamp().value();
}

// Something a scheduler thread is amid (a wait, a callback), counted while it lasts;
// counted down also when the kernel unwinds a killed thread.
struct CountedWhile
{
    explicit CountedWhile(unsigned& count) : count(count) { ++count; }
    ~CountedWhile() { --count; }
    CountedWhile(const CountedWhile&) = delete;
    CountedWhile& operator=(const CountedWhile&) = delete;
    unsigned& count;
};

// While no software runs, simulated time follows the wall clock in steps of this length.
const sc_core::sc_time& paceStep()
{
    // Built on the first call rather than at load time: once a non-zero sc_time exists, the kernel
    // refuses a change of its time resolution.
    static const sc_core::sc_time step(50, sc_core::SC_MS);
    return step;
}

}  // namespace

// Flag test first, then the handler's verbosity, and only then the text.
#define ZAV_MAPPING_TRACE(flags, bits, id, ...)                                                    \
    do {                                                                                           \
        if (((flags) & ((bits) | EVS_ALL)) && verboseReports())                                    \
            report_handler_ptr->report_info_verb(500, id, __FILE__, __LINE__, __VA_ARGS__);         \
    } while (0)

class scheduler_mapping;

// What a scheduler thread's SystemC process runs.
class scheduler_mapping_sc_thread_runnable
{
public:
    virtual const char* get_name() = 0;
    virtual void thread_proc() = 0;
    // Sizes are passed in seconds at this level; the implementation turns them into cycles of the
    // thread's clock before the scheduler runnable sees them.
    virtual void set_default_quantum_size(double seconds) = 0;
    virtual void break_quantum(double seconds) = 0;
    virtual void set_next_quantum_size(double seconds) = 0;
    // True when the runnable takes the stop on itself; on false, stopRequest() falls back to the
    // mapping's own request.
    virtual bool stop_request() = 0;
    // Comes once, from terminate(), which drops its pointer to the runnable right afterwards.
    virtual void thread_terminated() = 0;
    virtual SchedulerRunnable* get_scheduler_runnable() = 0;
    virtual ~scheduler_mapping_sc_thread_runnable() {}
};

// What a timer's SystemC method process runs.
class scheduler_mapping_sc_method_runnable
{
public:
    virtual const char* get_name() = 0;
    virtual void method_terminated() = 0;
    virtual void method_proc() = 0;
    virtual ~scheduler_mapping_sc_method_runnable() {}
};

// Ties one SystemC thread process to the runnable it runs. The constructor spawns the process and
// enters it in sc_thread_map, by which the kernel's current process is traced back to the
// runnable. terminate() cuts the tie, either on the process itself when the body ends or from the
// owner's destructor; the object stays until its owner, a scheduler_mapping_Thread, deletes it.
class scheduler_mapping_sc_thread
{
public:
    scheduler_mapping_sc_thread(scheduler_mapping* mapping, scheduler_mapping_sc_thread_runnable* runnable,
                                size_t stackSize);
    ~scheduler_mapping_sc_thread();
    scheduler_mapping_sc_thread(const scheduler_mapping_sc_thread&) = delete;
    scheduler_mapping_sc_thread& operator=(const scheduler_mapping_sc_thread&) = delete;

    // The runnable is done: tells it, forgets it and leaves the mapping's map.
    void terminate();

    scheduler_mapping* mapping;
    // Null once terminate() has run, so check it before use. Not owned.
    scheduler_mapping_sc_thread_runnable* runnable;
    sc_core::sc_process_handle process;
    // What ends the runnable's quantum when another thread hands work over; null when it
    // offers none.
    fab::v1_scheduler::QuantumInterrupt* interrupt = nullptr;

private:
    void thread_proc();
    // Traces still ask for a name after the runnable has been forgotten; they get an empty string
    // then.
    const char* name() { return runnable ? runnable->get_name() : ""; }

    // False once this object is gone: a thread deleted before its process first ran
    // never runs.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Ties one SystemC method process to a timer. A method process runs to its end at each trigger and
// cannot wait, so a timer callback must return without blocking.
class scheduler_mapping_sc_method
{
public:
    scheduler_mapping_sc_method(scheduler_mapping* mapping, scheduler_mapping_sc_method_runnable* runnable,
                                sc_core::sc_event& trigger);
    ~scheduler_mapping_sc_method();
    scheduler_mapping_sc_method(const scheduler_mapping_sc_method&) = delete;
    scheduler_mapping_sc_method& operator=(const scheduler_mapping_sc_method&) = delete;

    void terminate();

    scheduler_mapping* mapping;
    scheduler_mapping_sc_method_runnable* runnable;
    sc_core::sc_process_handle process;

private:
    void method_proc();
    const char* name() { return runnable ? runnable->get_name() : ""; }

    // False once this object is gone: its process may run again after a deletion.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Set while the runnable runs: a timer may be deleted by its own callback.
    bool* destroyed_while_running = nullptr;
};

// The event of a timer or a thread signal, with its trace.
class scheduler_mapping_sc_event
{
public:
    scheduler_mapping_sc_event(scheduler_mapping* mapping, const char* name) : mapping(mapping), name(name) {}

    // Immediate: the waiting processes run still within the current evaluation phase.
    void notify();
    // `ticks` counts from now in units of the kernel's time resolution; 0 means the next delta
    // cycle.
    void notify(uint64_t ticks);
    void cancel();

    scheduler_mapping* mapping;
    std::string name;
    sc_core::sc_event event;
};

// A request carried into the kernel from any thread: its update, which the kernel runs
// on the simulation thread, notifies the event for the next delta cycle.
class async_request : public sc_core::sc_prim_channel
{
public:
    async_request(const char* name, scheduler_mapping* mapping) : sc_core::sc_prim_channel(name), mapping(mapping) {}

    // Set by the asking thread before the kernel is told, cleared on the simulation thread once
    // the request is served. The event only wakes the helper process; this flag says whether there
    // is work.
    std::atomic<bool> pending{false};
    scheduler_mapping* mapping;
    sc_core::sc_event event;

private:
    void update() override
    {
        // The request may have been served or withdrawn between the asking and this update phase;
        // the event must then not fire.
        if (pending.load())
            event.notify(sc_core::SC_ZERO_TIME);
        else
            event.cancel();
    }
};

// The runnable handed to the controller when the mapping acknowledges a stop itself.
class clear_stop_request_proxy_class : public SchedulerRunnable
{
public:
    // Gives the controller a SchedulerRunnable to talk to when no scheduler thread takes the stop.
    // Only clearStopRequest() has an effect: it leads back to the mapping's own stop flag.
    explicit clear_stop_request_proxy_class(scheduler_mapping* mapping) : mapping(mapping) {}
    const char* getName() const override { return "zav::clear_stop_request_proxy_class"; }
    void threadProc() override {}
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override;
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t&) override { return false; }

    scheduler_mapping* mapping;
};

class scheduler_mapping_Thread;
class scheduler_mapping_Timer;
class scheduler_mapping_ThreadSignal;

// Owner of the bookkeeping that the companion classes share. The objects handed out by the create
// functions belong to the caller and take themselves off the lists in their destructors. Those
// lists and both maps have no lock, so creating, starting and deleting belongs on the simulation
// thread; addCallback(), removeCallback() and stopRequest() also serve other threads.
class scheduler_mapping : public fab::v1_scheduler::SchedulerInterfaceForComponents,
                          public fab::v1_scheduler::HandOverService
{
public:
    explicit scheduler_mapping(zav_simcontrol_if* simcontrol);
    ~scheduler_mapping() override;
    scheduler_mapping(const scheduler_mapping&) = delete;
    scheduler_mapping& operator=(const scheduler_mapping&) = delete;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override
    {
        return schedulerInterfaceRegistry.ObtainInterface(name, minRev, actualRev);
    }
    Timer* createTimer(const char* name, TimerCallback* callback) override;
    ThreadSignal* createThreadSignal(const char* name) override;
    using SchedulerInterfaceForComponents::wait;
    void wait(uint64_t ticks) override;
    void wait(ThreadSignal* signal) override;
    using SchedulerInterfaceForComponents::setGlobalQuantum;
    void setGlobalQuantum(uint64_t ticks) override;
    using SchedulerInterfaceForComponents::getGlobalQuantum;
    uint64_t getGlobalQuantum(Tag<unsigned long>*) override
    {
        return tlm::tlm_global_quantum::instance().get().value();
    }
    using SchedulerInterfaceForComponents::setMinSyncLatency;
    void setMinSyncLatency(uint64_t ticks) override;
    using SchedulerInterfaceForComponents::getMinSyncLatency;
    uint64_t getMinSyncLatency(Tag<unsigned long>*) override { return min_sync_latency; }
    using SchedulerInterfaceForComponents::addSynchronisationPoint;
    // Nothing needs recording: getNextSyncPoint() asks the kernel itself for its next activity.
    void addSynchronisationPoint(uint64_t) override {}
    using SchedulerInterfaceForComponents::getNextSyncPoint;
    uint64_t getNextSyncPoint(Tag<unsigned long>*) override;
    using SchedulerInterfaceForComponents::getNextSyncRange;
    void getNextSyncRange(uint64_t& min, uint64_t& max) override
    {
        min = min_sync_latency;
        max = getNextSyncPoint(static_cast<Tag<unsigned long>*>(nullptr));
    }
    void addCallback(SchedulerCallback* callback) override;
    void removeCallback(SchedulerCallback* callback) override;
    using SchedulerInterfaceForComponents::getCurrentSimulatedTime;
    uint64_t getCurrentSimulatedTime(Tag<unsigned long>*) override
    {
        // Only the reported time is shifted. Waits, timers and sync points keep counting in the
        // kernel's own time.
        return sc_core::sc_time_stamp().value() + time_base.offset;
    }
    double getSimulatedTimeResolution() override { return sc_core::sc_get_time_resolution().to_seconds(); }
    void setSimulatedTimeResolution(double seconds) override
    {
        // SystemC takes a resolution at most once, during elaboration, before a non-zero sc_time
        // exists, and only as a power of ten.
        sc_core::sc_set_time_resolution(seconds, sc_core::SC_SEC);
    }
    SchedulerThread* currentThread() override;
    SchedulerThread* createThread(const char* name, SchedulerRunnable* runnable) override;
    void stopRequest() override;
    void stopAcknowledge(SchedulerRunnable* runnable) override;
    bool serveHandedOver() override;

    SchedulerRunnable* currentRunnable();
    // Asks every scheduler thread to stop at its next safe point.
    void stop_every_thread();

    // Bookkeeping of the companion classes.
    scheduler_mapping_sc_thread* current_sc_thread();
    void add_sc_thread(scheduler_mapping_sc_thread* thread);
    void remove_sc_thread(scheduler_mapping_sc_thread* thread);
    void add_sc_method(scheduler_mapping_sc_method* method);
    void remove_sc_method(scheduler_mapping_sc_method* method);
    void remove_thread(scheduler_mapping_Thread* thread);
    void remove_timer(scheduler_mapping_Timer* timer);
    void remove_thread_signal(scheduler_mapping_ThreadSignal* signal);
    // The name of the scheduler thread running now, for traces.
    const char* current_thread_name();
    // The running scheduler thread, whose quantum a hand-over from another thread ends:
    // `thread` starts or resumes running, or stops running (null returned by
    // suspend_running, to resume with). The simulation thread keeps it, other threads read
    // the interrupt under callbacks_mutex, and a thread that goes leaves under it.
    void resume_running(scheduler_mapping_sc_thread* thread);
    scheduler_mapping_sc_thread* suspend_running();
    void forget_running(scheduler_mapping_sc_thread* thread);
    void clear_stop_request();
    // A notification or a wait `ticks` ahead was made: the pacer, idle for want of
    // anything ahead, wakes then and paces the leap.
    void rearm_pacer(uint64_t ticks);

    unsigned evs_verbose;
    std::list<scheduler_mapping_Timer*> timers;
    std::list<scheduler_mapping_Thread*> threads;
    std::list<scheduler_mapping_ThreadSignal*> thread_signals;
    // Keyed by the process object, which is what the kernel returns for the process running now.
    std::unordered_map<sc_core::sc_object*, scheduler_mapping_sc_thread*> sc_thread_map;
    std::unordered_map<sc_core::sc_object*, scheduler_mapping_sc_method*> sc_method_map;
    zav_simcontrol_if* simcontrol;
    // Atomic because other threads compare themselves with it. Starts as the constructing thread
    // and is set again when async_thread_proc() first runs, since the kernel may run on a
    // different thread.
    std::atomic<std::thread::id> sim_thread_id;
    vadedi::CAInterfaceRegistry schedulerInterfaceRegistry;
    // When set, the mapping hands quantum sizes to the runnables: the global quantum at the start
    // and the distance to the next sync point after a wait.
    bool disable_ta;
    // In ticks. With 0, any later event inside the quantum may become the next sync point.
    uint64_t min_sync_latency = 0;

    // Guarded by callbacks_mutex. The pointers are not owned: a callback must live until it has
    // run or has been removed.
    std::list<SchedulerCallback*> pending_callbacks;
    // Besides the queue, it protects the use of running_interrupt from other threads:
    // addCallback() calls the interrupt under it, and forget_running() takes it before a thread
    // goes away.
    TxMutex callbacks_mutex;
    // The callbacks running now, more than one when a callback gave the kernel away (as a
    // shutdown's last delta does): meanwhile no core serves the queue amid its quantum.
    unsigned serving_callbacks = 0;
    // Null while the scheduler threads are all in a wait or a stop is being acknowledged.
    scheduler_mapping_sc_thread* running_thread = nullptr;
    std::atomic<fab::v1_scheduler::QuantumInterrupt*> running_interrupt{nullptr};
    async_request* stop_request;
    clear_stop_request_proxy_class* stop_proxy;
    async_request* pending_callbacks_request;
    sc_core::sc_process_handle async_thread;

    // Idle pacing: scheduler threads resumed after a wait for time (software running),
    // those waiting for time now (a core amid its quantum of software, however short the
    // steps between other events are) and those waiting for a thread signal now (cores in
    // wfi, timer threads).
    uint64_t timed_resumptions = 0;
    unsigned timed_waiters = 0;
    unsigned signal_waiters = 0;

private:
    bool on_simulation_thread() const { return std::this_thread::get_id() == sim_thread_id.load(); }
    // Makes the kernel look at a request whose flag the caller has just set.
    void post(async_request& request);
    void push_stop_request();
    void async_thread_proc();
    void process_async_callbacks();
    void set_next_quantum_size_after_wait();
    // Keeps simulated time from running ahead of the wall clock while every scheduler
    // thread waits for a signal: the simulation thread sleeps instead of racing through
    // the timers, and wakes at once for a request from another thread.
    void pacer_proc();
    // Where a paced stretch began, in both clocks.
    struct pace_start
    {
        // All three are taken at one moment by pace_start_now(). pace() compares them with the
        // present values to see how far each clock went and whether software ran.
        sc_core::sc_time simulated;
        std::chrono::steady_clock::time_point wall;
        uint64_t resumptions;
    };
    pace_start pace_start_now() const;
    // Sleeps until the wall clock has caught up with simulated time since `start`, when no
    // software ran in between nor runs now and the wall clock is not well ahead; false
    // when it did not.
    bool pace(const pace_start& start);
    void sleep_until(std::chrono::steady_clock::time_point deadline);
    void wake_pacer();

    // Either event wakes async_thread, which then looks at the flags, not at the event, to learn
    // what is wanted.
    sc_core::sc_event_or_list any_request;
    sc_core::sc_process_handle pacer_thread;
    sc_core::sc_event pacer_rearm;
    // True while the pacer waits for pacer_rearm with nothing ahead in time; only then does
    // rearm_pacer() act.
    bool pacer_idle = false;
    // Set by the first notification of an idle spell, so that later ones move the wake-up but not
    // idle_since.
    bool pacer_armed = false;
    pace_start idle_since{};
    // Held only over pacer_woken; the pacer's sleep lets go of it.
    fab::ForkSafeMutex pacer_mutex;
    // The _any variant, because std::condition_variable works only with std::mutex.
    std::condition_variable_any pacer_wakeup;
    // Stays set until a sleep consumes it, so a wake sent just before the pacer falls asleep is
    // not lost.
    bool pacer_woken = false;
    // Never notified: what a wait past the end of the clock waits for.
    sc_core::sc_event end_of_clock;

    // The reported simulated time runs this far (modulo 2^64) from the kernel's.
    class simulated_time_base : public fab::v1_scheduler::SimulatedTimeBase
    {
    public:
        explicit simulated_time_base(scheduler_mapping& mapping) : mapping(mapping) {}
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRev, uint32_t* actualRev) override
        {
            return mapping.ObtainInterface(name, minRev, actualRev);
        }
        // Unsigned arithmetic makes setting the time back work too: at kernel tick 100, setting 40
        // stores 2^64 - 60, and at tick 150 the reported time wraps to 90.
        void setCurrentSimulatedTime(uint64_t ticks) override { offset = ticks - sc_core::sc_time_stamp().value(); }

        uint64_t offset = 0;

    private:
        scheduler_mapping& mapping;
    };
    simulated_time_base time_base{*this};
};

// ---------------------------------------------------------------------------------------
// Scheduler threads

class scheduler_mapping_Thread : public SchedulerThread,
                                 public FrequencyObserver,
                                 public scheduler_mapping_sc_thread_runnable
{
public:
    // Only notes its parts. The process comes with start(), so a frequency source can be attached
    // before that.
    scheduler_mapping_Thread(const char* name, scheduler_mapping* mapping, SchedulerRunnable* runnable)
        : name(name), mapping(mapping), runnable(runnable)
    {
    }
    ~scheduler_mapping_Thread() override;

    const char* getName() const override { return name.c_str(); }
    void setFrequency(FrequencySource* source) override;
    void start() override;
    SchedulerRunnable* getRunnable() const override { return runnable; }

    void notifyFrequencyChanged(FrequencySource*) override;
    void notifyFrequencySourceDestroyed(FrequencySource*) override;

    const char* get_name() override { return name.c_str(); }
    void thread_proc() override { runnable->threadProc(); }
    void set_default_quantum_size(double seconds) override;
    void break_quantum(double seconds) override;
    void set_next_quantum_size(double seconds) override;
    bool stop_request() override { return runnable->stopRequest(); }
    void thread_terminated() override { terminated = true; }
    SchedulerRunnable* get_scheduler_runnable() override { return runnable; }

    std::string name;
    scheduler_mapping* mapping;
    FrequencySource* frequency_source = nullptr;
    // In Hz; 0 while there is no source.
    double frequency = 0.0;
    SchedulerRunnable* runnable;
    // Owned. Created by start() and kept after the body has ended, until this object is deleted.
    scheduler_mapping_sc_thread* sc_thread = nullptr;
    bool terminated = false;

private:
    // Cycles of the thread's clock in `seconds`: 0 for none, else at least 1.
    uint64_t cycles(double seconds) const
    {
        if (seconds == 0.0)
            return 0;
        // Rounds up, so a short time never becomes 0: 0.25 s at 10 Hz is 2.5 cycles and gives 3.
        // Without a source the product is 0 and the result 1.
        return std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(seconds * frequency)));
    }
    const char* sourceName() const { return frequency_source ? frequency_source->getName() : "(NULL)"; }
};

scheduler_mapping_Thread::~scheduler_mapping_Thread()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "~scheduler_mapping_Thread() name=%s",
                      name.c_str());
    // Otherwise the source would go on notifying a deleted observer.
    if (frequency_source)
        frequency_source->unregisterFrequencyObserver(this);
    const bool kernelWorkOver = sc_core::sc_end_of_simulation_invoked();
    if (!kernelWorkOver)
        mapping->remove_thread(this);
    if (sc_thread) {
        // Cuts the link back to this object first, so that neither the sc_thread's destructor,
        // which asks for a name, nor a process still to run reaches a half-destroyed runnable.
        // When the body has already ended by itself, the second call finds nothing left to do.
        sc_thread->terminate();
        delete sc_thread;
    }
}

void scheduler_mapping_Thread::start()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "start() name=%s", name.c_str());
    // A thread runs once: a second start does nothing, also after the body has returned.
    if (sc_thread || terminated)
        return;
    if (mapping->disable_ta) {
        // Tells the runnable its quantum before its process exists. thread_proc() does it once
        // more, as the global quantum may change before the process first runs.
        const double quantum = globalQuantumSeconds();
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId,
                          "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs",
                          name.c_str(), quantum);
        set_default_quantum_size(quantum);
    }
    // Returns without running the body; the kernel runs the new process when it next evaluates.
    sc_thread = new scheduler_mapping_sc_thread(mapping, this, stackSizeFor(runnable));
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "start() name=%s returned", name.c_str());
}

void scheduler_mapping_Thread::setFrequency(FrequencySource* source)
{
    if (!mapping->disable_ta)
        zav_get_curr_report_handler()->report_warning(DeprecatedId, __FILE__, __LINE__,
                                                      "%s: fab::SchedulerThread::setFrequency() is not supported",
                                                      name.c_str());
    // Leaves the old source before joining the new one, so at most one source notifies this
    // thread. Setting the same source again ends with a single registration, and null detaches the
    // thread with a frequency of 0.
    if (frequency_source)
        frequency_source->unregisterFrequencyObserver(this);
    frequency_source = source;
    frequency = source ? source->getFrequency() : 0.0;
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "setFrequency(%s:%.1fHz) name=%s", sourceName(),
                      frequency, name.c_str());
    if (source)
        source->registerFrequencyObserver(this);
}

void scheduler_mapping_Thread::notifyFrequencyChanged(FrequencySource*)
{
    // The parameter is not used; the source kept here is asked for its new value.
    frequency = frequency_source ? frequency_source->getFrequency() : 0.0;
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "notifyFrequencyChanged(%s:%.1fHz) name=%s",
                      sourceName(), frequency, name.c_str());
}

void scheduler_mapping_Thread::notifyFrequencySourceDestroyed(FrequencySource*)
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId, "notifyFrequencySourceDestroyed(%s:%.1fHz) name=%s",
                      sourceName(), frequency, name.c_str());
    // Forgotten without unregistering: the destructor and setFrequency() would otherwise call a
    // source that no longer exists.
    frequency_source = nullptr;
    frequency = 0.0;
}

void scheduler_mapping_Thread::set_default_quantum_size(double seconds)
{
    const uint64_t ticks = cycles(seconds);
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId,
                      "set_default_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_DEFAULT_QUANTUM_SIZE, "
                      "ticks=%llu)",
                      seconds, name.c_str(), static_cast<unsigned long long>(ticks));
    runnable->setThreadProperty(SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE, ticks);
}

void scheduler_mapping_Thread::set_next_quantum_size(double seconds)
{
    const uint64_t ticks = cycles(seconds);
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId,
                      "set_next_quantum_size(%.9fs) name=%s: runnable->setThreadProperty(TP_BREAK_QUANTUM, ticks=%llu)",
                      seconds, name.c_str(), static_cast<unsigned long long>(ticks));
    // The size goes out as the property TP_BREAK_QUANTUM, whereas break_quantum() calls the
    // runnable's breakQuantum().
    runnable->setThreadProperty(SchedulerRunnable::TP_BREAK_QUANTUM, ticks);
}

void scheduler_mapping_Thread::break_quantum(double seconds)
{
    const uint64_t ticks = cycles(seconds);
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ThreadId,
                      "break_quantum(%.9fs) name=%s: runnable->breakQuantum(ticks=%llu)", seconds, name.c_str(),
                      static_cast<unsigned long long>(ticks));
    runnable->breakQuantum(ticks);
}

scheduler_mapping_sc_thread::scheduler_mapping_sc_thread(scheduler_mapping* mapping,
                                                         scheduler_mapping_sc_thread_runnable* runnable,
                                                         size_t stackSize)
    : mapping(mapping), runnable(runnable)
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId, "scheduler_mapping_sc_thread() name=%s", name());
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_KERNEL, ScThreadId,
                      "scheduler_mapping_sc_thread('%s'): sc_core::sc_spawn(thread_proc, stack_size=%d)", name(),
                      static_cast<int>(stackSize));
    sc_core::sc_spawn_options options;
    options.set_stack_size(static_cast<int>(stackSize));
    // The lambda holds its own share of `alive`, so the flag can still be read when this object
    // has been deleted before the process runs.
    process = sc_core::sc_spawn(
        [this, alive = alive] {
            if (*alive)
                thread_proc();
        },
        nullptr, &options);
    // Has to follow the spawn, which creates the key. The new process cannot run before the
    // current one yields, so it already finds itself in the map.
    mapping->add_sc_thread(this);
}

scheduler_mapping_sc_thread::~scheduler_mapping_sc_thread()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId, "~scheduler_mapping_sc_thread() name=%s", name());
    *alive = false;
    // An object deleted without terminate() still has to leave the two places that point to it:
    // the running thread and the map.
    if (!sc_core::sc_end_of_simulation_invoked()) {
        mapping->forget_running(this);
        mapping->remove_sc_thread(this);
    }
}

void scheduler_mapping_sc_thread::terminate()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId, "terminate() name=%s", name());
    // Comes before the runnable is released: once this returns, no other thread is inside its
    // quantum interrupt or can still fetch it.
    mapping->forget_running(this);
    if (runnable) {
        runnable->thread_terminated();
        runnable = nullptr;
    }
    if (!sc_core::sc_end_of_simulation_invoked())
        mapping->remove_sc_thread(this);
}

void scheduler_mapping_sc_thread::thread_proc()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId, "thread_proc() name=%s: enter", name());
    if (mapping->disable_ta && runnable) {
        const double quantum = globalQuantumSeconds();
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId,
                          "set_default_quantum_size() name=%s: tlm::tlm_global_quantum::instance().get()=%.9fs", name(),
                          quantum);
        runnable->set_default_quantum_size(quantum);
    }
    // terminate() may have come between the spawn and this first run.
    if (!runnable)
        return;
    // Converted to the base class before it becomes an integer: the runnable can only cast the
    // number back to a HandOverService, and that base may lie at another address than the mapping
    // itself.
    fab::v1_scheduler::HandOverService* const service = mapping;
    // Passed before the body starts, so that the runnable can call serveHandedOver() from its
    // first quantum on.
    runnable->get_scheduler_runnable()->setThreadProperty(SchedulerRunnable::TP_HAND_OVER_SERVICE,
                                                          reinterpret_cast<uintptr_t>(service));
    uint64_t address = 0;
    if (runnable->get_scheduler_runnable()->getThreadProperty(SchedulerRunnable::TP_QUANTUM_INTERRUPT, address))
        interrupt = reinterpret_cast<fab::v1_scheduler::QuantumInterrupt*>(static_cast<uintptr_t>(address));
    // From here on addCallback() on another thread can end this thread's quantum.
    mapping->resume_running(this);
    // Nothing on this stack owns memory: a body that never returns keeps its stack.
    try {
        // Covers the whole life of the thread: it returns only when the runnable is finished, with
        // the waits in between made through the mapping.
        runnable->thread_proc();
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScThreadId,
                          "thread_proc() name=%s: thread terminated because thread function returned", name());
    } catch (const sc_core::sc_unwind_exception&) {
        throw;  // the kernel's own unwinding of a killed or reset process
    } catch (const std::exception& e) {
        // The exception ends only this thread. Let out of the process, it would end the kernel's
        // run.
        zav_get_curr_report_handler()->report_warning(name(), __FILE__, __LINE__,
                                                      "Uncaught exception, thread terminated - %s", e.what());
    } catch (...) {
        zav_get_curr_report_handler()->report_warning(name(), __FILE__, __LINE__,
                                                      "Uncaught exception, thread terminated");
    }
    // Reached after a normal return and after a reported exception, so both leave the maps and the
    // runnable in the same state.
    terminate();
}

// ---------------------------------------------------------------------------------------
// Timers and thread signals

void scheduler_mapping_sc_event::notify()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_KERNEL, ScEventId, "notify('%s'): sc_event::notify()", name.c_str());
    event.notify();
}

void scheduler_mapping_sc_event::notify(uint64_t ticks)
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_KERNEL, ScEventId, "notify('%s'): sc_event::notify(%llu)",
                      name.c_str(), static_cast<unsigned long long>(ticks));
    if (!withinTheClock(ticks)) {
        // An earlier notification must go as well, or the event would fire at a time nobody asked
        // for any more.
        event.cancel();
        return;
    }
    // The kernel keeps one pending notification per event, and the earlier one wins: a caller that
    // wants a later time has to cancel first.
    event.notify(sc_core::sc_time::from_value(ticks));
    mapping->rearm_pacer(ticks);
}

void scheduler_mapping_sc_event::cancel()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_KERNEL, ScEventId, "notify('%s'): sc_event::cancel()", name.c_str());
    event.cancel();
}

class scheduler_mapping_Timer : public Timer, public scheduler_mapping_sc_method_runnable
{
public:
    scheduler_mapping_Timer(const char* name, scheduler_mapping* mapping, TimerCallback* callback)
        : name(name), mapping(mapping), callback(callback), timer_loop_event(mapping, "timer_loop_event")
    {
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "scheduler_mapping_Timer() name=%s", name);
        // The new process is made sensitive to the event, so the event has to be built by then;
        // the initialiser list takes care of that.
        sc_method = new scheduler_mapping_sc_method(mapping, this, timer_loop_event.event);
    }
    ~scheduler_mapping_Timer() override;

    const char* getName() const override { return name.c_str(); }
    void setFrequency(FrequencySource*) override
    {
        zav_get_curr_report_handler()->report_warning(DeprecatedId, __FILE__, __LINE__,
                                                      "%s: fab::Timer::setFrequency() is not supported", name.c_str());
    }
    void cancel() override;
    bool set(uint64_t ticks) override;
    bool isSet() override
    {
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "isSet()=%d name=%s (timer_interval=%llu)",
                          is_set, name.c_str(), static_cast<unsigned long long>(timer_interval));
        return is_set;
    }
    uint64_t remaining() override;

    const char* get_name() override { return name.c_str(); }
    void method_proc() override;
    // Reached when the timer is deleted or when its callback has thrown. The pending notification
    // is withdrawn, and `terminated` keeps method_proc() from calling the callback or arming the
    // timer again.
    void method_terminated() override
    {
        cancel();
        terminated = true;
    }

    std::string name;
    scheduler_mapping* mapping;
    TimerCallback* callback;
    uint64_t timer_interval = 0;
    // Kernel time at the last set(), in ticks; remaining() counts from it.
    uint64_t start_time = 0;
    scheduler_mapping_sc_event timer_loop_event;
    scheduler_mapping_sc_method* sc_method;
    bool is_set = false;
    bool terminated = false;

private:
    // Set while the callback runs: a callback that deletes its own timer says so here.
    bool* destroyed_in_callback = nullptr;
};

scheduler_mapping_Timer::~scheduler_mapping_Timer()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "~scheduler_mapping_Timer() name=%s", name.c_str());
    // method_proc() is then still on the stack below and must learn that its object is gone before
    // it touches a member.
    if (destroyed_in_callback)
        *destroyed_in_callback = true;
    cancel();
    mapping->remove_timer(this);
    // Calls back into method_terminated(), so it has to come while the timer is still whole. The
    // cancel() made there finds the timer unset and does nothing.
    sc_method->terminate();
    // When this happens inside the callback, the destructor also warns
    // scheduler_mapping_sc_method::method_proc(), the next frame down, by its own flag.
    delete sc_method;
}

bool scheduler_mapping_Timer::set(uint64_t ticks)
{
    // Needed because an earlier pending notification wins in SystemC: without it, moving a timer
    // from 100 to 500 ticks would still fire it at 100.
    if (is_set)
        timer_loop_event.cancel();
    timer_interval = ticks;
    is_set = true;
    start_time = sc_core::sc_time_stamp().value();
    // 0 fires in the next delta cycle. A time past the end of the clock leaves the timer set with
    // nothing pending, so it never fires.
    timer_loop_event.notify(ticks);
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "set(ticks=%llu)=%d name=%s",
                      static_cast<unsigned long long>(ticks), 1, name.c_str());
    return true;
}

void scheduler_mapping_Timer::cancel()
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "cancel() name=%s", name.c_str());
    if (!is_set)
        return;
    timer_loop_event.cancel();
    timer_interval = 0;
    is_set = false;
}

uint64_t scheduler_mapping_Timer::remaining()
{
    const uint64_t now = sc_core::sc_time_stamp().value();
    // Set at tick 100 for 50 ticks, a timer asked at 120 has 30 left. The sum may wrap; the
    // subtraction wraps back.
    const uint64_t left = is_set ? start_time + timer_interval - now : 0;
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_TIMERS, TimerId, "remaining()=%llu name=%s current=%llu",
                      static_cast<unsigned long long>(left), name.c_str(), static_cast<unsigned long long>(now));
    return left;
}

void scheduler_mapping_Timer::method_proc()
{
    // The kernel may already have queued this process when the timer was cancelled in the same
    // evaluation phase; the flag then stops the callback.
    if (terminated || !is_set)
        return;
    timer_loop_event.cancel();
    // Reset before the callback, which therefore sees an unset timer and may call set() itself.
    // Such a setting holds when the callback returns 0.
    is_set = false;
    timer_interval = 0;
    bool destroyed = false;
    // Points at a local variable, which outlives the timer when the callback deletes it.
    destroyed_in_callback = &destroyed;
    uint64_t next;
    try {
        next = callback->timerCallback();
    } catch (...) {
        // The pointer must not keep the address of a local that is about to vanish, but it can
        // only be cleared while the timer still exists.
        if (!destroyed)
            destroyed_in_callback = nullptr;
        throw;
    }
    // `this` is gone: only locals may be used from here on.
    if (destroyed)
        return;
    destroyed_in_callback = nullptr;
    // The callback returns the ticks to its next run, 0 for none. One that returns 500 each time
    // makes a timer with a period of 500 ticks.
    if (next && !terminated)
        set(next);
}

scheduler_mapping_sc_method::scheduler_mapping_sc_method(scheduler_mapping* mapping,
                                                         scheduler_mapping_sc_method_runnable* runnable,
                                                         sc_core::sc_event& trigger)
    : mapping(mapping), runnable(runnable)
{
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScMethodId, "scheduler_mapping_sc_method() name=%s", name());
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_KERNEL, ScMethodId,
                      "scheduler_mapping_sc_method('%s'): sc_core::sc_spawn(method_proc, stack_size=%d)", name(),
                      static_cast<int>(MinimumStackSize));
    sc_core::sc_spawn_options options;
    options.spawn_method();
    // Without this the kernel would run the process once when it is initialised, before the event
    // has fired.
    options.dont_initialize();
    options.set_sensitivity(&trigger);
    options.set_stack_size(static_cast<int>(MinimumStackSize));
    process = sc_core::sc_spawn(
        [this, alive = alive] {
            if (*alive)
                method_proc();
        },
        nullptr, &options);
    mapping->add_sc_method(this);
}

scheduler_mapping_sc_method::~scheduler_mapping_sc_method()
{
    *alive = false;
    // Tells a method_proc() in progress that the object is gone. The flag `alive` covers the other
    // case, a process that runs only later.
    if (destroyed_while_running)
        *destroyed_while_running = true;
    mapping->remove_sc_method(this);
}

void scheduler_mapping_sc_method::terminate()
{
    if (runnable) {
        runnable->method_terminated();
        runnable = nullptr;
    }
    // The destructor removes the entry once more; a missing entry is no error.
    mapping->remove_sc_method(this);
}

void scheduler_mapping_sc_method::method_proc()
{
    if (!runnable)
        return;
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScMethodId, "method_proc() name=%s: enter", name());
    bool destroyed = false;
    destroyed_while_running = &destroyed;
    bool failed = false;
    std::string what;  // the exception's text, if it had one
    try {
        runnable->method_proc();
    } catch (const sc_core::sc_unwind_exception&) {
        // The unwinding goes on through this frame, so the pointer to the local is taken back
        // first, provided the object still exists.
        if (!destroyed)
            destroyed_while_running = nullptr;
        throw;
    } catch (const std::exception& e) {
        failed = true;
        // Copied because the exception is gone after the handler, while the report has to wait
        // until it is known whether this object still exists.
        what = e.what();
    } catch (...) {
        failed = true;
    }
    if (destroyed)
        return;
    destroyed_while_running = nullptr;
    if (failed) {
        if (what.empty())
            zav_get_curr_report_handler()->report_warning(name(), __FILE__, __LINE__,
                                                          "Uncaught exception, method terminated");
        else
            zav_get_curr_report_handler()->report_warning(name(), __FILE__, __LINE__,
                                                          "Uncaught exception, method terminated - %s", what.c_str());
        // A callback that threw is not called again: its runnable is forgotten and its timer
        // marked as terminated.
        terminate();
        return;
    }
    ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_THREADS, ScMethodId, "method_proc() name=%s: leave", name());
}

// An event that scheduler threads wait for through scheduler_mapping::wait(ThreadSignal*). It
// keeps no state: an immediate notify() while nobody waits is lost, so a waiter has to check its
// own condition before it waits.
class scheduler_mapping_ThreadSignal : public ThreadSignal
{
public:
    scheduler_mapping_ThreadSignal(const char* name, scheduler_mapping* mapping)
        : name(name), mapping(mapping), event(mapping, "thread_signal")
    {
    }
    ~scheduler_mapping_ThreadSignal() override
    {
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_SIGNALS, ThreadSignalId, "~scheduler_mapping_ThreadSignal() name=%s",
                          name.c_str());
        mapping->remove_thread_signal(this);
    }

    const char* getName() const override { return name.c_str(); }
    void notify() override
    {
        ZAV_MAPPING_TRACE(mapping->evs_verbose, EVS_SIGNALS, ThreadSignalId, "notify() name=%s", name.c_str());
        // Outside a simulation no process is in a wait that could be ended.
        if (!sc_core::sc_is_running())
            return;
        // Between two runs of the kernel an immediate notification is refused; the
        // waiters then wake in the first delta cycle of the next run.
        if (sc_core::sc_get_status() == sc_core::SC_RUNNING)
            event.notify();
        else
            event.notify(0);
    }

    std::string name;
    scheduler_mapping* mapping;
    scheduler_mapping_sc_event event;
};

// ---------------------------------------------------------------------------------------
// The mapping

scheduler_mapping::scheduler_mapping(zav_simcontrol_if* simcontrol)
    : evs_verbose(readTraceFlags()),
      simcontrol(simcontrol),
      sim_thread_id(std::this_thread::get_id()),
      schedulerInterfaceRegistry("zav::scheduler_mapping::schedulerInterfaceRegistry", false),
      disable_ta(readDisableTa())
{
    if (evs_verbose && verboseReports())
        report_handler_ptr->report_info_verb(
            500, MappingId, __FILE__, __LINE__, "scheduler_mapping(): enabled verbose messages (flags 0x%04X)",
            evs_verbose);
    if (verboseReports())
        report_handler_ptr->report_info_verb(
            500, "zav::zav_report_sc_time_has_from_value()", __FILE__, __LINE__,
            "SystemC implementation has sc_core::sc_time::from_value(sc_dt::uint64)");
    // SystemC accepts new primitive channels only before the simulation starts, so the mapping has
    // to be built during elaboration.
    stop_request = new async_request("zav__async_stop_request", this);
    stop_proxy = new clear_stop_request_proxy_class(this);
    pending_callbacks_request = new async_request("zav__pending_async_callbacks", this);
    // The list is complete before the process that waits on it can run, and it is not changed
    // afterwards.
    any_request |= stop_request->event;
    any_request |= pending_callbacks_request->event;
    async_thread = sc_core::sc_spawn([this] { async_thread_proc(); }, "zav__async_thread");
    pacer_thread = sc_core::sc_spawn([this] { pacer_proc(); }, "zav__idle_pacer");
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "scheduler_mapping(): created async_thread...");
    schedulerInterfaceRegistry.RegisterInterface(IFNAME(), IFREVISION(), this);
    // Both interfaces are in one registry, and the time base asks that same registry, so each can
    // be reached from the other.
    schedulerInterfaceRegistry.RegisterInterface(fab::v1_scheduler::SimulatedTimeBase::IFNAME(),
                                                 fab::v1_scheduler::SimulatedTimeBase::IFREVISION(), &time_base);
}

scheduler_mapping::~scheduler_mapping()
{
    // Threads, timers and signals are not deleted here. They belong to their creators, and since
    // their destructors still call into the mapping, they have to go first.
    delete stop_proxy;
    delete stop_request;
    delete pending_callbacks_request;
}

SchedulerThread* scheduler_mapping::createThread(const char* name, SchedulerRunnable* runnable)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "createThread(name=%s, runnable=%s)", orNull(name),
                      runnable ? orNull(runnable->getName()) : "(NULL)");
    // A missing runnable gives no thread and a null result, whereas a missing name is merely
    // replaced by a placeholder.
    if (!runnable)
        return nullptr;
    auto* thread = new scheduler_mapping_Thread(name ? name : "_anonymous_thread_", this, runnable);
    threads.push_back(thread);
    return thread;
}

Timer* scheduler_mapping::createTimer(const char* name, TimerCallback* callback)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_TIMERS, MappingId, "createTimer(name=%s)", orNull(name));
    if (!callback)
        return nullptr;
    auto* timer = new scheduler_mapping_Timer(name ? name : "_anonymous_timer_", this, callback);
    timers.push_back(timer);
    return timer;
}

ThreadSignal* scheduler_mapping::createThreadSignal(const char* name)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_SIGNALS, MappingId, "createThreadSignal(name=%s)", orNull(name));
    auto* signal = new scheduler_mapping_ThreadSignal(name ? name : "_anonymous_thread_signal_", this);
    thread_signals.push_back(signal);
    return signal;
}

void scheduler_mapping::wait(uint64_t ticks)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "wait(%llu, thread='%s')",
                      static_cast<unsigned long long>(ticks), current_thread_name());
    ZAV_MAPPING_TRACE(evs_verbose, EVS_KERNEL, MappingId, "wait(): sc_core::wait(%llu)",
                      static_cast<unsigned long long>(ticks));
    // Other scheduler threads run during the wait and enter themselves as the running one; this
    // thread keeps its own pointer on its stack to put back afterwards.
    scheduler_mapping_sc_thread* const waiting_thread = suspend_running();
    if (!withinTheClock(ticks)) {
        sc_core::wait(end_of_clock);
        resume_running(waiting_thread);
        return;
    }
    // Comes before the wait: an idle pacer has to learn of this time before the kernel leaps to
    // it.
    rearm_pacer(ticks);
    {
        // The inner block ends the count as soon as the wait is over, before the thread is entered
        // as running again.
        CountedWhile waiting(timed_waiters);
        sc_core::wait(sc_core::sc_time::from_value(ticks));
    }
    resume_running(waiting_thread);
    // Tells pace() that a thread went on after a timed wait, that is, that software ran; the
    // stretch is then not slept off.
    ++timed_resumptions;
    if (disable_ta)
        set_next_quantum_size_after_wait();
}

void scheduler_mapping::wait(ThreadSignal* signal)
{
    if (!signal)
        return;
    // The cast relies on the signal having come from createThreadSignal().
    auto* mapped = static_cast<scheduler_mapping_ThreadSignal*>(signal);
    ZAV_MAPPING_TRACE(evs_verbose, EVS_SIGNALS, MappingId, "wait(threadSignal=%s, thread='%s')", mapped->name.c_str(),
                      current_thread_name());
    ZAV_MAPPING_TRACE(evs_verbose, EVS_KERNEL, MappingId, "wait(): sc_core::wait(thread_signal_event)");
    scheduler_mapping_sc_thread* const waiting_thread = suspend_running();
    {
        // Counted apart from timed waits: pace() holds time back only when some thread waits for a
        // signal and none waits for time.
        CountedWhile waiting(signal_waiters);
        sc_core::wait(mapped->event.event);
    }
    resume_running(waiting_thread);
    if (disable_ta)
        set_next_quantum_size_after_wait();
}

void scheduler_mapping::set_next_quantum_size_after_wait()
{
    scheduler_mapping_sc_thread* current = current_sc_thread();
    // A wait may also be made by a process that is no scheduler thread; it has no quantum to set.
    if (!current || !current->runnable) {
        ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId,
                          "wait(): not setting next quantum size because not in one of our sc_threads");
        return;
    }
    // The overload without a tag, whose result is taken as seconds; set_next_quantum_size()
    // converts them to cycles.
    const double next = getNextSyncPoint();
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, ScThreadId,
                      "set_next_quantum_size() name=%s: scheduler_mapping::getNextSyncPoint()=%.9fs",
                      current->runnable->get_name(), next);
    current->runnable->set_next_quantum_size(next);
}

void scheduler_mapping::setGlobalQuantum(uint64_t ticks)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_QUANTUM, MappingId, "setGlobalQuantum(ticks=%llu)",
                      static_cast<unsigned long long>(ticks));
    // The quantum is kept by TLM alone and shared by the whole simulation; the mapping has no copy
    // that could go stale.
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time::from_value(ticks));
}

void scheduler_mapping::setMinSyncLatency(uint64_t ticks)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_QUANTUM, MappingId, "setMinSyncLatency(ticks=%llu)",
                      static_cast<unsigned long long>(ticks));
    min_sync_latency = ticks;
}

uint64_t scheduler_mapping::getNextSyncPoint(Tag<unsigned long>*)
{
    // The distance to the next multiple of the global quantum: with a quantum of 10000 ticks, 7000
    // are left at tick 23000.
    const uint64_t quantumLeft = tlm::tlm_global_quantum::instance().compute_local_quantum().value();
    ZAV_MAPPING_TRACE(evs_verbose, EVS_KERNEL, MappingId,
                      "getNextSyncPoint(): tlm::tlm_global_quantum::instance().compute_local_quantum()=%llu",
                      static_cast<unsigned long long>(quantumLeft));
    uint64_t next = quantumLeft;
    // Pulled in to the next pending event only when that event is at least the minimum
    // latency away from now and from the end of the quantum.
    if (quantumLeft / 2 >= min_sync_latency && sc_core::sc_pending_activity_at_future_time()) {
        // With 7000 ticks left and a latency of 1000, an event 3000 ahead becomes the sync point.
        // One 500 ahead is too near and one 6500 ahead too close to the end, so both leave 7000. A
        // distance of 0 means activity at the present time and is no use as a quantum.
        const uint64_t activity = sc_core::sc_time_to_pending_activity().value();
        if (activity > 0 && activity >= min_sync_latency && quantumLeft >= activity + min_sync_latency)
            next = activity;
    }
    ZAV_MAPPING_TRACE(evs_verbose, EVS_QUANTUM, MappingId, "getNextSyncPoint(): %llu",
                      static_cast<unsigned long long>(next));
    return next;
}

scheduler_mapping_sc_thread* scheduler_mapping::current_sc_thread()
{
    // Other threads must neither read the unlocked map nor ask the kernel for its current process.
    if (!on_simulation_thread() || !sc_core::sc_is_running())
        return nullptr;
    // A method process or a process of some other module has no entry here and gives null.
    const auto found = sc_thread_map.find(sc_core::sc_get_current_process_b());
    return found == sc_thread_map.end() ? nullptr : found->second;
}

SchedulerThread* scheduler_mapping::currentThread()
{
    scheduler_mapping_sc_thread* current = current_sc_thread();
    // start() passes the scheduler_mapping_Thread itself as the runnable, which is what makes the
    // downcast valid.
    return current && current->runnable ? static_cast<scheduler_mapping_Thread*>(current->runnable) : nullptr;
}

SchedulerRunnable* scheduler_mapping::currentRunnable()
{
    SchedulerThread* thread = currentThread();
    return thread ? thread->getRunnable() : nullptr;
}

const char* scheduler_mapping::current_thread_name()
{
    scheduler_mapping_sc_thread* current = current_sc_thread();
    return current && current->runnable ? current->runnable->get_name() : "(unkown)";
}

void scheduler_mapping::stop_every_thread()
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "stop_every_thread()");
    // Includes threads that have not started yet. The answers are ignored: unlike stopRequest(),
    // this does not fall back to the mapping's own request.
    for (scheduler_mapping_Thread* thread : threads)
        if (!thread->terminated)
            thread->stop_request();
}

void scheduler_mapping::resume_running(scheduler_mapping_sc_thread* thread)
{
    running_thread = thread;
    // The release pairs with the acquire in addCallback(): a thread that sees the pointer also
    // sees what was written before it. Null when nobody runs or the running thread offers no
    // interrupt.
    running_interrupt.store(thread ? thread->interrupt : nullptr, std::memory_order_release);
}

scheduler_mapping_sc_thread* scheduler_mapping::suspend_running()
{
    scheduler_mapping_sc_thread* const thread = running_thread;
    resume_running(nullptr);
    return thread;
}

void scheduler_mapping::forget_running(scheduler_mapping_sc_thread* thread)
{
    // Waits for an addCallback() that may be using the interrupt right now. After this, the thread
    // and its runnable can be deleted.
    TxCriticalSection lock(callbacks_mutex, "scheduler_mapping::forget_running");
    if (running_thread == thread)
        resume_running(nullptr);
}

void scheduler_mapping::add_sc_thread(scheduler_mapping_sc_thread* thread)
{
    sc_core::sc_object* process = thread->process.get_process_object();
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "add_sc_thread(): sc_thread_map[%p] -> %p",
                      static_cast<void*>(process), static_cast<void*>(thread));
    sc_thread_map[process] = thread;
}

void scheduler_mapping::remove_sc_thread(scheduler_mapping_sc_thread* thread)
{
    // Searches by value, so a thread that was already removed is simply not found.
    for (auto entry = sc_thread_map.begin(); entry != sc_thread_map.end(); ++entry)
        if (entry->second == thread) {
            ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "remove_sc_thread(): erasing sc_thread_map[%p] -> %p",
                              static_cast<void*>(entry->first), static_cast<void*>(thread));
            // Erasing invalidates the iterator, so the loop has to end here.
            sc_thread_map.erase(entry);
            return;
        }
}

void scheduler_mapping::add_sc_method(scheduler_mapping_sc_method* method)
{
    sc_core::sc_object* process = method->process.get_process_object();
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "add_sc_method(): sc_method_map[%p] -> %p",
                      static_cast<void*>(process), static_cast<void*>(method));
    sc_method_map[process] = method;
}

void scheduler_mapping::remove_sc_method(scheduler_mapping_sc_method* method)
{
    for (auto entry = sc_method_map.begin(); entry != sc_method_map.end(); ++entry)
        if (entry->second == method) {
            ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId,
                              "remove_sc_method(): erasing sc_method_map[%p] -> %p", static_cast<void*>(entry->first),
                              static_cast<void*>(method));
            sc_method_map.erase(entry);
            return;
        }
}

void scheduler_mapping::remove_thread(scheduler_mapping_Thread* thread)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_THREADS, MappingId, "remove_thread()");
    threads.remove(thread);
}

void scheduler_mapping::remove_timer(scheduler_mapping_Timer* timer)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_TIMERS, MappingId, "remove_timer()");
    timers.remove(timer);
}

void scheduler_mapping::remove_thread_signal(scheduler_mapping_ThreadSignal* signal)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_SIGNALS, "scheduler_mapping", "remove_thread_signal()");
    thread_signals.remove(signal);
}

// ---------------------------------------------------------------------------------------
// Stop requests and callbacks from any thread

void scheduler_mapping::post(async_request& request)
{
    if (on_simulation_thread()) {
        // The kernel is plainly awake when its own thread asks, so a notification for the next
        // delta cycle is enough.
        request.event.notify(sc_core::SC_ZERO_TIME);
        return;
    }
    // The kernel's entry point for requests from foreign threads; notifying the event directly
    // from here would race with the kernel.
    request.async_request_update();
    // The simulation thread may be asleep in sleep_until(), where it does not look at the kernel's
    // requests.
    wake_pacer();
}

// ---------------------------------------------------------------------------------------
// Idle pacing

void scheduler_mapping::rearm_pacer(uint64_t ticks)
{
    // A pacer that is not idle already advances in short steps and needs no wake-up.
    if (!pacer_idle)
        return;
    if (!pacer_armed) {
        pacer_armed = true;
        // The kernel can leap straight to the next activity, so both clocks are read before the
        // leap; the pacer measures it from here.
        idle_since = pace_start_now();
    }
    // At the latest activity itself: it adds nothing ahead that was not there, and a leap
    // over earlier ones is paced as one.
    pacer_rearm.cancel();
    pacer_rearm.notify(sc_core::sc_time::from_value(ticks));
}

void scheduler_mapping::pacer_proc()
{
    // Where the two clocks were last matched: a sleep cut short by a request from another
    // thread is made up in the steps after it instead of lost.
    pace_start anchor = pace_start_now();
    for (;;) {
        // Asked while the pacer has nothing of its own pending, so its own steps do not count as
        // something ahead.
        sc_core::sc_time next;
        // With nothing ahead in time the pacer keeps nothing alive: the kernel may starve.
        if (!sc_core::sc_get_curr_simcontext()->next_time(next)) {
            pacer_idle = true;
            pacer_armed = false;
            // Waits for an event, not for time, and so leaves the kernel without timed activity
            // until rearm_pacer() notifies it.
            sc_core::wait(pacer_rearm);
            pacer_idle = false;
            // Makes up the leap that has just been made, counted from the first notification of
            // the idle spell.
            pace(idle_since);
            anchor = pace_start_now();
            continue;
        }
        const sc_core::sc_time now = sc_core::sc_time_stamp();
        // Never steps past the next event: 20 ms ahead gives a step of 20 ms, 200 ms ahead one of
        // 50 ms. An event due at the present time gives a full step.
        const sc_core::sc_time step = next > now ? std::min(paceStep(), next - now) : paceStep();
        sc_core::wait(step);
        // A paced step keeps the old anchor, so what a shortened sleep missed is added to the next
        // one. After a refusal both clocks start afresh.
        if (!pace(anchor))
            anchor = pace_start_now();
    }
}

scheduler_mapping::pace_start scheduler_mapping::pace_start_now() const
{
    return {sc_core::sc_time_stamp(), std::chrono::steady_clock::now(), timed_resumptions};
}

bool scheduler_mapping::pace(const pace_start& start)
{
    // Software ran since `start`, or a thread is amid a timed wait, or no thread waits for a
    // signal at all: in each case time runs freely.
    if (timed_resumptions != start.resumptions || timed_waiters != 0 || signal_waiters == 0)
        return false;
    const double seconds = (sc_core::sc_time_stamp() - start.simulated).to_seconds();
    // If simulated time went 50 ms on, the deadline is 50 ms after the start. With 20 ms of wall
    // time gone, the thread sleeps 30; with 90 gone, it does not sleep but the step still counts
    // as paced; with 120 gone, it is more than a step late and the clocks are matched anew.
    const auto deadline =
        start.wall + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // Well behind the wall clock (a debugger held the run, or the host was busy): simulated
    // time does not race to catch up, the clocks are matched anew.
    const auto behind = std::chrono::steady_clock::now() - deadline;
    if (behind > std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(paceStep().to_seconds())))
        return false;
    sleep_until(deadline);
    return true;
}

void scheduler_mapping::sleep_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<fab::ForkSafeMutex> lock(pacer_mutex);
    TxSpinPartner::Asleep asleep(simulation_thread_partner());
    // Returns at the deadline or once the flag is set. A flag set beforehand or a deadline already
    // past ends the sleep at once, and a spurious wake-up does not end it.
    pacer_wakeup.wait_until(lock, deadline, [this] { return pacer_woken; });
    pacer_woken = false;
}

void scheduler_mapping::wake_pacer()
{
    {
        // Setting the flag under the mutex keeps it from falling between the sleeper's look at the
        // flag and its going to sleep.
        const std::lock_guard<fab::ForkSafeMutex> lock(pacer_mutex);
        pacer_woken = true;
    }
    pacer_wakeup.notify_one();
}

void scheduler_mapping::push_stop_request()
{
    // Only the first request posts. Further ones merge with it until clear_stop_request() resets
    // the flag.
    if (stop_request->pending.exchange(true))
        return;
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "push_stop_request(): setting stop_request...");
    post(*stop_request);
}

void scheduler_mapping::stopRequest()
{
    // Another thread cannot tell which scheduler thread is running, so its stop goes to the
    // mapping and is acknowledged by async_thread.
    if (!on_simulation_thread()) {
        ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "stopRequest() from non-simulation thread");
        push_stop_request();
        return;
    }
    scheduler_mapping_sc_thread* current = current_sc_thread();
    const bool toRunnable = current && current->runnable;
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId,
                      "stopRequest() from simulation thread (sending stop request to %s)",
                      toRunnable ? "current runnable" : "scheduler adapter itself");
    if (toRunnable && current->runnable->stop_request())
        return;  // the runnable acknowledges at its next safe point
    // Reached when no scheduler thread is current or the current one declines the stop.
    push_stop_request();
}

void scheduler_mapping::stopAcknowledge(SchedulerRunnable* runnable)
{
    const char* name = runnable ? orNull(runnable->getName()) : "(NULL)";
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId,
                      "stopAcknowledge(runnable->getName()=%s) enter (pausing (blocking) simulation)", name);
    // The thread counts as not running while the controller holds it, so callbacks from other
    // threads do not interrupt its quantum meanwhile.
    scheduler_mapping_sc_thread* const stopped_thread = suspend_running();
    simcontrol->stop_acknowledge(runnable);
    resume_running(stopped_thread);
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId,
                      "stopAcknowledge(runnable->getName()=%s) leave (resuming simulation)", name);
}

void scheduler_mapping::clear_stop_request()
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "clear_stop_request()");
    // Cleared before the event is cancelled: an update still due then reads false and does not
    // notify the event again.
    stop_request->pending = false;
    stop_request->event.cancel();
}

void clear_stop_request_proxy_class::clearStopRequest()
{
    mapping->clear_stop_request();
}

void scheduler_mapping::async_thread_proc()
{
    // The first statement on the kernel's own thread, which may differ from the one that built the
    // mapping.
    sim_thread_id = std::this_thread::get_id();
    for (;;) {
        // The flags are looked at again after each piece of work and before each wait, so a
        // request whose event fired while this process was busy is still found. A stop goes before
        // waiting callbacks.
        if (stop_request->pending) {
            ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS, MappingId, "stop_acknowledge_from_async_stop_thread()");
            // Repeated for as long as the flag is set; it falls when clearStopRequest() is called
            // on the proxy.
            stopAcknowledge(stop_proxy);
        } else if (pending_callbacks_request->pending) {
            process_async_callbacks();
        } else {
            ZAV_MAPPING_TRACE(evs_verbose, EVS_STOPS | EVS_CALLBACKS, MappingId,
                              "async_thread_proc(): waiting for async request...");
            sc_core::wait(any_request);
        }
    }
}

void scheduler_mapping::process_async_callbacks()
{
    // Locked by hand because the mutex is let go around each callback: a callback may then add or
    // remove others, and other threads need not wait for it to finish.
    callbacks_mutex.lock();
    ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "process_async_callbacks()");
    while (!pending_callbacks.empty()) {
        SchedulerCallback* callback = pending_callbacks.front();
        // Taken off the queue before it runs, so it is not called twice even if this function is
        // entered again meanwhile.
        pending_callbacks.pop_front();
        callbacks_mutex.unlock();
        {
            CountedWhile serving(serving_callbacks);
            callback->schedulerCallback();
        }
        callbacks_mutex.lock();
    }
    ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "clear_pending_async_callbacks()");
    // Cleared under the lock that has just shown the queue to be empty. addCallback() therefore
    // either finds the flag set with the queue still being emptied, or finds it clear and posts a
    // new request.
    pending_callbacks_request->pending = false;
    pending_callbacks_request->event.cancel();
    callbacks_mutex.unlock();
}

void scheduler_mapping::addCallback(SchedulerCallback* callback)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "addCallback()");
    if (!callback)
        return;
    TxCriticalSection lock(callbacks_mutex, "scheduler_mapping::addCallback");
    // The queue is first in, first out. A callback added twice runs twice.
    pending_callbacks.push_back(callback);
    // One request covers the whole queue, so later additions need no further wake-up.
    if (!pending_callbacks_request->pending) {
        ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "addCallback(): setting pending_callbacks...");
        pending_callbacks_request->pending = true;
        post(*pending_callbacks_request);
    }
    // The kernel serves the request only once the running scheduler thread yields: a core
    // amid its quantum serves it itself at its next instruction (serveHandedOver), or ends
    // its quantum there.
    if (on_simulation_thread())
        return;
    // Still under callbacks_mutex, so forget_running() cannot let the owner of the interrupt go
    // between the load and the call.
    if (fab::v1_scheduler::QuantumInterrupt* interrupt = running_interrupt.load(std::memory_order_acquire))
        interrupt->interruptQuantum();
}

bool scheduler_mapping::serveHandedOver()
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "serveHandedOver()");
    // Refuses on a foreign thread, inside a callback that is already being served, and while the
    // controller is not running. The queue then stays for async_thread.
    if (!on_simulation_thread() || serving_callbacks || !simcontrol->is_running())
        return false;
    process_async_callbacks();
    // Asked again because a callback may have paused or ended the simulation: the caller then gets
    // false although the queue was served.
    return simcontrol->is_running();
}

void scheduler_mapping::removeCallback(SchedulerCallback* callback)
{
    ZAV_MAPPING_TRACE(evs_verbose, EVS_CALLBACKS, MappingId, "removeCallback()");
    TxCriticalSection lock(callbacks_mutex, "scheduler_mapping::removeCallback");
    // Takes out every entry of this callback, but neither stops nor awaits one already running.
    // The request flag stays set; async_thread then finds the queue empty and clears it.
    pending_callbacks.remove(callback);
}

#undef ZAV_MAPPING_TRACE

scheduler_mapping_if* zav_create_default_scheduler_mapping(zav_simcontrol_if* simcontrol)
{
    // The caller owns the result; without a controller there is no mapping, and the result is
    // null.
    return simcontrol ? new scheduler_mapping(simcontrol) : nullptr;
}

SchedulerRunnable* zav_current_runnable(scheduler_mapping_if* mapping)
{
    // Valid for mappings made by zav_create_default_scheduler_mapping(). A null mapping, another
    // thread or a process that is no scheduler thread gives null.
    return mapping ? static_cast<scheduler_mapping*>(mapping)->currentRunnable() : nullptr;
}

void zav_stop_every_runnable(scheduler_mapping_if* mapping)
{
    // Walks the unlocked list of threads, so it has to be called where no thread can be created or
    // deleted at the same time.
    if (mapping)
        static_cast<scheduler_mapping*>(mapping)->stop_every_thread();
}

}  // namespace zav
