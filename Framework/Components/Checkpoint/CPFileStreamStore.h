#pragma once

// The file store of checkpoint streams: stream `name` of the owner `prefix` is the file
// <directory>/<prefix>-<name>. The directory is the caller's choice; the file name is
// built only from plain names, so it always stays a file of that directory: stream names
// hold only a-z, 0-9, "_" and ".", and a prefix holds no "/" (nor a line end, as a save's
// list has a file name a line). Other names are refused.
//
// A stream opened for writing is written as the new content of its file
// (fab::FileReplacement: links followed, a file that is not regular refused) and replaces
// it only when it is closed with every write complete; a stream that fails, or is never
// closed, leaves the earlier file (or none) in place. Appending writes to the file itself,
// and is refused in a whole save. A new file is its owner's only (mode 0600).
// Bytes move between a stream and its file in blocks of 1 MiB, so a write that cannot go
// out may fail only the stream's close.
//
// A whole save (CheckpointSave) goes further: its records are plain files of its folder,
// reached through the folder the run took (CPSaveFolder.h), never through a link. They are written in the
// folder's hidden ".checkpoint.new" and put in place only once every record of the save
// is complete, and the list of its records with their sizes and checksums, the file
// "checkpoint" of the directory, is written last, the previous save kept in the folder's
// journal meanwhile (CPSaveJournal.h). Each file it makes gets the mode the shell's `>`
// gives a new file, never for other users, and the owner and group of a new file of its
// folder (giveSaveFolderOwner); a record or list that replaces a file keeps that file's
// mode. A restore reads the records through the folder the run took too, never through a
// link; given that list, it refuses a file that is not one of the save's records as
// listed, checked on the open file before its first byte is read; a stream opened with
// MODE_READ_THROUGH is checked instead as its bytes arrive, its read at the end failing
// when the file is not as listed. A record read again through the same store is read
// from that same open file, not checked again.
//
// Failures are results of -1, reported through the report handler; nothing is thrown.

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

namespace zav {

// The file of a directory that lists the records of its whole save.
constexpr const char* SaveListingName = "checkpoint";

// A record of a whole save: its file's size and CRC-32.
struct SavedRecord
{
    uint64_t size = 0;
    uint32_t checksum = 0;
    bool operator==(const SavedRecord& other) const { return size == other.size && checksum == other.checksum; }
};
// The records of a whole save by file name.
using SaveListing = std::map<std::string, SavedRecord>;

// The listing of the whole save in the folder open as `folder`, named `directory`. False
// with `problem` empty when there is none (a folder written one instance at a time); false
// with `problem` set when it cannot be read or is not in the form a save writes it, or when
// anything else is under its name (a link, a FIFO, a device).
bool readSaveListing(int folder, const std::string& directory, SaveListing& listing, std::string& problem);
// The same of the folder `directory`, opened for it.
bool readSaveListing(const std::string& directory, SaveListing& listing, std::string& problem);
// `text` read as the listing of a whole save, only in the form a save writes it. Empty
// when it is one; else what is wrong with it, as the end of a sentence that begins with
// the listing's name (" is damaged").
std::string parseSaveListing(const std::string& text, SaveListing& listing);
// One record line of a list without its line end, "<size> <crc> <file name>"; false when
// it is not in the form a save writes. The name is a plain file name.
bool readRecordLine(const std::string& line, std::string& name, SavedRecord& record);
// The size and checksum of the open file `fd`, read from its start, which it is left at
// again. False, with errno set, when it cannot be read.
bool recordOf(int fd, SavedRecord& record);
// The names in the folder open as `folder`, "." and ".." aside, added to `names`; false,
// with errno set, when it cannot be read to its end.
bool folderNames(int folder, std::vector<std::string>& names);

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
    // at once and says so itself; then its fate, true of the folder in every step of a save:
    // nothing replaced yet (the folder keeps what it held), the switch under way with the
    // journal in place (which the next -r or -s settles), the new listing in place (saved).
    static Fate fateAtSignal(int signal);
    // The save was given up by abandon(): what it did not write is the signal's to say.
    bool givenUp() const;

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
    // Opens the new file `name` in the save's own folder, with the mode of the file it is
    // to replace, or else a new file's of the folder.
    int openStaged(const std::string& name);
    // openStaged() for a save in `phase`, the name known first so that abandon() removes it.
    int openNew(const std::string& name, Phase phase);
    // `listed` as the new list in the save's own folder, on the disk; false, reported, when not.
    bool writeListing(const std::string& listed);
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
    int folder_ = -1;   // the save folder
    int staging_ = -1;  // its hidden folder of the new files
    std::set<int> open_;  // of the new files, not yet complete
    std::set<std::string> staged_;  // the new files' names, for abandon()
    std::map<std::string, SavedRecord> records_;
    Phase phase_ = Phase::Writing;
    bool abandoned_ = false;
    bool failed_ = false;
};

// The prefixes of the stream files in the folder open as `folder` (the names before the
// last "-" of the files whose rest is a stream name); none when it cannot be read.
std::set<std::string> stream_file_prefixes(int folder);
// The same of the folder `directory`.
std::set<std::string> stream_file_prefixes(const std::string& directory);
// True when the file `name` of a save's folder is one a save or a restore of the folder
// writes or reads: its list, its lock, or a stream's file, which a folder without a list
// is restored from.
bool is_save_folder_file(const std::string& name);
// True when `name` may be a stream's name: not empty, only a-z, 0-9, "_" and ".".
bool is_stream_name(const std::string& name);
// True when `name` is a stream file's name, "<prefix>-<stream name>" with a prefix, its
// prefix then into `prefix`.
bool recordFileName(const std::string& name, std::string& prefix);

class ZAVStreamInterface : public cp::StreamInterface
{
public:
    // Streams of one owner, each replacing its file on its own when closed, read through
    // the links of the folder's names. None is written into a folder another live run holds.
    ZAVStreamInterface(std::string directory, std::string prefix);
    // The owner's streams for writing are records of `save`.
    ZAVStreamInterface(CheckpointSave& save, std::string prefix);
    // Streams for reading must be records of the save `listing` lists (none when null).
    ZAVStreamInterface(std::string directory, std::string prefix, const SaveListing* listing);
    // The same in the folder open as `folder`, named `directory` (not taken over: open as
    // long as the store is), whose records are read never through a link.
    ZAVStreamInterface(int folder, std::string directory, std::string prefix, const SaveListing* listing);
    // Streams still open are closed; unfinished writes are discarded.
    ~ZAVStreamInterface() override;
    ZAVStreamInterface(const ZAVStreamInterface&) = delete;
    ZAVStreamInterface& operator=(const ZAVStreamInterface&) = delete;

    // From the registry "ZAVStreamInterface": "vadedi.CAInterface" and
    // "vadedi.CAInterfaceRegistry" (the registry), revision 0, and "StreamInterface0"
    // (this store), revision 1. A newer revision than that answers none, silently.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override;
    // Handles count up from 0 and are never reused. A file that cannot be opened still
    // gets a handle, whose reads and writes fail.
    int openStream(const char* name, StreamMode mode) override;
    int closeStream(int handle) override;
    int readBuf(int handle, void* buffer, unsigned n) override;
    int writeBuf(int handle, const void* buffer, unsigned n) override;
    // Why a restore through this store failed: the files its streams asked for that
    // cannot be read (anything but a regular file is refused), do not exist or are not
    // records of the listed save, or else what `checkpoint` said of its record.
    std::string restore_failure(vadedi::CAInterface* checkpoint) const;
    // The records of the listed save that streams opened for reading, as the listing names them.
    const std::set<std::string>& records_read() const { return read; }

private:
    struct Stream
    {
        int fd = -1;       // -1 when the file could not be opened
        std::string path;  // the stream's file
        // A write's new content until the close, owned; null otherwise.
        std::unique_ptr<fab::FileReplacement> own;
        fab::FileReplacement* file = nullptr;
        bool record = false;  // a record of the whole save, whose descriptor is the save's
        bool writable = false;
        bool failed = false;
        SavedRecord written;  // what the file was given so far
        bool checked = false;  // read from a record found as the listing gives it
        // Of a record checked as it is read: what the listing gives, until its end is read
        // and found so; null otherwise.
        const SavedRecord* expected = nullptr;
        SavedRecord seen;  // what was read of it so far
        // Bytes on their way between the caller and the file, which move in blocks: a
        // write's not yet in the file, a read's not yet handed out (from `taken` on).
        std::unique_ptr<unsigned char[]> block;
        size_t held = 0;
        size_t taken = 0;
    };

    // Empty when a file may be built from the prefix and `name` and opened in `mode`, else
    // why not.
    std::string refusal(const char* name, StreamMode mode) const;
    // Empty when the store's own streams may be written into its folder, which it then
    // holds while it lives; else why not (another live run holds it). A folder that cannot
    // be opened is left to the write to tell.
    std::string leaseFolder();
    Stream open_file(const std::string& name, StreamMode mode);
    // Opens the record `file` of the directory for reading into `stream`, checked against
    // the listing when there is one (`asRead`: as its bytes arrive, else at once); what
    // keeps it from being read is noted.
    void read_record(Stream& stream, const std::string& file, bool asRead);
    // A write's bytes kept in the stream's block, which goes out first when they do not fit.
    static bool hold(Stream& stream, const void* bytes, size_t n);
    // The block's bytes into the file; false, reported, when that fails.
    static bool flush(Stream& stream);
    // `bytes` into the file and the record's size and checksum; false, reported, on failure.
    static bool write_out(Stream& stream, const void* bytes, size_t n);
    // Up to n bytes of the file, from the block first, fewer only at its end; -1 on failure.
    ssize_t read_in(Stream& stream, unsigned char* bytes, size_t n);
    // Up to n bytes from the file itself, fewer only at its end, checked on the way when
    // the stream's record is checked as it is read; -1, reported or noted, on failure.
    ssize_t take_from_file(Stream& stream, unsigned char* bytes, size_t n);
    // Ends a stream; true when what was written through it is in place.
    bool finish(Stream& stream, bool keep);
    Stream* find(int handle);

    std::string directory;
    // Records are read from this folder, by plain names; AT_FDCWD: by their paths.
    int folder = AT_FDCWD;
    std::string prefix;
    CheckpointSave* save = nullptr;
    std::unique_ptr<SaveFolderLease> lease;  // of the folder, for the store's own writes
    const SaveListing* listing = nullptr;
    vadedi::CAInterfaceRegistry interfaces;
    std::map<int, Stream> streams;
    std::vector<std::string> missing;  // files asked for reading that do not exist, in order
    std::vector<std::string> foreign;  // files asked for reading that are not as the listed save wrote them
    std::vector<std::string> unlisted;  // files asked for reading that the listing does not name
    std::vector<std::string> unreadable;  // why files asked for reading could not be read
    std::set<std::string> read;  // records of the listed save opened for reading
    // The records found as listed whose streams were closed, by file name: kept open for
    // their next read, so that a restore reads one file throughout, checked once.
    std::map<std::string, int> checked;
    int next_handle = 0;
};

}  // namespace zav
