#pragma once

// The messages from the simulation thread to a real-time timer's worker, in a small queue
// of bounded length: a message pushed into a full queue replaces the oldest one the worker
// has not taken yet. Deadlines are time points of the host's monotonic clock in
// nanoseconds, carried as the bits of a double.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace realtime_timer {

struct EventMsg
{
    enum Kind : uint32_t
    {
        Set = 0,        // a new deadline
        Cancel = 1,     // no deadline
        Expired = 2,    // made by a timed wait that ran out, never queued
        Terminate = 3,  // the worker ends
    };

    uint32_t kind = Expired;
    uint64_t value = 0;
    // The setting a Set belongs to, so that its expiry can be told from a later one's.
    uint64_t generation = 0;
};

// Now on the host's monotonic clock, in nanoseconds.
double monotonicNanoseconds();

class EventQueue
{
public:
    EventQueue() : EventQueue(1) {}
    explicit EventQueue(unsigned capacity) : capacity(capacity) {}
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Drops the oldest message when the queue is full, appends `message`, wakes a waiter.
    void push_optional_erase_front(const EventMsg& message);
    // Waits until a message is there and takes the oldest.
    EventMsg pop_return_front();
    // Waits until a message is there or the monotonic clock reaches `deadline`; the oldest
    // message, or one of kind Expired.
    EventMsg optional_pop_return_front(double deadline);
    void clear();

private:
    EventMsg takeFront();

    unsigned capacity;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<EventMsg> messages;
};

}  // namespace realtime_timer
