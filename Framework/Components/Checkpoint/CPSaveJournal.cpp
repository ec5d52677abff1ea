#include "Framework/Components/Checkpoint/CPSaveJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "Framework/Base/FileIO.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

namespace {

// The journal's index, first written as a draft and renamed once whole: a journal without
// an index replaced nothing yet.
constexpr const char* IndexName = "index";
constexpr const char* IndexDraft = "index.part";
constexpr const char* NewListingName = "listing.new";
// Kept content: "kept.<n>" for the n-th target.
constexpr const char* KeptPrefix = "kept.";
// A list is a line a record; one far longer than any save writes is no list of ours.
constexpr off_t LongestListing = off_t(1) << 24;

std::string journalOf(const std::string& directory)
{
    return directory + "/" + SaveJournalName;
}

std::string systemProblem(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool closeKeeping(int fd, bool done)
{
    const int reason = errno;
    const bool closed = ::close(fd) == 0;
    if (!done)
        errno = reason;
    return done && closed;
}

// `text` as the new file `path`, on the disk.
bool writeDurably(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    return closeKeeping(fd, fab::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0);
}

// A copy of `from` as the new file `to`, on the disk, with the mode of `from`.
bool copyDurably(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status{};
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    const int out = ::fstat(in, &status) == 0 ? ::open(to.c_str(), flags, status.st_mode & 07777) : -1;
    if (out < 0)
        return closeKeeping(in, false);
    std::vector<char> buffer(1 << 20);
    bool done = true;
    for (;;) {
        const ssize_t got = fab::readAll(in, buffer.data(), buffer.size());
        done = got >= 0 && fab::writeAll(out, buffer.data(), size_t(got));
        if (!done || size_t(got) < buffer.size())
            break;
    }
    done = done && ::fsync(out) == 0;
    done = closeKeeping(out, done);
    return closeKeeping(in, done);
}

// The content of the regular file `path`; false when there is none such.
bool readListingText(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    bool done = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= LongestListing;
    text.clear();
    char buffer[4096];
    while (done) {
        const ssize_t got = fab::readAll(fd, buffer, sizeof buffer);
        done = got >= 0;
        if (!done)
            break;
        text.append(buffer, size_t(got));
        done = off_t(text.size()) <= LongestListing;
        if (size_t(got) < sizeof buffer)
            break;
    }
    return closeKeeping(fd, done);
}

// Removes the folder `path` and the files in it.
bool removeFolder(const std::string& path)
{
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((path + "/" + name).c_str());
        }
        ::closedir(folder);
    }
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

// Puts `kept` back as `target`; a copy where the two are on different file systems.
bool putBack(const std::string& kept, const std::string& target)
{
    if (std::rename(kept.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const size_t slash = target.rfind('/');
    const std::string copy = fab::folderOf(target) + "/." + target.substr(slash + 1) + ".restored";
    return copyDurably(kept, copy) && std::rename(copy.c_str(), target.c_str()) == 0;
}

struct IndexEntry
{
    bool kept = false;
    std::string name;  // of the kept content in the journal
    std::string target;
};

// The journal's index; false when it is damaged.
bool readIndex(const std::string& text, std::vector<IndexEntry>& entries)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        IndexEntry entry;
        if (line.compare(0, 5, "none ") == 0) {
            entry.target = line.substr(5);
        } else if (line.compare(0, 5, "kept ") == 0) {
            const size_t space = line.find(' ', 5);
            const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
            if (space == std::string::npos || space == 5 ||
                !std::all_of(line.begin() + 5, line.begin() + long(space), digit))
                return false;
            entry.kept = true;
            entry.name = KeptPrefix + line.substr(5, space - 5);
            entry.target = line.substr(space + 1);
        } else {
            return false;
        }
        if (entry.target.empty())
            return false;
        entries.push_back(std::move(entry));
    }
    return !entries.empty();
}

// The new file of a record or of the list that a save wrote: "." + the file's name +
// "." + six letters or digits.
bool isUnfinishedSaveFile(const std::string& name)
{
    const std::string file = fab::replacedNameOf(name);
    if (file.empty())
        return false;
    if (file == SaveListingName)
        return true;
    const size_t dash = file.rfind('-');
    return dash != std::string::npos && dash > 0 && is_stream_name(file.substr(dash + 1));
}

void removeUnfinishedSaveFiles(const std::string& directory)
{
    DIR* folder = ::opendir(directory.c_str());
    if (!folder)
        return;
    std::vector<std::string> unfinished;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status{};
        const std::string path = directory + "/" + entry->d_name;
        if (isUnfinishedSaveFile(entry->d_name) && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            unfinished.push_back(path);
    }
    ::closedir(folder);
    for (const std::string& path : unfinished)
        ::unlink(path.c_str());
}

}  // namespace

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return closeKeeping(fd, ::fsync(fd) == 0);
}

SaveJournal::SaveJournal(std::string directory) : directory_(std::move(directory)) {}

bool SaveJournal::begin(const std::vector<std::string>& targets, const std::string& newListing)
{
    const std::string journal = journalOf(directory_);
    problem_.clear();
    removeFolder(journal);
    if (::mkdir(journal.c_str(), 0700) != 0) {
        problem_ = systemProblem("cannot make", journal);
        return false;
    }
    std::ostringstream index;
    for (size_t n = 0; n < targets.size() && problem_.empty(); ++n) {
        const std::string& target = targets[n];
        struct stat status{};
        if (target.find('\n') != std::string::npos) {
            problem_ = "a checkpoint file's name holds a line end: " + target;
        } else if (::lstat(target.c_str(), &status) != 0) {
            if (errno == ENOENT)
                index << "none " << target << "\n";
            else
                problem_ = systemProblem("cannot read", target);
        } else {
            const std::string kept = journal + "/" + KeptPrefix + std::to_string(n);
            if (::link(target.c_str(), kept.c_str()) != 0 && !copyDurably(target, kept))
                problem_ = systemProblem("cannot keep", target);
            index << "kept " << n << " " << target << "\n";
        }
    }
    if (problem_.empty()) {
        const std::string draft = journal + "/" + IndexDraft;
        if (!writeDurably(journal + "/" + NewListingName, newListing) || !writeDurably(draft, index.str()) ||
            std::rename(draft.c_str(), (journal + "/" + IndexName).c_str()) != 0 || !syncFolder(journal) ||
            !syncFolder(directory_))
            problem_ = systemProblem("cannot write", journal);
    }
    if (problem_.empty())
        return true;
    removeFolder(journal);
    return false;
}

bool SaveJournal::rollBack()
{
    const std::string journal = journalOf(directory_);
    std::string text;
    std::vector<IndexEntry> entries;
    problem_.clear();
    if (!readListingText(journal + "/" + IndexName, text))
        return drop();
    if (!readIndex(text, entries)) {
        problem_ = journal + "/" + IndexName + " is damaged";
        return false;
    }
    std::set<std::string> folders;
    for (const IndexEntry& entry : entries) {
        const std::string kept = journal + "/" + entry.name;
        struct stat status{};
        // Content already put back is no longer in the journal.
        const bool done = entry.kept ? ::lstat(kept.c_str(), &status) != 0 || putBack(kept, entry.target)
                                     : ::unlink(entry.target.c_str()) == 0 || errno == ENOENT;
        // The list first and on the disk: the folder is then no longer taken for the new save.
        if (!done || (folders.empty() && !syncFolder(fab::folderOf(entry.target)))) {
            problem_ = systemProblem("cannot put back", entry.target);
            return false;
        }
        folders.insert(fab::folderOf(entry.target));
    }
    for (const std::string& folder : folders)
        if (!syncFolder(folder)) {
            problem_ = systemProblem("cannot put back the files of", folder);
            return false;
        }
    return drop();
}

bool SaveJournal::drop()
{
    const std::string journal = journalOf(directory_);
    const bool removed = (::unlink((journal + "/" + IndexName).c_str()) == 0 || errno == ENOENT) &&
                         removeFolder(journal) && syncFolder(directory_);
    if (!removed && problem_.empty())
        problem_ = systemProblem("cannot remove", journal);
    return removed;
}

std::string settleSaveFolder(const std::string& directory, bool leftovers)
{
    const std::string journal = journalOf(directory);
    struct stat status{};
    if (::lstat(journal.c_str(), &status) == 0) {
        SaveJournal kept(directory);
        std::string index, listing, current;
        std::vector<IndexEntry> entries;
        if (!readListingText(journal + "/" + IndexName, index)) {
            // No index: the switch had not begun.
            kept.drop();
        } else if (readIndex(index, entries) && readListingText(journal + "/" + NewListingName, listing) &&
                   readListingText(entries.front().target, current) && current == listing) {
            kept.drop();
            zav_get_curr_report_handler()->report_warning(
                "Checkpoint save cut short", __FILE__, __LINE__, "%s",
                (directory + ": the save cut short there had all of its records in place and is kept whole").c_str());
        } else if (kept.rollBack()) {
            zav_get_curr_report_handler()->report_warning(
                "Checkpoint save cut short", __FILE__, __LINE__, "%s",
                (directory + ": the save before the one cut short there is back in place").c_str());
        } else {
            return "the save cut short in " + directory + " could not be taken back: " + kept.problem();
        }
    }
    if (leftovers && saveFolderFree(directory))
        removeUnfinishedSaveFiles(directory);
    return std::string();
}

}  // namespace zav
