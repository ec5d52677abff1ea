#pragma once

// A proxy of the global instance that serves messages on a thread of its own.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaU64Json.h"

namespace quenta_test {

using namespace quenta::r0main;

// Hands every message over to one serving thread, as the engine hands them to the
// simulation thread: queued from other threads, delivered at once on its own. A facet
// that waits for a peer's answer then serves the queue meanwhile.
class ServingThreadProxy : public QuentaProxyInterface
{
public:
    ServingThreadProxy() : thread_([this] { serve(); }) {}
    ~ServingThreadProxy() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }

    void quentaHandleMessageInProxy(QuentaInterface* target, uint64_t, const uint64_t* message) override
    {
        if (std::this_thread::get_id() == thread_.get_id()) {
            target->quentaHandleMessage(message);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({target, std::vector<uint64_t>(message, message + (message[0] & u64json::c_msg_max))});
        }
        ready_.notify_all();
    }
    QuentaErrorCode processAsyncMessagesInProxy(bool waitForMessage) override
    {
        if (std::this_thread::get_id() != thread_.get_id())
            return E_current_thread_does_not_have_a_message_queue;
        Queued next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (waitForMessage)
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return E_ok;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        ++inDelivery_;
        next.target->quentaHandleMessage(next.message.data());
        --inDelivery_;
        return E_ok;
    }
    // Queued messages whose handling has not returned: a facet still waiting counts.
    int deliveriesInProgress() const { return inDelivery_; }
    size_t queued()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

private:
    struct Queued
    {
        QuentaInterface* target = nullptr;
        std::vector<uint64_t> message;
    };

    void serve()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_ && queue_.empty())
                    return;
            }
            processAsyncMessagesInProxy(true);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::atomic<int> inDelivery_{0};
    std::thread thread_;
};

}  // namespace quenta_test
