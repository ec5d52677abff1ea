#pragma once

// Whether a process waits for a byte-range lock of a file: the kernel lists each waiter in
// /proc/locks after the lock it waits for, as "N: -> ... MAJOR:MINOR:INODE ...".

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace halvane_test {

// True when some process waits to lock the file `path`.
inline bool lockAwaited(const std::string& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    char file[64];
    std::snprintf(file, sizeof file, " %02x:%02x:%lu ", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find(": -> ") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

// Waits, looking every 10 ms, until some process waits to lock `path`, or `gone` says the
// one expected to can no longer (it ended), or four minutes pass; true when it came.
inline bool waitForLockWaiter(const std::string& path, const std::function<bool()>& gone = [] { return false; })
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!lockAwaited(path)) {
        if (gone() || std::chrono::steady_clock::now() > deadline)
            return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

}  // namespace halvane_test
