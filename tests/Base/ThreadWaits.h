#pragma once

// Signs that a thread of this process waits asleep in a system call, read from
// /proc/self/task: a test acts once a wait under test has begun, and tells a wait that
// sleeps until its word from one that looks again and again.

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace thread_waits {

// The system calls that wait for descriptors to become ready.
constexpr std::initializer_list<long> PollCalls = {
#ifdef SYS_poll
    SYS_poll,
#endif
    SYS_ppoll};

inline int threadId()
{
    return int(::syscall(SYS_gettid));
}

// The system call that thread `tid` sleeps in; -1 when it runs or is gone. A thread that
// ends while it is read fails the read (which the stream throws for), not the case.
inline long sleepingIn(int tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    try {
        std::ifstream stat(task + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t name = text.rfind(')');
        if (name == std::string::npos || name + 2 >= text.size() || text[name + 2] != 'S')
            return -1;
        std::ifstream call(task + "/syscall");
        long number = -1;
        return call >> number ? number : -1;
    } catch (const std::ios_base::failure&) {
        return -1;
    }
}

inline bool sleepsInOneOf(int tid, std::initializer_list<long> calls)
{
    const long number = sleepingIn(tid);
    for (const long call : calls)
        if (number == call)
            return true;
    return false;
}

// Whether `found` becomes true within `bound`, looked at again and again.
template <class Found>
bool within(std::chrono::seconds bound, Found found)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!found()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        ::sched_yield();
    }
    return true;
}

// A thread of this process that sleeps in `call`; 0 when none does.
inline int threadSleepingIn(long call)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int found = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.' && sleepingIn(std::atoi(entry->d_name)) == call) {
            found = std::atoi(entry->d_name);
            break;
        }
    ::closedir(tasks);
    return found;
}

// How many times thread `tid` has given up the processor to wait; -1 when it is gone.
inline long waitsOf(int tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string tag = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(tag, 0) == 0)
            return std::stol(line.substr(tag.size()));
    return -1;
}

}  // namespace thread_waits
