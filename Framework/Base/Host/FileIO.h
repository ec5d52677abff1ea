#pragma once

// Whole transfers through a file descriptor. read(2) and write(2) may move fewer bytes than
// asked, and a signal may interrupt them before they move any: every caller that means
// "all of these bytes" goes through these loops.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace fab {

// Moves `size` bytes with `step(done, left)`, one read(2)- or write(2)-like call on the
// bytes from `done` on, again after a signal or a short move. The count moved, short of
// `size` only where a step moved nothing (the end of a file); -1, errno set, where a step
// failed.
template <typename Step>
ssize_t transferAll(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done, size - done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0)
            break;
        done += size_t(moved);
    }
    return ssize_t(done);
}

// Writes to `fd` wait again: for a descriptor opened without blocking so that the open
// itself could not wait.
void writeBlocking(int fd);

// All of `bytes` written to `fd` (at `offset` for pwriteAll). False, errno set, where a
// write failed, EIO where one wrote nothing.
bool writeAll(int fd, const void* bytes, size_t size);
bool pwriteAll(int fd, const void* bytes, size_t size, off_t offset);

// Up to `size` bytes read from `fd` (at `offset` for preadAll), fewer only at the end of
// the file. -1, errno set, where a read failed.
ssize_t readAll(int fd, void* bytes, size_t size);
ssize_t preadAll(int fd, void* bytes, size_t size, off_t offset);

}  // namespace fab
