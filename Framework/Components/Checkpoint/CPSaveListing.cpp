#include "Framework/Components/Checkpoint/CPSaveListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <sstream>

#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Host/ResourceLimits.h"

namespace zav {

namespace {

// First line of a save's listing; then one line per record, in the order of their names:
// size, CRC-32 in hex, file name; then the line that closes it, so that a list cut short
// at a line's end is told from a whole one. Lists of the earlier form, without the closing
// line, are still read.
constexpr const char* ListingHeader = "halvane checkpoint 2";
constexpr const char* UnclosedListingHeader = "halvane checkpoint 1";
constexpr const char* ListingEnd = "end";

std::string notRegularText(const std::string& path)
{
    return path + " is not a regular file";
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
            problem = path + " cannot be read: " + fab::errorText(reason);
        errno = reason;
        return -1;
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0)
        problem = path + " cannot be read: " + fab::errorText(errno);
    else if (!S_ISREG(status.st_mode))
        problem = notRegularText(path);
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        problem = path + " cannot be read: " + fab::errorText(errno);
    if (problem.empty())
        return fd;
    ::close(fd);
    return -1;
}

std::string createFailureText(const std::string& path)
{
    const int reason = errno;
    struct stat status{};
    if (reason == EINVAL && ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return notRegularText(path);
    return path + ": " + fab::errorText(reason);
}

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

// Whether `text` stops inside `line`'s text: a proper start of it.
bool stopsInside(const std::string& text, const std::string& line)
{
    return text.size() < line.size() && line.compare(0, text.size(), text) == 0;
}

// parseSaveListing(), `listing` left with the lines read so far when it is not a list.
std::string parseListingLines(const std::string& text, SaveListing& listing)
{
    const std::string header = std::string(ListingHeader) + "\n", unclosed = std::string(UnclosedListingHeader) + "\n";
    if (stopsInside(text, header) || stopsInside(text, unclosed))
        return CutShortText;
    const bool closes = text.compare(0, header.size(), header) == 0;
    if (!closes && text.compare(0, unclosed.size(), unclosed) != 0)
        return " is no list of a save's records";
    const std::string closing = std::string(ListingEnd) + "\n";
    std::string previous;
    for (size_t at = (closes ? header : unclosed).size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            const std::string part = text.substr(at);
            return beginsRecordLine(part) || (closes && stopsInside(part, closing)) ? CutShortText : DamagedText;
        }
        const std::string line = text.substr(at, end - at);
        if (closes && line == ListingEnd)
            return end + 1 == text.size() ? std::string() : DamagedText;
        // In the order a save writes them, each name once.
        std::string name;
        SavedRecord record;
        if (!readRecordLine(line, name, record) || name <= previous)
            return DamagedText;
        listing[name] = record;
        previous = name;
        at = end + 1;
    }
    return closes ? CutShortText : std::string();
}

}  // namespace

std::string parseSaveListing(const std::string& text, SaveListing& listing)
{
    listing.clear();
    const std::string fault = parseListingLines(text, listing);
    if (!fault.empty())
        listing.clear();
    return fault;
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
    struct stat status{};
    std::string text;
    // A list far longer than any save writes is not read in: not one of ours.
    bool tooLong = ::fstat(fd, &status) == 0 && status.st_size > LongestSaveListing;
    const bool read = tooLong || readToEnd(fd, [&](const unsigned char* bytes, unsigned n) {
        tooLong = tooLong || text.size() + n > size_t(LongestSaveListing);
        if (!tooLong)
            text.append(reinterpret_cast<const char*>(bytes), n);
    });
    const int reason = errno;
    ::close(fd);
    if (!read) {
        problem = path + " cannot be read: " + fab::errorText(reason);
        return false;
    }
    if (tooLong) {
        problem =
            path + " is longer than any list a save writes (" + std::to_string(LongestSaveListing >> 20) + " MiB)";
        return false;
    }
    const std::string fault = parseSaveListing(text, listing);
    if (!fault.empty())
        problem = path + fault;
    return fault.empty();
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

std::string listingText(const SaveListing& records)
{
    std::ostringstream text;
    text << ListingHeader << "\n";
    for (const auto& entry : records) {
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08" PRIx32, entry.second.checksum);
        text << entry.second.size << " " << checksum << " " << entry.first << "\n";
    }
    text << ListingEnd << "\n";
    return text.str();
}

}  // namespace zav
