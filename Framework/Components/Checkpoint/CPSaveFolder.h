#pragma once

// The folders a run names with -s and -r. Each is opened once, as the run takes it before
// it simulates, and reached through that descriptor from then on (the settling, the
// restore, the save, the clean-up), never through its path again: a folder renamed, or a
// link changed, as the run goes on does not make the run read or write another folder.
// The folder of -s is held (CPSaveFolderLock.h) and checked as it is taken, so that what
// it cannot take refuses the run before it simulates, not after.

#include <set>
#include <string>

namespace zav {

// -s: `directory` opened once, held for this process's save until the process ends, and
// checked for what its save needs: a save cut short there settled, the name of the save's
// new files free or what an unfinished save left there (removed), and the list and the
// records of `recordOwners` ("<owner>-<stream>") that are there regular files that this
// user can read and replace. Empty when held; otherwise why not, a sentence on
// `directory` that says what it holds then (a folder held but found unfit stays held, for
// the run that it refuses to end).
std::string holdSaveFolder(const std::string& directory, const std::set<std::string>& recordOwners);

// -r: `directory` opened once, for its restore; one that cannot be opened is told by the
// restore.
void openRestoreFolder(const std::string& directory);

// The folder `directory` as the run took it, open as long as this lives: a descriptor of
// its own of the folder held or opened for the run under that name, else of `directory`
// opened now.
class RunFolder
{
public:
    explicit RunFolder(const std::string& directory);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // The folder, open; -1 when it cannot be opened, error() saying why.
    int fd() const { return fd_; }
    int error() const { return error_; }
    // The folder taken is no longer what `directory` names: renamed, or removed.
    bool moved() const { return moved_; }
    bool removed() const { return removed_; }
    // Where the folder is now, as this process reaches it: `directory` unless moved; empty
    // when removed, or when the system cannot name it.
    const std::string& now() const { return now_; }
    // The descriptor, from now on the caller's to close.
    int release();

private:
    int fd_ = -1;
    int error_ = 0;
    bool moved_ = false;
    bool removed_ = false;
    std::string now_;
};

}  // namespace zav
