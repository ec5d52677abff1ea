/*
 * Wraps the plain and positioned read and write calls in transferAll's loop. The write side turns
 * the count into a bool through wroteAll; the read side returns it as it is, since a short count
 * there means the end of the file.
 */
#include "Framework/Base/Host/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

namespace fab {

namespace {

// A whole write's outcome from transferAll's count.
bool wroteAll(ssize_t written, size_t size)
{
    // A write that moved nothing sets no errno, so 6 of 10 bytes gives EIO; -1 keeps the failed
    // call's errno.
    if (written >= 0 && size_t(written) < size)
        errno = EIO;
    return written >= 0 && size_t(written) == size;
}

}  // namespace

void writeBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags as a set, so the others are passed back with it.
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool writeAll(int fd, const void* bytes, size_t size)
{
    const auto* from = static_cast<const char*>(bytes);
    return wroteAll(transferAll(size, [&](size_t done, size_t left) { return ::write(fd, from + done, left); }),
                    size);
}

bool pwriteAll(int fd, const void* bytes, size_t size, off_t offset)
{
    const auto* from = static_cast<const char*>(bytes);
    return wroteAll(transferAll(size,
                                [&](size_t done, size_t left) {
                                    // pwrite leaves the file position alone: offset 100 with 30
                                    // bytes done resumes at 130.
                                    return ::pwrite(fd, from + done, left, offset + off_t(done));
                                }),
                    size);
}

ssize_t readAll(int fd, void* bytes, size_t size)
{
    auto* into = static_cast<char*>(bytes);
    return transferAll(size, [&](size_t done, size_t left) { return ::read(fd, into + done, left); });
}

ssize_t preadAll(int fd, void* bytes, size_t size, off_t offset)
{
    auto* into = static_cast<char*>(bytes);
    return transferAll(size, [&](size_t done, size_t left) { return ::pread(fd, into + done, left, offset + off_t(done)); });
}

}  // namespace fab
