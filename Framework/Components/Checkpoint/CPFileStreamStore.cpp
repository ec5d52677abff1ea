#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>

#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

namespace {

// Counts of 0x7FFFFFFF bytes and more are refused, as the results could not hold them.
constexpr unsigned max_count = 0x7FFFFFFF;
// Record bytes move between a stream and its file in blocks of this size at least:
// a memory's pages are handed to a stream a few KiB at a time.
constexpr size_t block_size = size_t(1) << 20;
// The files of a store outside a whole save hold memory and register contents, keys and
// OTP contents among them: they are readable by their owner only, as the images they were
// taken from. A whole save's files are as new files of its folder (CPSaveJournal.h).
constexpr mode_t file_mode = 0600;

bool is_stream_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// First line of a save's listing; then one line per record, in the order of their names:
// size, CRC-32 in hex, file name.
constexpr const char* ListingHeader = "halvane checkpoint 1";

void reportError(const char* what, const std::string& text)
{
    zav_get_curr_report_handler()->report_error(what, __FILE__, __LINE__, "%s", text.c_str());
}

void reportSystemError(const char* what, const std::string& path)
{
    reportError(what, path + ": " + std::strerror(errno));
}

bool writes(cp::StreamInterface::StreamMode mode)
{
    return mode == cp::StreamInterface::MODE_WRITE || mode == cp::StreamInterface::MODE_APPEND;
}

std::string notRegularText(const std::string& path)
{
    return path + " is not a regular file";
}

// Why `path` could not be opened for a record's new content, errno set by the open: a name
// taken by a FIFO or a device is told as such.
std::string createFailureText(const std::string& path)
{
    const int reason = errno;
    struct stat status{};
    if (reason == EINVAL && ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return notRegularText(path);
    return path + ": " + std::strerror(reason);
}

// Opens the file `name` of the folder open as `folder` for reading when it is a regular
// file, never through a link; with `folder` AT_FDCWD, `name` is a path, its links followed.
// Neither a FIFO nor a device is waited on or read: their reads need not end. -1
// otherwise, with `problem` saying why of `path`, or empty (errno ENOENT) when nothing is
// found under the name.
int openRegularFile(int folder, const std::string& name, const std::string& path, std::string& problem)
{
    problem.clear();
    const int links = folder == AT_FDCWD ? 0 : O_NOFOLLOW;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | links);
    if (fd < 0) {
        const int reason = errno;
        if (reason == ELOOP && links)
            problem = path + " is a link";
        else if (reason != ENOENT)
            problem = path + " cannot be read: " + std::strerror(reason);
        errno = reason;
        return -1;
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0)
        problem = path + " cannot be read: " + std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        problem = notRegularText(path);
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        problem = path + " cannot be read: " + std::strerror(errno);
    if (problem.empty())
        return fd;
    ::close(fd);
    return -1;
}

// Reads the open file `fd` to its end, giving each piece to `take(bytes, count)`; false,
// with errno set, when a read fails.
template <typename Take>
bool readToEnd(int fd, Take take)
{
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = fab::readAll(fd, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        take(buffer.data(), unsigned(got));
        if (size_t(got) < buffer.size())
            return true;
    }
}

}  // namespace

bool recordOf(int fd, SavedRecord& record)
{
    record = SavedRecord{};
    const bool read = readToEnd(fd, [&](const unsigned char* bytes, unsigned n) {
        record.size += uint64_t(n);
        record.checksum = fab::addToChecksum(record.checksum, bytes, n);
    });
    return read && ::lseek(fd, 0, SEEK_SET) == 0;
}

namespace {

// A record line's size: decimal digits as a save writes them, no sign, no leading zero,
// within 64 bits. Moves `at` past them; false when they are not there.
bool readSize(const std::string& line, size_t& at, uint64_t& size)
{
    const size_t start = at;
    size = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        const unsigned digit = unsigned(line[at] - '0');
        if (size > (UINT64_MAX - digit) / 10)
            return false;
        size = size * 10 + digit;
    }
    return at > start && (line[start] != '0' || at == start + 1);
}

// A record line's CRC-32: exactly eight lowercase hexadecimal digits, as a save writes it.
bool readChecksum(const std::string& line, size_t& at, uint32_t& checksum)
{
    if (line.size() - at < 8)
        return false;
    checksum = 0;
    for (const size_t end = at + 8; at < end; ++at) {
        const char c = line[at];
        const bool digit = c >= '0' && c <= '9', letter = c >= 'a' && c <= 'f';
        if (!digit && !letter)
            return false;
        checksum = checksum << 4 | uint32_t(digit ? c - '0' : c - 'a' + 10);
    }
    return true;
}

}  // namespace

bool readRecordLine(const std::string& line, std::string& name, SavedRecord& record)
{
    size_t at = 0;
    if (!readSize(line, at, record.size) || at == line.size() || line[at++] != ' ' ||
        !readChecksum(line, at, record.checksum) || at == line.size() || line[at++] != ' ')
        return false;
    name = line.substr(at);
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

namespace {

// What follows the list's name when it is not a list a save wrote whole.
constexpr const char* CutShortText = " is cut short, so the records it lists cannot be checked";
constexpr const char* DamagedText = " is damaged";

// Whether `part`, a last line without its line end, is the start of a record line: some
// end of the shortest line completes it.
bool beginsRecordLine(const std::string& part)
{
    const std::string shortest = "0 00000000 x";
    std::string name;
    SavedRecord record;
    for (size_t from = 1; from <= shortest.size(); ++from)
        if (readRecordLine(part + shortest.substr(from), name, record))
            return true;
    return false;
}

// The save in progress, and the lock that abandon() and the save's own steps share. The
// save's own thread holds it only over the save's state, never over a call that may wait;
// abandon() removes the save's new files under it.
std::mutex& saveLock()
{
    // Never destroyed: taken as the process ends by a signal, after the statics may have gone.
    static auto* const lock = new std::mutex;
    return *lock;
}
CheckpointSave* saveInProgress = nullptr;
// Set as the process ends by a signal: a save that begins then is given up at once.
bool savesEnded = false;
int endingSignal = 0;

// The fate of a save given up by `signal`, after what its folder holds.
std::string interruptedText(int signal, const std::string& kept)
{
    return "interrupted by signal " + std::to_string(signal) + "; " + kept;
}

// What became of this process's last save, for the line said as it ends by a signal.
struct SavesMade
{
    std::string directory;  // its folder, once it is whole
    std::string givenUp;    // what its folder holds, once it is given up
};
SavesMade& savesMade()
{
    // Never destroyed: read as the process ends, after the statics may have gone.
    static SavesMade* made = new SavesMade;
    return *made;
}

}  // namespace

std::string parseSaveListing(const std::string& text, SaveListing& listing)
{
    listing.clear();
    const std::string header = std::string(ListingHeader) + "\n";
    if (text.size() < header.size() && header.compare(0, text.size(), text) == 0)
        return CutShortText;
    if (text.compare(0, header.size(), header) != 0)
        return " is no list of a save's records";
    std::string previous;
    for (size_t at = header.size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string name;
        SavedRecord record;
        if (end == std::string::npos) {
            listing.clear();
            return beginsRecordLine(line) ? CutShortText : DamagedText;
        }
        // In the order a save writes them, each name once.
        if (!readRecordLine(line, name, record) || name <= previous) {
            listing.clear();
            return DamagedText;
        }
        listing[name] = record;
        previous = name;
        at = end + 1;
    }
    return std::string();
}

bool readSaveListing(int folder, const std::string& directory, SaveListing& listing, std::string& problem)
{
    listing.clear();
    const std::string path = directory + "/" + SaveListingName;
    // Any entry under the name is taken as the list: a link is no list missing, or the
    // records would be restored unchecked.
    const int fd = openRegularFile(folder, SaveListingName, path, problem);
    if (fd < 0)
        return false;
    std::string text;
    const bool read = readToEnd(
        fd, [&](const unsigned char* bytes, unsigned n) { text.append(reinterpret_cast<const char*>(bytes), n); });
    const int reason = errno;
    ::close(fd);
    if (!read) {
        problem = path + " cannot be read: " + std::strerror(reason);
        return false;
    }
    const std::string fault = parseSaveListing(text, listing);
    if (!fault.empty())
        problem = path + fault;
    return fault.empty();
}

bool readSaveListing(const std::string& directory, SaveListing& listing, std::string& problem)
{
    listing.clear();
    problem.clear();
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno != ENOENT)
            problem = directory + "/" + SaveListingName + " cannot be read: " + std::strerror(errno);
        return false;
    }
    const bool read = readSaveListing(folder, directory, listing, problem);
    ::close(folder);
    return read;
}

bool folderNames(int folder, std::vector<std::string>& names)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        const int reason = errno;
        if (fd >= 0)
            ::close(fd);
        errno = reason;
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int reason = errno;
    ::closedir(listing);
    errno = reason;
    return reason == 0;
}

namespace {

// True when the folder open as `folder` holds a checkpoint: its list, or a record, as a
// regular file.
bool holdsCheckpoint(int folder)
{
    std::vector<std::string> names;
    folderNames(folder, names);
    for (const std::string& name : names) {
        std::string prefix;
        struct stat status{};
        if ((name == SaveListingName || recordFileName(name, prefix)) &&
            ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            return true;
    }
    return false;
}

}  // namespace

CheckpointSave::CheckpointSave(std::string directory) : directory_(std::move(directory))
{
    RunFolder folder(directory_);
    folder_ = folder.release();
    std::string problem;
    if (folder_ >= 0 && folder.moved() && !folder.removed()) {
        const std::string now = folder.now().empty() ? "wherever it is now" : "now " + folder.now();
        zav_get_curr_report_handler()->report_warning(
            "Checkpoint folder moved", __FILE__, __LINE__,
            "%s no longer names the folder this run holds; the run saves into that folder, %s", directory_.c_str(),
            now.c_str());
        if (!folder.now().empty())
            directory_ = folder.now();
    }
    if (folder_ < 0) {
        problem = directory_ + ": " + std::strerror(folder.error());
        kept_ = directory_ + " is as it was";
    } else if (folder.removed()) {
        problem = directory_ + " was removed as the run held it";
        kept_ = "nothing was saved";
    } else {
        kept_ = directory_ + (holdsCheckpoint(folder_) ? " keeps the checkpoint it held before"
                                                       : " holds no checkpoint, as before");
    }
    failed_ = !problem.empty();
    // Registered before anything waits or is written, so that a signal from here on finds
    // the save and gives it up; its fate is the one said from now on.
    bool begunAfterTheEnd = false;
    {
        std::lock_guard<std::mutex> lock(saveLock());
        saveInProgress = this;
        savesMade() = SavesMade{};
        abandoned_ = begunAfterTheEnd = savesEnded;
        if (begunAfterTheEnd)
            savesMade().givenUp = kept_;
    }
    // The signal ending the process said its save's fate before this one began: it is this
    // save's to say, straight to standard error, as the process ends without reading its reports.
    if (begunAfterTheEnd) {
        std::fprintf(stderr, "Error: %s: %s\n", IncompleteId, interruptedText(endingSignal, kept_).c_str());
        return;
    }
    if (failed_) {
        reportError("cannot save a checkpoint", problem);
        return;
    }
    // A save cut short before this one is settled first, so that this one starts from a
    // whole save and leaves the folder at its own size; readers of the folder go on.
    SaveFolderAccess access(folder_, directory_, false);
    const std::string unsettled = settleSaveFolderToRead(access, directory_);
    if (!unsettled.empty()) {
        reportError("cannot save a checkpoint", unsettled);
        failed_ = true;
        std::lock_guard<std::mutex> lock(saveLock());
        kept_ = directory_ + " is left as it was";
        return;
    }
    makeStaging();
}

void CheckpointSave::makeStaging()
{
    if (givenUp())
        return;
    int made = ::mkdirat(folder_, SaveStagingName, NewSaveFolderMode) == 0
                   ? ::openat(folder_, SaveStagingName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                   : -1;
    if (made >= 0 && !giveSaveFolderOwner(made, folder_)) {
        const int reason = errno;
        ::close(made);
        made = -1;
        errno = reason;
    }
    if (made < 0) {
        reportUnlessGivenUp("cannot save a checkpoint",
                            directory_ + "/" + SaveStagingName + ": " + std::strerror(errno));
        failed_ = true;
        return;
    }
    std::lock_guard<std::mutex> lock(saveLock());
    staging_ = made;
}

CheckpointSave::~CheckpointSave()
{
    {
        std::lock_guard<std::mutex> lock(saveLock());
        saveInProgress = nullptr;
    }
    discardStaged();
    if (folder_ >= 0)
        ::close(folder_);
}

void CheckpointSave::reportUnlessGivenUp(const char* what, const std::string& text) const
{
    // A save given up by a signal is told once, by the signal's end.
    if (!givenUp())
        reportError(what, text);
}

bool CheckpointSave::incomplete(const std::string& kept) const
{
    reportUnlessGivenUp(IncompleteId, kept);
    return false;
}

bool CheckpointSave::advance(Phase phase)
{
    std::lock_guard<std::mutex> lock(saveLock());
    if (abandoned_)
        return false;
    phase_ = phase;
    if (phase == Phase::Done)
        savesMade().directory = directory_;
    return true;
}

std::string CheckpointSave::cutShortText() const
{
    return directory_ + " holds a save cut short, which the next -r or -s of it takes back";
}

std::string CheckpointSave::giveUp()
{
    std::string holds = kept_;
    if (phase_ == Phase::Installing) {
        // The list is the switch's last step: with its new file gone the switch ends short
        // of it, unless it is in place already, the save then whole.
        if (::unlinkat(staging_, SaveListingName, 0) == 0)
            holds = cutShortText() + " to what it held before";
        else if (errno == ENOENT)
            return std::string();
        else
            holds = cutShortText() + " to one whole save";
    }
    abandoned_ = true;
    // Only the names: the files themselves are the save's own thread's, which may still be
    // writing them.
    for (const std::string& name : staged_)
        ::unlinkat(staging_, name.c_str(), 0);
    if (staging_ >= 0)
        ::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR);
    return holds;
}

int CheckpointSave::openStaged(const std::string& name)
{
    // The record replaces a regular file of its name, taking its mode; nothing else. Made
    // with no more access than it ends with, the umask taken off.
    struct stat status{};
    const bool exists = ::fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return -1;
    if (exists && !S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const mode_t mode = exists ? status.st_mode & 07777 : NewSaveFileMode;
    const int fd = ::openat(staging_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if ((exists && ::fchmod(fd, mode) != 0) || !giveSaveFolderOwner(fd, folder_)) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

int CheckpointSave::openNew(const std::string& name, Phase phase)
{
    {
        std::lock_guard<std::mutex> lock(saveLock());
        if (abandoned_ || phase_ != phase || staging_ < 0) {
            errno = ECANCELED;
            return -1;
        }
        staged_.insert(name);
    }
    const int fd = openStaged(name);
    // The save's own from the start, by any name: no output opened later takes it.
    if (fd >= 0)
        fab::keepOutputsOffFolderFile(folder_, fd);
    // Given up meanwhile: its name goes with the others as the save ends.
    if (fd >= 0 && givenUp()) {
        ::close(fd);
        errno = ECANCELED;
        return -1;
    }
    return fd;
}

int CheckpointSave::open(const std::string& name)
{
    const int fd = openNew(name, Phase::Writing);
    if (fd < 0)
        failed_ = true;
    else
        open_.insert(fd);
    return fd;
}

bool CheckpointSave::add(int fd, const std::string& name, SavedRecord record)
{
    open_.erase(fd);
    const bool synced = ::fsync(fd) == 0;
    const int reason = errno;
    const bool closed = ::close(fd) == 0 && synced;
    if (!synced)
        errno = reason;
    if (closed)
        records_[name] = record;
    else
        failed_ = true;
    return closed;
}

bool CheckpointSave::writeListing(const std::string& listed)
{
    const int fd = openNew(SaveListingName, Phase::Committing);
    const bool written = fd >= 0 && fab::writeAll(fd, listed.data(), listed.size()) && ::fsync(fd) == 0;
    const int reason = errno;
    if ((fd >= 0 && ::close(fd) != 0) || !written) {
        const std::string path = directory_ + "/" + SaveListingName;
        errno = written ? errno : reason;
        reportUnlessGivenUp("cannot write checkpoint file",
                            fd >= 0 ? path + ": " + std::strerror(errno) : createFailureText(path));
        return false;
    }
    return true;
}

bool CheckpointSave::commit()
{
    {
        std::lock_guard<std::mutex> lock(saveLock());
        if (abandoned_ || phase_ != Phase::Writing)
            return false;
        phase_ = Phase::Committing;
    }
    if (failed_) {
        reportError(IncompleteId, kept_);
        return false;
    }
    const bool switched = switchFolder();
    // Empty after the switch; after a failure, what the save wrote goes.
    discardStaged();
    return switched;
}

bool CheckpointSave::switchFolder()
{
    std::ostringstream text;
    text << ListingHeader << "\n";
    for (const auto& entry : records_) {
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08" PRIx32, entry.second.checksum);
        text << entry.second.size << " " << checksum << " " << entry.first << "\n";
    }
    const std::string listed = text.str();
    if (!writeListing(listed))
        return incomplete(kept_);
    // Readers wait while the folder switches saves; one cut short before is settled first.
    SaveFolderAccess access(folder_, directory_, true);
    if (!access.problem().empty()) {
        reportUnlessGivenUp("cannot save a checkpoint", access.problem());
        return incomplete(kept_);
    }
    const std::string unsettled = settleSaveFolder(folder_, directory_, false);
    std::vector<std::string> names = {SaveListingName};
    for (const auto& entry : records_)
        names.push_back(entry.first);
    SaveJournal journal(folder_, directory_);
    // Given up while it waited for the readers: nothing of it is in place.
    if (givenUp())
        return false;
    if (!unsettled.empty() || !journal.begin(names, listed)) {
        reportUnlessGivenUp("cannot keep the previous checkpoint", unsettled.empty() ? journal.problem() : unsettled);
        return incomplete(kept_);
    }
    if (!advance(Phase::Installing)) {
        journal.rollBack();
        return false;
    }
    if (!install()) {
        const bool back = journal.rollBack();
        return incomplete(back ? kept_ : cutShortText() + " (" + journal.problem() + ")");
    }
    advance(Phase::Done);
    // The new save is whole and on the disk: a journal left here goes with the next settling.
    if (!journal.drop())
        zav_get_curr_report_handler()->report_warning("checkpoint journal was not removed", __FILE__, __LINE__, "%s",
                                                      journal.problem().c_str());
    return true;
}

void CheckpointSave::discardStaged()
{
    for (const int fd : open_)
        ::close(fd);
    open_.clear();
    std::set<std::string> names;
    int staging = -1;
    {
        std::lock_guard<std::mutex> lock(saveLock());
        names = staged_;
        staging = staging_;
    }
    if (staging < 0)
        return;
    for (const std::string& name : names)
        ::unlinkat(staging, name.c_str(), 0);
    ::unlinkat(folder_, SaveStagingName, AT_REMOVEDIR);
    {
        // abandon() uses the folder's descriptor only under the lock.
        std::lock_guard<std::mutex> lock(saveLock());
        staging_ = -1;
        staged_.clear();
    }
    ::close(staging);
}

bool CheckpointSave::install()
{
    auto failed = [&](const char* what, const std::string& path) {
        reportUnlessGivenUp(what, path + ": " + std::strerror(errno));
        return false;
    };
    for (const auto& entry : records_)
        if (::renameat(staging_, entry.first.c_str(), folder_, entry.first.c_str()) != 0)
            return failed("cannot put in place checkpoint file", directory_ + "/" + entry.first);
    if (!syncFolder(folder_))
        return failed("cannot put in place checkpoint files", directory_);
    if (::renameat(staging_, SaveListingName, folder_, SaveListingName) != 0 || !syncFolder(folder_))
        return failed("cannot write checkpoint file", directory_ + "/" + SaveListingName);
    return true;
}

std::string CheckpointSave::abandon()
{
    std::lock_guard<std::mutex> lock(saveLock());
    CheckpointSave* save = saveInProgress;
    if (!save || save->abandoned_ || save->phase_ == Phase::Done)
        return std::string();
    const std::string holds = save->giveUp();
    if (holds.empty()) {
        savesMade().directory = save->directory_;
        return std::string();
    }
    savesMade().givenUp = holds;
    return save->directory_;
}

CheckpointSave::Fate CheckpointSave::fateAtSignal(int signal)
{
    abandon();
    std::lock_guard<std::mutex> lock(saveLock());
    savesEnded = true;
    endingSignal = signal;
    const SavesMade& made = savesMade();
    Fate fate;
    if (!made.givenUp.empty()) {
        fate.id = IncompleteId;
        fate.text = interruptedText(signal, made.givenUp);
    } else if (!made.directory.empty()) {
        fate.id = "Checkpoint saved";
        fate.text = made.directory + " holds this run's checkpoint, whole; the run ends by signal " +
                    std::to_string(signal);
        fate.saved = true;
    }
    return fate;
}

bool CheckpointSave::givenUp() const
{
    std::lock_guard<std::mutex> lock(saveLock());
    return abandoned_;
}

std::set<std::string> stream_file_prefixes(int folder)
{
    std::set<std::string> prefixes;
    std::vector<std::string> names;
    folderNames(folder, names);
    for (const std::string& name : names) {
        std::string prefix;
        if (recordFileName(name, prefix))
            prefixes.insert(prefix);
    }
    return prefixes;
}

std::set<std::string> stream_file_prefixes(const std::string& directory)
{
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::set<std::string>();
    const std::set<std::string> prefixes = stream_file_prefixes(folder);
    ::close(folder);
    return prefixes;
}

bool recordFileName(const std::string& name, std::string& prefix)
{
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0 || !is_stream_name(name.substr(dash + 1)))
        return false;
    prefix = name.substr(0, dash);
    return true;
}

bool is_save_folder_file(const std::string& name)
{
    std::string prefix;
    return name == SaveListingName || name == SaveFolderLockName || recordFileName(name, prefix);
}

bool is_stream_name(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), is_stream_name_char);
}

std::string ZAVStreamInterface::restore_failure(vadedi::CAInterface* checkpoint) const
{
    std::vector<std::string> problems = unreadable;
    const std::string listingPath = directory + "/" + SaveListingName;
    auto add = [&](const std::vector<std::string>& files, const char* one, const char* several,
                   const std::string& rest) {
        if (!files.empty())
            problems.push_back(joinString(files, ", ") + (files.size() == 1 ? one : several) + rest);
    };
    add(missing, " is missing", " are missing", "");
    add(foreign, " is", " are", " not as the save that " + listingPath + " lists wrote it");
    add(unlisted, " is", " are", " not in the list " + listingPath);
    if (!problems.empty())
        return joinString(problems, "; ");
    const std::string reason = cp::failureReason(checkpoint);
    return directory + "/" + prefix + "-* " + (reason.empty() ? std::string("was refused") : "was refused: " + reason);
}

ZAVStreamInterface::ZAVStreamInterface(std::string directory_, std::string prefix_)
    : directory(std::move(directory_)), prefix(std::move(prefix_)), interfaces("ZAVStreamInterface", true)
{
    interfaces.RegisterInterface(IFNAME(), IFREVISION(), this);
}

ZAVStreamInterface::ZAVStreamInterface(CheckpointSave& save_, std::string prefix_)
    : ZAVStreamInterface(save_.directory(), std::move(prefix_))
{
    save = &save_;
}

ZAVStreamInterface::ZAVStreamInterface(std::string directory_, std::string prefix_, const SaveListing* listing_)
    : ZAVStreamInterface(std::move(directory_), std::move(prefix_))
{
    listing = listing_;
}

ZAVStreamInterface::ZAVStreamInterface(int folder_, std::string directory_, std::string prefix_,
                                       const SaveListing* listing_)
    : ZAVStreamInterface(std::move(directory_), std::move(prefix_), listing_)
{
    folder = folder_;
}

ZAVStreamInterface::~ZAVStreamInterface()
{
    for (auto& entry : streams) {
        Stream& stream = entry.second;
        if ((stream.file || stream.record) && stream.fd >= 0)
            reportError("checkpoint file was not written", stream.path + ": its stream was never closed");
        finish(stream, false);
    }
    for (const auto& record : checked)
        ::close(record.second);
}

vadedi::CAInterface* ZAVStreamInterface::ObtainInterface(const char* name, uint32_t revision,
                                                         uint32_t* actual_revision)
{
    return interfaces.ObtainInterface(name, revision, actual_revision);
}

int ZAVStreamInterface::openStream(const char* name, StreamMode mode)
{
    const std::string refused = refusal(name, mode);
    if (!refused.empty()) {
        reportError("checkpoint stream refused", refused);
        if (save && writes(mode))
            save->fail();
        return -1;
    }
    streams.emplace(next_handle, open_file(name, mode));
    return next_handle++;
}

int ZAVStreamInterface::closeStream(int handle)
{
    auto entry = streams.find(handle);
    if (entry == streams.end())
        return -1;
    const bool complete = finish(entry->second, true);
    streams.erase(entry);
    return complete ? 0 : -1;
}

int ZAVStreamInterface::readBuf(int handle, void* buffer, unsigned n)
{
    Stream* stream = find(handle);
    if (!stream || n >= max_count || stream->fd < 0 || stream->writable || stream->failed)
        return -1;
    return int(read_in(*stream, static_cast<unsigned char*>(buffer), n));
}

int ZAVStreamInterface::writeBuf(int handle, const void* buffer, unsigned n)
{
    Stream* stream = find(handle);
    if (!stream || n >= max_count || stream->fd < 0 || !stream->writable || stream->failed)
        return -1;
    // A piece as large as a block goes out from the caller's bytes, without a copy.
    const bool stored = n >= block_size ? flush(*stream) && write_out(*stream, buffer, n) : hold(*stream, buffer, n);
    return stored ? int(n) : -1;
}

bool ZAVStreamInterface::hold(Stream& stream, const void* bytes, size_t n)
{
    if (stream.held + n > block_size && !flush(stream))
        return false;
    if (!stream.block)
        stream.block.reset(new unsigned char[block_size]);
    if (n != 0)
        std::memcpy(stream.block.get() + stream.held, bytes, n);
    stream.held += n;
    return true;
}

bool ZAVStreamInterface::flush(Stream& stream)
{
    const size_t n = std::exchange(stream.held, 0);
    return n == 0 || write_out(stream, stream.block.get(), n);
}

bool ZAVStreamInterface::write_out(Stream& stream, const void* bytes, size_t n)
{
    if (!fab::writeAll(stream.fd, bytes, n)) {
        reportSystemError("cannot write checkpoint file", stream.path);
        stream.failed = true;
        return false;
    }
    // The disk is given a large record's blocks as they come, not all at its close's sync;
    // only a hint, whose failure the sync reports again.
    if ((stream.file || stream.record) && n >= block_size / 2)
        ::sync_file_range(stream.fd, off_t(stream.written.size), off_t(n), SYNC_FILE_RANGE_WRITE);
    stream.written.size += n;
    stream.written.checksum = fab::addToChecksum(stream.written.checksum, bytes, n);
    return true;
}

ssize_t ZAVStreamInterface::read_in(Stream& stream, unsigned char* bytes, size_t n)
{
    size_t done = 0;
    for (;;) {
        const size_t given = std::min(n - done, stream.held - stream.taken);
        if (given != 0)
            std::memcpy(bytes + done, stream.block.get() + stream.taken, given);
        stream.taken += given;
        done += given;
        if (done == n)
            return ssize_t(done);
        // The block is used up. What is left of a piece as large as a block is read
        // straight into the caller's bytes, a block at a time while they are in the cache
        // (the last two as one).
        const size_t left = n - done;
        const bool direct = left >= block_size;
        const size_t wanted = !direct ? block_size : left < 2 * block_size ? left : block_size;
        if (!direct && !stream.block)
            stream.block.reset(new unsigned char[block_size]);
        const ssize_t got = take_from_file(stream, direct ? bytes + done : stream.block.get(), wanted);
        if (got < 0)
            return -1;
        if (direct) {
            done += size_t(got);
            if (size_t(got) < wanted || done == n)
                return ssize_t(done);
            continue;
        }
        stream.held = size_t(got);
        stream.taken = 0;
        if (got == 0)
            return ssize_t(done);
    }
}

ssize_t ZAVStreamInterface::take_from_file(Stream& stream, unsigned char* bytes, size_t n)
{
    const ssize_t got = fab::readAll(stream.fd, bytes, n);
    if (got < 0) {
        reportSystemError("cannot read checkpoint file", stream.path);
        return -1;
    }
    if (!stream.expected)
        return got;
    stream.seen.size += uint64_t(got);
    stream.seen.checksum = fab::addToChecksum(stream.seen.checksum, bytes, size_t(got));
    const bool atEnd = size_t(got) < n;
    if (!atEnd && stream.seen.size <= stream.expected->size)
        return got;
    if (atEnd && stream.seen == *stream.expected) {
        stream.expected = nullptr;
        stream.checked = true;
        read.insert(stream.path.substr(directory.size() + 1));
        return got;
    }
    foreign.push_back(stream.path);
    stream.failed = true;
    return -1;
}

std::string ZAVStreamInterface::refusal(const char* name, StreamMode mode) const
{
    if (!name)
        return "a stream without a name";
    if (!std::all_of(name, name + std::strlen(name), is_stream_name_char))
        return std::string("stream name \"") + name + "\" holds characters other than a-z, 0-9, '_' and '.'";
    // A whole save's records are new files put in place together, reached only through its
    // folder: none is written to where it lies.
    if (save && mode == MODE_APPEND)
        return std::string("stream \"") + name + "\" cannot be appended to in a whole save";
    // A save's listing has one file name a line.
    if (prefix.find_first_of(std::string("/\n\0", 3)) != std::string::npos)
        return "file prefix \"" + prefix + "\" is not a plain file name";
    if (directory.empty())
        return std::string("no checkpoint directory given for stream \"") + name + "\"";
    return std::string();
}

std::string ZAVStreamInterface::leaseFolder()
{
    if (!lease) {
        const int at = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0)
            return std::string();
        lease = std::make_unique<SaveFolderLease>(at, directory);
        ::close(at);
    }
    return lease->problem();
}

ZAVStreamInterface::Stream ZAVStreamInterface::open_file(const std::string& name, StreamMode mode)
{
    Stream stream;
    const std::string file = prefix + "-" + name;
    stream.path = directory + "/" + file;
    stream.writable = writes(mode);
    if (mode == MODE_WRITE && save) {
        stream.fd = save->open(file);
        stream.record = stream.fd >= 0;
    } else if (mode == MODE_WRITE) {
        const std::string held = leaseFolder();
        if (!held.empty()) {
            reportError("cannot create checkpoint file", stream.path + ": " + held);
            return stream;
        }
        stream.own = std::make_unique<fab::FileReplacement>();
        stream.file = stream.own->open(stream.path, file_mode, false) ? stream.own.get() : nullptr;
        stream.fd = stream.file ? stream.file->descriptor() : -1;
    } else if (mode == MODE_APPEND) {
        stream.fd = ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, file_mode);
    } else {
        read_record(stream, file, mode == MODE_READ_THROUGH);
        return stream;
    }
    // A save that cannot go on refuses its files: given up by a signal, whose end says its
    // fate, or failed as it began, which it said.
    if (stream.fd < 0 && !(save && errno == ECANCELED)) {
        reportError("cannot create checkpoint file", createFailureText(stream.path));
        stream.file = nullptr;
    }
    return stream;
}

void ZAVStreamInterface::read_record(Stream& stream, const std::string& file, bool asRead)
{
    // A record already found as listed is read again from the same open file, unchecked.
    const auto kept = checked.find(file);
    if (kept != checked.end()) {
        stream.fd = kept->second;
        checked.erase(kept);
        stream.checked = true;
        if (::lseek(stream.fd, 0, SEEK_SET) == 0)
            return;
        unreadable.push_back(stream.path + " cannot be read: " + std::strerror(errno));
        ::close(stream.fd);
        stream.fd = -1;
        return;
    }
    std::string problem;
    stream.fd = openRegularFile(folder, folder == AT_FDCWD ? stream.path : file, stream.path, problem);
    if (stream.fd < 0) {
        if (problem.empty())
            missing.push_back(stream.path);
        else
            unreadable.push_back(problem);
        return;
    }
    if (!listing)
        return;
    // Checked on the open file that the restore then reads: a file put under the name
    // meanwhile is not read.
    SavedRecord found;
    const auto listed = listing->find(file);
    if (asRead && listed != listing->end()) {
        stream.expected = &listed->second;
        return;
    }
    if (!recordOf(stream.fd, found))
        unreadable.push_back(stream.path + " cannot be read: " + std::strerror(errno));
    else if (listed == listing->end())
        unlisted.push_back(stream.path);
    else if (!(listed->second == found))
        foreign.push_back(stream.path);
    else {
        read.insert(file);
        stream.checked = true;
        return;
    }
    ::close(stream.fd);
    stream.fd = -1;
}

bool ZAVStreamInterface::finish(Stream& stream, bool keep)
{
    if (stream.fd < 0)
        return false;
    // An appended stream writes to the file itself, which keeps what it was given even
    // when the stream is never closed.
    if (stream.writable && !stream.failed && (keep || (!stream.file && !stream.record)))
        flush(stream);
    if (stream.record) {
        const int fd = std::exchange(stream.fd, -1);
        stream.record = false;
        if (!stream.failed && keep && save->add(fd, stream.path.substr(directory.size() + 1), stream.written))
            return true;
        if (!stream.failed && keep)
            reportSystemError("cannot complete checkpoint file", stream.path);
        save->fail();
        return false;
    }
    if (stream.checked) {
        const int fd = std::exchange(stream.fd, -1);
        // Another stream of the record, open at once, kept it open already.
        if (!checked.emplace(stream.path.substr(directory.size() + 1), fd).second)
            ::close(fd);
        return true;
    }
    if (!stream.file) {
        const bool closed = ::close(stream.fd) == 0;
        stream.fd = -1;
        if (!closed)
            reportSystemError("cannot complete checkpoint file", stream.path);
        return closed && !stream.failed;
    }
    stream.fd = -1;
    fab::FileReplacement* file = std::exchange(stream.file, nullptr);
    const bool complete = !stream.failed && keep && file->complete();
    if (!complete) {
        if (!stream.failed && keep)
            reportSystemError("cannot complete checkpoint file", stream.path);
        file->discard();
        return false;
    }
    if (!file->install()) {
        reportSystemError("cannot put in place checkpoint file", stream.path);
        return false;
    }
    return true;
}

ZAVStreamInterface::Stream* ZAVStreamInterface::find(int handle)
{
    auto entry = streams.find(handle);
    return entry == streams.end() ? nullptr : &entry->second;
}

}  // namespace zav
