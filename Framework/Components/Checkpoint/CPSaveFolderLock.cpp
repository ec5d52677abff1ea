#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/OpenFileLock.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

namespace {

struct Hold
{
    int lock = -1;
    int folder = -1;
    std::string directory;
    dev_t device = 0;
    ino_t inode = 0;
    bool named = false;  // its pid written in the lock file
};

Hold& processHold()
{
    static Hold held;
    return held;
}

fab::ForkSafeMutex& holdMutex()
{
    static fab::ForkSafeMutex lock;
    return lock;
}

bool heldHere(const struct stat& folder)
{
    const std::lock_guard<fab::ForkSafeMutex> lock(holdMutex());
    return processHold().lock >= 0 && folder.st_dev == processHold().device && folder.st_ino == processHold().inode;
}

bool heldHere(int folder)
{
    struct stat status{};
    return ::fstat(folder, &status) == 0 && heldHere(status);
}

// The byte `at` of a lock file, locked as `type`, or asked about.
struct flock byteOf(short type, off_t at)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return range;
}

// Locks the byte `at` of the lock file `fd` as `type` (or unlocks it) at once. 0 when done,
// else the call's error.
int lockByte(int fd, short type, off_t at)
{
    return fab::lockOpenFile(fd, type, at, 1);
}

// The text a hold names its holder with: its pid, a line.
std::string holderText()
{
    return std::to_string(::getpid()) + "\n";
}

// Whether the held lock file open as `fd` is one a hold names itself in: one it made
// (`made`), or one of that one name holding nothing, as an earlier run's end leaves it. A
// lock file of any other origin (a name planted there for a file of a user's, a pid file
// of the same form among them) keeps its bytes.
bool namesHolder(int fd, bool made)
{
    struct stat status{};
    return made || (::fstat(fd, &status) == 0 && status.st_size == 0 && status.st_nlink == 1);
}

// Names this process as the holder of the lock file open as `fd`, for whoever reads it.
// The lock is what holds, and what names its holder to another run.
void nameHolder(int fd)
{
    const std::string pid = holderText();
    const bool named = ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)named;
}

// The hold's name goes where the hold wrote it (`named`) and it is still there, so that a
// run leaves the folder's files as they were.
void unnameHolder(int fd, bool named)
{
    char text[24];
    const ssize_t got = named ? ::pread(fd, text, sizeof text, 0) : -1;
    if (got > 0 && std::string(text, size_t(got)) == holderText()) {
        const bool cleared = ::ftruncate(fd, 0) == 0;
        (void)cleared;
    }
}

// The kernel drops the lock as the file closes.
void dropHold(int fd, bool named)
{
    unnameHolder(fd, named);
    ::close(fd);
}

// As the process ends: the kernel would drop the lock itself, the holder's name goes too.
void releaseHold()
{
    const std::lock_guard<fab::ForkSafeMutex> lock(holdMutex());
    if (processHold().lock < 0)
        return;
    dropHold(processHold().lock, processHold().named);
    processHold().lock = -1;
}

// The lock file of the folder open as `folder`, opened with `access` (O_RDWR or O_RDONLY),
// never through a link, never waiting on a FIFO, never as a terminal; with `make`, made
// where there is none (told by `made`). -1 with errno set, EINVAL when it is no regular
// file. It is the folder's lock whatever its count of links: a `cp -al` copy of the folder
// shares it, and so excludes the folder's saves as they exclude each other.
int openLockFile(int folder, int access, bool make, bool* made = nullptr)
{
    const int flags = access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    bool madeHere = false;
    // A lock file removed between the two opens is made at the next try.
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
        if (make) {
            fd = fab::aboveStandard(::openat(folder, SaveFolderLockName, flags | O_CREAT | O_EXCL, NewSaveFileMode));
            madeHere = fd >= 0;
            if (fd < 0 && errno != EEXIST)
                return -1;
        }
        if (fd < 0)
            fd = fab::aboveStandard(::openat(folder, SaveFolderLockName, flags));
        if (fd < 0 && (!make || errno != ENOENT))
            return -1;
    }
    if (fd < 0)
        return -1;
    struct stat status{};
    const int reason = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? EINVAL : 0;
    if (made)
        *made = madeHere;
    if (reason == 0)
        return fd;
    ::close(fd);
    errno = reason;
    return -1;
}

std::string lockFileProblem(int reason)
{
    if (reason == ELOOP)
        return "it is a link";
    return reason == EINVAL ? "it is not a regular file" : fab::errorText(reason);
}

// Why this user may not open or write a lock file, rather than anything wrong with it.
bool deniedLockFile(int reason)
{
    return reason == EACCES || reason == EPERM || reason == EROFS;
}

// What the holder of the folder `directory`'s access does with it, as "ck is being read by
// process 4242" (`being`: "is being", "was still being").
std::string useOf(const std::string& directory, const fab::LockHolder& holder, const char* being)
{
    return directory + " " + being + " " + (holder.type == F_RDLCK ? "read" : "saved") + " by " +
           (holder.pid > 0 ? "process " + std::to_string(holder.pid) : std::string("another process"));
}

// Why a reader of the folder `directory` that may not write its lock file (`reason`) cannot
// settle the journal it found there. One that shares the lock (`locked`) knows that no
// switch is under way: the journal is a save's cut short.
std::string unsettledJournalText(const std::string& directory, int reason, bool locked)
{
    const std::string journal = directory + "/" + SaveJournalName;
    const std::string cause = directory + "/" + SaveFolderLockName + " (" + fab::errorText(reason) + ")";
    return locked ? journal + " holds a save cut short, which this user cannot take back, not being allowed to "
                              "write " + cause
                  : journal + " shows a switch of saves under way in " + directory +
                        ", or cut short there, which this user can neither wait for nor take back, not being "
                        "allowed to lock " + cause;
}

// Why the folder `directory` is refused to a hold, its lock file open as `fd` held by
// another open file. A lock file of more than one name may be held for another folder that
// shares it (a hard-link copy of this one, or the other way round): the refusal says so
// rather than name that run this folder's.
std::string heldText(int fd, const std::string& directory)
{
    const long pid = fab::lockHolder(fd, F_WRLCK, SaveFolderHoldByte, 1).pid;
    const std::string holder = pid > 0 ? "process " + std::to_string(pid) : std::string("another process");
    struct stat status{};
    if (::fstat(fd, &status) != 0 || status.st_nlink <= 1)
        return directory + " is held by " + holder + ", a run that saves into it; give each run a folder of its own";
    return directory + " shares its lock file with another folder, as a hard-link copy (cp -al) does (" + directory +
           "/" + SaveFolderLockName + " has " + std::to_string(status.st_nlink) + " names): " + holder +
           " holds that lock, a run that saves into one of them; a copy made with cp -a has a lock file of its own";
}

// The hold on the folder open as `folder`, named `directory`, taken as its lock file `fd`
// (-1 with why not when not); `named` when the hold wrote its pid there (namesHolder),
// which only a hold for the process does. With `make` its lock file is made where there is
// none; without, a folder without one, which no run holds, is not locked (`fd` -1, nothing
// said).
std::string takeHold(int folder, const std::string& directory, int& fd, bool make, bool& named)
{
    const std::string path = directory + "/" + SaveFolderLockName;
    bool made = false;
    named = false;
    fd = openLockFile(folder, O_RDWR, make, &made);
    if (fd < 0 && errno == ENOENT && !make)
        return std::string();
    // Only a lock file made here gets the owner of a save's new files, and its owner's
    // reading and writing whatever the umask: a name planted there for another file
    // changes it in nothing.
    if (fd >= 0 && made && (!keepOwnersReadWrite(fd) || !giveSaveFolderOwner(fd, folder))) {
        const std::string problem = "cannot hold " + path + ": it cannot be given the owner and mode of the save's " +
                                    "files (" + fab::errorText(errno) + "), which keeps a second run from saving into " +
                                    directory + " at the same time";
        ::close(fd);
        fd = -1;
        return problem;
    }
    const int refused = fd < 0 ? errno : lockByte(fd, F_WRLCK, SaveFolderHoldByte);
    if (refused == 0) {
        named = make && namesHolder(fd, made);
        if (named)
            nameHolder(fd);
        return std::string();
    }
    const std::string hold = "cannot hold " + path;
    const std::string keeps = "which keeps a second run from saving into " + directory + " at the same time";
    // A limit reached is told last, with the way past it.
    const std::string problem = fd >= 0 && refused == EAGAIN ? heldText(fd, directory)
                                : fab::descriptorsRanOut(refused)
                                    ? hold + ", " + keeps + ": " + fab::errorText(refused)
                                    : hold + ": " + lockFileProblem(refused) + ", " + keeps;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    return problem;
}

}  // namespace

std::string takeSaveFolderHold(int folder, const std::string& directory)
{
    struct stat status{};
    if (::fstat(folder, &status) != 0)
        return "cannot save into " + directory + ": " + fab::errorText(errno);
    if (heldHere(status))
        return std::string();
    const int kept = ::fcntl(folder, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept < 0)
        return "cannot save into " + directory + ": " + fab::errorText(errno);
    int fd = -1;
    bool named = false;
    const std::string problem = takeHold(folder, directory, fd, true, named);
    if (!problem.empty()) {
        ::close(kept);
        return problem;
    }
    const std::lock_guard<fab::ForkSafeMutex> lock(holdMutex());
    Hold& held = processHold();
    if (held.lock >= 0) {
        dropHold(held.lock, held.named);
        ::close(held.folder);
    } else {
        fab::atExitOfThisProcess<releaseHold>();
    }
    held = Hold{fd, kept, directory, status.st_dev, status.st_ino, named};
    return std::string();
}

void unnameSaveFolderHold()
{
    // A thread that holds the mutex now is in a step of the hold that ends at once; the
    // process does not wait for it.
    std::unique_lock<fab::ForkSafeMutex> lock(holdMutex(), std::try_to_lock);
    if (!lock.owns_lock() || processHold().lock < 0)
        return;
    unnameHolder(processHold().lock, processHold().named);
    processHold().named = false;
}

bool heldSaveFolder(const std::string& directory, int& fd)
{
    const std::lock_guard<fab::ForkSafeMutex> lock(holdMutex());
    const Hold& held = processHold();
    if (held.lock < 0 || held.directory != directory)
        return false;
    fd = ::fcntl(held.folder, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return true;
}

bool saveFolderFree(int folder)
{
    struct stat status{};
    if (::fstat(folder, &status) != 0)
        return false;
    if (heldHere(status))
        return true;
    const int fd = openLockFile(folder, O_RDONLY, false);
    if (fd < 0)
        return errno == ENOENT;
    // Asked, not taken: F_OFD_GETLK places no lock.
    struct flock range = byteOf(F_WRLCK, SaveFolderHoldByte);
    const bool free = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
    ::close(fd);
    return free;
}

SaveFolderLease::SaveFolderLease(int folder, const std::string& directory)
{
    // Never makes the lock file, so never names itself in it.
    bool named = false;
    if (!heldHere(folder))
        problem_ = takeHold(folder, directory, lock_, false, named);
}

SaveFolderLease::~SaveFolderLease()
{
    if (lock_ >= 0)
        ::close(lock_);
}

SaveFolderAccess::SaveFolderAccess(int folder, const std::string& directory, bool exclusive)
    : folder_(folder), directory_(directory), path_(directory + "/" + SaveFolderLockName), reader_(!exclusive)
{
    lock_ = openLockFile(folder, O_RDWR, false);
    // A reader that cannot write the lock file shares the access through it all the same;
    // one that cannot open it either reads the save as its files are.
    if (lock_ < 0 && deniedLockFile(errno)) {
        unwritable_ = errno;
        lock_ = openLockFile(folder, O_RDONLY, false);
    }
    if (lock_ < 0 && errno != ENOENT && !(reader_ && unwritable_ && deniedLockFile(errno)))
        problem_ = "cannot lock " + path_ + ": " + lockFileProblem(errno);
    if (lock_ >= 0)
        change(exclusive);
}

SaveFolderAccess::~SaveFolderAccess()
{
    if (lock_ >= 0)
        ::close(lock_);
}

std::string SaveFolderAccess::switchedWhileReadText() const
{
    return "a switch of saves was under way in " + directory_ + " as it was read, which this user cannot wait for, " +
           "not being allowed to lock " + path_ + " (" + fab::errorText(unwritable_) + ")";
}

bool SaveFolderAccess::change(bool exclusive)
{
    if (exclusive && unwritable_ && reader_) {
        problem_ = unsettledJournalText(directory_, unwritable_, lock_ >= 0);
        return false;
    }
    if (lock_ < 0)
        return problem_.empty();
    int refused = exclusive && unwritable_ ? unwritable_ : 0;
    // To exclusive by way of none: two readers that each waited to write while sharing
    // would wait for each other for ever.
    if (!refused && exclusive)
        refused = lockByte(lock_, F_UNLCK, SaveFolderAccessByte);
    fab::LockHolder holder;
    auto waiting = [&](const fab::LockHolder& found) {
        zav_get_curr_report_handler()->report_warning("Checkpoint folder in use", __FILE__, __LINE__, "%s; waiting",
                                                      useOf(directory_, found, "is being").c_str());
    };
    if (!refused)
        refused = fab::lockOpenFileByEnd(lock_, exclusive ? F_WRLCK : F_RDLCK, SaveFolderAccessByte, 1, holder, waiting);
    if (refused == EAGAIN)
        problem_ = useOf(directory_, holder, "was still being") + " when the run's end was due, " +
                   std::to_string(fab::EndOfRunGrace.count()) + " s after it was asked";
    else if (refused)
        problem_ = "cannot lock " + path_ + ": " + fab::errorText(refused);
    return refused == 0;
}

}  // namespace zav
