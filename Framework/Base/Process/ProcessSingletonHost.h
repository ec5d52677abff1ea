#pragma once

// Operating-system steps of the process singletons: the table in shared memory that the
// processes of one user share, its lock, and process liveness. An operating-system failure
// prints "FATAL ERROR: call to <step>() failed" and ends the process.
//
// The table's files are only this user's own, made or checked by this process
// (ProcessSingletonFiles.h); anything else under their names ends the process with a line
// that names the file and why. A process is named by its PID namespace, its id there and
// its start time, so that no process of another namespace is taken for it.
//
// A listed process holds a read lock on one byte of the table's file, at its key, for as
// long as it is listed; the kernel drops it as the process ends, however it ends and in
// whatever PID namespace it ran. So an entry whose byte no process locks is of a run that
// has ended, and goes at the next purge; the table goes with its last entry. A child a fork
// makes closes its copies of the holder's and the listed process's descriptors, so that
// neither lock outlives the parent's letting go of it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/Base/Process/ProcessSingletonFiles.h"

namespace ProcessSingleton {

class Host
{
public:
    // This process's id in its own PID namespace.
    static unsigned long getProcessId();
    static size_t getPageSize();
    // The real user id as decimal text; it ends every global name.
    static std::string getUserId();
    // This process's start time in clock ticks since boot.
    static uint64_t getProcessStartTime();
    // This process's PID namespace as the table names it: the inode of /proc/self/ns/pid,
    // or 0 for the machine's first namespace.
    static uint32_t getPidNamespace();

    // Takes the lock of the table `name` of this user, a record lock on the file
    // /dev/shm/<name>_v<table version>_<user id>_holder, and returns its handle. The kernel
    // lets go of it as its process ends; a live holder is waited for. The holder's file is
    // never removed: a process that waits on the lock of a file removed meanwhile would take
    // it beside one that locks a file made anew. Null where `shortage` gives up for want of a
    // descriptor.
    static void* lockGlobalMutex(const std::string& name,
                                 DescriptorShortage shortage = DescriptorShortage::Refuse);
    static void unlockGlobalMutex(void* handle);

    // Under `lock`: makes or opens the file of the table that lockGlobalMutex took the lock
    // of, /dev/shm/<name>_v<table version>_<user id> (owner-only access), sizes an empty one
    // to `size` rounded up to whole pages, reserves its blocks and maps it shared. Where they
    // cannot be had (no room in /dev/shm, the file-size limit), the empty file goes and the
    // process ends with a refusal that says why. `handle` is set to null: there is no
    // mapping handle here. Null where `shortage` gives up for want of a descriptor; the
    // lock is still held.
    static void* mapGlobalMemory(void* lock, size_t size, void*& handle,
                                 DescriptorShortage shortage = DescriptorShortage::Refuse);
    // Unmaps; with `removeName` the file goes too, where its name still is the file mapped.
    static void unmapGlobalMemory(void* address, size_t size, void* lock, bool removeName);

    // Under `lock`, with the table mapped: takes this process's byte `key` of the table's
    // file, through a descriptor kept open while it is listed there.
    static void holdLife(void* lock, uint64_t key);
    // Lets go of this process's byte of the table mapped under `lock`.
    static void dropLife(void* lock);
    // Whether a process holds the byte `key` of the table mapped under `lock`; any doubt
    // counts as held.
    static bool lifeHeld(void* lock, uint64_t key);
    // Ends the process: the table mapped under `lock` cannot serve, for the reason `why`.
    [[noreturn]] static void refuseTable(void* lock, const std::string& why);

    // `text` on standard error after the console text given before it (ErrorLines.h): a
    // fatal error's line, after which the process ends at once, comes after it too.
    static void sayOnStandardError(const std::string& text);
    [[noreturn]] static void reportSystemError(const std::string& what, bool withErrno);
    // Prints "Error: <text>" and ends the process with status 1.
    [[noreturn]] static void endWithError(const std::string& text);
};

} // namespace ProcessSingleton
