#include "Framework/Components/Checkpoint/CheckpointSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Runtime/zav_report_handler_if.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace zav {

namespace {

// The save in progress, and the lock that abandon() and the save's own steps share. The
// save's own thread holds it only over the save's state, never over a call that may wait;
// abandon() removes the save's new files under it. Never torn down: taken as the process
// ends by a signal, after the statics may have gone.
fab::ForkSafeMutex& saveLock()
{
    static fab::ForkSafeMutex lock;
    return lock;
}
CheckpointSave* saveInProgress = nullptr;
// Set as the process ends by a signal: a save that begins then is given up at once.
bool savesEnded = false;
int endingSignal = 0;

// The fate of a save given up by `signal`, after what its folder holds.
std::string interruptedText(int signal, const std::string& kept)
{
    return "interrupted by signal " + std::to_string(signal) + "; " + kept;
}

// What became of this process's last save, for the line said as it ends.
struct SavesMade
{
    std::string directory;  // its folder, once it is whole
    bool said = false;      // its fate (whole or given up), already
    std::string givenUp;    // what its folder holds, once it is given up
    std::string due;        // what the folder of a save due, not yet begun, holds
};
// Kept at the exit (MadeAtFirstUse.h): read as the process ends, after the statics may
// have gone.
fab::MadeAtFirstUse<SavesMade> madeSaves;

SavesMade& savesMade()
{
    return madeSaves.get();
}

// Claims the line that says the save's fate, under saveLock: true for the one thread that
// says it (the signal thread, the ending thread or the save's own thread), false once it is
// said.
bool claimFateLine()
{
    return !std::exchange(savesMade().said, true);
}

// What a whole save in `directory` says.
constexpr const char* SavedId = "Checkpoint saved";
std::string wholeText(const std::string& directory)
{
    return directory + " holds this run's checkpoint, whole";
}

// True when the folder open as `folder` holds a checkpoint: its list, or a record, as a
// regular file.
bool holdsCheckpoint(int folder)
{
    std::vector<std::string> names;
    folderNames(folder, names);
    for (const std::string& name : names) {
        std::string prefix;
        struct stat status{};
        if ((name == SaveListingName || recordFileName(name, prefix)) &&
            ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            return true;
    }
    return false;
}

// What the folder open as `folder` (`directory`) keeps where a save into it is given up
// before anything of it is in place.
std::string keptBefore(int folder, const std::string& directory)
{
    return directory + (holdsCheckpoint(folder) ? " keeps the checkpoint it held before" : " holds no checkpoint, as before");
}

// Makes the hidden folder of a save's new files (`path`) in the save folder open as
// `folder`, and keeps it this run's own until its files are written and on the disk:
// made closed to every other user, so that nothing can take a new file's name there, a
// FIFO that would hold its open nor a link to a file elsewhere that it would be written
// through. Made 0700 and given that mode after, as a umask that takes the owner's bits
// would leave the save unable to write in it. Its descriptor; -1, with `problem` set, when
// it is not the folder made.
int makeOwnFolder(int folder, const std::string& path, std::string& problem)
{
    if (::mkdirat(folder, SaveStagingName, S_IRWXU) != 0) {
        problem = path + ": " + fab::errorText(errno);
        return -1;
    }
    const int fd = openMadeFolder(folder, SaveStagingName);
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        problem = path + ": " + fab::errorText(errno);
    else if (status.st_uid != ::geteuid())
        problem = path + " is not the folder this save made: another user put one in its place";
    else if (!giveSaveMode(fd, S_IRWXU))
        problem = path + ": " + fab::errorText(errno);
    if (problem.empty())
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

}  // namespace

CheckpointSave::CheckpointSave(std::string directory) : directory_(std::move(directory))
{
    RunFolder folder(directory_);
    folder_ = folder.release();
    std::string problem;
    if (folder_ >= 0 && folder.moved() && !folder.removed()) {
        const std::string now = folder.now().empty() ? "wherever it is now" : "now " + folder.now();
        zav_get_curr_report_handler()->report_warning(
            "Checkpoint folder moved", __FILE__, __LINE__,
            "%s no longer names the folder this run holds; the run saves into that folder, %s", directory_.c_str(),
            now.c_str());
        if (!folder.now().empty())
            directory_ = folder.now();
    }
    if (folder_ < 0) {
        problem = directory_ + ": " + fab::errorText(folder.error());
        kept_ = directory_ + " is as it was";
    } else if (folder.removed()) {
        problem = directory_ + " was removed as the run held it";
        kept_ = "nothing was saved";
    } else {
        kept_ = keptBefore(folder_, directory_);
    }
    failed_ = !problem.empty();
    // Registered before anything waits or is written, so that a signal from here on finds
    // the save and gives it up; its fate is the one said from now on.
    bool begunAfterTheEnd = false;
    bool sayGivenUp = false;
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        saveInProgress = this;
        abandoned_ = begunAfterTheEnd = savesEnded;
        SavesMade& made = savesMade();
        if (!savesEnded) {
            made = SavesMade{};
        } else {
            // The signal ending the process said the save due given up (givenUp), which is
            // this one, or nothing of it: then this save says its fate, once.
            sayGivenUp = made.givenUp.empty();
            made.givenUp = kept_;
            made.said = true;
        }
    }
    // The signal ending the process came before this save began. Where it said nothing of
    // this save, the save says its fate itself, straight to standard error, as the process
    // ends without reading its reports.
    if (begunAfterTheEnd) {
        if (sayGivenUp)
            fab::printMessage(STDERR_FILENO, "Error: %s: %s\n", IncompleteId,
                              interruptedText(endingSignal, kept_).c_str());
        return;
    }
    if (failed_) {
        reportCheckpointError("cannot save a checkpoint", problem);
        failedAtStart_ = true;
        return;
    }
    // A save cut short before this one is settled first, so that this one starts from a
    // whole save and leaves the folder at its own size; readers of the folder go on.
    SaveFolderAccess access(folder_, directory_, false);
    const std::string unsettled = settleSaveFolderToRead(access, directory_);
    if (!unsettled.empty()) {
        reportCheckpointError("cannot save a checkpoint", unsettled);
        failed_ = failedAtStart_ = true;
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        kept_ = directory_ + " is left as it was";
        return;
    }
    makeStaging();
}

void CheckpointSave::wrote(const std::string& path, uint64_t bytes)
{
    written_ += bytes;
    if (longNotice_ && std::chrono::steady_clock::now() - begun_ >= LongSave)
        std::exchange(longNotice_, nullptr)(path, written_);
}

void CheckpointSave::makeStaging()
{
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        if (abandoned_)
            return;
        makingStaging_ = true;
    }
    std::string problem;
    const int made = makeOwnFolder(folder_, directory_ + "/" + SaveStagingName, problem);
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        makingStaging_ = false;
        if (made >= 0 && !abandoned_) {
            staging_ = made;
            return;
        }
    }
    if (made >= 0) {
        // Given up as it was made, maybe before the give-up could find it.
        ::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR);
        ::close(made);
        return;
    }
    reportUnlessGivenUp("cannot save a checkpoint", problem);
    failed_ = failedAtStart_ = true;
}

CheckpointSave::~CheckpointSave()
{
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        saveInProgress = nullptr;
    }
    discardStaged();
    if (folder_ >= 0)
        ::close(folder_);
}

void CheckpointSave::reportUnlessGivenUp(const char* what, const std::string& text) const
{
    // A save given up by a signal is told once, by the signal's end; so is one whose wait a
    // second signal cut short, which wakes this thread before that signal's end gives the
    // save up.
    if (!givenUp() && !fab::runEndsNow())
        reportCheckpointError(what, text);
}

bool CheckpointSave::incomplete(const std::string& kept) const
{
    // Said once: not where a signal gave the save up or ends the run now, whose end says
    // the fate, nor where another thread said it first.
    bool claimed = false;
    if (!fab::runEndsNow()) {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        claimed = !abandoned_ && claimFateLine();
    }
    if (claimed)
        reportCheckpointError(IncompleteId, kept);
    return false;
}

bool CheckpointSave::advance(Phase phase)
{
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    if (abandoned_)
        return false;
    phase_ = phase;
    if (phase == Phase::Done)
        savesMade().directory = directory_;
    return true;
}

std::string CheckpointSave::cutShortText() const
{
    return directory_ + " holds a save cut short, which the next -r or -s of it takes back";
}

std::string CheckpointSave::giveUp()
{
    std::string holds = kept_;
    if (phase_ == Phase::Installing) {
        // The list is the switch's last step: with its new file gone the switch ends short
        // of it, unless it is in place already, the save then whole.
        if (::unlinkat(staging_, SaveListingName, 0) == 0)
            holds = cutShortText() + " to what it held before";
        else if (errno == ENOENT)
            return std::string();
        else
            holds = cutShortText() + " to one whole save";
    }
    abandoned_ = true;
    // A folder being made is empty yet: the process may end by the next signal before the
    // save's own thread, which made it, knows it is given up.
    if (makingStaging_)
        ::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR);
    // Only the names: the files themselves are the save's own thread's, which may still be
    // writing them. A file that thread was making as the names went (its name is staged
    // before it is made) stands there once the folder is found not empty: a second pass
    // takes it. Nothing is made after, as the save is given up.
    for (int pass = 0; pass < 2 && staging_ >= 0; ++pass) {
        for (const std::string& name : staged_)
            ::unlinkat(staging_, name.c_str(), 0);
        if (::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY)
            break;
    }
    return holds;
}

int CheckpointSave::openStaged(const std::string& name)
{
    // The record replaces a regular file of its name; nothing else.
    struct stat status{};
    const bool replaces = ::fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replaces && errno != ENOENT)
        return -1;
    if (replaces && !S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Always a new file, the mode the kernel gives it, its owner's reading and writing kept,
    // or the permission bits of the file it replaces, as the shell's `>` leaves them.
    const int fd = fab::aboveStandard(
        ::openat(staging_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewSaveFileMode));
    if (fd < 0)
        return -1;
    if (!(replaces ? giveSaveMode(fd, status.st_mode & 0777) : keepOwnersReadWrite(fd)) ||
        !giveSaveFolderOwner(fd, folder_)) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

int CheckpointSave::openNew(const std::string& name, Phase phase)
{
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        if (abandoned_ || phase_ != phase || staging_ < 0) {
            errno = ECANCELED;
            return -1;
        }
        staged_.insert(name);
    }
    const int fd = openStaged(name);
    // The save's own from the start, by any name: no output opened later takes it.
    if (fd >= 0)
        fab::keepOutputsOffFolderFile(folder_, fd);
    // Given up meanwhile: its name goes with the others as the save ends.
    if (fd >= 0 && givenUp()) {
        ::close(fd);
        errno = ECANCELED;
        return -1;
    }
    return fd;
}

int CheckpointSave::open(const std::string& name)
{
    const int fd = openNew(name, Phase::Writing);
    if (fd < 0)
        failed_ = true;
    else
        open_.insert(fd);
    return fd;
}

bool CheckpointSave::add(int fd, const std::string& name, SavedRecord record)
{
    open_.erase(fd);
    const bool synced = ::fsync(fd) == 0;
    const int reason = errno;
    const bool closed = ::close(fd) == 0 && synced;
    if (!synced)
        errno = reason;
    if (closed)
        records_[name] = record;
    else
        failed_ = true;
    return closed;
}

bool CheckpointSave::writeListing(const std::string& listed)
{
    const int fd = openNew(SaveListingName, Phase::Committing);
    const bool written = fd >= 0 && fab::writeAll(fd, listed.data(), listed.size()) && ::fsync(fd) == 0;
    const int reason = errno;
    if ((fd >= 0 && ::close(fd) != 0) || !written) {
        const std::string path = directory_ + "/" + SaveListingName;
        errno = written ? errno : reason;
        reportUnlessGivenUp("cannot write checkpoint file",
                            fd >= 0 ? path + ": " + fab::errorText(errno) : createFailureText(path));
        return false;
    }
    return true;
}

bool CheckpointSave::giveStaging(mode_t mode)
{
    // Its files written and on the disk: what an unfinished save leaves is the folder
    // owner's, and the group's, to remove.
    if (giveSaveMode(staging_, mode) && giveSaveFolderOwner(staging_, folder_))
        return true;
    reportUnlessGivenUp("cannot save a checkpoint", directory_ + "/" + SaveStagingName + ": " + fab::errorText(errno));
    return false;
}

bool CheckpointSave::commit()
{
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        if (abandoned_ || phase_ != Phase::Writing)
            return false;
        phase_ = Phase::Committing;
    }
    if (failed_)
        return incomplete(kept_);
    const bool switched = switchFolder();
    // Empty after the switch; after a failure, what the save wrote goes.
    discardStaged();
    return switched;
}

bool CheckpointSave::switchFolder()
{
    const std::string listed = listingText(records_);
    if (!writeListing(listed))
        return incomplete(kept_);
    // Readers wait while the folder switches saves; one cut short before is settled first.
    SaveFolderAccess access(folder_, directory_, true);
    if (!access.problem().empty()) {
        reportUnlessGivenUp("cannot save a checkpoint", access.problem());
        return incomplete(kept_);
    }
    const std::string unsettled = settleSaveFolder(folder_, directory_, false);
    std::vector<std::string> names = {SaveListingName};
    for (const auto& entry : records_)
        names.push_back(entry.first);
    SaveJournal journal(folder_, directory_);
    // Given up while it waited for the readers: nothing of it is in place.
    if (givenUp())
        return false;
    if (!unsettled.empty() || !journal.begin(names, listed)) {
        reportUnlessGivenUp("cannot keep the previous checkpoint", unsettled.empty() ? journal.problem() : unsettled);
        return incomplete(kept_);
    }
    // The mode mkdir gave the journal, a new folder of the save folder too.
    if (!giveStaging(journal.folderMode())) {
        journal.rollBack();
        return incomplete(kept_);
    }
    if (!advance(Phase::Installing)) {
        journal.rollBack();
        return false;
    }
    if (!install()) {
        const bool back = journal.rollBack();
        return incomplete(back ? kept_ : cutShortText() + " (" + journal.problem() + ")");
    }
    advance(Phase::Done);
    // The new save is whole and on the disk: a journal left here goes with the next settling.
    if (!journal.drop())
        zav_get_curr_report_handler()->report_warning("checkpoint journal was not removed", __FILE__, __LINE__, "%s",
                                                      journal.problem().c_str());
    return true;
}

void CheckpointSave::discardStaged()
{
    for (const int fd : open_)
        ::close(fd);
    open_.clear();
    std::set<std::string> names;
    int staging = -1;
    {
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        names = staged_;
        staging = staging_;
    }
    if (staging < 0)
        return;
    for (const std::string& name : names)
        ::unlinkat(staging, name.c_str(), 0);
    ::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR);
    {
        // abandon() uses the folder's descriptor only under the lock.
        const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
        staging_ = -1;
        staged_.clear();
    }
    ::close(staging);
}

bool CheckpointSave::install()
{
    auto failed = [&](const char* what, const std::string& path) {
        reportUnlessGivenUp(what, path + ": " + fab::errorText(errno));
        return false;
    };
    for (const auto& entry : records_)
        if (::renameat(staging_, entry.first.c_str(), folder_, entry.first.c_str()) != 0)
            return failed("cannot put in place checkpoint file", directory_ + "/" + entry.first);
    if (!syncFolder(folder_))
        return failed("cannot put in place checkpoint files", directory_);
    if (::renameat(staging_, SaveListingName, folder_, SaveListingName) != 0 || !syncFolder(folder_))
        return failed("cannot write checkpoint file", directory_ + "/" + SaveListingName);
    return true;
}

std::string CheckpointSave::abandon()
{
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    CheckpointSave* save = saveInProgress;
    if (!save || save->abandoned_ || save->phase_ == Phase::Done)
        return std::string();
    const std::string holds = save->giveUp();
    if (holds.empty()) {
        savesMade().directory = save->directory_;
        return std::string();
    }
    savesMade().givenUp = holds;
    return save->directory_;
}

void CheckpointSave::expect(int folder, const std::string& directory)
{
    const std::string kept = keptBefore(folder, directory);
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    savesMade().due = kept;
}

CheckpointSave::Fate CheckpointSave::fateAtSignal(int signal, bool endsNow)
{
    abandon();
    unnameSaveFolderHold();
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    savesEnded = true;
    endingSignal = signal;
    SavesMade& made = savesMade();
    Fate fate;
    if (made.said)
        return fate;
    if (!made.givenUp.empty()) {
        fate.id = IncompleteId;
        fate.text = interruptedText(signal, made.givenUp);
    } else if (!made.directory.empty()) {
        fate.id = SavedId;
        fate.text = wholeText(made.directory) + "; the run ends by signal " + std::to_string(signal);
        fate.saved = true;
    } else if (endsNow && !made.due.empty()) {
        // Said for the save due: one that begins after this says nothing more.
        made.givenUp = made.due;
        fate.id = IncompleteId;
        fate.text = interruptedText(signal, made.due);
    }
    if (!fate.text.empty())
        claimFateLine();
    return fate;
}

CheckpointSave::Fate CheckpointSave::fateAtEnd()
{
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    SavesMade& made = savesMade();
    Fate fate;
    if (made.directory.empty() || !claimFateLine())
        return fate;
    fate.id = SavedId;
    fate.text = wholeText(made.directory);
    fate.saved = true;
    return fate;
}

bool CheckpointSave::givenUp() const
{
    const std::lock_guard<fab::ForkSafeMutex> lock(saveLock());
    return abandoned_;
}

}  // namespace zav
