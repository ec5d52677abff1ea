#pragma once

// Who may change a save folder, and when. Two kernel locks, both released by the kernel
// as their process ends, so a crash leaves nothing to remove by hand:
// - the hold: a run that saves into a folder locks its hidden file ".checkpoint.lock"
//   for the whole process (an open-file lock, which another process can ask about
//   without taking it) and writes its pid there, so a second run naming the folder is
//   refused, told which process holds it;
// - the access: a commit locks the folder itself exclusively (flock) while it switches
//   saves, a restore shares that lock while it reads, so it reads one save whole.

#include <string>

namespace zav {

// The hidden file of a save folder that the run saving into it holds.
constexpr const char* SaveFolderLockName = ".checkpoint.lock";

// Takes `directory` for this process's save until the process ends. Empty when taken;
// otherwise why not: the folder cannot take files from this user, its lock file cannot
// be held (of another owner, a link, a folder), or another process holds it (named).
std::string holdSaveFolder(const std::string& directory);

// True when no other live process holds the folder open as `folder`, so that what an
// unfinished save left there is nobody's. Takes nothing: a run taking its hold at the
// same moment is never refused for it.
bool saveFolderFree(int folder);

// The lock on the folder itself, taken as it is made (waiting for a commit, or for
// readers, to finish) and released as it is destroyed. A folder that cannot be opened
// is not locked.
class SaveFolderAccess
{
public:
    SaveFolderAccess(const std::string& directory, bool exclusive);
    // The folder open as `folder` (not taken over).
    SaveFolderAccess(int folder, bool exclusive);
    ~SaveFolderAccess();
    SaveFolderAccess(const SaveFolderAccess&) = delete;
    SaveFolderAccess& operator=(const SaveFolderAccess&) = delete;

    // The folder, open; -1 when it cannot be opened.
    int folder() const { return fd_; }
    // Exclusive or shared from now on; a commit may come in between, so what was seen
    // before is to be looked at again.
    void change(bool exclusive);

private:
    int fd_ = -1;
};

}  // namespace zav
