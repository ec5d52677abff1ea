#pragma once

// Who may change a save folder, and when. Two kernel locks (flock), both released by the
// kernel as their process ends, so a crash leaves nothing to remove by hand:
// - the hold: a run that saves into a folder locks its hidden file ".checkpoint.lock"
//   for the whole process and writes its pid there, so a second run naming the folder
//   is refused, told which process holds it;
// - the access: a commit locks the folder itself exclusively while it switches saves, a
//   restore shares that lock while it reads, so it reads one save whole.

#include <string>

namespace zav {

// The hidden file of a save folder that the run saving into it holds.
constexpr const char* SaveFolderLockName = ".checkpoint.lock";

// Takes `directory` for this process's save until the process ends. Empty when taken,
// or when the folder cannot keep the lock file (the save then says why as it is
// written); otherwise why not, naming the folder and the process that holds it.
std::string holdSaveFolder(const std::string& directory);

// True when no other live process holds `directory`, so that what an unfinished save
// left there is nobody's.
bool saveFolderFree(const std::string& directory);

// The lock on the folder itself, taken as it is made (waiting for a commit, or for
// readers, to finish) and released as it is destroyed. A folder that cannot be opened
// is not locked.
class SaveFolderAccess
{
public:
    SaveFolderAccess(const std::string& directory, bool exclusive);
    ~SaveFolderAccess();
    SaveFolderAccess(const SaveFolderAccess&) = delete;
    SaveFolderAccess& operator=(const SaveFolderAccess&) = delete;

    // From exclusive to shared; a commit may come in between.
    void share();

private:
    int fd_ = -1;
};

}  // namespace zav
