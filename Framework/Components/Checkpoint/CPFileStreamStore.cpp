#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "Framework/Runtime/zav_report_handler_if.h"

namespace zav {

void reportCheckpointError(const char* what, const std::string& text)
{
    zav_get_curr_report_handler()->report_error(what, __FILE__, __LINE__, "%s", text.c_str());
}

namespace {

// Counts of 0x7FFFFFFF bytes and more are refused, as the results could not hold them.
constexpr unsigned max_count = 0x7FFFFFFF;
// Record bytes move between a stream and its file in blocks of this size at least:
// a memory's pages are handed to a stream a few KiB at a time.
constexpr size_t block_size = size_t(1) << 20;
bool is_stream_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

void reportSystemError(const char* what, const std::string& path)
{
    reportCheckpointError(what, path + ": " + fab::errorText(errno));
}

// Whether `n` more bytes at the end of the file open as `fd` stay within the file-size
// limit (ulimit -f); false, with errno EFBIG, where they would pass it. A write past it would
// end a host that leaves SIGXFSZ at its default, rather than fail the save.
bool withinFileSizeLimit(int fd, size_t n)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0 || fab::fileSizeLimitCause(uint64_t(status.st_size) + n).empty())
        return true;
    errno = EFBIG;
    return false;
}

// The file `path` opened to append to; one made here is a new file of the save.
int openToAppend(const std::string& path)
{
    const int made =
        fab::aboveStandard(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, NewSaveFileMode));
    if (made >= 0 && !keepOwnersReadWrite(made)) {
        const int reason = errno;
        ::close(made);
        errno = reason;
        return -1;
    }
    return made >= 0 || errno != EEXIST ? made
                                        : fab::aboveStandard(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
}

bool writes(cp::StreamInterface::StreamMode mode)
{
    return mode == cp::StreamInterface::MODE_WRITE || mode == cp::StreamInterface::MODE_APPEND;
}

}  // namespace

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
            reportCheckpointError("checkpoint file was not written", stream.path + ": its stream was never closed");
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
        reportCheckpointError("checkpoint stream refused", refused);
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
    if (stored && stream->record)
        save->wrote(stream->path, n);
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
    if (!withinFileSizeLimit(stream.fd, n) || !fab::writeAll(stream.fd, bytes, n)) {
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
            reportCheckpointError("cannot create checkpoint file", stream.path + ": " + held);
            return stream;
        }
        stream.own = std::make_unique<fab::FileReplacement>();
        // A new file of the save, whatever mode the file it replaces had.
        stream.file = stream.own->open(stream.path, NewSaveFileMode, false, fab::LinkAtName::Follow,
                                       fab::ReplacedMode::Given) &&
                              keepOwnersReadWrite(stream.own->descriptor())
                          ? stream.own.get()
                          : nullptr;
        stream.fd = stream.file ? stream.file->descriptor() : -1;
    } else if (mode == MODE_APPEND) {
        stream.fd = openToAppend(stream.path);
    } else {
        read_record(stream, file, mode == MODE_READ_THROUGH);
        return stream;
    }
    // A save that cannot go on refuses its files: given up by a signal, whose end says its
    // fate, or failed as it began, which it said.
    if (stream.fd < 0 && !(save && errno == ECANCELED)) {
        reportCheckpointError("cannot create checkpoint file", createFailureText(stream.path));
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
        unreadable.push_back(stream.path + " cannot be read: " + fab::errorText(errno));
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
        unreadable.push_back(stream.path + " cannot be read: " + fab::errorText(errno));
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
