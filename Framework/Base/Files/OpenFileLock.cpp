#include "Framework/Base/Files/OpenFileLock.h"

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"

namespace fab {

namespace {

struct flock rangeOf(short type, off_t start, off_t length)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// Whether the file field of a lock line ("fe:00:1234": the device's major and minor numbers
// in hexadecimal, then the inode) names `file`.
bool namesFile(const std::string& field, const struct stat& file)
{
    unsigned major_ = 0, minor_ = 0;
    unsigned long long inode = 0;
    char tail = 0;
    return std::sscanf(field.c_str(), "%x:%x:%llu%c", &major_, &minor_, &inode, &tail) == 3 &&
           major_ == major(file.st_dev) && minor_ == minor(file.st_dev) && inode == file.st_ino;
}

// Whether a lock line of /proc/PID/fdinfo ("lock:\t1: OFDLCK ADVISORY  READ -1 fe:00:1234
// 1 1", its last field "EOF" for a lock to the end) holds bytes of `file` from `start` to
// `last` in a way that keeps a lock of `type` off them.
bool linePrevents(const std::string& line, const struct stat& file, short type, off_t start, off_t last)
{
    std::istringstream fields(line);
    std::string tag, id, kind, advisory, mode, pid, locked, from, to;
    if (!(fields >> tag >> id >> kind >> advisory >> mode >> pid >> locked >> from >> to) || tag != "lock:" ||
        (kind != "OFDLCK" && kind != "POSIX") || !namesFile(locked, file))
        return false;
    const bool conflicting = mode == "WRITE" || (mode == "READ" && type == F_WRLCK);
    const long long first = std::strtoll(from.c_str(), nullptr, 10);
    const long long end = to == "EOF" ? std::numeric_limits<long long>::max() : std::strtoll(to.c_str(), nullptr, 10);
    return conflicting && first <= last && start <= end;
}

// Whether the numbered entry `name` of /proc/PID/fdinfo holds a lock of `file` in the way.
// The descriptor's file is never looked at itself, so that a dead network or FUSE mount
// another descriptor is on holds up nobody.
bool preventsThrough(const std::string& process, const char* name, const struct stat& file, short type, off_t start,
                     off_t last)
{
    std::ifstream info(process + "/fdinfo/" + name);
    for (std::string line; std::getline(info, line);)
        if (linePrevents(line, file, type, start, last))
            return true;
    return false;
}

// Whether the process whose /proc folder is `process` holds such a lock of `file`.
bool processPrevents(const std::string& process, const struct stat& file, short type, off_t start, off_t last)
{
    DIR* descriptors = ::opendir((process + "/fdinfo").c_str());
    if (!descriptors)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors))
        if (entry->d_name[0] != '.' && preventsThrough(process, entry->d_name, file, type, start, last)) {
            held = true;
            break;
        }
    ::closedir(descriptors);
    return held;
}

// Whether `process` (/proc/PID) runs as this user: the search stays among this user's runs.
bool ownProcess(const std::string& process)
{
    struct stat status{};
    return ::stat(process.c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

// A lock taken as its holder lets go: the kernel's blocking lock (F_OFD_SETLKW), on a
// thread of its own so that the end can stop the wait and leave it behind. That thread
// works on a descriptor of its own of the same open file, which holds the lock as the
// caller's does. Whichever of the two sides claims the attempt first decides: the waiter
// takes the result, or the thread lets go of a lock that came after the waiter gave up.
struct BlockingLock
{
    BlockingLock(int fd, short type, off_t start, off_t length)
        : file(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)),
          done(aboveStandard(::eventfd(0, EFD_CLOEXEC))),
          range(rangeOf(type, start, length))
    {
    }
    ~BlockingLock()
    {
        for (const int descriptor : {file, done})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    BlockingLock(const BlockingLock&) = delete;
    BlockingLock& operator=(const BlockingLock&) = delete;

    void attempt()
    {
        struct flock wanted = range;
        int error = 0;
        while (::fcntl(file, F_OFD_SETLKW, &wanted) != 0 && (error = errno) == EINTR)
            error = 0;
        result = error;
        if (claimed.exchange(true) && result == 0) {
            struct flock release = range;
            release.l_type = F_UNLCK;
            ::fcntl(file, F_OFD_SETLK, &release);
        }
        const uint64_t one = 1;
        (void)!::write(done, &one, sizeof one);
    }

    const int file;
    const int done;
    const struct flock range;
    int result = 0;
    std::atomic<bool> claimed{false};
};

// The lock of `fd` taken once no other open file holds those bytes, or EAGAIN when the
// end's deadline comes first (or no thread can wait).
int lockWhenReleased(int fd, short type, off_t start, off_t length)
{
    const auto lock = std::make_shared<BlockingLock>(fd, type, start, length);
    if (lock->file < 0 || lock->done < 0)
        return errno;
    try {
        std::thread([lock] { lock->attempt(); }).detach();
    } catch (const std::system_error&) {
        return EAGAIN;
    }
    readableByEndOfRun(lock->done);
    return lock->claimed.exchange(true) ? lock->result : EAGAIN;
}

}  // namespace

int lockOpenFile(int fd, short type, off_t start, off_t length)
{
    struct flock range = rangeOf(type, start, length);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0)
        return 0;
    // Some systems tell a lock held elsewhere as EACCES.
    return errno == EACCES ? EAGAIN : errno;
}

LockHolder lockHolder(int fd, short type, off_t start, off_t length)
{
    LockHolder holder;
    struct flock range = rangeOf(type, start, length);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return holder;
    holder.type = range.l_type;
    // The kernel names the process of a process's own lock only, -1 for an open file's.
    struct stat file{};
    holder.pid = range.l_pid > 0 ? long(range.l_pid)
                 : ::fstat(fd, &file) == 0 ? lockingProcess(file, type, start, length)
                                           : 0;
    return holder;
}

int lockOpenFileByEnd(int fd, short type, off_t start, off_t length, LockHolder& holder,
                      const std::function<void(const LockHolder&)>& waiting)
{
    const int refused = lockOpenFile(fd, type, start, length);
    if (refused != EAGAIN)
        return refused;
    const LockHolder first = lockHolder(fd, type, start, length);
    if (first.type != F_UNLCK)
        holder = first;
    if (std::chrono::steady_clock::now() >= endOfRunDeadline())
        return EAGAIN;
    if (first.type != F_UNLCK)
        waiting(first);
    const int result = lockWhenReleased(fd, type, start, length);
    if (result == EAGAIN) {
        // Looked up as the wait ends too: one that let go meanwhile leaves the first found.
        const LockHolder last = lockHolder(fd, type, start, length);
        if (last.type != F_UNLCK)
            holder = last;
    }
    return result;
}

long lockingProcess(const struct stat& file, short type, off_t start, off_t length)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const off_t last = length == 0 ? std::numeric_limits<off_t>::max() : start + length - 1;
    const long own = long(::getpid());
    long holder = 0;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        const std::string process = std::string("/proc/") + entry->d_name;
        if (end != entry->d_name && *end == '\0' && pid != own && ownProcess(process) &&
            processPrevents(process, file, type, start, last)) {
            holder = pid;
            break;
        }
    }
    ::closedir(processes);
    return holder;
}

}  // namespace fab
