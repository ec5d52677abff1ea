#include "Framework/Base/Files/ReaderWrites.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/ReopenedDescriptor.h"

namespace fab {

namespace {

using ReaderClock = std::chrono::steady_clock;

// The most a poll's word that a terminal takes bytes covers: a pty master that blocks
// may have less room than a pipe's PIPE_BUF.
constexpr size_t TerminalStepBytes = 256;

// How a write reaches `fd`'s reader without waiting in the kernel.
struct WriteWay
{
    enum Kind
    {
        Plain,      // no reader to wait for: a regular file, /dev/null
        Sent,       // a socket: sends that do not wait, its flags left as they are
        Unblocked,  // a description that does not block
        Polled      // one that blocks, shared: a poll before each write of at most `step`
    } kind;
    size_t step;
};

WriteWay writeWayOf(int fd)
{
    struct stat file{};
    if (::fstat(fd, &file) != 0)
        return {WriteWay::Plain, 0};
    if (S_ISSOCK(file.st_mode))
        return {WriteWay::Sent, 0};
    const bool terminal = S_ISCHR(file.st_mode) && ::isatty(fd);
    if (!S_ISFIFO(file.st_mode) && !terminal)
        return {WriteWay::Plain, 0};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        return {WriteWay::Unblocked, 0};
    return {WriteWay::Polled, terminal ? TerminalStepBytes : size_t(PIPE_BUF)};
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// One write that does not wait for the reader: the count moved, or -1 with errno (EAGAIN:
// no room now).
ssize_t writeOnce(int fd, const WriteWay& way, const char* bytes, size_t size)
{
    if (way.kind == WriteWay::Sent)
        return ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (way.kind == WriteWay::Polled) {
        pollfd wanted{fd, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, 0);
        if (ready <= 0) {
            if (ready == 0)
                errno = EAGAIN;
            return -1;
        }
        size = std::min(size, way.step);
    }
    return ::write(fd, bytes, size);
}

// Waits, ReaderPollPeriod at a time, until `fd` can take bytes, or tells why not (its
// reader gone, an error: the write that follows says which). `pause` where the last write
// found no room although a poll said there was (a terminal stopped by Ctrl-S may say so):
// a period passes first, so the wait does not spin. False once the end's deadline has
// passed, whatever room comes later.
bool readerReady(int fd, bool pause)
{
    for (;;) {
        const ReaderClock::time_point now = ReaderClock::now();
        const ReaderClock::time_point deadline = endOfRunDeadline();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int wait = int(std::min(left, std::chrono::milliseconds(ReaderPollPeriod)).count());
        pollfd wanted{fd, POLLOUT, 0};
        const int ready = ::poll(pause ? nullptr : &wanted, pause ? 0 : 1, wait);
        if (!pause && (ready > 0 || (ready < 0 && errno != EINTR)))
            return true;
        pause = false;
    }
}

// What of `size` bytes goes to `fd` at once, without waiting for room.
size_t writeWithoutWaiting(int fd, const char* bytes, size_t size)
{
    const WriteWay way = writeWayOf(fd);
    for (;;) {
        const ssize_t moved = writeOnce(fd, way, bytes, size);
        if (moved >= 0 || errno != EINTR)
            return moved > 0 ? size_t(moved) : 0;
    }
}

// How much of the `left` bytes at `from` the next write offers: whole lines of at most
// PIPE_BUF bytes where there are lines, which a pipe takes whole or not at all, so that a
// reader given up at the deadline is left at the end of a line.
size_t stepOf(const char* from, size_t left)
{
    if (left <= 1)
        return left;
    const size_t most = std::min(left, size_t(PIPE_BUF));
    const void* lastEnd = ::memrchr(from, '\n', most);
    return lastEnd ? size_t(static_cast<const char*>(lastEnd) - from) + 1 : most;
}

}  // namespace

bool waitsOnReader(int fd)
{
    struct stat file{};
    if (::fstat(fd, &file) != 0)
        return false;
    return S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode) || (S_ISCHR(file.st_mode) && ::isatty(fd));
}

int ownWritingDescriptor(int fd)
{
    const int own = waitsOnReader(fd) ? reopenDescriptor(fd, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    return own >= 0 ? own : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

size_t writeToReader(int fd, const void* bytes, size_t size, int& error)
{
    const auto* from = static_cast<const char*>(bytes);
    const WriteWay way = writeWayOf(fd);
    error = 0;
    size_t done = 0;
    // Set once a poll said there was room, until a write moves bytes.
    bool polled = false;
    while (done < size) {
        const ssize_t moved = way.kind == WriteWay::Plain
                                  ? ::write(fd, from + done, size - done)
                                  : writeOnce(fd, way, from + done, stepOf(from + done, size - done));
        if (moved > 0) {
            done += size_t(moved);
            polled = false;
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && wouldBlock(errno) && way.kind != WriteWay::Plain) {
            if (!readerReady(fd, polled))
                break;
            polled = true;
            continue;
        }
        error = moved == 0 ? EIO : errno;
        break;
    }
    return done;
}

bool ReaderText::write(int fd, const void* bytes, size_t size, size_t* sent, bool keepRest)
{
    if (sent)
        *sent = 0;
    if (error_)
        return false;
    if (givenUp_) {
        untaken_ += size;
        return true;
    }
    const auto* text = static_cast<const char*>(bytes);
    int error = 0;
    const size_t written = size ? writeToReader(fd, text, size, error) : 0;
    if (written)
        midLine_ = text[written - 1] != '\n';
    if (sent)
        *sent = written;
    if (error) {
        error_ = error;
        return false;
    }
    if (written == size)
        return true;
    const size_t ended = giveUp(fd, text + written, size - written);
    if (sent)
        *sent += ended;
    if (!keepRest)
        untaken_ += size - written - ended;
    return true;
}

// What the reader has is cut where a line ends when the rest of its last line goes at
// once.
size_t ReaderText::giveUp(int fd, const char* rest, size_t size)
{
    givenUp_ = true;
    if (!midLine_)
        return 0;
    const void* end = std::memchr(rest, '\n', size);
    return end ? writeWithoutWaiting(fd, rest, size_t(static_cast<const char*>(end) - rest) + 1) : 0;
}

}  // namespace fab
