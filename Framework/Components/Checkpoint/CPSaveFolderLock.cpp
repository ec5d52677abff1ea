#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace zav {

namespace {

struct Hold
{
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

Hold& processHold()
{
    static Hold held;
    return held;
}

std::mutex& holdMutex()
{
    static std::mutex lock;
    return lock;
}

bool identify(const std::string& directory, dev_t& device, ino_t& inode)
{
    struct stat status{};
    if (::stat(directory.c_str(), &status) != 0)
        return false;
    device = status.st_dev;
    inode = status.st_ino;
    return true;
}

bool heldHere(const std::string& directory)
{
    dev_t device = 0;
    ino_t inode = 0;
    std::lock_guard<std::mutex> lock(holdMutex());
    return processHold().fd >= 0 && identify(directory, device, inode) && device == processHold().device &&
           inode == processHold().inode;
}

std::string lockPath(const std::string& directory)
{
    return directory + "/" + SaveFolderLockName;
}

// The pid its holder wrote in the lock file; 0 when there is none.
long holderOf(int fd)
{
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && (*end == '\n' || *end == '\0') && pid > 0 ? pid : 0;
}

// As the process ends: the holder's name goes, so that a run leaves the folder's files
// as they were; the kernel drops the lock itself.
void releaseHold()
{
    std::lock_guard<std::mutex> lock(holdMutex());
    if (processHold().fd < 0)
        return;
    const bool cleared = ::ftruncate(processHold().fd, 0) == 0;
    (void)cleared;
    ::close(processHold().fd);
    processHold().fd = -1;
}

}  // namespace

std::string holdSaveFolder(const std::string& directory)
{
    if (heldHere(directory))
        return std::string();
    const int fd = ::open(lockPath(directory).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return std::string();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const long holder = errno == EWOULDBLOCK ? holderOf(fd) : 0;
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        if (!taken)
            return std::string();
        return directory + " is held by " + (holder ? "process " + std::to_string(holder) : "another process") +
               ", a run that saves into it; give each run a folder of its own";
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only to name the holder: the lock is what holds, so a pid that cannot be written
    // takes nothing away.
    const bool named = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)named;
    std::lock_guard<std::mutex> lock(holdMutex());
    if (processHold().fd >= 0)
        ::close(processHold().fd);
    else
        std::atexit(releaseHold);
    processHold().fd = fd;
    identify(directory, processHold().device, processHold().inode);
    return std::string();
}

bool saveFolderFree(const std::string& directory)
{
    if (heldHere(directory))
        return true;
    const int fd = ::open(lockPath(directory).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return locked == 0;
}

SaveFolderAccess::SaveFolderAccess(const std::string& directory, bool exclusive)
{
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
}

SaveFolderAccess::~SaveFolderAccess()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SaveFolderAccess::share()
{
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}

}  // namespace zav
