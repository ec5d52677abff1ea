#include "Framework/Base/Files/CheckedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Files/OutputStreams.h"
#include "Framework/Base/Streams/StandardStreams.h"

namespace fab {

namespace {

// `name` opened for writing from its start ("w") or its end ("a"), as fopen opens it, but
// for a FIFO that has no reader yet: that waits for one without holding the run's end.
int openForWriting(const std::string& name, const char* mode)
{
    const int flags = O_WRONLY | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC) | O_NOCTTY | O_CLOEXEC;
    const int descriptor = aboveStandard(::open(name.c_str(), flags | O_NONBLOCK, 0666));
    if (descriptor >= 0) {
        writeBlocking(descriptor);
        return descriptor;
    }
    struct stat file{};
    if (errno != ENXIO || ::stat(name.c_str(), &file) != 0 || !S_ISFIFO(file.st_mode))
        return -1;
    return openFifoForWriting(name, nullptr);
}

}  // namespace

CheckedFile::CheckedFile(const std::string& name, const char* mode) : name_(name)
{
    errno = 0;
    const int descriptor = openForWriting(name, mode);
    stream_ = descriptor < 0 ? nullptr : openDescriptorStream(descriptor, name, nullptr);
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
    stream_ = replacement_->openStream(name);
    if (!stream_) {
        fail();
        replacement_->discard();
        replacement_.reset();
    }
}

CheckedFile::CheckedFile(FILE* stream, std::string name, Adopted) : stream_(stream), name_(std::move(name)) {}

CheckedFile::CheckedFile(int standard, std::string name)
    : stream_(standard == STDERR_FILENO ? stderr : stdout), name_(std::move(name)),
      standard_(standard)
{
    beginStandardOutput(standard);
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
    if (standard_ >= 0)
        return writeStandardStream(data, size, false);
    errno = 0;
    return std::fwrite(data, 1, size, stream_) == size || fail();
}

bool CheckedFile::writeStandardStream(const void* data, size_t size, bool now)
{
    // With nothing of its own given since its last flush, the file has nothing to write:
    // what the stream holds of others fails, if it does, for them.
    if (now && !size && !unflushed_)
        return true;
    unflushed_ = !now;
    written_ = written_ || size;
    return writeStandard(standard_, StandardText::Output, data, size, now, this) || fail();
}

bool CheckedFile::flush()
{
    if (!stream_ || error_)
        return false;
    if (standard_ >= 0)
        return writeStandardStream(nullptr, 0, true);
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
    if (standard_ >= 0 && !writeStandardStream(nullptr, 0, true))
        ok = false;
    // The line it left open ends with it, ahead of what comes later.
    if (standard_ >= 0 && written_ && ok && !endStandardOutput(standard_, this))
        ok = fail();
    if (standard_ < 0 && std::fflush(stream) != 0 && ok)
        ok = fail();
    stream_ = nullptr;
    if (standard_ < 0) {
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
    return error_ ? errorText(error_) : "";
}

}  // namespace fab
