#pragma once

// Operating-system steps of the process singletons: shared memory and named locks
// that the processes of one user share, and process liveness. An operating-system
// failure prints "FATAL ERROR: call to <step>() failed" and ends the process.
//
// Each shared object is its owner's to read and write whatever the umask of the process
// that makes it; one an earlier process left without the owner's access is given it back,
// and one of another user under this user's name ends the process with one line that
// names its file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ProcessSingleton {

class Host
{
public:
    static unsigned long getProcessId();
    static size_t getPageSize();
    // The real user id as decimal text; it ends every global name.
    static std::string getUserId();
    // true only when /proc/<pid> is known not to exist; any doubt counts as alive.
    static bool isProcessDead(unsigned long pid);
    // This process's start time in clock ticks since boot.
    static uint64_t getProcessStartTime();

    // Opens or creates the shared-memory object `name` + user id (owner-only access),
    // sizes it to `size` rounded up to whole pages and maps it shared. `handle` is
    // set to null: there is no mapping handle on this platform.
    static void* mapGlobalMemory(const std::string& name, size_t size, void*& handle);
    // Unmaps; with `removeName` the object's name goes too (a name already gone is fine).
    static void unmapGlobalMemory(const std::string& name, void* address, size_t size, bool removeName);

    // Takes the named lock `name` + user id + "_lk" and returns its handle. A lock left
    // taken by a process that ended is broken after one second; a live holder is waited for.
    static void* lockGlobalMutex(const std::string& name);
    static void unlockGlobalMutex(void* handle);

    // `text` on standard error after the console text given before it (ErrorLines.h): a
    // fatal error's line, after which the process ends at once, comes after it too.
    static void sayOnStandardError(const std::string& text);
    [[noreturn]] static void reportSystemError(const std::string& what, bool withErrno);
};

} // namespace ProcessSingleton
