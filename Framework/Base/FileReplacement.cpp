#include "Framework/Base/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <vector>

namespace fab {

namespace {

// As the kernel's own limit on links followed in one path.
constexpr int MaxLinks = 40;
// Keeps the new file's name within a folder entry's length, whatever the target's.
constexpr size_t LongestStem = 200;

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// `path` with every symbolic link at its end followed; a link that names nothing gives
// the name it would create. False, with errno set, when the links cannot be read.
bool followLinks(std::string path, std::string& followed)
{
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat status{};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            followed = path;
            return true;
        }
        std::vector<char> text(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (size_t(length) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string linked(text.data(), size_t(length));
        path = linked[0] == '/' ? linked : folderOf(path) + "/" + linked;
    }
    errno = ELOOP;
    return false;
}

std::string uniqueSuffix()
{
    static std::atomic<unsigned long> made{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                         static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (made++ * 40503ul);
    std::string suffix;
    for (int index = 0; index < 6; ++index, seed /= 62)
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
    if (exists && ::fchmod(fd_, status.st_mode & 07777) != 0) {
        const int reason = errno;
        discard();
        errno = reason;
        return false;
    }
    return true;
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
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t written = ::write(file.descriptor(), contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int reason = written < 0 ? errno : EIO;
            file.discard();
            errno = reason;
            return false;
        }
        done += size_t(written);
    }
    return file.commit();
}

}  // namespace fab
