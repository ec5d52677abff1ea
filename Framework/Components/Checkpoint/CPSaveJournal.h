#pragma once

// The rollback journal of a whole save, the hidden folder ".checkpoint.journal" of its
// folder. Before the first record of a new save replaces one of the previous save, the
// journal keeps every file the switch is to replace (a hard link, or a copy where a link
// cannot be made), notes each name that had no file, and holds the new list's text; its
// index, written last, makes it count, and everything is on the disk before the switch
// begins. Until the new list is on the disk, the previous save can be put back from it.
//
// The journal is outside input once written: every file of it is reached through the open
// save folder by a plain name, never through a link. Its index names the files it keeps by
// their plain names in the save folder, each kept one with its size and CRC-32 (a record
// of the previous save as that save's list gives them), so that the folder is settled the
// same by any path to it. A journal in any other form (an earlier version's among them),
// or with a file that no save makes, is refused, naming the journal, with nothing removed
// or renamed; so is one whose kept files are not what the index says, where they are to
// be put back.
//
// A folder whose journal counts was left by a switch cut short: settling it puts the
// previous save's list and records back as they were (the list first, so that a folder
// settled half-way is settled again) unless the new list is in place with every record it
// lists, the switch then complete; either way the journal then goes.
//
// A save writes its new files in the hidden folder ".checkpoint.new" of the save folder
// and moves them from there: what a save ended before its commit leaves is that folder,
// which the next settling removes when no live run holds the save folder.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zav {

class SaveFolderAccess;

// The hidden folder of a save folder that keeps what a switch of saves replaces.
constexpr const char* SaveJournalName = ".checkpoint.journal";
// The hidden folder of a save folder that holds the new files of the save in progress.
constexpr const char* SaveStagingName = ".checkpoint.new";

class SaveJournal
{
public:
    // The journal of the save folder open as `folder` (not taken over), named `directory`.
    SaveJournal(int folder, std::string directory);

    // Keeps what each of `names`, plain names of the folder, holds now (the list's file
    // first), and the new list's text, on the disk. False, with why in problem(), when it
    // could not: the journal is then gone, nothing having been replaced.
    bool begin(const std::vector<std::string>& names, const std::string& newListing);
    // Puts every file back as it was before begin(), on the disk, then drops the journal.
    // False, with why in problem(), when it could not: the journal then stays.
    bool rollBack();
    // The new save is on the disk: the journal goes. False when it could not remove it
    // all (the next settling does).
    bool drop();
    const std::string& problem() const { return problem_; }
    // After begin(): the permission bits of the journal's folder, a new folder of the save
    // folder as mkdir made it, the owner's bits kept (openMadeFolder).
    mode_t folderMode() const { return folderMode_; }

private:
    int folder_;
    std::string directory_;
    std::string problem_;
    mode_t folderMode_ = 0;
};

// Under an exclusive SaveFolderAccess to the folder open as `folder`, named `directory`:
// puts a whole save back when a switch of saves was cut short there, saying so in one
// warning, and, with `leftovers` when no other live run holds the folder, removes what
// unfinished saves left. Empty when the folder holds a whole save then (or never held
// one); otherwise why not.
std::string settleSaveFolder(int folder, const std::string& directory, bool leftovers);
// Removes what a save ended before its commit left in the folder open as `folder`, named
// `directory`: its folder of new files, SaveStagingName, and what that holds. A folder of new
// files that cannot be emptied (another user's folder put in it) is moved aside under a name
// of its own beside it, said once. Empty when the name is free then; else why not, a sentence
// on it. Only for a folder that no other live run holds.
std::string clearSaveStaging(int folder, const std::string& directory);
// Under `access` shared: the folder settled as above, and shared again with nothing to
// settle, so that no commit comes between the settling and the read. Empty, or why not
// (an access that could not be taken among the reasons).
std::string settleSaveFolderToRead(SaveFolderAccess& access, const std::string& directory);

// Makes the entries of the folder open as `folder` durable; false, with errno set, when
// that failed.
bool syncFolder(int folder);

// The mode a save asks for each file (folder) it makes, one rule for every one (the
// records, of a whole save or of one instance, the list, the journal and its files, the
// lock) and for the NVM's image: what the shell's `>` and mkdir give, the kernel taking off
// the umask or applying the folder's default ACL, but never for other users, since the
// records hold the memories' contents, keys among them; never a special bit. The owner's
// reading and writing are given back where the umask took them (keepOwnersReadWrite), so that
// the next run reads and replaces the file. A record or list that replaces a file keeps
// that file's permission bits, as `>` would.
constexpr mode_t NewSaveFileMode = 0660;
constexpr mode_t NewSaveFolderMode = 0770;

// True when `error`, from a change of a file's mode or owner, is the file system refusing
// such changes (a FUSE file system, a bind mount that maps owners): the file then keeps
// what the file system gives it, which is no fault of the save.
bool refusedByFileSystem(int error);
// Gives the file or folder open as `fd` the mode `mode` where the file system takes it;
// false, with errno set, when the change failed otherwise.
bool giveSaveMode(int fd, mode_t mode);
// Gives `fd`, a file this run just made (the lock file, a record or list, a file of the
// journal, the NVM's image), its owner's reading and writing where the umask took them
// off: the run locks or writes it, and the next run reads and replaces it. False, with
// errno set, when the change failed otherwise.
bool keepOwnersReadWrite(int fd);
// Opens for reading the folder `name` of `folder` that this run just made, whatever its
// owner's bits the umask took: a folder of this run's user is given them all first
// (S_IRWXU), as the run writes and empties it. -1, with errno set, when it cannot be opened.
int openMadeFolder(int folder, const char* name);

// The owner and group of a new file of the save folder open as `folder`: gives `fd`, a
// file (of one name) or folder of this run's user made in it or below it, the folder's
// owner where the run may give any (as root) and the folder's group where it may give
// that (as root, or as a member); otherwise, or where the file system refuses it, it keeps
// what the kernel gave (a setgid folder's group). So a user's folder stays the user's to
// read, settle and save into, whoever saved there. False, with errno set, when the change
// failed otherwise.
bool giveSaveFolderOwner(int fd, int folder);

}  // namespace zav
