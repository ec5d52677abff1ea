#pragma once

// The names of the files of the process-wide records' table in /dev/shm, and what a process
// says as it ends because the records cannot use one of them.

#include <sys/types.h>

#include <string>

namespace halvane_test {

// The name in /dev/shm of the table `name` of `user`, of this build's table version.
inline std::string processTableName(const std::string& name, uid_t user)
{
    return name + "_v2_" + std::to_string(user);
}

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
