#include "Framework/Base/Files/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <vector>

#include "Framework/Base/Files/CallerDescriptors.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/NamedOutput.h"
#include "Framework/Base/Reporting.h"

namespace fab {

namespace {

// As the kernel's own limit on links followed in one path.
constexpr int MaxLinks = 40;
// Keeps the new file's name within a folder entry's length, whatever the target's.
constexpr size_t LongestStem = 200;

enum class AtName
{
    End,   // no link there, or nothing at all
    Link,  // a link, standing for the name given back
    Error  // a link that cannot be read (errno set)
};

AtName readLinkAt(const std::string& path, std::string& linked)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return AtName::End;
    std::vector<char> text(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0)
        return AtName::Error;
    if (size_t(length) >= text.size()) {
        errno = ENAMETOOLONG;
        return AtName::Error;
    }
    linked.assign(text.data(), size_t(length));
    if (linked[0] != '/')
        linked = folderOf(path) + "/" + linked;
    return AtName::Link;
}

// Whether `folder`, its links resolved, is this process's descriptor folder: /proc/<pid>/fd
// (also reached as /dev/fd or /proc/self/fd) or one of its threads' (/proc/thread-self/fd).
bool isOwnDescriptorFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return false;
    const std::string own = "/proc/" + std::to_string(::getpid());
    const std::string path = resolved;
    if (path == own + "/fd")
        return true;
    const std::string tasks = own + "/task/";
    if (path.compare(0, tasks.size(), tasks) != 0 || path.size() < tasks.size() + 4 ||
        path.compare(path.size() - 3, 3, "/fd") != 0)
        return false;
    const std::string thread = path.substr(tasks.size(), path.size() - tasks.size() - 3);
    return thread.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor of this process that the entry `path` of its descriptor folder names,
// open or not; -1 for any other name.
int descriptorNamedBy(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string number = slash == std::string::npos ? path : path.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return isOwnDescriptorFolder(folderOf(path)) ? std::stoi(number) : -1;
}

// `path` with every symbolic link at its end followed; a link that names nothing gives
// the name it would create. With `descriptor`, the walk stops at a name for one of this
// process's descriptors and gives its number there (-1 when there is none). False, with
// errno set, when the links cannot be read.
bool followLinks(std::string path, std::string& followed, int* descriptor = nullptr)
{
    for (int links = 0; links <= MaxLinks; ++links) {
        if (descriptor && (*descriptor = descriptorNamedBy(path)) >= 0) {
            followed = path;
            return true;
        }
        std::string linked;
        const AtName at = readLinkAt(path, linked);
        if (at == AtName::Error)
            return false;
        if (at == AtName::End) {
            followed = path;
            return true;
        }
        path = linked;
    }
    errno = ELOOP;
    return false;
}

// Renaming a new file over `file` changes nothing but its content only for a file of one
// name, this user's own, in a folder this user may change; and only while the name is
// still the file that was opened (`status`).
bool onlyTheContentChangesByRename(const std::string& file, const struct stat& status)
{
    struct stat named{};
    return status.st_nlink == 1 && status.st_uid == ::geteuid() && ::lstat(file.c_str(), &named) == 0 &&
           named.st_dev == status.st_dev && named.st_ino == status.st_ino &&
           ::faccessat(AT_FDCWD, folderOf(file).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

constexpr size_t SuffixLength = 6;

std::string uniqueSuffix()
{
    static std::atomic<unsigned long> made{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                         static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (made++ * 40503ul);
    std::string suffix;
    for (size_t index = 0; index < SuffixLength; ++index, seed /= 62)
        suffix += digits[seed % 62];
    return suffix;
}

}  // namespace

FileReplacement::~FileReplacement()
{
    discard();
}

bool FileReplacement::open(const std::string& path, mode_t mode, bool inPlaceAllowed, LinkAtName link)
{
    discard();
    if (link == LinkAtName::Replace)
        target_ = path;
    else if (!followLinks(path, target_))
        return false;
    struct stat status{};
    bool exists = ::lstat(target_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // A link to be replaced is as a name not yet taken.
    exists = exists && !S_ISLNK(status.st_mode);
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        if (!inPlaceAllowed) {
            errno = EINVAL;
            return false;
        }
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ >= 0;
    }
    return openBeside(mode, exists ? &status : nullptr);
}

bool FileReplacement::openBeside(mode_t mode, const struct stat* old)
{
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string stem = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, LongestStem);
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        temporary_ = folder + "." + stem + "." + uniqueSuffix();
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    // The new file takes the old one's place, with its permissions.
    if (old && ::fchmod(fd_, old->st_mode & 07777) != 0) {
        const int reason = errno;
        discard();
        errno = reason;
        return false;
    }
    return true;
}

bool FileReplacement::keepGroup(const struct stat& old)
{
    struct stat made{};
    if (::fstat(fd_, &made) != 0)
        return false;
    // Changing the group clears the set-id bits, which the mode then gives back.
    return made.st_gid == old.st_gid ||
           (::fchown(fd_, uid_t(-1), old.st_gid) == 0 && ::fchmod(fd_, old.st_mode & 07777) == 0);
}

int descriptorNamed(const std::string& path)
{
    std::string followed;
    int descriptor = -1;
    return followLinks(path, followed, &descriptor) ? descriptor : -1;
}

bool isRefusedDescriptorName(const std::string& path)
{
    const int number = descriptorNamed(path);
    if (number < 0)
        return false;
    const int copy = duplicateCallerDescriptor(number);
    if (copy < 0)
        return true;
    ::close(copy);
    return false;
}

bool FileReplacement::openNamed(const std::string& path, mode_t mode)
{
    discard();
    int descriptor = -1;
    if (!followLinks(path, target_, &descriptor))
        return false;
    if (descriptor >= 0) {
        fd_ = duplicateCallerDescriptor(descriptor);
        return fd_ >= 0;
    }
    // Opened before anything is decided, so that what is decided is what was opened:
    // without waiting (for a FIFO's reader), and without truncating, so that a file this
    // process may not write is refused for the kernel's reason before anything changes, as
    // `>` refuses it.
    const int opened = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
        return openUnopened(mode);
    struct stat status{};
    if (::fstat(opened, &status) != 0) {
        const int reason = errno;
        ::close(opened);
        errno = reason;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        writeBlocking(opened);
        fd_ = opened;
        return true;
    }
    if (onlyTheContentChangesByRename(target_, status)) {
        if (openBeside(mode, &status) && keepGroup(status)) {
            ::close(opened);
            return true;
        }
        discard();
    }
    if (::ftruncate(opened, 0) != 0) {
        const int reason = errno;
        ::close(opened);
        errno = reason;
        return false;
    }
    fd_ = opened;
    return true;
}

bool FileReplacement::openUnopened(mode_t mode)
{
    const int reason = errno;
    // A name not yet taken is a new file.
    if (reason == ENOENT)
        return openBeside(mode, nullptr);
    // A FIFO without a reader does not hold the run without a word: the open waits for
    // one, saying so, until the run is asked to end.
    struct stat status{};
    if (reason != ENXIO || ::stat(target_.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        errno = reason;
        return false;
    }
    fd_ = openFifoForWriting(target_, [this] {
        report(ReportSeverity::Warning, "output", "waiting for a reader on FIFO '%s'", target_.c_str());
    });
    return fd_ >= 0;
}

bool FileReplacement::complete()
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Only a file that takes another's place needs its content on the disk before the rename.
    bool done = temporary_.empty() || ::fsync(fd_) == 0;
    int reason = errno;
    if (::close(fd_) != 0 && done) {
        done = false;
        reason = errno;
    }
    fd_ = -1;
    completed_ = done;
    if (!done) {
        discard();
        errno = reason;
    }
    return done;
}

bool FileReplacement::install()
{
    if (!completed_) {
        errno = EBADF;
        return false;
    }
    if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int reason = errno;
        discard();
        errno = reason;
        return false;
    }
    temporary_.clear();
    completed_ = false;
    return true;
}

bool FileReplacement::commit()
{
    return complete() && install();
}

void FileReplacement::discard()
{
    const int saved = errno;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    completed_ = false;
    errno = saved;
}

bool replaceFile(const std::string& path, const std::string& contents, mode_t mode, LinkAtName link)
{
    FileReplacement file;
    if (!file.open(path, mode, true, link))
        return false;
    if (!writeAll(file.descriptor(), contents.data(), contents.size())) {
        const int reason = errno;
        file.discard();
        errno = reason;
        return false;
    }
    return file.commit();
}

bool followedName(const std::string& path, std::string& followed)
{
    return followLinks(path, followed);
}

}  // namespace fab
