/*
 * Runs queued actions from an ordered map, one at a time on the thread that calls runUntil(),
 * which moves the clock to each entry's key before calling it. Timers and threads put lambdas
 * holding their own pointer into that map and keep the returned key, so that they can withdraw the
 * entry before they die. A thread's body runs on a host thread, and a baton guarded by a mutex
 * passes control between it and the loop. Calls from other host threads only fill the fields under
 * requestMutex_ and raise wake_, which the loop turns into an ordinary queue entry.
 */
#include "TestScheduler.h"

#include "Framework/Scheduling/SaturatingTicks.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace halvane_test {

using fab::v1_scheduler::FrequencyObserver;
using fab::v1_scheduler::FrequencySource;
using fab::v1_scheduler::SchedulerRunnable;

// Base of the timers, signals and threads that the scheduler hands out.
class TestSchedulerObject
{
public:
    TestSchedulerObject(TestScheduler& scheduler, const char* name, const char* anonymousName)
        : scheduler_(&scheduler), name_(name ? name : anonymousName)
    {
        // The scheduler's destructor walks this set to clear scheduler_, which lets an object be
        // deleted before or after its scheduler. Code that can run after that has to check
        // scheduler_ for null.
        scheduler.objects_.insert(this);
    }
    virtual ~TestSchedulerObject()
    {
        if (scheduler_)
            scheduler_->objects_.erase(this);
    }
    TestSchedulerObject(const TestSchedulerObject&) = delete;
    TestSchedulerObject& operator=(const TestSchedulerObject&) = delete;

    // The scheduler is going; nothing may refer to it any more.
    virtual void detachFromScheduler() { scheduler_ = nullptr; }

protected:
    TestScheduler* scheduler_;
    std::string name_;
};

class TestTimer : public fab::v1_scheduler::Timer, public TestSchedulerObject
{
public:
    TestTimer(TestScheduler& scheduler, const char* name, fab::v1_scheduler::TimerCallback* callback)
        : TestSchedulerObject(scheduler, name, "_anonymous_timer_"), callback_(callback)
    {
    }
    ~TestTimer() override
    {
        // An expire() further up the stack is still running on this object; the flag tells it not
        // to touch any member once the callback returns.
        if (aliveDuringCallback_)
            *aliveDuringCallback_ = false;
        cancel();
    }

    const char* getName() const override { return name_.c_str(); }
    void setFrequency(FrequencySource*) override
    {
        if (scheduler_)
            scheduler_->warn(name_ + ": fab::Timer::setFrequency() is not supported");
    }
    void cancel() override
    {
        // set_ is true just while key_ names an entry in the queue, so an entry that already ran
        // is not looked up again.
        if (set_ && scheduler_)
            scheduler_->unschedule(key_);
        set_ = false;
    }
    bool set(uint64_t ticks) override
    {
        cancel();
        if (!scheduler_)
            return false;
        // Setting a timer again replaces the pending expiry: set(10) at time 5 and set(3) at time
        // 6 leave one expiry, at 9. The lambda holds a raw pointer, which is why the destructor
        // cancels.
        key_ = scheduler_->scheduleAfter(ticks, [this] { expire(); });
        set_ = true;
        return true;
    }
    bool isSet() override { return set_; }
    // The clock never passes a pending entry, so the subtraction cannot wrap. A result of 0 also
    // comes from a set timer that is due at the current time; isSet() tells the two apart.
    uint64_t remaining() override { return set_ && scheduler_ ? key_.time - scheduler_->now() : 0; }

    void detachFromScheduler() override
    {
        set_ = false;
        TestSchedulerObject::detachFromScheduler();
    }

private:
    void expire()
    {
        // The run loop has already taken the entry out of the queue. Clearing the flag before the
        // callback lets the callback see an unset timer and set it again itself.
        set_ = false;
        // The callback may delete its own timer.
        bool alive = true;
        aliveDuringCallback_ = &alive;
        const uint64_t again = callback_->timerCallback();
        if (!alive)
            return;
        aliveDuringCallback_ = nullptr;
        // A nonzero result counts from the current time and replaces an expiry the callback set
        // itself: 10 returned at time 30 expires at 40. With 0, whatever the callback set stays in
        // force.
        if (again != 0)
            set(again);
    }

    fab::v1_scheduler::TimerCallback* callback_;
    bool set_ = false;
    TestScheduler::Key key_{};
    bool* aliveDuringCallback_ = nullptr;
};

class TestThreadSignal : public fab::v1_scheduler::ThreadSignal, public TestSchedulerObject
{
public:
    TestThreadSignal(TestScheduler& scheduler, const char* name)
        : TestSchedulerObject(scheduler, name, "_anonymous_thread_signal_")
    {
    }
    ~TestThreadSignal() override;

    const char* getName() const override { return name_.c_str(); }
    void notify() override;

    void addWaiter(TestThread* thread) { waiters_.push_back(thread); }
    void removeWaiter(TestThread* thread) { waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), thread), waiters_.end()); }

private:
    std::vector<TestThread*> waiters_;
};

// Thrown inside a suspended thread that is being deleted, to unwind its threadProc().
struct ThreadKilled
{
};

// A co-routine built on a host thread, which is not created before the first resume(). While
// suspended it is either queued (queued_ and key_), waiting on a signal (waitingOn_), or parked by
// a stop. The members from host_ on serve the handover.
class TestThread : public fab::v1_scheduler::SchedulerThread, public TestSchedulerObject
{
public:
    TestThread(TestScheduler& scheduler, const char* name, SchedulerRunnable* runnable)
        : TestSchedulerObject(scheduler, name, "_anonymous_thread_"), runnable_(runnable), clockWatch_(*this)
    {
        scheduler.threads_.insert(this);
    }
    ~TestThread() override
    {
        // The queue entry and parkedThread_ both lead back to this object, so they have to go
        // before it does.
        if (scheduler_) {
            if (queued_)
                scheduler_->unschedule(key_);
            if (scheduler_->parkedThread_ == this)
                scheduler_->parkedThread_ = nullptr;
            scheduler_->threads_.erase(this);
        }
        if (waitingOn_)
            waitingOn_->removeWaiter(this);
        watchClock(nullptr);
        // The host thread uses the members of this object while it unwinds, so it must be joined
        // before they are destroyed.
        end();
    }

    const char* getName() const override { return name_.c_str(); }
    void setFrequency(FrequencySource* clock) override
    {
        if (!scheduler_)
            return;
        if (!scheduler_->keepsQuanta()) {
            scheduler_->warn(name_ + ": fab::SchedulerThread::setFrequency() is not supported");
            return;
        }
        watchClock(clock);
    }
    void start() override
    {
        if (started_ || !scheduler_)
            return;
        started_ = true;
        resumeAfter(0);
    }
    SchedulerRunnable* getRunnable() const override { return runnable_; }

    void detachFromScheduler() override
    {
        queued_ = false;
        TestSchedulerObject::detachFromScheduler();
    }

    bool isHostThread() const { return hostId_ == std::this_thread::get_id(); }

    // Scheduler side: runs the thread until it hands control back.
    void resume()
    {
        queued_ = false;
        // The host thread is created with batonMutex_ held. Its body() therefore cannot look at
        // threadTurn_ until handOver() has set it and waits.
        handOver([this] {
            if (!host_.joinable())
                host_ = std::thread([this] { body(); });
        });
    }

    // Thread side.
    void waitTicks(uint64_t ticks)
    {
        // The entry must be queued before control is given up, or nothing would resume the thread.
        // The queue needs no lock here because the simulation thread is blocked in handOver().
        resumeAfter(ticks);
        suspend();
        afterWait();
    }
    void waitSignal(TestThreadSignal* signal)
    {
        waitingOn_ = signal;
        signal->addWaiter(this);
        suspend();
        afterWait();
    }
    // Gives the turn back and blocks until the next handOver(). Once killed_ is set it keeps the
    // turn and throws at once, so a threadProc() that swallowed ThreadKilled and waits again gets
    // it a second time.
    void suspend()
    {
        std::unique_lock<std::mutex> lock(batonMutex_);
        if (!killed_) {
            threadTurn_ = false;
            baton_.notify_all();
            baton_.wait(lock, [this] { return threadTurn_; });
        }
        if (killed_)
            throw ThreadKilled();
    }

    // Called by a notified signal.
    void wake()
    {
        waitingOn_ = nullptr;
        queued_ = true;
        // The new entry sorts behind what is already queued for this delta cycle. A notify() in
        // delta 2 resumes the thread in delta 2, whereas a timer set(0) there would expire in
        // delta 3.
        key_ = scheduler_->scheduleInCurrentDelta([this] { resume(); });
    }
    void forgetSignal() { waitingOn_ = nullptr; }

    // Unwinds a suspended threadProc() and joins the host thread.
    void end()
    {
        bool suspended;
        {
            std::lock_guard<std::mutex> lock(batonMutex_);
            // A host thread that exists and has not finished is blocked in suspend(). A thread
            // that was never resumed has no host thread, and nothing needs unwinding.
            suspended = host_.joinable() && !finished_;
            killed_ = true;
        }
        // With killed_ set, suspend() no longer yields, so this one handover lasts until body()
        // has finished.
        if (suspended)
            handOver([] {});
        if (host_.joinable())
            host_.join();
    }

private:
    // Follows the clock given with setFrequency(), so that its destruction is noticed.
    class ClockWatch : public FrequencyObserver
    {
    public:
        explicit ClockWatch(TestThread& thread) : thread_(thread) {}
        const char* getName() const override { return thread_.getName(); }
        // Nothing is cached from the clock: quantumInClockTicks() reads its frequency at every
        // conversion.
        void notifyFrequencyChanged(FrequencySource*) override {}
        void notifyFrequencySourceDestroyed(FrequencySource*) override { thread_.clock_ = nullptr; }

    private:
        TestThread& thread_;
    };

    template <typename Prepare>
    void handOver(Prepare prepare)
    {
        // Handovers can nest, as when one thread's body deletes another suspended thread. The
        // previous value is kept so that the outer thread is current again afterwards.
        TestThread* previous = scheduler_ ? scheduler_->currentThread_.exchange(this) : nullptr;
        {
            std::unique_lock<std::mutex> lock(batonMutex_);
            prepare();
            threadTurn_ = true;
            baton_.notify_all();
            // The wait releases the mutex, which lets the thread take its turn; it ends when the
            // thread suspends or its body is done.
            baton_.wait(lock, [this] { return !threadTurn_; });
        }
        if (scheduler_)
            scheduler_->currentThread_ = previous;
        if (finished_ && host_.joinable())
            host_.join();
    }

    void body()
    {
        hostId_ = std::this_thread::get_id();
        bool run;
        {
            std::unique_lock<std::mutex> lock(batonMutex_);
            baton_.wait(lock, [this] { return threadTurn_; });
            run = !killed_;
        }
        if (run)
            runRunnable();
        std::lock_guard<std::mutex> lock(batonMutex_);
        // finished_ changes under the same lock as threadTurn_, so handOver() sees both together
        // and can join the host thread.
        finished_ = true;
        threadTurn_ = false;
        baton_.notify_all();
    }

    void runRunnable()
    {
        // An exception that left the host thread's function would end the process through
        // std::terminate, so all are caught here. ThreadKilled is the normal way out of a deleted
        // thread and gives no warning.
        try {
            if (scheduler_ && scheduler_->keepsQuanta())
                runnable_->setThreadProperty(SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE,
                                             scheduler_->quantumInClockTicks(scheduler_->globalQuantum_, clock_));
            runnable_->threadProc();
        } catch (const ThreadKilled&) {
        } catch (const std::exception& error) {
            reportUncaught(std::string(" - ") + error.what());
        } catch (...) {
            reportUncaught("");
        }
        // A finished thread needs no unwinding by the scheduler's destructor. Erasing a thread
        // that has already been taken out does nothing.
        if (scheduler_)
            scheduler_->threads_.erase(this);
    }

    void reportUncaught(const std::string& detail)
    {
        if (scheduler_)
            scheduler_->warn(std::string(runnable_->getName()) + ": Uncaught exception, thread terminated" + detail);
    }

    void resumeAfter(uint64_t ticks)
    {
        queued_ = true;
        key_ = scheduler_->scheduleAfter(ticks, [this] { resume(); });
    }

    // After each wait the runnable is told how far it may run ahead, counted from the new time to
    // the next synchronisation point and converted to ticks of its own clock.
    void afterWait()
    {
        if (scheduler_ && scheduler_->keepsQuanta())
            runnable_->setThreadProperty(SchedulerRunnable::TP_BREAK_QUANTUM,
                                         scheduler_->quantumInClockTicks(scheduler_->getNextSyncPoint(nullptr), clock_));
    }

    // Moves the observer from the old clock to the new one. Null only unregisters, which the
    // destructor relies on so that the clock keeps no pointer to clockWatch_.
    void watchClock(FrequencySource* clock)
    {
        if (clock_)
            clock_->unregisterFrequencyObserver(&clockWatch_);
        clock_ = clock;
        if (clock_)
            clock_->registerFrequencyObserver(&clockWatch_);
    }

    SchedulerRunnable* runnable_;
    FrequencySource* clock_ = nullptr;
    ClockWatch clockWatch_;
    bool started_ = false;
    bool queued_ = false;
    TestScheduler::Key key_{};
    TestThreadSignal* waitingOn_ = nullptr;

    std::thread host_;
    std::atomic<std::thread::id> hostId_{};  // read by other threads' stop requests
    std::mutex batonMutex_;
    std::condition_variable baton_;
    bool threadTurn_ = false;  // the host thread may run
    bool killed_ = false;
    bool finished_ = false;
};

// Clearing waitingOn_ in the waiters keeps a later ~TestThread() from calling removeWaiter() on a
// destroyed signal.
TestThreadSignal::~TestThreadSignal()
{
    // Its waiters stay suspended until they are deleted.
    for (TestThread* thread : waiters_)
        thread->forgetSignal();
}

// Wakes the threads waiting now, in the order they began to wait. A notification without waiters
// is not remembered, so a later wait() still blocks.
void TestThreadSignal::notify()
{
    if (!scheduler_)
        return;
    std::vector<TestThread*> woken;
    woken.swap(waiters_);
    for (TestThread* thread : woken)
        thread->wake();
}

// ---------------------------------------------------------------------------------------

TestScheduler::TestScheduler() : context_(*this), stopRunnable_(*this)
{
}

TestScheduler::~TestScheduler()
{
    // Unwind the threads first, while everything their unwinding may touch still works.
    while (!threads_.empty()) {
        // Unwinding one threadProc() may delete other threads, which erase themselves from the
        // set. The loop therefore takes the first entry afresh each time and holds no iterator
        // across end().
        TestThread* thread = *threads_.begin();
        threads_.erase(threads_.begin());
        thread->end();
    }
    for (TestSchedulerObject* object : objects_)
        object->detachFromScheduler();
}

bool TestScheduler::runFor(uint64_t ticks)
{
    // The end time saturates: with now_ 5 below UINT64_MAX, runFor(10) runs to UINT64_MAX and does
    // not wrap to a small time.
    return runUntil(ticks > UINT64_MAX - now_ ? UINT64_MAX : now_ + ticks);
}

bool TestScheduler::runUntil(uint64_t time)
{
    if (running_)
        throw std::logic_error("TestScheduler: the simulation is run from inside itself");
    // Resets the flag on every way out, including an exception from an action, so that the
    // scheduler can be run again.
    struct Running
    {
        bool& flag;
        explicit Running(bool& running) : flag(running) { flag = true; }
        ~Running() { flag = false; }
    } running(running_);
    started_ = true;
    // Cleared before the parked thread resumes, because that thread may stop again at once; the
    // loop then returns false before it takes any queue entry.
    stopped_ = false;
    if (TestThread* parked = parkedThread_) {
        // Cleared before resume(), since a new stopAcknowledge() in the resumed thread sets it
        // again.
        parkedThread_ = nullptr;
        parked->resume();
    }
    for (;;) {
        if (stopped_)
            return false;
        // Checked before each entry and also when the queue is empty, so a request that is already
        // posted gets served before the run ends. One seen at time 10, delta 2 is served at time
        // 10, delta 3.
        if (wake_.exchange(false))
            schedule({now_, delta_ + 1, 0}, [this] { serveRequests(); });
        auto next = queue_.begin();
        if (next == queue_.end() || next->first.time > time)
            break;
        // Key and action are taken out and the entry erased before the call, because the action
        // may add or remove entries itself.
        const Key key = next->first;
        std::function<void()> action = std::move(next->second);
        queue_.erase(next);
        now_ = key.time;
        delta_ = key.delta;
        action();
    }
    // The clock never moves back: a time in the past leaves it alone. When the time does not
    // advance, delta_ stays too, so later zero delays still sort after the cycles already run.
    if (time > now_) {
        now_ = time;
        delta_ = 0;
    }
    return true;
}

TestScheduler::Key TestScheduler::schedule(Key key, std::function<void()> action)
{
    // The sequence makes each key unique, so emplace() always inserts, and entries of equal time
    // and delta run in the order they were scheduled.
    key.sequence = ++sequence_;
    queue_.emplace(key, std::move(action));
    return key;
}

// At time 100, delta 3, a delay of 0 gives time 100, delta 4, and a delay of 5 gives time 105,
// delta 0. Delays too long for the clock saturate at UINT64_MAX.
TestScheduler::Key TestScheduler::scheduleAfter(uint64_t ticks, std::function<void()> action)
{
    if (ticks == 0)
        return schedule({now_, delta_ + 1, 0}, std::move(action));
    return schedule({ticks > UINT64_MAX - now_ ? UINT64_MAX : now_ + ticks, 0, 0}, std::move(action));
}

TestScheduler::Key TestScheduler::scheduleInCurrentDelta(std::function<void()> action)
{
    return schedule({now_, delta_, 0}, std::move(action));
}

void TestScheduler::warn(const std::string& text)
{
    warnings_.push_back(text);
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

vadedi::CAInterface* TestScheduler::ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision)
{
    struct Offered
    {
        const char* name;
        uint32_t revision;
    };
    // The base interface name is offered at revision 0 only, so asking for it with a higher
    // minimum yields null. actualRevision is written only on a match.
    static const Offered offered[] = {{IFNAME(), IFREVISION()}, {"vadedi.CAInterface", 0}};
    for (const Offered& entry : offered)
        if (name && std::strcmp(name, entry.name) == 0 && minRevision <= entry.revision) {
            if (actualRevision)
                *actualRevision = entry.revision;
            return this;
        }
    return nullptr;
}

fab::v1_scheduler::Timer* TestScheduler::createTimer(const char* name, TimerCallback* callback)
{
    // The caller owns the result: the scheduler's destructor detaches such objects but does not
    // delete them.
    return callback ? new TestTimer(*this, name, callback) : nullptr;
}

fab::v1_scheduler::ThreadSignal* TestScheduler::createThreadSignal(const char* name)
{
    return new TestThreadSignal(*this, name);
}

fab::v1_scheduler::SchedulerThread* TestScheduler::createThread(const char* name, SchedulerRunnable* runnable)
{
    return runnable ? new TestThread(*this, name, runnable) : nullptr;
}

bool TestScheduler::insideSchedulerThread() const
{
    const TestThread* thread = currentThread_.load();
    // A current thread alone proves little, since another host thread may ask at the same moment.
    // The host id shows whether the caller is that thread.
    return thread && thread->isHostThread();
}

fab::v1_scheduler::SchedulerThread* TestScheduler::currentThread()
{
    return currentThread_.load();
}

void TestScheduler::wait(uint64_t ticks)
{
    if (!insideSchedulerThread())
        throw std::logic_error("TestScheduler: wait() outside a scheduler thread");
    currentThread_.load()->waitTicks(ticks);
}

void TestScheduler::wait(ThreadSignal* signal)
{
    if (!insideSchedulerThread())
        throw std::logic_error("TestScheduler: wait() outside a scheduler thread");
    // A null signal returns at once, without suspending. The cast requires a signal made by
    // createThreadSignal().
    if (signal)
        currentThread_.load()->waitSignal(static_cast<TestThreadSignal*>(signal));
}

// Gives the ticks to the quantum's end, or to the next activity if that leaves at least the
// minimum latency on both sides. With quantum 1000, latency 100 and time 2300 the end is 700 away:
// activity at 2500 gives 200, but activity at 2950 would leave only 50 and gives 700. Without a
// quantum the result is 0.
uint64_t TestScheduler::getNextSyncPoint(Tag<unsigned long>*)
{
    const uint64_t toQuantumEnd = globalQuantum_ ? globalQuantum_ - now_ % globalQuantum_ : 0;
    const uint64_t latency = minSyncLatency_;
    if (toQuantumEnd / 2 >= latency && !queue_.empty()) {
        const uint64_t toActivity = queue_.begin()->first.time - now_;
        if (toActivity > 0 && toActivity >= latency && toActivity <= toQuantumEnd && toQuantumEnd - toActivity >= latency)
            return toActivity;
    }
    return toQuantumEnd;
}

void TestScheduler::getNextSyncRange(uint64_t& min, uint64_t& max)
{
    min = minSyncLatency_;
    max = getNextSyncPoint(nullptr);
}

// For example, 25 ticks of 1 ns at 100 MHz are 2.5 clock ticks and give 3. Without a clock the
// frequency counts as 0, and a nonzero quantum gives 1.
uint64_t TestScheduler::quantumInClockTicks(uint64_t ticks, FrequencySource* clock)
{
    if (ticks == 0)
        return 0;
    const double seconds = static_cast<double>(ticks) * resolution_;
    const double frequency = clock ? clock->getFrequency() : 0.0;
    return std::max<uint64_t>(fab::saturatingTicks(std::ceil(seconds * frequency)), 1);
}

void TestScheduler::setSimulatedTimeResolution(double seconds)
{
    // The negated comparison also rejects NaN, which a test for seconds <= 0.0 would let through.
    if (started_ || !(seconds > 0.0)) {
        warn("TestScheduler: the time resolution can no longer be changed, or the value is not positive");
        return;
    }
    resolution_ = seconds;
}

void TestScheduler::addCallback(SchedulerCallback* callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> lock(requestMutex_);
    callbacks_.push_back(callback);
    requestServiceLocked();
}

// Drops every pending posting of the callback. One that serveRequests() has already taken from the
// list still runs.
void TestScheduler::removeCallback(SchedulerCallback* callback)
{
    std::lock_guard<std::mutex> lock(requestMutex_);
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

void TestScheduler::stopRequest()
{
    // A stop asked for from a scheduler thread goes to its runnable first; if that accepts, it is
    // the one to acknowledge and nothing is queued here.
    if (insideSchedulerThread() && currentThread_.load()->getRunnable()->stopRequest())
        return;
    std::lock_guard<std::mutex> lock(requestMutex_);
    // Requests made before the stop is acknowledged merge into one.
    if (stopPending_)
        return;
    stopPending_ = true;
    requestServiceLocked();
}

// The caller must hold requestMutex_. wake_ is atomic because the run loop polls it without that
// lock.
void TestScheduler::requestServiceLocked()
{
    if (serviceRequested_)
        return;
    serviceRequested_ = true;
    wake_ = true;
}

void TestScheduler::serveRequests()
{
    std::unique_lock<std::mutex> lock(requestMutex_);
    while (!callbacks_.empty()) {
        SchedulerCallback* callback = callbacks_.front();
        callbacks_.pop_front();
        // The lock is released during the call so that the callback can post or remove callbacks;
        // one it posts runs in this same loop.
        lock.unlock();
        callback->schedulerCallback();
        lock.lock();
    }
    const bool stop = stopPending_;
    // Cleared under the lock that saw the list empty, so a callback posted from now on asks for a
    // new service. The lock must be free before stopAcknowledge(), because clearStopRequest()
    // takes it again.
    serviceRequested_ = false;
    lock.unlock();
    if (stop)
        stopAcknowledge(&stopRunnable_);
}

void TestScheduler::StopRunnable::clearStopRequest()
{
    std::lock_guard<std::mutex> lock(scheduler_.requestMutex_);
    scheduler_.stopPending_ = false;
}

void TestScheduler::stopAcknowledge(SchedulerRunnable* runnable)
{
    if (runnable)
        runnable->clearStopRequest();
    ++stopCount_;
    stopped_ = true;
    // A thread pauses right here until the next run; elsewhere the run returns as soon as
    // the current activity is done.
    if (insideSchedulerThread()) {
        // Recorded before control is given up, since the next runUntil() finds the thread here. It
        // has no queue entry and so resumes ahead of all queued activity.
        parkedThread_ = currentThread_.load();
        parkedThread_->suspend();
    }
}

}  // namespace halvane_test
