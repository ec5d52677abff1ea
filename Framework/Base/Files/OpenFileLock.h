#pragma once

// Byte-range locks of an open file description (F_OFD_SETLK): held by the open file, not
// the process, so two opens in one process exclude each other as two processes do, and
// released by the kernel as the last descriptor of that open file closes. File systems
// shared between machines carry them as locks of their own.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

namespace fab {

// Locks `length` bytes of the open file `fd` from `start` (0: to its end, however long) as
// `type` (F_RDLCK, F_WRLCK, or F_UNLCK to let go), without waiting. 0 when done, else the
// call's errno (EAGAIN where another open file holds them).
int lockOpenFile(int fd, short type, off_t start, off_t length);

// A lock of another open file in the way of one.
struct LockHolder
{
    short type = F_UNLCK;  // F_RDLCK or F_WRLCK; F_UNLCK when none is in the way
    long pid = 0;          // its process; 0 when not found (not one this process may look at)
};

// The lock that keeps `fd` from locking those bytes as `type`, with its process: the one
// the kernel names (a process's own lock), else the one found among the open files of the
// processes this one may look at.
LockHolder lockHolder(int fd, short type, off_t start, off_t length);

// As lockOpenFile, but waiting while another open file holds the bytes: the wait ends as
// the holder lets go, or at the run's end's deadline (fab::endOfRunDeadline), which the ask
// brings: a stopped holder keeps no run past it. `waiting` is told once, as the wait
// begins, who holds them; `holder` is the last holder found. EAGAIN when they are still
// held when the end is due; the kernel's attempt is then left behind, and lets go of the
// bytes if they come to it later.
int lockOpenFileByEnd(int fd, short type, off_t start, off_t length, LockHolder& holder,
                      const std::function<void(const LockHolder&)>& waiting);

// The process other than this one whose open file of `file` holds a lock that keeps one of
// `type` off those bytes; 0 when none is found among this user's processes.
long lockingProcess(const struct stat& file, short type, off_t start, off_t length);

}  // namespace fab
