#include "Framework/Base/Files/OutputStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "Framework/Base/Files/CallerDescriptors.h"
#include "Framework/Base/Files/Checksum.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/OutputClaims.h"

namespace fab {

namespace {

// One output's stream: its descriptor (none yet for a FIFO that had no reader) and the
// regular file it holds.
struct Output
{
    int descriptor = -1;
    std::string name;
    ReaderWait waiting;
    HeldFile* hold = nullptr;
    // Of a regular file named by a path, how far it is written; `resumable` tells.
    WrittenFile file;
    bool resumable = false;
};

bool isFifo(const std::string& name)
{
    struct stat file{};
    return ::stat(name.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
}

// A FIFO cannot be opened for writing without waiting for a reader: the stream's first
// write waits. False with errno set when that fails.
bool waitForReader(Output& output)
{
    output.descriptor = openFifoForWriting(output.name, output.waiting);
    return output.descriptor >= 0;
}

// The stream's writes: all of `size`, fewer where a write wrote nothing, 0 with errno set
// where one failed.
ssize_t writeOutput(void* cookie, const char* bytes, size_t size)
{
    Output& output = *static_cast<Output*>(cookie);
    if (output.descriptor < 0 && !waitForReader(output))
        return 0;
    const ssize_t written = transferAll(size, [&](size_t done, size_t left) {
        return ::write(output.descriptor, bytes + done, left);
    });
    if (written <= 0)
        return 0;
    if (output.resumable) {
        output.file.written.length += uint64_t(written);
        output.file.written.crc = addToChecksum(output.file.written.crc, bytes, size_t(written));
    }
    return written;
}

int closeOutput(void* cookie)
{
    const std::unique_ptr<Output> output(static_cast<Output*>(cookie));
    if (output->hold)
        releaseHeldFile(output->hold);
    return output->descriptor < 0 ? 0 : ::close(output->descriptor);
}

}  // namespace

OutputStream openOutputStream(const std::string& name, const std::string& owner, ReaderWait waiting)
{
    OutputStream result;
    auto output = std::make_unique<Output>();
    output->name = name;
    output->waiting = std::move(waiting);
    // A name for a descriptor writes through the caller's own where it stands: nothing is
    // truncated, and its flags stay the caller's. Any other file is not truncated yet: a
    // file that another output holds keeps its content.
    const int given = descriptorNamed(name);
    errno = 0;
    const int descriptor = given >= 0 ? duplicateCallerDescriptor(given)
                                      : ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0 && !(given < 0 && errno == ENXIO && isFifo(name))) {
        result.failure = std::strerror(errno);
        return result;
    }
    if (descriptor >= 0) {
        struct stat file{};
        const bool regular = ::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode);
        if (regular && !isStandardStream(file)) {
            std::string holder;
            output->hold = holdOpenedFile(file, name, owner, holder);
            if (!output->hold) {
                ::close(descriptor);
                result.failure = writtenBy(holder);
                result.held = true;
                return result;
            }
        }
        output->descriptor = descriptor;
        if (given < 0)
            writeBlocking(descriptor);
        output->resumable = output->hold && given < 0;
        output->file.descriptor = descriptor;
        output->file.awaitingRestore = output->resumable && runOutputsAwaitRestore();
        if (regular && given < 0 && !output->file.awaitingRestore && ::ftruncate(descriptor, 0) != 0) {
            result.failure = std::strerror(errno);
            closeOutput(output.release());
            return result;
        }
    }
    const cookie_io_functions_t functions{nullptr, writeOutput, nullptr, closeOutput};
    result.stream = ::fopencookie(output.get(), "w", functions);
    if (!result.stream) {
        result.failure = std::strerror(errno);
        closeOutput(output.release());
        return result;
    }
    if (output->resumable)
        result.written = &output->file;
    output.release();
    return result;
}

}  // namespace fab
