#include "Framework/Base/Files/NonBlockingInput.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Framework/Base/Host/OwnDescriptors.h"

namespace fab {

namespace {

// How much the open's look for a FIFO's writer may take.
constexpr std::size_t ProbeSize = 4096;

// A FIFO with a name: another writer may open it after the last one left. A pipe has no
// name to be opened by again once its writers are gone.
bool namedFifo(int descriptor, const struct stat& file)
{
    struct statfs system{};
    return S_ISFIFO(file.st_mode) && ::fstatfs(descriptor, &system) == 0 && system.f_type != PIPEFS_MAGIC;
}

}  // namespace

bool NonBlockingInput::open(const std::string& name, const WriterWait& waiting)
{
    close();
    // Without blocking: a FIFO opens at once though it has no writer yet.
    const int descriptor = aboveStandard(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (descriptor < 0)
        return false;
    struct stat file{};
    if (::fstat(descriptor, &file) != 0 || S_ISDIR(file.st_mode)) {
        const int reason = S_ISDIR(file.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        errno = reason;
        return false;
    }
    descriptor_ = descriptor;
    reopenable_ = namedFifo(descriptor, file);
    terminal_ = ::isatty(descriptor) == 1;
    ended_ = false;
    if (reopenable_) {
        // Nothing read and no error: no writer has the FIFO open (one that has it and
        // wrote nothing yet gives EAGAIN).
        char probe[ProbeSize];
        const long got = readSome(probe, sizeof probe);
        if (got > 0)
            held_.assign(probe, std::size_t(got));
        else if (got == 0 && waiting)
            waiting("waiting for a writer on FIFO '" + name + "'");
    }
    return true;
}

void NonBlockingInput::close()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    held_.clear();
    reopenable_ = false;
    terminal_ = false;
    ended_ = false;
}

long NonBlockingInput::readSome(char* into, std::size_t limit)
{
    // A terminal is read with SIGTTIN blocked on this thread alone, so that job control
    // never stops a run in the background at its read; the host's mask is back after it.
    sigset_t ttin;
    sigset_t before;
    sigemptyset(&ttin);
    sigaddset(&ttin, SIGTTIN);
    if (terminal_)
        ::pthread_sigmask(SIG_BLOCK, &ttin, &before);
    ssize_t got;
    do
        got = ::read(descriptor_, into, limit);
    while (got < 0 && errno == EINTR);
    const int reason = errno;
    if (terminal_)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = reason;
    return long(got);
}

std::size_t NonBlockingInput::readInto(std::string& into, std::size_t limit)
{
    if (!held_.empty()) {
        const std::size_t given = std::min(limit, held_.size());
        into.append(held_, 0, given);
        held_.erase(0, given);
        return given;
    }
    if (descriptor_ < 0 || ended_ || limit == 0)
        return 0;
    char chunk[ProbeSize];
    const long got = readSome(chunk, std::min(limit, sizeof chunk));
    if (got > 0) {
        into.append(chunk, std::size_t(got));
        return std::size_t(got);
    }
    // A FIFO whose writers left reads as ended until the next one opens it. A terminal
    // read with SIGTTIN blocked fails with EIO while the run is in its background: nothing
    // now, until the run is in the foreground. Asking the terminal whose foreground it is
    // after the read would race with the shell's `fg`.
    const bool background = got < 0 && errno == EIO && terminal_;
    if ((got == 0 && !reopenable_) || (got < 0 && errno != EAGAIN && !background))
        ended_ = true;
    return 0;
}

}  // namespace fab
