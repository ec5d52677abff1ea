#include "Framework/Base/Threads/ProcessBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fab {

namespace {

long membarrier(int command)
{
    return ::syscall(__NR_membarrier, command, 0, 0);
}

}  // namespace

bool processBarrier()
{
    // The expedited form interrupts only the processors that run this process's threads;
    // it needs the process registered first, which is cheap and may be repeated.
    static const bool expedited = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    if (expedited && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return true;
    return membarrier(MEMBARRIER_CMD_GLOBAL) == 0;
}

}  // namespace fab
