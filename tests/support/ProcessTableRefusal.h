#pragma once

// What a process says as it ends because the process-wide records cannot use a file of
// their table in /dev/shm.

#include <string>

namespace halvane_test {

// The two lines for `file` and the cause `why`.
inline std::string processTableRefusal(const std::string& file, const std::string& why)
{
    return "Error: the process-wide records of this program cannot use " + file + ": " + why +
           "; the program ends\n"
           "The registry library vantor_singleton_registry.so beside the program, or named in "
           "PLINTOR_SINGLETON_REGISTRY, keeps these records out of /dev/shm (with "
           "PLINTOR_USE_SINGLETON_REGISTRY unset or true)\n";
}

}  // namespace halvane_test
