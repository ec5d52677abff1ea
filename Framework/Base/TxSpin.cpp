#include "Framework/Base/TxSpin.h"

#include <sched.h>

namespace {

// The calling thread's own reading, so that no wait takes a system call or a lock.
struct AffinityReading
{
    bool read = false;
    bool severalCpus = false;
    std::chrono::steady_clock::time_point when;
};

bool mayUseSeveralCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Unknown: as before affinity was looked at.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return true;
    return CPU_COUNT(&allowed) > 1;
}

}  // namespace

bool txSpinMayHelp(const TxSpinPartner* answerer)
{
    if (answerer && !answerer->awake())
        return false;
    thread_local AffinityReading reading;
    const auto now = std::chrono::steady_clock::now();
    if (!reading.read || now - reading.when >= TxSpinAffinityRefresh) {
        reading.severalCpus = mayUseSeveralCpus();
        reading.when = now;
        reading.read = true;
    }
    return reading.severalCpus;
}
