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
// and is refused in a whole save. Every file a stream makes has the mode the kernel gives a
// save's new files (NewSaveFileMode), whatever the file it replaces had.
// Bytes move between a stream and its file in blocks of 1 MiB, so a write that cannot go
// out may fail only the stream's close.
//
// The streams for writing of a whole save are its records (CheckpointSave.h). A restore
// reads the records through the folder the run took, never through a link; given the
// save's list (CPSaveListing.h), it refuses a file that is not one of the save's records
// as listed, checked on the open file before its first byte is read; a stream opened with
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
#include "Framework/Components/Checkpoint/CPSaveListing.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Components/Checkpoint/CheckpointSave.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

namespace zav {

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

// Reports a checkpoint failure, `what` with its `text`, through the current report handler.
void reportCheckpointError(const char* what, const std::string& text);

}  // namespace zav
