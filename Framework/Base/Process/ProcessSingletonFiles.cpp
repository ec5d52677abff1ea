#include "Framework/Base/Process/ProcessSingletonFiles.h"

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Host/UserNamespace.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ProcessSingleton {

namespace {

constexpr mode_t OwnerReadWrite = S_IRUSR | S_IWUSR;

// Opens for reading and writing without following a symbolic link, and without waiting
// for the other end of a FIFO put there meanwhile.
constexpr int OpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string ownedBy(uid_t owner)
{
    if (fab::ownerOutsideUserNamespace(owner))
        return "it belongs to a user outside this user namespace";
    return "it belongs to user " + std::to_string(owner);
}

// Why the file of `status` cannot serve as `use`; empty when it can.
std::string unusable(const struct stat& status, const TableFileUse& use)
{
    if (S_ISLNK(status.st_mode))
        return "it is a symbolic link";
    if (S_ISDIR(status.st_mode))
        return "it is a directory";
    if (S_ISFIFO(status.st_mode))
        return "it is a FIFO";
    if (S_ISSOCK(status.st_mode))
        return "it is a socket";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "it is a device";
    if (!S_ISREG(status.st_mode))
        return "it is not a file";
    if (status.st_uid != ::geteuid())
        return ownedBy(status.st_uid);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "it is open to other users";
    if (status.st_size != use.size && status.st_size != 0)
        return std::string("its size is not a ") + use.noun + "'s";
    return {};
}

struct stat statusOf(int descriptor)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        Host::reportSystemError("fstat", true);
    return status;
}

// The status of `descriptor`, checked for `use`; the process ends where it cannot serve.
struct stat checked(const std::string& file, int descriptor, const TableFileUse& use)
{
    const struct stat status = statusOf(descriptor);
    const std::string why = unusable(status, use);
    if (!why.empty())
        refuseTableFile(file, why);
    return status;
}

TableFile checkedTableFile(const std::string& file, int descriptor, const TableFileUse& use)
{
    return {descriptor, checked(file, descriptor, use).st_size == 0};
}

// `file` could not be `done` (made, opened) for the errno just set: the process ends, but
// for a want of descriptors that `shortage` gives up at, which gives no file.
TableFile failed(const std::string& file, const char* done, DescriptorShortage shortage)
{
    const int error = errno;
    if (fab::descriptorsRanOut(error) && shortage == DescriptorShortage::GiveUp)
        return {-1, false};
    if (fab::descriptorsRanOut(error))
        refuseTableFile(file, fab::descriptorLimitCause(error));
    refuseTableFile(file, std::string("it cannot be ") + done + " (" + std::strerror(error) + ")");
}

// Gives the owner's reading and writing back to the checked file open at `path` (O_PATH),
// through that descriptor, so that no other file put at the name meanwhile is changed.
bool giveOwnerAccess(int path)
{
    return ::chmod(("/proc/self/fd/" + std::to_string(path)).c_str(), OwnerReadWrite) == 0;
}

} // namespace

TableFile openTableFile(const std::string& file, const TableFileUse& use, DescriptorShortage shortage)
{
    for (bool restored = false;;) {
        const int made = ::open(file.c_str(), OpenFlags | O_CREAT | O_EXCL, OwnerReadWrite);
        if (made >= 0) {
            // The umask takes none of the owner's access.
            if (::fchmod(made, OwnerReadWrite) != 0)
                Host::reportSystemError("fchmod", true);
            return checkedTableFile(file, made, use);
        }
        if (errno != EEXIST)
            return failed(file, "made", shortage);
        // What is there, looked at before it is opened.
        const int path = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (path < 0 && errno == ENOENT)
            continue; // removed meanwhile: made anew
        if (path < 0)
            return failed(file, "looked at", shortage);
        const struct stat status = checked(file, path, use);
        if ((status.st_mode & OwnerReadWrite) != OwnerReadWrite) {
            // Left by an earlier process of this user under a umask that took the owner's
            // access; two processes giving it back give it the same mode.
            if (restored || !giveOwnerAccess(path))
                refuseTableFile(file, "its owner may not read and write it");
            ::close(path);
            restored = true;
            continue;
        }
        ::close(path);
        const int opened = ::open(file.c_str(), OpenFlags);
        if (opened >= 0)
            return checkedTableFile(file, opened, use);
        if (errno != ENOENT)
            return failed(file, "opened", shortage);
    }
}

void removeTableFile(const std::string& file, int descriptor)
{
    const struct stat own = statusOf(descriptor);
    struct stat there{};
    if (::lstat(file.c_str(), &there) != 0 || there.st_dev != own.st_dev || there.st_ino != own.st_ino)
        return;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        Host::reportSystemError("unlink", true);
}

void refuseTableFile(const std::string& file, const std::string& why)
{
    Host::endWithError("the process-wide records of this program cannot use " + file + ": " + why +
                       "; the program ends\n"
                       "The registry library vantor_singleton_registry.so beside the program, or named in "
                       "PLINTOR_SINGLETON_REGISTRY, keeps these records out of /dev/shm (with "
                       "PLINTOR_USE_SINGLETON_REGISTRY unset or true)");
}

} // namespace ProcessSingleton
