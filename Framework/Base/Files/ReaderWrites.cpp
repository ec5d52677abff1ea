#include "Framework/Base/Files/ReaderWrites.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// What a writer of a standard stream holds before it writes, as stdio holds for a pipe.
constexpr size_t ReaderBlockBytes = 4096;

// A new description of what `fd` writes to, without blocking; -1 where none can be opened
// (a socket; a pipe whose reader is gone).
int newDescription(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Waits, ReaderPollPeriod at a time, until `fd` can take bytes, or tells why not (its
// reader gone, an error: the write that follows says which). False once the run was asked
// to end and its deadline has passed.
bool readerReady(int fd)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = endOfRunDeadline();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration(0)));
        pollfd wanted{fd, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, int(std::min(left, std::chrono::milliseconds(ReaderPollPeriod)).count()));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        if (ready == 0 && now >= deadline)
            return false;
    }
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The process's own descriptor for the standard stream `stream`: made at its first write,
// and again once the stream's descriptor is another file (a host redirected it). Called
// with the writers' mutex held.
int standardDescriptor(FILE* stream)
{
    struct Own
    {
        int descriptor = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static Own owns[2];
    Own& own = owns[stream == stderr ? 1 : 0];
    const int given = ::fileno(stream);
    struct stat file{};
    if (given < 0 || ::fstat(given, &file) != 0)
        return given;
    if (own.descriptor < 0 || file.st_dev != own.device || file.st_ino != own.inode) {
        if (own.descriptor >= 0)
            ::close(own.descriptor);
        own = {ownWritingDescriptor(given), file.st_dev, file.st_ino};
    }
    return own.descriptor >= 0 ? own.descriptor : given;
}

// The writers of the standard streams, shared by separately built libraries: plain members
// of fixed size only. A writer's text is written out by whichever library's code comes
// next, so no code of one library is called from another's.
struct StandardWriters
{
    std::mutex mutex;
    ReaderText* last[2];
};

StandardWriters& standardWriters()
{
    static ProcessSingleton::Named<StandardWriters> handle("StandardStreamWriters");
    // What writers still hold as the process ends goes out as what stdio holds does:
    // registered after the handle is made, so that it runs before the handle goes.
    static const bool flushedAtExit = std::atexit(flushStandardStreams) == 0;
    static_cast<void>(flushedAtExit);
    return *handle.get();
}

ReaderText*& lastWriterOf(StandardWriters& writers, FILE* stream)
{
    return writers.last[stream == stderr ? 1 : 0];
}

// Called with the writers' mutex held: the writer before `next` (null: one that holds
// nothing) writes out what it holds, and so does stdio, before `next`'s bytes.
void takeStandardStream(StandardWriters& writers, FILE* stream, ReaderText* next)
{
    ReaderText*& last = lastWriterOf(writers, stream);
    // A look without stdio's lock: text another thread puts there meanwhile goes with its
    // own flush.
    const bool othersWaiting = __fpending(stream) > 0;
    if (last == next && !othersWaiting)
        return;
    if (last && last->holds())
        last->flush(standardDescriptor(stream));
    last = next;
    // Whether what others left in stdio went is theirs to learn.
    if (othersWaiting)
        std::fflush(stream);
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
    const int own = waitsOnReader(fd) ? newDescription(fd) : -1;
    return own >= 0 ? own : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

ssize_t writeToReader(int fd, const void* bytes, size_t size)
{
    const auto* from = static_cast<const char*>(bytes);
    const int flags = ::fcntl(fd, F_GETFL);
    const bool blocks = flags >= 0 && !(flags & O_NONBLOCK);
    size_t done = 0;
    while (done < size) {
        if (blocks && !readerReady(fd))
            break;
        const ssize_t moved = ::write(fd, from + done, blocks ? std::min(size - done, size_t(PIPE_BUF)) : size - done);
        if (moved > 0) {
            done += size_t(moved);
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && wouldBlock(errno)) {
            if (!readerReady(fd))
                break;
            continue;
        }
        if (moved == 0)
            errno = EIO;
        return -1;
    }
    return ssize_t(done);
}

bool ReaderText::due(size_t size, bool now) const
{
    return (now || held_.size() + size >= ReaderBlockBytes) && held_.size() + size > 0;
}

bool ReaderText::add(int fd, const void* bytes, size_t size, bool now)
{
    if (error_)
        return false;
    if (size)
        held_.append(static_cast<const char*>(bytes), size);
    if (!due(0, now))
        return true;
    const ssize_t written = writeToReader(fd, held_.data(), held_.size());
    if (written < 0) {
        error_ = errno ? errno : EIO;
        held_.clear();
        return false;
    }
    held_.erase(0, size_t(written));
    if (Clock::now() >= endOfRunDeadline()) {
        untaken_ += held_.size();
        held_.clear();
    }
    return true;
}

bool addToStandardStream(FILE* stream, ReaderText& text, const void* bytes, size_t size, bool now)
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    takeStandardStream(writers, stream, &text);
    return text.add(text.due(size, now) ? standardDescriptor(stream) : -1, bytes, size, now);
}

bool leaveStandardStream(FILE* stream, ReaderText& text)
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    ReaderText*& last = lastWriterOf(writers, stream);
    if (last == &text)
        last = nullptr;
    return !text.holds() ? text.error() == 0 : text.flush(standardDescriptor(stream));
}

bool writeStandardStream(FILE* stream, const void* bytes, size_t size)
{
    ReaderText text;
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    takeStandardStream(writers, stream, nullptr);
    return text.add(standardDescriptor(stream), bytes, size, true) && !text.holds() && text.untaken() == 0;
}

void flushStandardStreams()
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    for (FILE* stream : {stdout, stderr})
        if (ReaderText* last = lastWriterOf(writers, stream); last && last->holds())
            last->flush(standardDescriptor(stream));
}

void releaseStandardStreams()
{
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        const int own = waitsOnReader(standard) ? newDescription(standard) : -1;
        if (own < 0)
            continue;
        ::dup2(own, standard);
        ::close(own);
    }
}

std::string untakenText(uint64_t bytes, const std::string& name)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    std::string amount = bytes == 1 ? "1 byte" : std::to_string(bytes) + " bytes";
    uint64_t scale = 1024;
    for (const char* unit : units) {
        if (bytes < scale)
            break;
        amount = std::to_string((bytes + scale / 2) / scale) + " " + unit;
        if (scale > UINT64_MAX / 1024)
            break;
        scale *= 1024;
    }
    return amount + " not taken by the reader of " + name;
}

}  // namespace fab
