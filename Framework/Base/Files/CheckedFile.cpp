#include "Framework/Base/Files/CheckedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Framework/Base/Files/FileReplacement.h"

namespace fab {

CheckedFile::CheckedFile(const std::string& name, const char* mode) : name_(name)
{
    errno = 0;
    // A program the platform starts inherits none of its files.
    stream_ = std::fopen(name.c_str(), (std::string(mode) + "e").c_str());
    if (!stream_)
        fail();
}

CheckedFile::CheckedFile(const std::string& name, WholeContent)
    : replacement_(std::make_unique<FileReplacement>()), name_(name)
{
    errno = 0;
    if (!replacement_->openNamed(name, 0666)) {
        fail();
        replacement_.reset();
        return;
    }
    // The stream owns a descriptor of its own, so that the replacement still syncs and
    // closes the one it keeps.
    const int descriptor = ::fcntl(replacement_->descriptor(), F_DUPFD_CLOEXEC, 0);
    stream_ = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (!stream_) {
        fail();
        if (descriptor >= 0)
            ::close(descriptor);
        replacement_->discard();
        replacement_.reset();
    }
}

CheckedFile::CheckedFile(FILE* stream, std::string name, Adopted) : stream_(stream), name_(std::move(name)) {}

CheckedFile::CheckedFile(FILE* standardStream, std::string name)
    : stream_(standardStream), name_(std::move(name)), standard_(true)
{
}

CheckedFile::~CheckedFile()
{
    if (replacement_ && stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
        replacement_->discard();
        return;
    }
    close();
}

// Keeps the cause; a stream that fails without one is still a failure.
bool CheckedFile::fail()
{
    if (!error_)
        error_ = errno ? errno : EIO;
    return false;
}

bool CheckedFile::write(const void* data, size_t size)
{
    if (!stream_ || error_)
        return false;
    if (size == 0)
        return true;
    errno = 0;
    const size_t written =
        standard_ ? std::fwrite(data, 1, size, stream_) : fwrite_unlocked(data, 1, size, stream_);
    return written == size || fail();
}

bool CheckedFile::flush()
{
    if (!stream_ || error_)
        return false;
    errno = 0;
    return std::fflush(stream_) == 0 || fail();
}

bool CheckedFile::close()
{
    if (!stream_)
        return false;
    FILE* stream = stream_;
    // Whatever failed before, the stream is let go: a full disk must not keep a file open.
    bool ok = error_ == 0;
    errno = 0;
    if (std::fflush(stream) != 0 && ok)
        ok = fail();
    stream_ = nullptr;
    if (!standard_) {
        errno = 0;
        if (std::fclose(stream) != 0 && ok)
            ok = fail();
    }
    if (replacement_) {
        errno = 0;
        if (!ok)
            replacement_->discard();
        else if (!replacement_->commit())
            ok = fail();
        replacement_.reset();
    }
    return ok;
}

std::string CheckedFile::cause() const
{
    return error_ ? std::strerror(error_) : "";
}

}  // namespace fab
