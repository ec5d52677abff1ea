#pragma once

// A short busy wait before a thread blocks: an answer that comes within a few
// microseconds is then seen without the thread being put to sleep and woken, which costs
// tens of microseconds when the waker runs on another core.

#include <chrono>

// Polls `done` until it holds (true) or `microseconds` have passed (false).
template <typename Done>
bool txSpinUntil(const Done& done, unsigned microseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(microseconds);
    do {
        for (int i = 0; i < 64; ++i)
            if (done())
                return true;
    } while (Clock::now() < deadline);
    return false;
}
