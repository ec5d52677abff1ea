#pragma once

// Signs that a thread of this process waits asleep in a system call, read from
// /proc/self/task: a test acts once a wait under test has begun, and tells a wait that
// sleeps until its word from one that looks again and again.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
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

// The whole of a small file of /proc into `text`, ended by a NUL; false where it cannot be
// read.
inline bool readProcFile(const char* path, char* text, size_t size)
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t got = ::read(file, text, size - 1);
    ::close(file);
    if (got <= 0)
        return false;
    text[got] = '\0';
    return true;
}

// The system call that thread `tid` sleeps in; -1 when it runs or is gone. Allocates
// nothing: a case's thread looks while another thread forks, and a fork child of a sanitized
// build waits for ever for an allocator lock a parent's thread held at the fork.
inline long sleepingIn(int tid)
{
    char path[64];
    char text[1024];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
    if (!readProcFile(path, text, sizeof(text)))
        return -1;
    const char* const name = std::strrchr(text, ')');
    if (!name || name[1] == '\0' || name[2] != 'S')
        return -1;
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", tid);
    if (!readProcFile(path, text, sizeof(text)))
        return -1;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    return end == text ? -1 : number;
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

// Whether every thread of this process but those in `except` sleeps in one of `calls` or is
// gone.
inline bool othersSleepIn(std::initializer_list<int> except, std::initializer_list<long> calls)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool asleep = true;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const int tid = std::atoi(entry->d_name);
        bool excepted = false;
        for (const int one : except)
            excepted = excepted || one == tid;
        char path[64];
        std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
        const bool gone = ::access(path, F_OK) != 0;
        if (!excepted && !gone && !sleepsInOneOf(tid, calls)) {
            asleep = false;
            break;
        }
    }
    ::closedir(tasks);
    return asleep;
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
