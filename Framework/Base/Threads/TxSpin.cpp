#include "Framework/Base/Threads/TxSpin.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

pid_t currentThread()
{
    thread_local const pid_t id = static_cast<pid_t>(syscall(SYS_gettid));
    return id;
}

// The CPUs a thread may use, as the calling thread last read them, so that no wait takes
// a system call or a lock.
struct AffinityReading
{
    pid_t thread = -1;  // 0: the reading thread itself
    bool known = false;
    cpu_set_t cpus;
    std::chrono::steady_clock::time_point when;
};

}  // namespace

void TxSpinPartner::answersFromHere()
{
    thread_.store(currentThread(), std::memory_order_relaxed);
}

TxSpinPartner::Asleep::Asleep(TxSpinPartner& partner) : partner_(partner)
{
    partner_.answersFromHere();
    partner_.awake_.store(false, std::memory_order_relaxed);
}

bool txSpinMayHelp(const TxSpinPartner* answerer)
{
    if (answerer && !answerer->awake())
        return false;
    const pid_t thread = answerer ? answerer->thread() : 0;
    thread_local AffinityReading reading;
    const auto now = std::chrono::steady_clock::now();
    if (reading.thread != thread || now - reading.when >= TxSpinAffinityRefresh) {
        CPU_ZERO(&reading.cpus);
        reading.known = sched_getaffinity(thread, sizeof reading.cpus, &reading.cpus) == 0;
        reading.thread = thread;
        reading.when = now;
    }
    // Unknown (the thread has ended): as before affinity was looked at.
    if (!reading.known)
        return true;
    const int count = CPU_COUNT(&reading.cpus);
    if (count != 1)
        return count > 1;
    const int here = sched_getcpu();
    return here >= 0 && !CPU_ISSET(here, &reading.cpus);
}
