#include "Framework/Base/Streams/ReaderWrites.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Streams/ReopenedDescriptor.h"

namespace fab {

namespace {

using ReaderClock = std::chrono::steady_clock;

// The most a poll's word that a terminal takes bytes covers: a pty's room is counted in
// pieces of this size, and may be less than a pipe's PIPE_BUF.
constexpr size_t TerminalStepBytes = 256;
// The most one write to a terminal on the writer's own description offers: a few KiB of
// lines, each whole.
constexpr size_t OwnTerminalStepBytes = 4096;

// The most one send to the socket `fd` takes whole or not at all: a local stream socket
// makes one buffer of a send of up to half its send buffer, less 64 bytes; PIPE_BUF at
// most, as a pipe.
size_t socketStep(int fd)
{
    constexpr int Overhead = 64;
    int sendBuffer = 0;
    socklen_t size = sizeof sendBuffer;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &size) != 0 || sendBuffer / 2 <= Overhead)
        return PIPE_BUF;
    return std::min(size_t(sendBuffer / 2 - Overhead), size_t(PIPE_BUF));
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Whether a poll says `fd` has room now; else errno says why not: EAGAIN, or `gone` where
// its reader is gone. Only POLLOUT is room: a pty master whose slave side ended says
// POLLHUP without it, and a write there would wait for ever.
bool hasRoom(int fd, int gone)
{
    pollfd wanted{fd, POLLOUT, 0};
    if (::poll(&wanted, 1, 0) < 0)
        return false;
    if (wanted.revents & POLLOUT)
        return true;
    errno = wanted.revents & (POLLHUP | POLLERR) ? gone : wanted.revents & POLLNVAL ? EBADF : EAGAIN;
    return false;
}

// How much of `size` bytes one write to a terminal takes, so that room a poll saw holds
// it: a pty's room comes and goes in pieces of TerminalStepBytes, and output processing
// (OPOST) makes more of a line end, a carriage return or a tab, a piece at a time, waiting
// in the kernel for room in the middle of a write; such a character goes alone, the others
// in runs without one.
size_t terminalStep(const char* bytes, size_t size, const termios& modes)
{
    size = std::min(size, TerminalStepBytes);
    if (!(modes.c_oflag & OPOST))
        return size;
    const auto processed = [](char byte) { return byte == '\n' || byte == '\r' || byte == '\t'; };
    if (processed(bytes[0]))
        return 1;
    return size_t(std::find_if(bytes, bytes + size, processed) - bytes);
}

// Whether SIGTTOU has a handler of the host's. Looked at once a period at most: a look is
// a system call, which would otherwise go beside each write. The host sets its handlers
// before it runs the platform, so a handler set within the last period is an edge this
// leaves.
bool hostHandlesStop()
{
    static std::atomic<int64_t> lookedAt{std::numeric_limits<int64_t>::min() / 2};
    static std::atomic<bool> handled{false};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            ReaderClock::now().time_since_epoch()).count();
    if (now - lookedAt.load(std::memory_order_relaxed) < ReaderPollPeriod.count())
        return handled.load(std::memory_order_relaxed);
    struct sigaction disposition{};
    const bool handler = ::sigaction(SIGTTOU, nullptr, &disposition) == 0 &&
                         ((disposition.sa_flags & SA_SIGINFO) ||
                          (disposition.sa_handler != SIG_DFL && disposition.sa_handler != SIG_IGN));
    handled.store(handler, std::memory_order_relaxed);
    lookedAt.store(now, std::memory_order_relaxed);
    return handler;
}

// Whether a write onto the terminal `fd` now would raise SIGTTOU for a handler of the
// host's: the process in the background under `stty tostop`, the signal neither ignored
// nor blocked nor left to stop it. A handler that restarts what it interrupts (as
// signal(3) sets one) would have the kernel raise it again at once, for ever, inside the
// write; one that does not makes the write fail with EINTR.
bool stopTakenByHandler(int fd)
{
    if (!hostHandlesStop())
        return false;
    sigset_t blocked;
    termios modes{};
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTTOU) ||
        ::tcgetattr(fd, &modes) != 0 || !(modes.c_lflag & TOSTOP))
        return false;
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground > 0 && foreground != ::getpgrp();
}

// One write to the terminal `fd` that does not wait (writeOnce). On a description of the
// writer's own, which nobody can switch to blocking, the kernel takes what fits and waits
// for nothing, so a line goes in one write without a poll before it; on one shared with
// another holder each write is cut to what the room a poll saw holds. A background write
// under `stty tostop` is the kernel's to stop, as it stops any program; where a host's
// handler would take the stop, the write is not made, and fails as an interrupted one does
// (EINTR), to wait a period.
ssize_t writeToTerminal(int fd, const WriteWay& way, const char* bytes, size_t size)
{
    if (stopTakenByHandler(fd)) {
        errno = EINTR;
        return -1;
    }
    if (!way.shared)
        return ::write(fd, bytes, size);
    if (!hasRoom(fd, EIO))
        return -1;
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0)
        return -1;
    return ::write(fd, bytes, terminalStep(bytes, size, modes));
}

// One write that does not wait for the reader: the count moved, or -1 with errno (EAGAIN:
// no room now; EPIPE or EIO: the reader of a pipe or a terminal is gone).
ssize_t writeOnce(int fd, const WriteWay& way, const char* bytes, size_t size)
{
    size = std::min(size, way.step);
    if (way.kind == WriteWay::Sent)
        return ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (way.terminal)
        return writeToTerminal(fd, way, bytes, size);
    return hasRoom(fd, EPIPE) ? ::write(fd, bytes, size) : -1;
}

// Waits, ReaderPollPeriod at a time, until `fd` can take bytes, or tells why not (its
// reader gone, an error: the write that follows says which). `pause` where the last write
// found no room although a poll said there was (a terminal stopped by Ctrl-S may say so):
// a period passes first, so the wait does not spin. False once the end's deadline has passed, whatever room comes later.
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
size_t writeWithoutWaiting(int fd, const WriteWay& way, const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t moved = writeOnce(fd, way, bytes + done, size - done);
        if (moved <= 0)
            break;
        done += size_t(moved);
    }
    return done;
}

// How much of the `left` bytes at `from` the next write offers: whole lines of at most
// `most` bytes where there are lines, which a pipe or a socket takes whole or not at all,
// so that a reader given up at the deadline is left at the end of a line.
size_t stepOf(const char* from, size_t left, size_t most)
{
    if (left <= 1)
        return left;
    most = std::min(left, most);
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

int ownWritingDescriptor(int fd, bool& shared)
{
    const int own = waitsOnReader(fd) ? reopenDescriptor(fd, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    shared = own < 0;
    return own >= 0 ? own : ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// Every step on a pipe, FIFO or terminal is polled first, whatever its flags say now: a
// description shared with another holder (one that could not be made anew, a pty master)
// may be switched to blocking between two steps.
WriteWay writeWayOf(int fd, bool shared)
{
    struct stat file{};
    if (::fstat(fd, &file) != 0)
        return {WriteWay::Plain, 0, false, shared};
    if (S_ISSOCK(file.st_mode))
        return {WriteWay::Sent, socketStep(fd), false, shared};
    const bool terminal = S_ISCHR(file.st_mode) && ::isatty(fd);
    if (!S_ISFIFO(file.st_mode) && !terminal)
        return {WriteWay::Plain, 0, false, shared};
    const size_t step = !terminal ? size_t(PIPE_BUF) : shared ? TerminalStepBytes : OwnTerminalStepBytes;
    return {WriteWay::Polled, step, terminal, shared};
}

size_t writeToReader(int fd, const WriteWay& way, const void* bytes, size_t size, int& error)
{
    const auto* from = static_cast<const char*>(bytes);
    error = 0;
    size_t done = 0;
    // Set once a poll said there was room, until a write moves bytes.
    bool polled = false;
    while (done < size) {
        const ssize_t moved = way.kind == WriteWay::Plain
                                  ? ::write(fd, from + done, size - done)
                                  : writeOnce(fd, way, from + done, stepOf(from + done, size - done, way.step));
        if (moved > 0) {
            done += size_t(moved);
            polled = false;
            continue;
        }
        if (moved < 0 && errno == EINTR && way.kind == WriteWay::Plain)
            continue;
        // An interrupted write (a background one under `stty tostop` whose SIGTTOU a host's
        // handler takes, over and over) waits a period, as one that found no room, rather
        // than spin.
        const bool interrupted = moved < 0 && errno == EINTR;
        if (moved < 0 && (wouldBlock(errno) || interrupted) && way.kind != WriteWay::Plain) {
            if (!readerReady(fd, polled || interrupted))
                break;
            polled = true;
            continue;
        }
        error = moved == 0 ? EIO : errno;
        break;
    }
    return done;
}

bool ReaderText::write(int fd, const WriteWay& way, const void* bytes, size_t size, size_t* sent, bool keepRest)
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
    const size_t written = size ? writeToReader(fd, way, text, size, error) : 0;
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
    const size_t ended = giveUp(fd, way, text + written, size - written);
    if (sent)
        *sent += ended;
    if (!keepRest)
        untaken_ += size - written - ended;
    return true;
}

// What the reader has is cut where a line ends when the rest of its last line goes at
// once.
size_t ReaderText::giveUp(int fd, const WriteWay& way, const char* rest, size_t size)
{
    givenUp_ = true;
    if (!midLine_)
        return 0;
    const void* end = std::memchr(rest, '\n', size);
    return end ? writeWithoutWaiting(fd, way, rest, size_t(static_cast<const char*>(end) - rest) + 1) : 0;
}

}  // namespace fab
