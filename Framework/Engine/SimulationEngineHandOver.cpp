// The queue that carries work from other threads onto the simulation thread: a running
// simulation drains it through the scheduler callback in its next delta cycle, a parked
// one through the controller's debuggable notification, which a push triggers at once.

#include <algorithm>
#include <memory>

#include "Framework/Engine/EngineTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Quenta/Instance/QuentaRefusal.h"

namespace zav {

namespace {

constexpr const char* HandOverTraceId = "SimulationEngine";
constexpr uint64_t ObjectTag = 0xE;
constexpr uint64_t LengthMask = (uint64_t(1) << 48) - 1;

}  // namespace

// One message for a debug-server instance, delivered on the simulation thread. A request
// that is refused instead is answered through the router, so its caller stops waiting.
class QuentaMessageAsyncEvent : public fab::AsyncEvent
{
public:
    // Copies an encoded message; one without the object tag is not copied and never
    // delivered.
    QuentaMessageAsyncEvent(quenta::r0main::QuentaInterface* router, const uint64_t* message) : router_(router)
    {
        if (!message || (message[0] >> 60) != ObjectTag)
            return;
        const uint64_t words = message[0] & LengthMask;
        message_.reset(new uint64_t[words]);
        std::copy(message, message + words, message_.get());
    }

    // Routed again on the simulation thread: the channel it was first routed to may have
    // gone meanwhile, and the router answers for a destination that left.
    bool processEvent() override
    {
        if (message_)
            router_->quentaHandleMessage(message_.get());
        delete this;
        return true;
    }
    void rejectEvent() override
    {
        quenta::r0main::answerRefusedRequest(message_.get(), router_);
        delete this;
    }

private:
    quenta::r0main::QuentaInterface* router_;
    std::unique_ptr<uint64_t[]> message_;
};

const char* SimulationEngine::SchedulerCallback::getName() const
{
    return engine_->getEngineName().c_str();
}

void SimulationEngine::SchedulerCallback::schedulerCallback()
{
    ZAV_ENGINE_TRACE(HandOverTraceId, "schedulerCallback()");
    engine_->processDebug(false);
}

void SimulationEngine::wakeSimulationThread()
{
    queueCondition_.notify_all();
    if (scheduler_)
        scheduler_->addCallback(&schedulerCallback_);
    if (simcontrol_)
        simcontrol_->notify_pending_debug();
}

void SimulationEngine::pushAsyncEvent(fab::AsyncEvent* event)
{
    {
        TxCriticalSection lock(queueMutex_, "queue mutex for pushAsyncEvent");
        eventQueue_.push_back(event);
    }
    wakeSimulationThread();
}

void SimulationEngine::processDebug(bool reject)
{
    queueMutex_.lock();
    while (!eventQueue_.empty()) {
        fab::AsyncEvent* event = eventQueue_.front();
        eventQueue_.pop_front();
        queueMutex_.unlock();
        if (reject || hasEndedOrShutsDown())
            event->rejectEvent();
        else
            event->processEvent();
        queueMutex_.lock();
    }
    queueMutex_.unlock();
}

bool SimulationEngine::isSynchronousThreadLocked() const
{
    return std::find(synchronousThreads_.begin(), synchronousThreads_.end(), std::this_thread::get_id()) !=
           synchronousThreads_.end();
}

bool SimulationEngine::isSynchronousThread()
{
    TxCriticalSection lock(queueMutex_, "queue mutex for isSynchronousThread");
    return isSynchronousThreadLocked();
}

void SimulationEngine::registerSynchronousThread(std::thread::id id)
{
    TxCriticalSection lock(queueMutex_, "queue mutex for registerSynchronousThread");
    synchronousThreads_.push_back(id);
}

void SimulationEngine::initializeQuenta()
{
    quentaGlobalInstance_->setQuentaProxyInterface(this);
}

void SimulationEngine::quentaHandleMessageInProxy(quenta::r0main::QuentaInterface* target, uint64_t,
                                                  const uint64_t* message)
{
    if (isSynchronousThread() || !proxying_ || singleThreadedValidation_) {
        target->quentaHandleMessage(message);
        return;
    }
    // The answer travels back through the global instance once the simulation thread
    // has handled the request.
    pushAsyncEvent(new QuentaMessageAsyncEvent(quentaGlobalInstance_.get(), message));
}

quenta::r0main::QuentaErrorCode SimulationEngine::processAsyncMessagesInProxy(bool wait)
{
    if (!isSynchronousThread())
        return quenta::r0main::E_current_thread_does_not_have_a_message_queue;
    if (wait) {
        TxCriticalSection lock(queueMutex_, "queue mutex for processAsyncMessagesInProxy");
        while (eventQueue_.empty())
            queueCondition_.wait(queueMutex_);
    }
    processDebug(false);
    return quenta::r0main::E_ok;
}

}  // namespace zav
