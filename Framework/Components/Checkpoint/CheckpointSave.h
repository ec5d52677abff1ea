#pragma once

// A whole save: its records are plain files of its folder, reached through the folder the
// run took (CPSaveFolder.h), never through a link. They are written in the folder's hidden
// ".checkpoint.new" and put in place only once every record of the save is complete, and
// the list of its records with their sizes and checksums, the file "checkpoint" of the
// directory (CPSaveListing.h), is written last, the previous save kept in the folder's
// journal meanwhile (CPSaveJournal.h). Each file it makes is a new file, with the mode the
// kernel gives a save's new files (NewSaveFileMode) or the permission bits of the file it
// replaces, and the owner and group of a new file of its folder (giveSaveFolderOwner).
// ".checkpoint.new" is this run's own (mode 0700, whatever the umask) from its making until
// its files are written and on the disk, so that nothing another user could put there is
// opened or written through.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "Framework/Components/Checkpoint/CPSaveListing.h"

namespace zav {

// One save of every record into a directory, all or nothing. The streams of the stores
// made over it are put in place by commit(), after which the listing is written; a save
// destroyed without a commit, or given up by abandon(), removes what it wrote, so the
// directory keeps what it held. One save at a time per process.
//
// The folder is the one the run took for `directory` (CPSaveFolder.h), reached through its
// descriptor: where that name no longer names it, the save goes into it all the same, and
// its messages name it where it is now. The signal thread may give the save up at any
// moment; the save's own thread shares a lock with it only over the save's state, never
// over a call that may wait (for a lock, for the disk), so a signal never waits for it.
class CheckpointSave
{
public:
    explicit CheckpointSave(std::string directory);
    ~CheckpointSave();
    CheckpointSave(const CheckpointSave&) = delete;
    CheckpointSave& operator=(const CheckpointSave&) = delete;

    // The folder's name in the save's messages.
    const std::string& directory() const { return directory_; }
    // The new content of the record `name`, a plain name of the folder, for the save; -1,
    // with errno set, when it cannot be opened (EISDIR where a folder has the name,
    // EINVAL where anything else but a regular file has it), or ECANCELED when the save
    // cannot go on (given up, or failed as it began, which it reported). The descriptor is
    // the save's, until add().
    int open(const std::string& name);
    // The record `name`, opened as `fd`, is complete with `record`: on the disk and
    // closed. False, with errno set, when that failed.
    bool add(int fd, const std::string& name, SavedRecord record);
    // A record of the save could not be written: the save cannot be committed.
    void fail() { failed_ = true; }
    // Told once, on the save's thread as it writes its records, when the save has gone on
    // for LongSave since it began: the path of the record it writes and the bytes of records
    // given to it so far.
    static constexpr std::chrono::seconds LongSave{1};
    using LongSaveNotice = std::function<void(const std::string& record, uint64_t written)>;
    void tellWhenLong(LongSaveNotice notice) { longNotice_ = std::move(notice); }
    // `bytes` more of the record at `path` given to the save.
    void wrote(const std::string& path, uint64_t bytes);
    // The save failed as it began, for its folder's reason, which it said: no record is
    // to be written.
    bool failedAtStart() const { return failedAtStart_; }
    // Switches the folder to this save: every record in place, then the listing, the
    // previous save kept in the folder's journal until the new listing is on the disk.
    // False, reported with what the folder holds then, when a record failed or the
    // switch did (the previous save then put back at once); false unreported for a save
    // given up or already committed.
    bool commit();

    // From any thread (the signal thread as the process ends), at once, whatever the save
    // waits for: the save in progress, when there is one not yet whole, removes its new
    // files and can no longer open or commit anything. Its directory, or empty when no
    // save was in progress or it was whole already (its listing in place).
    static std::string abandon();
    // What became of the process's save as it ends by a signal: its report's id and text
    // (no text when it made none or its failure was reported already), and whether it is
    // complete (else the signal gave it up).
    struct Fate
    {
        const char* id = "";
        std::string text;
        bool saved = false;
    };
    // As the process ends by `signal`: abandon(), and a save that begins after it is given up
    // at once and says so itself; the pid the folder's hold wrote is taken out of its lock
    // file (unnameSaveFolderHold), as the exit that does not come would; then its fate, true of the folder in every step of a save:
    // nothing replaced yet (the folder keeps what it held), the switch under way with the
    // journal in place (which the next -r or -s settles), the new listing in place (saved).
    // `endsNow`: the process ends at once, so a save due that has not begun (expect()) is
    // said to be given up too. Said once, whichever thread ends the run: no text once this,
    // fateAtEnd or the save itself (a failure, a save begun after this) said it.
    static Fate fateAtSignal(int signal, bool endsNow);
    // As the run ends otherwise than by a signal: where its save was made, when it is whole
    // and that was not said yet (by fateAtSignal); no text when not. Said once: from now on
    // neither says it.
    static Fate fateAtEnd();
    // The run saves into `folder` (opened as `directory`) as it ends: what it holds now is
    // what it keeps where the process ends before that save begins.
    static void expect(int folder, const std::string& directory);
    // The save was given up by abandon(): what it did not write is the signal's to say.
    bool givenUp() const;
    // Reports the save that did not complete, with what the folder holds, unless its fate
    // was said (by a signal's end that gave it up, or by the save itself).
    void tellIncomplete() const { incomplete(kept_); }

    // The report of a save that did not complete: its id, and the text after the cause,
    // what the folder holds then.
    static constexpr const char* IncompleteId = "Checkpoint save did not complete";
    const std::string& keptText() const { return kept_; }

private:
    // How far the save is, which says what giving it up leaves in the folder.
    enum class Phase
    {
        Writing,     // records being written, nothing of the save in place
        Committing,  // the listing written, the switch not yet begun
        Installing,  // the journal in place, records and then the listing put in place
        Done         // the listing in place: the save is whole
    };

    // Makes the hidden folder of the new files, unless the save was given up.
    void makeStaging();
    // Opens the new file `name` in the save's own folder, as a new file of the folder.
    int openStaged(const std::string& name);
    // openStaged() for a save in `phase`, the name known first so that abandon() removes it.
    int openNew(const std::string& name, Phase phase);
    // `listed` as the new list in the save's own folder, on the disk; false, reported, when not.
    bool writeListing(const std::string& listed);
    // Gives the save's own folder, its files whole, `mode`, that of a new folder of the save
    // folder, and the owner of one; false, reported, when that failed.
    bool giveStaging(mode_t mode);
    // Writes the list and switches the folder to this save; false, reported, when not.
    bool switchFolder();
    // Puts the completed records and then the list in place, each on the disk; false,
    // reported, at the first that fails.
    bool install();
    // Closes and removes the new files left in the save's own folder, and the folder.
    void discardStaged();
    // `phase` from now on; false when the save was given up.
    bool advance(Phase phase);
    // Under the lock, from abandon(): gives the save up where it is. What the folder holds
    // then, or empty when the save is whole already.
    std::string giveUp();
    // What the folder holds while the switch is under way.
    std::string cutShortText() const;
    // Reports, unless the save was given up, whose fate the signal says.
    void reportUnlessGivenUp(const char* what, const std::string& text) const;
    // The report of the save that did not complete, with what the folder holds: false.
    bool incomplete(const std::string& kept) const;

    std::string directory_;
    std::string kept_;
    std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    uint64_t written_ = 0;  // bytes of records
    LongSaveNotice longNotice_;
    int folder_ = -1;   // the save folder
    int staging_ = -1;  // its hidden folder of the new files
    bool makingStaging_ = false;  // that folder being made, its descriptor not yet known
    std::set<int> open_;  // of the new files, not yet complete
    std::set<std::string> staged_;  // the new files' names, for abandon()
    std::map<std::string, SavedRecord> records_;
    Phase phase_ = Phase::Writing;
    bool abandoned_ = false;
    bool failed_ = false;
    bool failedAtStart_ = false;
};

}  // namespace zav
