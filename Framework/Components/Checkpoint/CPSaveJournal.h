#pragma once

// The rollback journal of a whole save, the hidden folder ".checkpoint.journal" of its
// directory. Before the first record of a new save replaces one of the previous save, the
// journal keeps every file the switch is to replace (a hard link, or a copy where a link
// cannot be made), notes each name that had no file, and holds the new list's text; its
// index, written last, makes it count, and everything is on the disk before the switch
// begins. Until the new list is on the disk, the previous save can be put back from it.
//
// A folder whose journal counts was left by a switch cut short: settling it puts the new
// save's list and records back as they were before (the list first, so that a folder
// settled half-way is settled again) unless the new list is in place, the switch then
// complete; either way the journal then goes.

#include <string>
#include <vector>

namespace zav {

// The hidden folder of a save directory that keeps what a switch of saves replaces.
constexpr const char* SaveJournalName = ".checkpoint.journal";

class SaveJournal
{
public:
    explicit SaveJournal(std::string directory);

    // Keeps what each of `targets` holds now (the list's file first), and the new list's
    // text, on the disk. False, with why in problem(), when it could not: the journal is
    // then gone, nothing having been replaced.
    bool begin(const std::vector<std::string>& targets, const std::string& newListing);
    // Puts every target back as it was before begin(), on the disk, then drops the
    // journal. False, with why in problem(), when it could not: the journal then stays.
    bool rollBack();
    // The new save is on the disk: the journal goes. False when it could not remove it
    // all (the next settling does).
    bool drop();
    const std::string& problem() const { return problem_; }

private:
    std::string directory_;
    std::string problem_;
};

// Under an exclusive SaveFolderAccess: puts a whole save back in `directory` when a switch
// of saves was cut short there, saying so in one warning, and, with `leftovers` when no
// other live run holds the folder, removes the new files unfinished saves left. Empty
// when the folder holds a whole save then (or never held one); otherwise why not.
std::string settleSaveFolder(const std::string& directory, bool leftovers);

// Makes the entries of `folder` durable; false, with errno set, when that failed.
bool syncFolder(const std::string& folder);

}  // namespace zav
