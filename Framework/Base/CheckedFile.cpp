#include "Framework/Base/CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace fab {

CheckedFile::CheckedFile(const std::string& name, const char* mode) : name_(name)
{
    errno = 0;
    stream_ = std::fopen(name.c_str(), mode);
    if (!stream_)
        fail();
}

CheckedFile::CheckedFile(FILE* standardStream, std::string name)
    : stream_(standardStream), name_(std::move(name)), standard_(true)
{
}

CheckedFile::~CheckedFile()
{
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
    return ok;
}

std::string CheckedFile::cause() const
{
    return error_ ? std::strerror(error_) : "";
}

}  // namespace fab
