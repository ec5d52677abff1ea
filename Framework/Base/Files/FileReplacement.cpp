#include "Framework/Base/Files/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/FifoOutput.h"
#include "Framework/Base/Streams/StandardFiles.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace fab {

namespace {

// Keeps the new file's name within a folder entry's length, whatever the target's.
constexpr size_t LongestStem = 200;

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

// The new files not yet put in place. The lock is held only while an entry joins or
// leaves and while the end copies the list: never across anything that may wait. Kept at
// the exit (MadeAtFirstUse.h), so that a replacement that outlives the exit's destructors
// still leaves it.
struct ListedReplacements
{
    ForkSafeMutex mutex;
    std::condition_variable_any taken;  // once abandoned
    FileReplacement::Listed* first = nullptr;
    bool abandoned = false;
};

MadeAtFirstUse<ListedReplacements> madeListedReplacements;

ListedReplacements& listedReplacements()
{
    return madeListedReplacements.get();
}

// A listed file as the end found it, for its removal once the list's lock is let go.
struct AbandonedEntry
{
    std::string temporary;
    AbandonedFile file;
    bool installing;
};

}  // namespace

FileReplacement::~FileReplacement()
{
    discard();
}

bool FileReplacement::open(const std::string& path, mode_t mode, bool inPlaceAllowed, LinkAtName link,
                           ReplacedMode replaced)
{
    discard();
    if (link == LinkAtName::Replace)
        target_ = path;
    else if (!followedName(path, target_))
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
        return openInPlace();
    }
    return openBeside(mode, exists ? &status : nullptr, replaced);
}

bool FileReplacement::openInPlace()
{
    fd_ = aboveStandard(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd_ < 0)
        return waitForFifoReader();
    writeBlocking(fd_);
    return true;
}

bool FileReplacement::waitForFifoReader()
{
    const int reason = errno;
    struct stat status{};
    if (reason != ENXIO || ::stat(target_.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        errno = reason;
        return false;
    }
    fd_ = openFifoForWriting(target_, nullptr);
    return fd_ >= 0;
}

bool FileReplacement::openBeside(mode_t mode, const struct stat* old, ReplacedMode replaced)
{
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string stem = target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, LongestStem);
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        temporary_ = folder + "." + stem + "." + uniqueSuffix();
        // Listed before it is made, so that an end by a signal from then on removes it.
        if (!list(old != nullptr))
            break;
        fd_ = aboveStandard(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
        const int reason = errno;
        if (fd_ < 0 && (!unlist() || reason != EEXIST)) {
            errno = reason;
            break;
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    // Made after an end by a signal removed what was listed, the new file goes here; it
    // takes the old one's place with its permissions, never a set-ID or sticky bit, which
    // would give a file of new content powers nobody gave it.
    const bool keepsMode = old && replaced == ReplacedMode::Kept;
    if (!stillListed() || (keepsMode && ::fchmod(fd_, old->st_mode & 0777) != 0)) {
        const int reason = errno;
        discard();
        errno = reason;
        return false;
    }
    return true;
}

bool FileReplacement::list(bool replaces)
{
    ListedReplacements& listed = listedReplacements();
    const std::lock_guard<ForkSafeMutex> lock(listed.mutex);
    if (listed.abandoned) {
        errno = ECANCELED;
        return false;
    }
    listed_ = Listed{nullptr, listed.first, temporary_.c_str(), target_.c_str(), replaces, false};
    if (listed.first)
        listed.first->previous = &listed_;
    listed.first = &listed_;
    isListed_ = true;
    return true;
}

bool FileReplacement::markInstalling()
{
    ListedReplacements& listed = listedReplacements();
    const std::lock_guard<ForkSafeMutex> lock(listed.mutex);
    listed_.installing = true;
    if (!listed.abandoned)
        return true;
    errno = ECANCELED;
    return false;
}

bool FileReplacement::stillListed() const
{
    ListedReplacements& listed = listedReplacements();
    const std::lock_guard<ForkSafeMutex> lock(listed.mutex);
    if (!listed.abandoned)
        return true;
    errno = ECANCELED;
    return false;
}

bool FileReplacement::unlist()
{
    if (!isListed_)
        return true;
    ListedReplacements& listed = listedReplacements();
    std::unique_lock<ForkSafeMutex> lock(listed.mutex);
    // Once the process ends at once (a second signal), a new file listed is neither put in
    // place nor removed by its writer: the end, about to come, removes it and says so, by
    // its last steps.
    if (runEndsNow())
        listed.taken.wait_until(lock, lastStepsDeadline(), [&] { return listed.abandoned; });
    (listed_.previous ? listed_.previous->next : listed.first) = listed_.next;
    if (listed_.next)
        listed_.next->previous = listed_.previous;
    isListed_ = false;
    if (!listed.abandoned)
        return true;
    errno = ECANCELED;
    return false;
}

std::vector<AbandonedFile> abandonReplacements()
{
    ListedReplacements& listed = listedReplacements();
    std::vector<AbandonedEntry> entries;
    {
        // From here no writer puts its file in place or lists another: the names are the
        // end's to remove, with the list's lock let go, as a removal may wait for the disk.
        const std::lock_guard<ForkSafeMutex> lock(listed.mutex);
        listed.abandoned = true;
        for (const FileReplacement::Listed* entry = listed.first; entry; entry = entry->next)
            entries.push_back({entry->temporary, {entry->target, entry->replaces}, entry->installing});
    }
    listed.taken.notify_all();
    std::vector<AbandonedFile> files;
    for (const AbandonedEntry& entry : entries) {
        // Only the name: the descriptor is its writer's, which may still be writing. One
        // being installed whose name is gone was renamed into place first.
        if (::unlink(entry.temporary.c_str()) != 0 && errno == ENOENT && entry.installing)
            continue;
        files.push_back(entry.file);
    }
    return files;
}

bool FileReplacement::keepGroup(const struct stat& old)
{
    struct stat made{};
    if (::fstat(fd_, &made) != 0)
        return false;
    return made.st_gid == old.st_gid || ::fchown(fd_, uid_t(-1), old.st_gid) == 0;
}

bool FileReplacement::openNamed(const std::string& path, mode_t mode)
{
    discard();
    int descriptor = -1;
    if (!followedName(path, target_, &descriptor))
        return false;
    if (descriptor >= 0) {
        fd_ = duplicateCallerDescriptor(descriptor);
        return fd_ >= 0;
    }
    // Opened before anything is decided, so that what is decided is what was opened:
    // without waiting (for a FIFO's reader), and without truncating, so that a file this
    // process may not write is refused for the kernel's reason before anything changes, as
    // `>` refuses it.
    const int opened = aboveStandard(::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened < 0)
        return openUnopened(mode);
    struct stat status{};
    if (::fstat(opened, &status) != 0) {
        const int reason = errno;
        ::close(opened);
        errno = reason;
        return false;
    }
    // The shell's own file takes the content where its standard descriptor stands.
    int standard = opened;
    if (throughStandardDescriptor(standard, status)) {
        fd_ = standard;
        return fd_ >= 0;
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
        const int reason = errno;
        discard();
        // Given up by an end by a signal: the file keeps what it held, not written in place.
        if (reason == ECANCELED) {
            ::close(opened);
            errno = reason;
            return false;
        }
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
    errno = reason;
    return waitForFifoReader();
}

FILE* FileReplacement::openStream(const std::string& name) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return own < 0 ? nullptr : openDescriptorStream(own, name, nullptr);
}

bool FileReplacement::write(const std::string& name, const std::string& content)
{
    FILE* stream = openStream(name);
    bool written = stream && std::fwrite(content.data(), 1, content.size(), stream) == content.size();
    int reason = errno;
    if (stream && std::fclose(stream) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) {
        discard();
        errno = reason;
    }
    return written;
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
    // Out of the list only once renamed, so that an end by a signal between the two
    // leaves nothing beside the file: one that comes after the mark finds either the new
    // file, which it removes, or none, the rename having come first.
    if (!temporary_.empty()) {
        if (!markInstalling() || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            int reason = errno;
            if (!stillListed())
                reason = ECANCELED;
            discard();
            errno = reason;
            return false;
        }
        unlist();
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
    // Removed before it leaves the list, so that an end by a signal between the two
    // leaves nothing.
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    unlist();
    temporary_.clear();
    completed_ = false;
    errno = saved;
}

bool replaceFile(const std::string& path, const std::string& contents, mode_t mode, LinkAtName link)
{
    FileReplacement file;
    return file.open(path, mode, true, link) && file.write(path, contents) && file.commit();
}

}  // namespace fab
