#pragma once

// Byte-range locks of an open file description (F_OFD_SETLK): held by the open file, not
// the process, so two opens in one process exclude each other as two processes do, and
// released by the kernel as the last descriptor of that open file closes. File systems
// shared between machines carry them as locks of their own.

#include <sys/types.h>

namespace fab {

// Locks `length` bytes of the open file `fd` from `start` (0: to its end, however long) as
// `type` (F_RDLCK, F_WRLCK, or F_UNLCK to let go), waiting for other holders with `wait`;
// a signal does not end the wait. 0 when done, else the call's errno (EAGAIN where another
// open file holds them and `wait` is false).
int lockOpenFile(int fd, short type, off_t start, off_t length, bool wait);

}  // namespace fab
