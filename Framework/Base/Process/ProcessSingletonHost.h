#pragma once

// Operating-system steps of the process singletons: the table in shared memory that the
// processes of one user share, its lock, and process liveness. An operating-system failure
// prints "FATAL ERROR: call to <step>() failed" and ends the process.
//
// The table's files are only this user's own, made or checked by this process
// (ProcessSingletonFiles.h); anything else under their names ends the process with a line
// that names the file and why. A process is named by its PID namespace, its id there and
// its start time, so that no process of another namespace is taken for it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ProcessSingleton {

class Host
{
public:
    // This process's id in its own PID namespace.
    static unsigned long getProcessId();
    static size_t getPageSize();
    // The real user id as decimal text; it ends every global name.
    static std::string getUserId();
    // true only when no process of this id is in this process's PID namespace; any doubt
    // counts as alive.
    static bool isProcessDead(unsigned long pid);
    // This process's start time in clock ticks since boot.
    static uint64_t getProcessStartTime();
    // This process's PID namespace as the table names it: the inode of /proc/self/ns/pid,
    // or 0 for the machine's first namespace.
    static uint32_t getPidNamespace();

    // Takes the lock of the table `name` + user id, a record lock on the file
    // /dev/shm/<name><user id>_holder, and returns its handle. The kernel lets go of it as
    // its process ends; a live holder is waited for.
    static void* lockGlobalMutex(const std::string& name);
    static void unlockGlobalMutex(void* handle);

    // Under `lock`: makes or opens the file of the table `name` + user id that lockGlobalMutex
    // took the lock of, /dev/shm/<name><user id> (owner-only access), sizes one this process
    // made to `size` rounded up to whole pages and maps it shared. `handle` is set to null:
    // there is no mapping handle on this platform.
    static void* mapGlobalMemory(void* lock, size_t size, void*& handle);
    // Unmaps; with `removeName` the file goes too, where its name still is the file mapped.
    static void unmapGlobalMemory(void* address, size_t size, void* lock, bool removeName);

    // `text` on standard error after the console text given before it (ErrorLines.h): a
    // fatal error's line, after which the process ends at once, comes after it too.
    static void sayOnStandardError(const std::string& text);
    [[noreturn]] static void reportSystemError(const std::string& what, bool withErrno);
    // Prints "Error: <text>" and ends the process with status 1.
    [[noreturn]] static void endWithError(const std::string& text);
};

} // namespace ProcessSingleton
