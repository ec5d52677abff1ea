#include "Framework/Base/Threads/ForkGate.h"

#include <errno.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The kernel's part in a fork's steps: the waits on the gate's word, the barrier that makes
// other threads' stores seen, the clock and the threads' ids.
namespace fab {
namespace fork_notes {

namespace {

long membarrier(int command)
{
    return ::syscall(SYS_membarrier, command, 0, 0);
}

constexpr size_t BarrierPageSize = 4096;

}  // namespace

void setUpSectionsBarrier(Gate& gate)
{
    gate.barrierPage = static_cast<std::atomic<uint32_t>*>(mapForever(BarrierPageSize));
    const bool barrier = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    gate.front.state.store(barrier ? 0 : GateFront::Fenced, std::memory_order_relaxed);
}

// Where membarrier fails, on every fork, not only the first to see it fail (a thread may
// have begun its section before it saw the gate fenced): the page's protection taken down
// and back makes the kernel interrupt each CPU that runs a thread of the process, as
// membarrier would.
void makeSectionsSeen(Gate& gate)
{
    if (!(gate.front.state.load(std::memory_order_relaxed) & GateFront::Fenced)) {
        if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
            return;
        if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
            return;
        gate.front.state.fetch_or(GateFront::Fenced, std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (std::atomic<uint32_t>* const page = gate.barrierPage) {
        page->fetch_add(1, std::memory_order_relaxed);
        ::mprotect(page, BarrierPageSize, PROT_READ);
        ::mprotect(page, BarrierPageSize, PROT_READ | PROT_WRITE);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void futexWait(std::atomic<uint32_t>& word, uint32_t value, long nanoseconds)
{
    const timespec pause{0, nanoseconds};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, &pause, nullptr, 0);
}

void futexWakeOne(std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

uint64_t monotonicNanoseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool threadEnded(pid_t tid)
{
    return ::syscall(SYS_tgkill, ::getpid(), tid, 0) != 0 && errno == ESRCH;
}

pid_t ownerOfRecord(const ThreadRecord& thread)
{
    return static_cast<pid_t>(thread.owner.load(std::memory_order_relaxed) & 0xffffffffu);
}

}  // namespace fork_notes
}  // namespace fab
