#include "Framework/Base/Streams/LineStartThread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "Framework/Base/Streams/MadeOnce.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Threads/ForkRenewal.h"

namespace fab {

namespace {

enum LineStartThreadState : uint32_t
{
    NoLineStartThread,
    LineStartThreadRunning,
    LineStartThreadUnmakeable
};

// Shared by separately built libraries: plain members of fixed size only. The thread's own
// lock, never held while the thread takes the writer's, so that a writer may wake it under
// the writer's lock.
struct LineStartRecord
{
    std::mutex mutex;
    std::condition_variable wake;
    uint32_t state;
    // A line start came that the thread has not looked at yet.
    uint32_t woken;
    // Until when the thread sleeps, in steady-clock ticks: 0 while it looks at what is held,
    // AsleepWithoutTime where nothing was due. A line start due later needs no wake.
    std::atomic<int64_t> asleepUntil;
    // The copy whose thread it is asks it to end.
    uint32_t stop;
};

constexpr int64_t AsleepWithoutTime = std::numeric_limits<int64_t>::max();

MadeOnce<LineStartRecord> recordMade;

// Never let go: a thread of another copy may still use it as this copy is unloaded.
LineStartRecord& madeLineStartRecord()
{
    static const ProcessSingleton::Lasting<LineStartRecord> handle("LineStartThread");
    return *handle.get();
}

// The record, found by this copy in this process where it has not yet; null on a thread
// that is finding it already (a handler on that thread).
LineStartRecord* lineStartRecord()
{
    return recordMade.get(madeLineStartRecord);
}

void holdMakingForFork();
void releaseMakingAfterFork();

// This copy's part: the thread, where this copy started the process's. Made as the copy is
// loaded and gone as it is unloaded or the process exits, after the thread is joined. A
// fork child renews the records through it (ForkRenewal.h). Listed before the makings'
// holds are registered, so that a fork waits for a making under way before it stops the
// process's locks from being taken: a making takes some of them.
class ThisCopysThread final : public RenewedInForkChild
{
public:
    ThisCopysThread()
    {
        listForForkChild();
        ::pthread_atfork(holdMakingForFork, releaseMakingAfterFork, nullptr);
    }
    ~ThisCopysThread();

    // Under the record's lock.
    bool runs(LineStartRecord& record, ShowLineStarts show);
    // The child has only the thread that forked: the records' locks as new, no thread of
    // the parent's and no line start of the parent's held.
    void renewInForkChild() override;

private:
    static void* run(void* self);
    // The thread ended and joined where this copy started it.
    void endThread();

    pthread_t thread_{};
    ShowLineStarts show_ = nullptr;
    bool running_ = false;
    bool gone_ = false;
};

ThisCopysThread thisCopysThread;

bool ThisCopysThread::runs(LineStartRecord& record, ShowLineStarts show)
{
    if (gone_)
        return false;
    if (record.state != NoLineStartThread)
        return record.state == LineStartThreadRunning;
    show_ = show;
    // No handler of the process's signals runs on the thread: it holds the record's lock,
    // which a printing handler would wait for. SIGTTOU stays open, so that its background
    // writes under tostop stop the run as the others' do.
    sigset_t others;
    sigset_t before;
    ::sigfillset(&others);
    ::sigdelset(&others, SIGTTOU);
    ::pthread_sigmask(SIG_SETMASK, &others, &before);
    const int made = ::pthread_create(&thread_, nullptr, &ThisCopysThread::run, this);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (made != 0) {
        record.state = LineStartThreadUnmakeable;
        return false;
    }
    record.state = LineStartThreadRunning;
    running_ = true;
    return true;
}

// Shows each line start once it is due, asleep in between, until asked to end. Then it
// lets another copy start a thread of its own and shows all that are held, a line start
// held meanwhile among them: none waits for a thread that is gone.
void* ThisCopysThread::run(void* self)
{
    const ShowLineStarts show = static_cast<ThisCopysThread*>(self)->show_;
    LineStartRecord& record = *recordMade.found();
    std::unique_lock<std::mutex> lock(record.mutex);
    while (!record.stop) {
        record.woken = 0;
        record.asleepUntil = 0;
        lock.unlock();
        const std::chrono::steady_clock::time_point due = show(false);
        lock.lock();
        const auto called = [&record] { return record.woken || record.stop; };
        const bool untimed = due == std::chrono::steady_clock::time_point::max();
        record.asleepUntil = untimed ? AsleepWithoutTime : due.time_since_epoch().count();
        if (untimed)
            record.wake.wait(lock, called);
        else
            record.wake.wait_until(lock, due, called);
    }
    record.state = NoLineStartThread;
    record.asleepUntil = 0;
    record.stop = 0;
    lock.unlock();
    show(true);
    return nullptr;
}

// Listed to its end, since nothing of it is torn down: a fork child made meanwhile finds
// the records anew.
ThisCopysThread::~ThisCopysThread()
{
    endThread();
    unlistForForkChild();
}

void ThisCopysThread::endThread()
{
    LineStartRecord* const record = recordMade.found();
    if (!record) {
        gone_ = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        gone_ = true;
        if (!running_)
            return;
        record->stop = 1;
    }
    record->wake.notify_all();
    ::pthread_join(thread_, nullptr);
    running_ = false;
}

// Around a fork: a making of the records under way on another thread ends first, and none
// begins until the fork is made, so that the child finds each whole or not made, never half
// made (MadeOnce.h).
void holdMakingForFork()
{
    holdWriterMakingForFork();
    recordMade.holdForFork();
}

void releaseMakingAfterFork()
{
    recordMade.releaseAfterFork();
    releaseWriterMakingAfterFork();
}

void ThisCopysThread::renewInForkChild()
{
    running_ = false;
    recordMade.forkChild([](LineStartRecord& record) {
        new (&record.mutex) std::mutex();
        new (&record.wake) std::condition_variable();
        record.state = NoLineStartThread;
        record.woken = 0;
        record.asleepUntil = 0;
        record.stop = 0;
    });
    resetWriterInChild();
}

}  // namespace

bool lineStartThreadRuns(ShowLineStarts show)
{
    LineStartRecord* const record = lineStartRecord();
    if (!record)
        return false;
    const std::lock_guard<std::mutex> lock(record->mutex);
    return thisCopysThread.runs(*record, show);
}

void wakeLineStartThread(std::chrono::steady_clock::time_point due)
{
    LineStartRecord* const record = lineStartRecord();
    if (!record)
        return;
    // Asleep until as soon or sooner, it finds this one as it wakes: no wake a line.
    const int64_t asleepUntil = record->asleepUntil.load();
    if (asleepUntil != 0 && asleepUntil <= due.time_since_epoch().count())
        return;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        record->woken = 1;
    }
    record->wake.notify_one();
}

}  // namespace fab
