#pragma once

// Whether a signal sent to another process is still waiting there, read from /proc: a test
// that sends two signals in turn waits until the first was taken, as two of one kind that
// wait together are one. And the run's own rule for two of one kind: the second within
// fab::OneAskWindow of the first is that ask again.

#include <poll.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "Framework/Base/Streams/EndOfRun.h"
#include "HostRun.h"

// Waits until `signal`, sent to `pid`, waits there no longer (a thread of the process took
// it, or the process is gone), up to `bound`; false when it still waits then.
inline bool signalTaken(int pid, int signal, std::chrono::steady_clock::duration bound)
{
    const unsigned long long bit = 1ull << (signal - 1);
    for (const auto until = std::chrono::steady_clock::now() + bound;; ::poll(nullptr, 0, 5)) {
        std::istringstream status(contentsOf("/proc/" + std::to_string(pid) + "/status"));
        unsigned long long pending = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
                pending |= std::stoull(line.substr(7), nullptr, 16);
        if (!(pending & bit))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// Waits until a signal sent now is a new ask of a run whose first ask was taken by `taken`
// (a sign seen after its handler ran, such as the run's "Stopping simulation..."): the run
// takes the same signal within fab::OneAskWindow of the first as that ask again.
inline void pastTheFirstAsk(std::chrono::steady_clock::time_point taken)
{
    std::this_thread::sleep_until(taken + fab::OneAskWindow);
}
