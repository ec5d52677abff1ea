#include "Framework/Base/Files/ReaderWrites.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// The saves' flushes under way. Shared by separately built libraries: plain members of
// fixed size only.
struct SaveFlushes
{
    std::atomic<int> count;
};

struct SaveFlushesHandle : ProcessSingleton::Pointer<SaveFlushes>
{
    SaveFlushesHandle() { reference("SaveFlushesUnderWay", sizeof(SaveFlushes)); }
};

std::atomic<int>& saveFlushes()
{
    static SaveFlushesHandle handle;
    return handle.get()->count;
}

// A new description of what `fd` writes to, without blocking; -1 where none can be opened
// (a socket; a pipe whose reader is gone).
int newDescription(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Waits, ReaderPollPeriod at a time, until `fd` can take bytes, or tells why not (its
// reader gone, an error: the write that follows says which). False once the run was asked
// to end and its deadline has passed, and at once while a save's flush is under way.
bool readerReady(int fd)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point deadline = saveFlushes() > 0 ? now : endOfRunDeadline();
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

// The process's own descriptor for the standard stream `stream`, made at its first write.
int standardDescriptor(FILE* stream)
{
    static const int output = ownWritingDescriptor(STDOUT_FILENO);
    static const int error = ownWritingDescriptor(STDERR_FILENO);
    const int own = stream == stderr ? error : output;
    return own >= 0 ? own : ::fileno(stream);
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

ssize_t writeStandardStream(FILE* stream, const void* bytes, size_t size)
{
    ::flockfile(stream);
    // What others left in stdio goes first; whether it went is theirs to learn.
    ::fflush_unlocked(stream);
    const ssize_t written = writeToReader(standardDescriptor(stream), bytes, size);
    ::funlockfile(stream);
    return written;
}

SaveFlush::SaveFlush()
{
    ++saveFlushes();
}

SaveFlush::~SaveFlush()
{
    --saveFlushes();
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
