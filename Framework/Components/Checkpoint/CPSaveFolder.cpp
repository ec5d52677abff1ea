#include "Framework/Components/Checkpoint/CPSaveFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"

namespace zav {

namespace {

// The folders opened for -r, by the name they were given: a descriptor, or why there is none.
struct Opened
{
    int fd = -1;
    int error = 0;
};

std::map<std::string, Opened>& restoreFolders()
{
    static std::map<std::string, Opened> folders;
    return folders;
}

fab::ForkSafeMutex& restoreMutex()
{
    static fab::ForkSafeMutex lock;
    return lock;
}

// The folder opened for -r as `directory`: `fd` a descriptor of its own, or -1 with
// `error`; false when none was.
bool openedForRestore(const std::string& directory, int& fd, int& error)
{
    const std::lock_guard<fab::ForkSafeMutex> lock(restoreMutex());
    const auto opened = restoreFolders().find(directory);
    if (opened == restoreFolders().end())
        return false;
    fd = opened->second.fd < 0 ? -1 : ::fcntl(opened->second.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    error = opened->second.fd < 0 ? opened->second.error : fd < 0 ? errno : 0;
    return true;
}

// Where the open folder `fd` is now, as this process reaches it; empty when the system
// cannot name it.
std::string pathOf(int fd)
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, PATH_MAX);
    return length > 0 && path[0] == '/' ? std::string(path, size_t(length)) : std::string();
}

// Empty when the entry `name` of the folder open as `folder` (with `status`) is missing, or
// a regular file that this user can read, to keep it while the save replaces it, and
// replace; else why not, said of `path`.
std::string unreplaceable(int folder, const struct stat& folderStatus, const std::string& name,
                          const std::string& path)
{
    struct stat status{};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : path + " cannot be read: " + fab::errorText(errno);
    if (S_ISLNK(status.st_mode))
        return path + " is a link, which a save does not write through";
    if (!S_ISREG(status.st_mode))
        return path + " is not a regular file";
    if (::faccessat(folder, name.c_str(), R_OK, AT_EACCESS) != 0)
        return path + " cannot be read (" + fab::errorText(errno) + "), so a save could not keep it as it replaces it";
    // In a folder with the sticky bit, only its owner and the file's replace a file.
    const uid_t user = ::geteuid();
    if ((folderStatus.st_mode & S_ISVTX) && user != 0 && status.st_uid != user && folderStatus.st_uid != user)
        return path + " is another user's, which this folder lets only its owner replace";
    return std::string();
}

// Why the name of a save's new files is taken by what the settling did not remove, or empty.
std::string stagingTaken(int folder, const std::string& directory)
{
    const std::string path = directory + "/" + SaveStagingName;
    struct stat status{};
    if (::fstatat(folder, SaveStagingName, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string();
    const std::string taken = S_ISLNK(status.st_mode)  ? path + " is a link"
                              : !S_ISDIR(status.st_mode) ? path + " is not a folder"
                                                         : clearSaveStaging(folder, directory);
    return taken.empty() ? taken : taken + ", which takes the name of the folder of a save's new files";
}

// What the held folder open as `folder` cannot take of the save, once settled; empty when
// nothing.
std::string saveFolderProblem(int folder, const std::string& directory, const std::set<std::string>& recordOwners)
{
    {
        SaveFolderAccess access(folder, directory, false);
        const std::string unsettled = settleSaveFolderToRead(access, directory);
        if (!unsettled.empty())
            return unsettled;
    }
    const std::string staging = stagingTaken(folder, directory);
    if (!staging.empty())
        return staging;
    std::vector<std::string> names;
    struct stat status{};
    if (!folderNames(folder, names) || ::fstat(folder, &status) != 0)
        return directory + " cannot be read: " + fab::errorText(errno);
    for (const std::string& name : names) {
        std::string owner;
        const bool saved = name == SaveListingName || (recordFileName(name, owner) && recordOwners.count(owner) != 0);
        const std::string problem = saved ? unreplaceable(folder, status, name, directory + "/" + name) : "";
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

}  // namespace

std::string holdSaveFolder(const std::string& directory, const std::set<std::string>& recordOwners)
{
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const std::string problem = "cannot save into " + directory + ": " + fab::errorText(errno);
        if (folder >= 0)
            ::close(folder);
        return problem;
    }
    std::string problem = takeSaveFolderHold(folder, directory);
    if (problem.empty()) {
        problem = saveFolderProblem(folder, directory, recordOwners);
        if (!problem.empty())
            problem = "cannot save into " + directory + ": " + problem + "; " + directory + " is left as it was";
        // The lock made now, and what a settling put back, by any name too.
        fab::keepOutputsOffFolderFiles(folder);
        if (problem.empty())
            CheckpointSave::expect(folder, directory);
    }
    ::close(folder);
    return problem;
}

void openRestoreFolder(const std::string& directory)
{
    Opened opened;
    opened.fd = fab::aboveStandard(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    opened.error = opened.fd < 0 ? errno : 0;
    const std::lock_guard<fab::ForkSafeMutex> lock(restoreMutex());
    Opened& kept = restoreFolders()[directory];
    if (kept.fd >= 0)
        ::close(kept.fd);
    kept = opened;
}

RunFolder::RunFolder(const std::string& directory)
{
    const bool held = heldSaveFolder(directory, fd_);
    if (held && fd_ < 0)
        error_ = errno;
    const bool taken = held || openedForRestore(directory, fd_, error_);
    if (!taken) {
        fd_ = fab::aboveStandard(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        error_ = fd_ < 0 ? errno : 0;
    }
    if (fd_ < 0)
        return;
    struct stat kept{}, named{};
    const bool known = ::fstat(fd_, &kept) == 0;
    removed_ = taken && known && kept.st_nlink == 0;
    moved_ = taken && (!known || removed_ || ::stat(directory.c_str(), &named) != 0 || named.st_dev != kept.st_dev ||
                       named.st_ino != kept.st_ino);
    now_ = !moved_ ? directory : removed_ ? std::string() : pathOf(fd_);
}

RunFolder::~RunFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int RunFolder::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace zav
