#pragma once

// The threads of this process, as /proc lists them: for tests that check a component
// starts and joins its workers.

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace halvane_test {

// The number of this process's threads named `name`, or -1 if they cannot be listed.
inline int threadsNamed(const std::string& name)
{
    int found = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent* task = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name)
            ++found;
    }
    ::closedir(tasks);
    return found;
}

// The same after some of them were joined: the kernel takes a joined thread off the list a
// moment after the join returns, so a count above `expected` is read again for up to a
// second before it stands.
inline int threadsNamedAfterJoins(const std::string& name, int expected)
{
    int found = threadsNamed(name);
    for (int tries = 0; found > expected && tries < 1000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        found = threadsNamed(name);
    }
    return found;
}

}  // namespace halvane_test
