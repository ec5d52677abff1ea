#pragma once

// Who may change a save folder, and when. Byte-range locks on the folder's hidden file
// ".checkpoint.lock", taken on open file descriptions (F_OFD_SETLK): file systems shared
// between machines carry them as any byte-range lock, so two machines' runs are kept apart
// as two runs on one machine are, and the kernel drops them as their process ends, so a
// crash leaves nothing to remove by hand. Two of its bytes are locked:
// - the hold: a run that saves into a folder locks it for the whole process, so a second
//   run naming the folder is refused, told which process holds it as the lock's owner
//   shows it; a hold that made the lock file, or found it empty under that one name (as a
//   run's end leaves it), writes its pid there too, for the user to read, and takes it out
//   as the process ends, by itself or by a signal; a lock file of any other origin keeps
//   its bytes;
// - the access: a commit locks it exclusively while it switches saves, a restore shares it
//   while it reads, so it reads one save whole.
// A lock refused for any reason but another holder's lock is refused with its cause: the
// save or the restore is not made without it. The one exception is a reader that may read
// the save but not its lock file: it reads the save as its files are, the list's sizes and
// CRCs checking every record, refused only where a journal shows a switch of saves. The
// lock file is the folder's lock whatever its count of names: a hard-link copy of the
// folder (`cp -al`) shares it, and so the folder's saves and the copy's exclude each other,
// the refusal saying that the lock is shared.
// A wait for another holder says once whom it waits for and ends when the run's end is due
// (fab::endOfRunDeadline), so a stopped holder keeps no run past it.

#include <sys/types.h>

#include <string>

namespace zav {

// The hidden file of a save folder that the run saving into it holds.
constexpr const char* SaveFolderLockName = ".checkpoint.lock";
// The bytes of the lock file that the hold and the access lock.
constexpr off_t SaveFolderHoldByte = 0;
constexpr off_t SaveFolderAccessByte = 1;

// Takes the folder open as `folder`, named `directory`, for this process's save until the
// process ends, keeping a descriptor of its own of the folder (heldSaveFolder). Empty when
// taken, or held already; otherwise why not: its lock file cannot be held (of another
// owner, a link, a folder, or a lock the file system refuses), or another process holds it
// (named where this user may look at it), for this folder or another sharing its lock file.
std::string takeSaveFolderHold(int folder, const std::string& directory);

// As the process ends by a signal, which runs no exit handler: the pid the hold wrote goes
// from its lock file, as it goes at any other end. The folder stays held until the process
// is gone.
void unnameSaveFolderHold();

// True when this process holds a folder for its save as `directory`: `fd` is then a
// descriptor of its own of it, for the caller to close (-1, errno set, when none could be
// made).
bool heldSaveFolder(const std::string& directory, int& fd);

// True when no other live process holds the folder open as `folder`, so that what an
// unfinished save left there is nobody's. Takes nothing: a run taking its hold at the
// same moment is never refused for it.
bool saveFolderFree(int folder);

// The hold taken for a save of this process that is not its run's own (one instance's
// record over the debug server), for as long as it lives: no such save goes into a folder
// another live run holds. A folder this process holds already is its own to save into; one
// without a lock file is held by no run, and is not locked.
class SaveFolderLease
{
public:
    SaveFolderLease(int folder, const std::string& directory);
    ~SaveFolderLease();
    SaveFolderLease(const SaveFolderLease&) = delete;
    SaveFolderLease& operator=(const SaveFolderLease&) = delete;

    // Empty while the folder is this save's; else why not, as takeSaveFolderHold says.
    const std::string& problem() const { return problem_; }

private:
    int lock_ = -1;
    std::string problem_;
};

// The access to a folder, taken as it is made (waiting for a commit, or for readers, to
// finish, until the run's end is due) and released as it is destroyed. Its lock file is
// opened for writing where this user may write it, else for reading, which only shares the
// access; a folder without one is held by no run, so no save switches it, and is not locked.
// A shared access whose lock file this user may not open, by its mode, reads without the
// lock.
class SaveFolderAccess
{
public:
    // The folder open as `folder` (not taken over), named `directory`.
    SaveFolderAccess(int folder, const std::string& directory, bool exclusive);
    ~SaveFolderAccess();
    SaveFolderAccess(const SaveFolderAccess&) = delete;
    SaveFolderAccess& operator=(const SaveFolderAccess&) = delete;

    int folder() const { return folder_; }
    // Empty while the access is held; else why it could not be taken.
    const std::string& problem() const { return problem_; }
    // Exclusive or shared from now on; false, with problem() set, when that lock cannot be
    // taken. A commit may come in between, so what was seen before is to be looked at again.
    // A shared access goes exclusive only to settle a journal it found: one this user may
    // not lock for writing is refused as that journal's.
    bool change(bool exclusive);
    // Shared without the lock: this user may not open the lock file, so a save may switch
    // the folder as it is read.
    bool lockless() const { return reader_ && lock_ < 0 && unwritable_ != 0; }
    // Why a read without the lock that a save's switch of the folder came into (its records
    // then of two saves) is refused: that switch, which this user cannot wait for.
    std::string switchedWhileReadText() const;

private:
    int folder_;
    std::string directory_;
    std::string path_;    // of the lock file, for the messages
    bool reader_;         // made shared
    int lock_ = -1;       // the lock file, open; -1 when there is none or it cannot be opened
    int unwritable_ = 0;  // why the lock file is open only for reading, or not at all
    std::string problem_;
};

}  // namespace zav
