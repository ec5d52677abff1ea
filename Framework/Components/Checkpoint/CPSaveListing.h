#pragma once

// The files of a save folder as a save writes them and a restore reads them: the list of
// a whole save's records ("checkpoint", a line a record with its size and CRC-32), and
// the records' files, each opened only as a regular file.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
// A list is a line a record: one far longer than any save writes (or a journal's index)
// is no list of ours.
constexpr off_t LongestSaveListing = off_t(1) << 24;

// The listing of the whole save in the folder open as `folder`, named `directory`. False
// with `problem` empty when there is none (a folder written one instance at a time); false
// with `problem` set when it cannot be read or is not in the form a save writes it, or when
// anything else is under its name (a link, a FIFO, a device), or when it is longer than
// LongestSaveListing.
bool readSaveListing(int folder, const std::string& directory, SaveListing& listing, std::string& problem);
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
// The text of the list of `records`, as a save writes it.
std::string listingText(const SaveListing& records);

// Opens the file `name` of the folder open as `folder` for reading when it is a regular
// file, never through a link; with `folder` AT_FDCWD, `name` is a path, its links followed.
// Neither a FIFO nor a device is waited on or read: their reads need not end. -1
// otherwise, with `problem` saying why of `path`, or empty (errno ENOENT) when nothing is
// found under the name.
int openRegularFile(int folder, const std::string& name, const std::string& path, std::string& problem);
// Why `path` could not be opened for a record's new content, errno set by the open: a name
// taken by a FIFO or a device is told as such.
std::string createFailureText(const std::string& path);

}  // namespace zav
