/*
 * Hands messages between threads through a mutex-guarded deque and a condition variable. A push
 * makes room by dropping the oldest messages instead of waiting, then notifies one waiter; a take
 * waits for a message, optionally only until a deadline. takeFront() needs the lock held and a
 * non-empty deque, which both of its callers ensure.
 */
#include "Components/counter/EventQueue.h"

#include <chrono>

namespace realtime_timer {

namespace {
constexpr double MaxWaitNanoseconds = 3.6e12;
}

double monotonicNanoseconds()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void EventQueue::push_optional_erase_front(const EventMsg& message)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // The empty test ends the loop for a capacity of 0, where the size test stays true; the
        // new message is still queued.
        while (!messages.empty() && messages.size() >= capacity)
            messages.pop_front();
        messages.push_back(message);
    }
    arrived.notify_one();
}

EventMsg EventQueue::takeFront()
{
    const EventMsg front = messages.front();
    messages.pop_front();
    return front;
}

EventMsg EventQueue::pop_return_front()
{
    std::unique_lock<std::mutex> guard(lock);
    arrived.wait(guard, [this] { return !messages.empty(); });
    return takeFront();
}

EventMsg EventQueue::optional_pop_return_front(double deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    // The wait ends only once the monotonic clock itself has reached the deadline.
    while (messages.empty()) {
        const double left = deadline - monotonicNanoseconds();
        if (left <= 0)
            return EventMsg{EventMsg::Expired, 0, 0};
        // In pieces of at most an hour: far deadlines stay within the clock's range.
        const double piece = left < MaxWaitNanoseconds ? left : MaxWaitNanoseconds;
        // The added 1 makes up for the truncated fraction: 0.4 ns left waits 1 ns, not 0.
        arrived.wait_for(guard, std::chrono::nanoseconds(int64_t(piece) + 1));
    }
    return takeFront();
}

void EventQueue::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    messages.clear();
}

}  // namespace realtime_timer
