#include "Framework/zav/AsyncEvent.h"

#include "Framework/Base/Threads/TxSpin.h"
#include "Framework/Debug/Runnable.h"
#include "Framework/Runtime/zav_simcontrol_if.h"

#include <chrono>

FABAsyncEvent::FABAsyncEvent(bool waitable) : waitable_(waitable) {}

FABAsyncEvent::~FABAsyncEvent() {}

bool FABAsyncEvent::processEvent()
{
    if (!waitable_) {
        bool result = false;
        if (state_ == Pending) {
            result = execute();
            state_ = Processed;
        }
        delete this;
        return result;
    }
    if (lockUnlessDestroyedAsAbandoned())
        return false;
    const bool result = execute();
    completeAndUnlock(Processed);
    return result;
}

void FABAsyncEvent::rejectEvent()
{
    if (!waitable_) {
        delete this;
        return;
    }
    if (!lockUnlessDestroyedAsAbandoned())
        completeAndUnlock(Rejected);
}

bool FABAsyncEvent::Wait(int timeout)
{
    if (!waitable_)
        return false;
    mutex_.lock();
    waitForCompletion(timeout);
    if (state_ == Processed || state_ == Rejected) {
        mutex_.unlock();
        delete this;
        return false;
    }
    state_ = Abandoned;
    mutex_.unlock();
    return true;
}

bool FABAsyncEvent::lockUnlessDestroyedAsAbandoned()
{
    mutex_.lock();
    if (state_ != Abandoned)
        return false;
    mutex_.unlock();
    delete this;
    return true;
}

void FABAsyncEvent::completeAndUnlock(State state)
{
    state_ = state;
    done_.notify_one();
    // From here on the waiter may destroy the event.
    mutex_.unlock();
}

void FABAsyncEvent::waitForCompletion(int timeout)
{
    using Clock = std::chrono::steady_clock;
    if (timeout < 0)
        return;
    // A call the simulation thread serves at once completes while this thread spins,
    // unlocked so that the simulation thread can take the lock; only for an awake
    // simulation thread that another CPU can run.
    constexpr unsigned SpinMicroseconds = 50;
    zav::hand_over_waiter_partner().answersFromHere();
    mutex_.unlock();
    txSpinUntil([this] { return state_.load(std::memory_order_acquire) != Pending; }, SpinMicroseconds,
                &zav::simulation_thread_partner());
    mutex_.lock();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    // The state, not the wake-up, tells completion: wake-ups may be spurious.
    while (state_ == Pending) {
        if (timeout == 0) {
            done_.wait(mutex_);
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        done_.wait(mutex_, static_cast<unsigned>(left));
    }
}

FABRunnableVESKEvent::FABRunnableVESKEvent(fab::Runnable* runnable) : FABAsyncEvent(true), runnable_(runnable) {}

bool FABRunnableVESKEvent::execute()
{
    if (runnable_)
        runnable_->run();
    return false;
}
