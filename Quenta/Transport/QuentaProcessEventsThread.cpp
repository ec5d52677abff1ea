#include "Quenta/Transport/QuentaProcessEventsThread.h"

#include <exception>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace impl {

QuentaProcessEventsThread::QuentaProcessEventsThread(QuentaProcessEventsInterface* owner, const std::string& name)
    : owner_(owner), name_(name), thread_(&QuentaProcessEventsThread::run, this)
{
}

QuentaProcessEventsThread::~QuentaProcessEventsThread()
{
    requestStop();
    if (thread_.joinable())
        thread_.join();
}

void QuentaProcessEventsThread::run()
{
    r0main::setCurrentThreadName("KV Quenta Events");
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        started_ = true;
        owner_->setUp();
    }
    startedSignal_.notify_all();
    for (;;) {
        owner_->eventLock();
        if (stopRequested_.load()) {
            owner_->eventUnlock();
            std::lock_guard<std::mutex> lock(stateLock_);
            finished_ = true;
            return;
        }
        owner_->waitForEvent();
        owner_->eventUnlock();
        processEventsOnce();
    }
}

void QuentaProcessEventsThread::processEventsOnce()
{
    // An exception leaving the thread would end the process: every connection's server
    // stays up for one failure.
    try {
        owner_->processEvents();
    } catch (const std::exception& failure) {
        r0main::QuentaLogger("framework.EventsThread").error("%s: %s\n", name_.c_str(), failure.what());
    } catch (...) {
        r0main::QuentaLogger("framework.EventsThread").error("%s: unknown exception\n", name_.c_str());
    }
}

void QuentaProcessEventsThread::requestStop()
{
    std::unique_lock<std::mutex> lock(stateLock_);
    startedSignal_.wait(lock, [this] { return started_; });
    owner_->eventLock();
    stopRequested_.store(true);
    owner_->stopWaitForEvent();
    owner_->eventUnlock();
}

bool QuentaProcessEventsThread::hasFinished()
{
    std::lock_guard<std::mutex> lock(stateLock_);
    return finished_;
}

}  // namespace impl
}  // namespace quenta
