// The test executable's pthread_mutex_lock, wrapped at its link: a lock whose thread's latest
// note is of a ForkSafeMutex being taken (ForkNotes.h) is one, and calls the hook once held.

#include "ForkSafeMutexTaken.h"

#include <pthread.h>

#include "Framework/Base/Threads/ForkNotes.h"

namespace fab {

std::atomic<void (*)()> forkSafeMutexTaken{nullptr};

}  // namespace fab

namespace {

bool takesForkSafeMutex(const pthread_mutex_t* mutex)
{
    const fab::fork_notes::ThreadRecord* const thread = fab::fork_notes::thisThread;
    if (!thread)
        return false;
    const unsigned count = thread->count.load(std::memory_order_relaxed);
    return count > 0 && count <= fab::fork_notes::ThreadRecord::OwnCapacity &&
           thread->own[count - 1].load(std::memory_order_relaxed) ==
               fab::fork_notes::noteOf(mutex, fab::fork_notes::IsKeptWhole);
}

}  // namespace

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    const int code = __real_pthread_mutex_lock(mutex);
    if (code == 0 && takesForkSafeMutex(mutex))
        if (void (*const taken)() = fab::forkSafeMutexTaken.load(std::memory_order_relaxed))
            taken();
    return code;
}
