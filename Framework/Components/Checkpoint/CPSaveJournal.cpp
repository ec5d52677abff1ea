#include "Framework/Components/Checkpoint/CPSaveJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <set>
#include <sstream>
#include <utility>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Host/UserNamespace.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

namespace {

// The journal's index, first written as a draft and renamed once whole: a journal without
// an index replaced nothing yet. Its first line, then a line a file the switch replaces,
// the list's first: "kept <n> <size> <crc> <name>", kept as "kept.<n>", or "none <name>",
// a name that had no file.
constexpr const char* IndexName = "index";
constexpr const char* IndexDraft = "index.part";
constexpr const char* IndexHeader = "halvane checkpoint journal 2";
constexpr const char* NewListingName = "listing.new";
constexpr const char* KeptPrefix = "kept.";

std::string systemText(const std::string& path)
{
    return path + ": " + fab::errorText(errno);
}

bool closeKeeping(int fd, bool done)
{
    const int reason = errno;
    const bool closed = ::close(fd) == 0;
    if (!done)
        errno = reason;
    return done && closed;
}

// The entry `name` of the folder open as `folder`, opened never through a link and
// without waiting on a FIFO; -1 with errno set.
int openEntry(int folder, const std::string& name, int flags = O_RDONLY, mode_t mode = 0)
{
    return fab::aboveStandard(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
}

// Why the entry `path` could not be opened, errno set by the open.
std::string openFailureText(const std::string& path)
{
    if (errno == ELOOP)
        return path + " is a link";
    if (errno == ENOENT)
        return path + " is missing";
    return path + " cannot be read: " + fab::errorText(errno);
}

// The regular file `name` of `folder` (`path`) whole as `text`, up to the longest list.
// Empty when read, else why not; with `missing`, nothing under the name is no fault.
std::string readSmallFile(int folder, const std::string& name, const std::string& path, std::string& text,
                          bool* missing = nullptr)
{
    text.clear();
    const int fd = openEntry(folder, name);
    if (fd < 0 && errno == ENOENT && missing) {
        *missing = true;
        return std::string();
    }
    if (fd < 0)
        return openFailureText(path);
    struct stat status{};
    std::string problem;
    if (::fstat(fd, &status) != 0) {
        problem = path + " cannot be read: " + fab::errorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = path + " is not a regular file";
    } else if (status.st_size > LongestSaveListing) {
        problem = path + " is longer than any a save writes";
    } else {
        text.resize(size_t(status.st_size) + 1);
        const ssize_t got = fab::readAll(fd, &text[0], text.size());
        if (got < 0)
            problem = path + " cannot be read: " + fab::errorText(errno);
        else if (got != status.st_size)
            problem = path + " changed as it was read";
        text.resize(got < 0 ? 0 : size_t(got));
    }
    ::close(fd);
    return problem;
}

// Empty when `name` of `folder` (`path`) is a regular file with `record`'s size and CRC
// (with no record, any regular file); else why not, `unlike` when it holds other bytes.
std::string checkFile(int folder, const std::string& name, const std::string& path, const SavedRecord* record,
                      const std::string& unlike)
{
    const int fd = openEntry(folder, name);
    if (fd < 0)
        return openFailureText(path);
    struct stat status{};
    SavedRecord found;
    std::string problem;
    if (::fstat(fd, &status) != 0)
        problem = path + " cannot be read: " + fab::errorText(errno);
    else if (!S_ISREG(status.st_mode))
        problem = path + " is not a regular file";
    else if (record && uint64_t(status.st_size) != record->size)
        problem = path + unlike;
    else if (record && !recordOf(fd, found))
        problem = path + " cannot be read: " + fab::errorText(errno);
    else if (record && !(found == *record))
        problem = path + unlike;
    ::close(fd);
    return problem;
}

// `text` as the new file `name` of the journal open as `journal`, a new file of the save
// folder `folder`, on the disk.
bool writeDurably(int journal, int folder, const char* name, const std::string& text)
{
    const int fd = openEntry(journal, name, O_WRONLY | O_CREAT | O_EXCL, NewSaveFileMode);
    if (fd < 0)
        return false;
    fab::keepOutputsOffFolderFile(folder, fd);
    return closeKeeping(fd, keepOwnersReadWrite(fd) && giveSaveFolderOwner(fd, folder) &&
                                fab::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0);
}

// A copy of the open file `in` as the new file `name` of the journal open as `journal`,
// on the disk, with the access bits of `mode` as they are (the umask not taken off, the
// special bits never copied) where the file system takes them, and the owner of a new file
// of the save folder `folder`; a copy that fails is removed.
bool copyDurably(int in, int journal, int folder, const std::string& name, mode_t mode)
{
    const int out = openEntry(journal, name, O_WRONLY | O_CREAT | O_EXCL, mode & 0777);
    if (out < 0)
        return false;
    fab::keepOutputsOffFolderFile(folder, out);
    std::vector<char> buffer(1 << 20);
    bool done = giveSaveMode(out, mode & 0777) && giveSaveFolderOwner(out, folder);
    while (done) {
        const ssize_t got = fab::readAll(in, buffer.data(), buffer.size());
        done = got >= 0 && fab::writeAll(out, buffer.data(), size_t(got));
        if (size_t(got) < buffer.size())
            break;
    }
    done = closeKeeping(out, done && ::fsync(out) == 0);
    if (!done) {
        const int reason = errno;
        ::unlinkat(journal, name.c_str(), 0);
        errno = reason;
    }
    return done;
}

bool plainName(const std::string& name)
{
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos;
}

// A name a save writes in its folder: the list, or a record "<prefix>-<stream name>".
bool savedName(const std::string& name)
{
    std::string prefix;
    return name == SaveListingName || (plainName(name) && recordFileName(name, prefix));
}

struct Entry
{
    bool kept = false;
    SavedRecord record;
    std::string name;  // in the save folder
    std::string keptName() const { return KeptPrefix + std::to_string(number); }
    size_t number = 0;
};

// An index line "kept <n> <size> <crc> <name>" or "none <name>" for the `number`-th file.
bool readIndexLine(const std::string& line, size_t number, Entry& entry)
{
    entry.number = number;
    if (line.compare(0, 5, "none ") == 0) {
        entry.name = line.substr(5);
        return savedName(entry.name);
    }
    const std::string kept = "kept " + std::to_string(number) + " ";
    entry.kept = true;
    return line.compare(0, kept.size(), kept) == 0 && readRecordLine(line.substr(kept.size()), entry.name, entry.record) &&
           savedName(entry.name);
}

// Whether `text` is an index of the form an earlier version wrote: without the first line,
// each file named by the path that run was given, without its size or CRC, the list's first.
bool earlierFormIndex(const std::string& text)
{
    return text.compare(0, 7, "kept 0 ") == 0 || text.compare(0, 5, "none ") == 0;
}

// The entries of the index `text`, only in the form a save writes it, the list first and
// then the records in the order of their names; false when it is not.
bool readIndex(const std::string& text, std::vector<Entry>& entries)
{
    const std::string header = std::string(IndexHeader) + "\n";
    if (text.compare(0, header.size(), header) != 0)
        return false;
    for (size_t at = header.size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        Entry entry;
        if (end == std::string::npos || !readIndexLine(text.substr(at, end - at), entries.size(), entry) ||
            (entries.empty() != (entry.name == SaveListingName)) ||
            (entries.size() > 1 && entry.name <= entries.back().name))
            return false;
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    return !entries.empty();
}

// The names a journal of this program holds; with `entries`, only those of its index.
bool journalFileName(const std::string& name, const std::vector<Entry>* entries)
{
    if (name == IndexName || name == NewListingName)
        return true;
    if (!entries)
        return name == IndexDraft || (name.compare(0, 5, KeptPrefix) == 0 && name.size() > 5 &&
                                      name.find_first_not_of("0123456789", 5) == std::string::npos);
    for (const Entry& entry : *entries)
        if (entry.kept && name == entry.keptName())
            return true;
    return false;
}

// The folder's journal, open, of this program's form; -1 with `problem` empty when there is
// none, or with why it is not one.
int openJournal(int folder, const std::string& path, std::string& problem)
{
    problem.clear();
    struct stat status{}, here{};
    if (::fstatat(folder, SaveJournalName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            problem = path + " cannot be read: " + fab::errorText(errno);
        return -1;
    }
    if (!S_ISDIR(status.st_mode) || ::fstat(folder, &here) != 0 || here.st_dev != status.st_dev) {
        problem = path + " is not a folder a save made";
        return -1;
    }
    const int fd = ::openat(folder, SaveJournalName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        problem = openFailureText(path);
    return fd;
}

// Removes the journal open as `journal` from `folder`, its index first; false, with
// `problem` set, when it holds anything no save made there (nothing then removed).
bool removeJournal(int folder, int journal, const std::string& path, std::string& problem)
{
    std::vector<std::string> names;
    if (!folderNames(journal, names)) {
        problem = path + " cannot be read: " + fab::errorText(errno);
        return false;
    }
    for (const std::string& name : names) {
        struct stat status{};
        if (!journalFileName(name, nullptr) || ::fstatat(journal, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(status.st_mode)) {
            problem = path + " holds " + name + ", which no save makes; look at it and remove the folder by hand";
            return false;
        }
    }
    bool removed = ::unlinkat(journal, IndexName, 0) == 0 || errno == ENOENT;
    for (const std::string& name : names)
        removed = removed && (::unlinkat(journal, name.c_str(), 0) == 0 || errno == ENOENT);
    removed = removed && ::unlinkat(folder, SaveJournalName, AT_REMOVEDIR) == 0 && syncFolder(folder);
    if (!removed)
        problem = "cannot remove " + systemText(path);
    return removed;
}

// The journal with an index, read and checked before anything changes.
struct ReadJournal
{
    std::vector<Entry> entries;
    std::string newListing;
};

// What follows a kept file's name when it holds other bytes than its index gives.
constexpr const char* NotAsIndexed = " is not the file its index names";

// Empty when the kept file of `entry`, in the journal or already put back in the folder, is
// a regular file of `record`; else why not, `unlike` after its name when it holds other bytes.
std::string checkKept(int folder, int journal, const std::string& path, const Entry& entry, const SavedRecord& record,
                      const std::string& unlike)
{
    const std::string kept = path + "/" + entry.keptName();
    struct stat status{};
    if (::fstatat(journal, entry.keptName().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return checkFile(journal, entry.keptName(), kept, &record, unlike);
    return checkFile(folder, entry.name, kept + ", put back as " + entry.name + ",", &record, unlike);
}

// Empty when the journal open as `journal` is one a switch of saves left: its index
// (`index`) in the form a save writes it, naming the list and the new list's records and
// nothing else, its new list a list, and nothing in it but what its index names; else why not.
std::string readJournal(int journal, const std::string& directory, const std::string& index, ReadJournal& read)
{
    const std::string path = directory + "/" + SaveJournalName;
    if (!readIndex(index, read.entries))
        return path + "/" + IndexName +
               (earlierFormIndex(index) ? " was written by an earlier version of halvane, which this one does not "
                                          "settle: put back by hand what it names (each kept.<n> moved to the path "
                                          "of its line, the paths of its \"none\" lines removed), then remove " +
                                              path
                                        : std::string(" is damaged"));
    std::string problem = readSmallFile(journal, NewListingName, path + "/" + NewListingName, read.newListing);
    if (!problem.empty())
        return problem;
    SaveListing listed;
    if (!parseSaveListing(read.newListing, listed).empty())
        return path + "/" + NewListingName + " is damaged";
    std::set<std::string> named = {SaveListingName};
    for (const auto& record : listed)
        named.insert(record.first);
    std::set<std::string> indexed;
    for (const Entry& entry : read.entries)
        indexed.insert(entry.name);
    if (indexed != named)
        return path + "/" + IndexName + " does not name the files of the save in " + path + "/" + NewListingName;
    std::vector<std::string> names;
    if (!folderNames(journal, names))
        return path + " cannot be read: " + fab::errorText(errno);
    for (const std::string& name : names)
        if (!journalFileName(name, &read.entries))
            return path + " holds " + name + ", which its index does not name";
    return std::string();
}

// Empty when the checked journal can put the previous save back whole: each file kept as
// the index and the previous list say, no name noted as without a file that the previous
// list names, and no new record's name taken by anything but a regular file; else why not.
std::string checkPutBack(int folder, int journal, const std::string& directory, const ReadJournal& read)
{
    const std::string path = directory + "/" + SaveJournalName;
    const Entry& first = read.entries.front();
    const std::string previousList = path + "/" + first.keptName();
    SaveListing previous;
    std::string listing, problem;
    // The kept copy, else the folder's own list where it was put back already.
    if (first.kept && (problem = checkKept(folder, journal, path, first, first.record, NotAsIndexed)).empty() &&
        !readSmallFile(journal, first.keptName(), path, listing).empty())
        readSmallFile(folder, SaveListingName, directory, listing);
    parseSaveListing(listing, previous);
    for (size_t n = 1; n < read.entries.size() && problem.empty(); ++n) {
        const Entry& entry = read.entries[n];
        const auto before = previous.find(entry.name);
        const bool listed = before != previous.end();
        struct stat status{};
        if (entry.kept && listed && !(before->second == entry.record))
            problem = path + "/" + IndexName + " does not give " + entry.name + " as " + previousList + " lists it";
        else if (entry.kept)
            // A record of the previous save that is not as its list gives it was damaged, most
            // likely before the save began: that save cannot come back whole.
            problem = checkKept(folder, journal, path, entry, entry.record,
                                listed ? " is not " + directory + "/" + entry.name + " as " + previousList +
                                             " lists it: that record of the save before is damaged"
                                       : std::string(NotAsIndexed));
        else if (listed)
            problem = path + "/" + IndexName + " notes no file for " + entry.name + ", which " + previousList + " lists";
        else if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
            problem = directory + "/" + entry.name + " is not a regular file, so not the new save's, which " + path +
                      " is to remove";
    }
    return problem;
}

// True when the list `text` is a list, and every record it lists is in the folder as listed.
bool wholeSave(int folder, const std::string& text)
{
    SaveListing listing;
    if (!parseSaveListing(text, listing).empty())
        return false;
    for (const auto& record : listing)
        if (!checkFile(folder, record.first, record.first, &record.second, " differs").empty())
            return false;
    return true;
}

// True when the folder's list is the journal's new one with every record it lists in
// place, so that the switch completed.
bool switchCompleted(int folder, const ReadJournal& read)
{
    std::string current;
    return readSmallFile(folder, SaveListingName, SaveListingName, current).empty() && current == read.newListing &&
           wholeSave(folder, current);
}

// Empty when a journal without an index replaced nothing: the folder holds no list, or the
// whole save its list lists; else why not.
std::string checkNotBegun(int folder, const std::string& directory)
{
    std::string current;
    bool missing = false;
    const std::string path = directory + "/" + SaveListingName;
    const std::string problem = readSmallFile(folder, SaveListingName, path, current, &missing);
    if (missing)
        return std::string();
    return problem.empty() && wholeSave(folder, current)
               ? std::string()
               : directory + "/" + SaveJournalName + " has no index, and " + path + " is not a whole save";
}

// Puts back every file of the checked journal, the list first and on the disk.
bool putBack(int folder, int journal, const ReadJournal& read, std::string& problem)
{
    for (const Entry& entry : read.entries) {
        const bool done = entry.kept ? ::renameat(journal, entry.keptName().c_str(), folder, entry.name.c_str()) == 0 ||
                                           errno == ENOENT
                                     : ::unlinkat(folder, entry.name.c_str(), 0) == 0 || errno == ENOENT;
        // The list first and on the disk: the folder is then no longer taken for the new save.
        if (!done || (&entry == &read.entries.front() && !syncFolder(folder))) {
            problem = "cannot put back " + systemText(entry.name);
            return false;
        }
    }
    if (syncFolder(folder))
        return true;
    problem = "cannot put back the files: " + std::string(fab::errorText(errno));
    return false;
}

enum class Settled
{
    Kept,       // the new save, whole
    PutBack,    // the previous save
    NotBegun,   // the switch had not begun
    None,       // no journal
    Refused     // the journal is left as it was, or a part put back
};

// Settles the checked journal: with `keepCompleted`, a switch that completed is kept, and
// only otherwise are the kept files looked at, as the previous save is put back.
Settled settleSwitch(int folder, int journal, const std::string& directory, const ReadJournal& read,
                     bool keepCompleted, std::string& problem)
{
    if (keepCompleted && switchCompleted(folder, read))
        return Settled::Kept;
    problem = checkPutBack(folder, journal, directory, read);
    return problem.empty() && putBack(folder, journal, read, problem) ? Settled::PutBack : Settled::Refused;
}

// Settles the journal of the folder; with `keepCompleted`, a switch that completed is kept.
Settled settleJournal(int folder, const std::string& directory, bool keepCompleted, std::string& problem)
{
    const std::string path = directory + "/" + SaveJournalName;
    const int journal = openJournal(folder, path, problem);
    if (journal < 0)
        return problem.empty() ? Settled::None : Settled::Refused;
    std::string index;
    bool noIndex = false;
    ReadJournal read;
    Settled settled = Settled::Refused;
    problem = readSmallFile(journal, IndexName, path + "/" + IndexName, index, &noIndex);
    if (problem.empty())
        problem = noIndex ? checkNotBegun(folder, directory) : readJournal(journal, directory, index, read);
    if (problem.empty())
        settled = noIndex ? Settled::NotBegun : settleSwitch(folder, journal, directory, read, keepCompleted, problem);
    if (settled != Settled::Refused && !removeJournal(folder, journal, path, problem))
        settled = Settled::Refused;
    ::close(journal);
    return settled;
}

// Moves the folder of new files, `path` in the save folder open as `folder`, that holds what
// could not be removed (`stuck`) aside under a name of its own, beside it, saying so. False,
// with errno set, when it could not.
bool moveStagingAside(int folder, const std::string& directory, const std::string& path, const std::string& stuck)
{
    const std::string stem = std::string(SaveStagingName) + "." + std::to_string(::getpid());
    for (int n = 0; n < 100; ++n) {
        const std::string aside = n == 0 ? stem : stem + "." + std::to_string(n);
        // Never over another folder of that name, which a plain rename would take the place of.
        if (::renameat2(folder, SaveStagingName, folder, aside.c_str(), RENAME_NOREPLACE) == 0) {
            zav_get_curr_report_handler()->report_warning(
                "Checkpoint folder of new files moved aside", __FILE__, __LINE__,
                "%s held what this user cannot remove (%s); it is now %s, for whoever put that there to remove",
                path.c_str(), stuck.c_str(), (directory + "/" + aside).c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

std::string clearSaveStaging(int folder, const std::string& directory)
{
    const std::string path = directory + "/" + SaveStagingName;
    const int staging = ::openat(folder, SaveStagingName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Anything but a folder there is no save's, and stays: who needs the name says so.
    if (staging < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP))
        return errno == ENOENT ? std::string() : systemText(path);
    std::vector<std::string> names;
    std::string stuck = staging >= 0 && folderNames(staging, names) ? std::string() : systemText(path);
    // A save leaves files there; a folder, which another user put there, goes only when empty.
    for (const std::string& name : names)
        if (::unlinkat(staging, name.c_str(), 0) != 0 &&
            (errno != EISDIR || ::unlinkat(staging, name.c_str(), AT_REMOVEDIR) != 0))
            stuck = systemText(path + "/" + name);
    if (staging >= 0)
        ::close(staging);
    if (::unlinkat(folder, SaveStagingName, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return std::string();
    if (stuck.empty())
        stuck = systemText(path);
    if (moveStagingAside(folder, directory, path, stuck))
        return std::string();
    return path + " could not be removed (" + stuck + ") nor moved aside (" + fab::errorText(errno) + ")";
}

namespace {

void warnCutShort(const std::string& text)
{
    zav_get_curr_report_handler()->report_warning("Checkpoint save cut short", __FILE__, __LINE__, "%s",
                                                  text.c_str());
}

}  // namespace

bool syncFolder(int folder)
{
    return ::fsync(folder) == 0;
}

namespace {

// True when `group` is one of this process's groups.
bool memberOf(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

}  // namespace

bool refusedByFileSystem(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool giveSaveMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode) == 0 || refusedByFileSystem(errno);
}

bool keepOwnersReadWrite(int fd)
{
    constexpr mode_t owner = S_IRUSR | S_IWUSR;
    struct stat made{};
    if (::fstat(fd, &made) != 0)
        return false;
    return (made.st_mode & owner) == owner || giveSaveMode(fd, (made.st_mode & 0777) | owner);
}

int openMadeFolder(int folder, const char* name)
{
    const int path = ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (path < 0)
        return -1;
    // Changed through the descriptor's name in /proc, which is that very folder whatever
    // another user puts at `name` meanwhile; a folder without its owner's reading cannot be
    // opened to change it through fchmod.
    struct stat made{};
    const bool readable =
        ::fstat(path, &made) == 0 &&
        (made.st_uid != ::geteuid() || (made.st_mode & S_IRWXU) == S_IRWXU ||
         ::chmod(("/proc/self/fd/" + std::to_string(path)).c_str(), (made.st_mode & 07777) | S_IRWXU) == 0 ||
         refusedByFileSystem(errno));
    const int fd = readable ? fab::aboveStandard(::openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : -1;
    const int reason = errno;
    ::close(path);
    errno = reason;
    return fd;
}

bool giveSaveFolderOwner(int fd, int folder)
{
    struct stat made{}, at{};
    if (::fstat(fd, &made) != 0 || ::fstat(folder, &at) != 0)
        return false;
    // Only what this run's user made: a file of another user, or of another name too (a
    // hard link to a file elsewhere), keeps its owner.
    const uid_t user = ::geteuid();
    if (made.st_uid != user || (!S_ISDIR(made.st_mode) && made.st_nlink != 1))
        return true;
    // Root of a user namespace (a rootless container) sees the folder of an owner who does
    // not map into it as the overflow id, which cannot be given: the file keeps its owner,
    // and gets the group where that one maps.
    const uid_t owner = user == 0 && at.st_uid != made.st_uid && !fab::ownerOutsideUserNamespace(at.st_uid)
                            ? at.st_uid
                            : static_cast<uid_t>(-1);
    const gid_t group = at.st_gid != made.st_gid && (user == 0 || memberOf(at.st_gid)) &&
                                !fab::groupOutsideUserNamespace(at.st_gid)
                            ? at.st_gid
                            : static_cast<gid_t>(-1);
    return (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) || ::fchown(fd, owner, group) == 0 ||
           refusedByFileSystem(errno);
}

SaveJournal::SaveJournal(int folder, std::string directory) : folder_(folder), directory_(std::move(directory)) {}

bool SaveJournal::begin(const std::vector<std::string>& names, const std::string& newListing)
{
    const std::string path = directory_ + "/" + SaveJournalName;
    problem_.clear();
    if (::mkdirat(folder_, SaveJournalName, NewSaveFolderMode) != 0) {
        problem_ = "cannot make " + systemText(path);
        return false;
    }
    const int journal = openMadeFolder(folder_, SaveJournalName);
    if (journal < 0) {
        problem_ = "cannot make " + systemText(path);
        return false;
    }
    struct stat made{};
    if (!giveSaveFolderOwner(journal, folder_) || ::fstat(journal, &made) != 0)
        problem_ = "cannot make " + systemText(path);
    folderMode_ = made.st_mode & 0777;
    std::ostringstream index;
    index << IndexHeader << "\n";
    SaveListing previous;
    for (size_t n = 0; n < names.size() && problem_.empty(); ++n) {
        const std::string& name = names[n];
        const std::string target = directory_ + "/" + name;
        const int fd = openEntry(folder_, name);
        struct stat status{};
        SavedRecord record;
        if (!savedName(name)) {
            problem_ = "a checkpoint file's name is not one a save writes: " + name;
        } else if (fd < 0 && errno == ENOENT) {
            index << "none " << name << "\n";
        } else if (fd < 0 || ::fstat(fd, &status) != 0) {
            problem_ = "cannot keep " + (errno == ELOOP ? target + ": it is a link" : systemText(target));
        } else if (!S_ISREG(status.st_mode)) {
            problem_ = "cannot keep " + target + ": it is not a regular file";
        } else {
            const auto listed = previous.find(name);
            // The previous save's records as its list gives them, so that one damaged since
            // is not put back; anything else read.
            if (listed != previous.end())
                record = listed->second;
            else if (!recordOf(fd, record))
                problem_ = "cannot keep " + systemText(target);
            if (n == 0) {
                std::string text;
                if (readSmallFile(folder_, name, target, text).empty())
                    parseSaveListing(text, previous);
            }
            const std::string kept = KeptPrefix + std::to_string(n);
            if (problem_.empty() && ::linkat(folder_, name.c_str(), journal, kept.c_str(), 0) != 0 &&
                !copyDurably(fd, journal, folder_, kept, status.st_mode & 07777))
                problem_ = "cannot keep " + systemText(target);
            char checksum[16];
            std::snprintf(checksum, sizeof checksum, "%08x", unsigned(record.checksum));
            index << "kept " << n << " " << record.size << " " << checksum << " " << name << "\n";
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (problem_.empty() &&
        (!writeDurably(journal, folder_, NewListingName, newListing) ||
         !writeDurably(journal, folder_, IndexDraft, index.str()) ||
         ::renameat(journal, IndexDraft, journal, IndexName) != 0 || !syncFolder(journal) || !syncFolder(folder_)))
        problem_ = "cannot write " + systemText(path);
    if (!problem_.empty()) {
        std::string ignored;
        removeJournal(folder_, journal, path, ignored);
    }
    ::close(journal);
    return problem_.empty();
}

bool SaveJournal::rollBack()
{
    problem_.clear();
    return settleJournal(folder_, directory_, false, problem_) != Settled::Refused;
}

bool SaveJournal::drop()
{
    problem_.clear();
    const std::string path = directory_ + "/" + SaveJournalName;
    const int journal = openJournal(folder_, path, problem_);
    if (journal < 0)
        return problem_.empty();
    const bool removed = removeJournal(folder_, journal, path, problem_);
    ::close(journal);
    return removed;
}

std::string settleSaveFolder(int folder, const std::string& directory, bool leftovers)
{
    std::string problem;
    switch (settleJournal(folder, directory, true, problem)) {
    case Settled::Kept:
        warnCutShort(directory + ": the save cut short there had all of its records in place and is kept whole");
        break;
    case Settled::PutBack:
        warnCutShort(directory + ": the save before the one cut short there is back in place");
        break;
    case Settled::Refused:
        return "the save cut short in " + directory + " could not be taken back: " + problem;
    case Settled::NotBegun:
    case Settled::None:
        break;
    }
    if (leftovers && saveFolderFree(folder))
        clearSaveStaging(folder, directory);
    return std::string();
}

std::string settleSaveFolderToRead(SaveFolderAccess& access, const std::string& directory)
{
    if (!access.problem().empty())
        return access.problem();
    // Seen under the shared lock, a folder without a journal stays so until the read ends;
    // one with a journal is settled under the exclusive lock and looked at again.
    struct stat status{};
    while (::fstatat(access.folder(), SaveJournalName, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!access.change(true))
            return access.problem();
        const std::string problem = settleSaveFolder(access.folder(), directory, true);
        if (!problem.empty())
            return problem;
        if (!access.change(false))
            return access.problem();
    }
    if (saveFolderFree(access.folder()))
        clearSaveStaging(access.folder(), directory);
    return std::string();
}

}  // namespace zav
