#pragma once

// The threads of this process, as /proc lists them: for tests that check a component
// starts and joins its workers.

#include <dirent.h>

#include <fstream>
#include <string>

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

}  // namespace halvane_test
