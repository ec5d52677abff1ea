#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Framework/Base/StringUtils.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"

namespace zav {

namespace {

// Counts of 0x7FFFFFFF bytes and more are refused, as the results could not hold them.
constexpr unsigned max_count = 0x7FFFFFFF;
// Checkpoint files hold memory and register contents, keys and OTP contents among them:
// they are readable by their owner only, as the images they were taken from.
constexpr mode_t file_mode = 0600;

bool is_stream_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

void report(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::string system_error(const char* what, const std::string& path)
{
    return std::string("Error: ") + what + " checkpoint file " + path + ": " + std::strerror(errno);
}

// A name of its own in the checkpoint directory for each file being written, short
// enough to fit wherever the stream's own name fits.
std::string temporary_name()
{
    static std::atomic<unsigned long> files_made{0};
    return ".checkpoint-" + std::to_string(::getpid()) + "-" + std::to_string(files_made++) + ".tmp";
}

// Moves n bytes with `call(offset, count)`, one read(2) or write(2) on the bytes from
// offset, until all are moved or `call` ends early (0) or fails (-1 with errno set).
template <typename Call>
int transfer_all(unsigned n, Call call)
{
    unsigned done = 0;
    while (done < n) {
        const ssize_t moved = call(done, n - done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return -1;
        if (moved == 0)
            break;
        done += static_cast<unsigned>(moved);
    }
    return static_cast<int>(done);
}

}  // namespace

bool replace_file(const std::string& directory, const std::string& path, const std::string& contents, mode_t mode)
{
    const std::string temporary = directory + "/" + temporary_name();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const unsigned size = static_cast<unsigned>(contents.size());
    errno = 0;
    bool written = contents.size() < max_count && transfer_all(size, [&](unsigned offset, unsigned count) {
                                                      return ::write(fd, contents.data() + offset, count);
                                                  }) == static_cast<int>(size);
    int reason = written ? 0 : (errno ? errno : EIO);
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        reason = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = reason;
    }
    return written;
}

std::set<std::string> stream_file_prefixes(const std::string& directory)
{
    std::set<std::string> prefixes;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder)
        return prefixes;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        const size_t dash = name.rfind('-');
        if (dash == std::string::npos || dash + 1 == name.size() ||
            !std::all_of(name.begin() + long(dash) + 1, name.end(), is_stream_name_char))
            continue;
        prefixes.insert(name.substr(0, dash));
    }
    ::closedir(folder);
    return prefixes;
}

std::string ZAVStreamInterface::restore_failure(vadedi::CAInterface* checkpoint) const
{
    if (!missing.empty())
        return joinString(missing, ", ") + (missing.size() == 1 ? " is missing" : " are missing");
    const std::string reason = cp::failureReason(checkpoint);
    return directory + "/" + prefix + "-* " + (reason.empty() ? std::string("was refused") : "was refused: " + reason);
}

ZAVStreamInterface::ZAVStreamInterface(std::string directory_, std::string prefix_)
    : directory(std::move(directory_)), prefix(std::move(prefix_)), interfaces("ZAVStreamInterface", true)
{
    interfaces.RegisterInterface(IFNAME(), IFREVISION(), this);
}

ZAVStreamInterface::~ZAVStreamInterface()
{
    for (auto& entry : streams) {
        Stream& stream = entry.second;
        if (!stream.temporary.empty() && stream.fd >= 0)
            report("Error: checkpoint file " + stream.path + " was not written: its stream was never closed");
        finish(stream, false);
    }
}

vadedi::CAInterface* ZAVStreamInterface::ObtainInterface(const char* name, uint32_t revision,
                                                         uint32_t* actual_revision)
{
    return interfaces.ObtainInterface(name, revision, actual_revision);
}

int ZAVStreamInterface::openStream(const char* name, StreamMode mode)
{
    const std::string refused = refusal(name);
    if (!refused.empty()) {
        report(refused);
        return -1;
    }
    streams.emplace(next_handle, open_file(directory + "/" + prefix + "-" + name, mode));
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
    if (!stream || n >= max_count || stream->fd < 0 || stream->writable)
        return -1;
    const int got = transfer_all(
        n, [&](unsigned offset, unsigned count) { return ::read(stream->fd, static_cast<char*>(buffer) + offset, count); });
    if (got < 0)
        report(system_error("cannot read", stream->path));
    return got;
}

int ZAVStreamInterface::writeBuf(int handle, const void* buffer, unsigned n)
{
    Stream* stream = find(handle);
    if (!stream || n >= max_count || stream->fd < 0 || !stream->writable || stream->failed)
        return -1;
    const int put = transfer_all(n, [&](unsigned offset, unsigned count) {
        return ::write(stream->fd, static_cast<const char*>(buffer) + offset, count);
    });
    if (put != static_cast<int>(n)) {
        if (put < 0)
            report(system_error("cannot write", stream->path));
        stream->failed = true;
        return -1;
    }
    return put;
}

std::string ZAVStreamInterface::refusal(const char* name) const
{
    if (!name)
        return "Error: checkpoint stream without a name";
    if (!std::all_of(name, name + std::strlen(name), is_stream_name_char))
        return std::string("Error: checkpoint stream name \"") + name +
               "\" holds characters other than a-z, 0-9, '_' and '.'";
    if (prefix.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "Error: checkpoint file prefix \"" + prefix + "\" is not a plain file name";
    if (directory.empty())
        return std::string("Error: no checkpoint directory given for stream \"") + name + "\"";
    return std::string();
}

ZAVStreamInterface::Stream ZAVStreamInterface::open_file(const std::string& path, StreamMode mode)
{
    Stream stream{-1, path, std::string(), mode == MODE_WRITE || mode == MODE_APPEND, false};
    if (mode == MODE_WRITE) {
        stream.temporary = directory + "/" + temporary_name();
        stream.fd = ::open(stream.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode);
    } else if (mode == MODE_APPEND) {
        stream.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, file_mode);
    } else {
        stream.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (stream.fd < 0 && errno == ENOENT)
            missing.push_back(path);
        return stream;
    }
    if (stream.fd < 0)
        report(system_error("cannot create", path));
    return stream;
}

bool ZAVStreamInterface::finish(Stream& stream, bool keep)
{
    if (stream.fd < 0)
        return false;
    bool complete = !stream.failed;
    if (::close(stream.fd) != 0) {
        report(system_error("cannot complete", stream.path));
        complete = false;
    }
    stream.fd = -1;
    if (stream.temporary.empty())
        return complete;
    if (complete && keep && std::rename(stream.temporary.c_str(), stream.path.c_str()) != 0) {
        report(system_error("cannot put in place", stream.path));
        complete = false;
    }
    if (!complete || !keep)
        ::unlink(stream.temporary.c_str());
    return complete && keep;
}

ZAVStreamInterface::Stream* ZAVStreamInterface::find(int handle)
{
    auto entry = streams.find(handle);
    return entry == streams.end() ? nullptr : &entry->second;
}

}  // namespace zav
