#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

bool heldHere(const struct stat& folder)
{
    std::lock_guard<std::mutex> lock(holdMutex());
    return processHold().fd >= 0 && folder.st_dev == processHold().device && folder.st_ino == processHold().inode;
}

// The whole lock file, as the hold locks it.
struct flock wholeFile(short type)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

// The live process whose pid its holder wrote in the lock file; 0 when there is none.
long holderOf(int fd)
{
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    const bool named = end != text && (*end == '\n' || *end == '\0') && pid > 0;
    return named && (::kill(pid_t(pid), 0) == 0 || errno == EPERM) ? pid : 0;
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

// The lock file of the folder `directory` open as `folder`, for the hold; -1 with `problem`
// set when it cannot be held.
int openLockFile(int folder, const std::string& directory, std::string& problem)
{
    const std::string path = directory + "/" + SaveFolderLockName;
    const int fd =
        ::openat(folder, SaveFolderLockName, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, NewSaveFileMode);
    struct stat status{};
    if (fd < 0)
        problem = errno == ELOOP ? "it is a link" : std::strerror(errno);
    else if (::fstat(fd, &status) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        problem = "it is not a regular file";
    else if (!giveSaveFolderOwner(fd, folder))
        problem = std::strerror(errno);
    if (problem.empty())
        return fd;
    if (fd >= 0)
        ::close(fd);
    problem = "cannot hold " + path + ": " + problem + ", which keeps a second run from saving into " + directory +
              " at the same time";
    return -1;
}

// Takes the hold on the open lock file `fd`: empty when taken, else why not.
std::string lockFor(int fd, const std::string& directory)
{
    struct flock range = wholeFile(F_WRLCK);
    int locked = 0;
    while ((locked = ::fcntl(fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    if (locked == 0)
        return std::string();
    if (errno != EAGAIN && errno != EACCES)
        return "cannot hold " + directory + "/" + SaveFolderLockName + ": " + std::strerror(errno);
    const long holder = holderOf(fd);
    return directory + " is held by " + (holder ? "process " + std::to_string(holder) : "another process") +
           ", a run that saves into it; give each run a folder of its own";
}

}  // namespace

std::string holdSaveFolder(const std::string& directory)
{
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status{};
    if (folder < 0 || ::fstat(folder, &status) != 0 || ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const std::string problem = "cannot save into " + directory + ": " + std::strerror(errno);
        if (folder >= 0)
            ::close(folder);
        return problem;
    }
    if (heldHere(status)) {
        ::close(folder);
        return std::string();
    }
    std::string problem;
    const int fd = openLockFile(folder, directory, problem);
    ::close(folder);
    if (fd >= 0)
        problem = lockFor(fd, directory);
    if (!problem.empty()) {
        if (fd >= 0)
            ::close(fd);
        return problem;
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
    processHold() = Hold{fd, status.st_dev, status.st_ino};
    return std::string();
}

bool saveFolderFree(int folder)
{
    struct stat status{};
    if (::fstat(folder, &status) != 0)
        return false;
    if (heldHere(status))
        return true;
    const int fd = ::openat(folder, SaveFolderLockName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    // Asked, not taken: F_OFD_GETLK places no lock.
    struct flock range = wholeFile(F_WRLCK);
    const bool free = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
    ::close(fd);
    return free;
}

SaveFolderAccess::SaveFolderAccess(const std::string& directory, bool exclusive)
{
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    change(exclusive);
}

SaveFolderAccess::SaveFolderAccess(int folder, bool exclusive)
{
    // A description of its own: a lock of its own.
    fd_ = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    change(exclusive);
}

SaveFolderAccess::~SaveFolderAccess()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SaveFolderAccess::change(bool exclusive)
{
    if (fd_ < 0)
        return;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
}

}  // namespace zav
