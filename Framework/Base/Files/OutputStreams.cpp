#include "Framework/Base/Files/OutputStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "Framework/Base/Files/CallerDescriptors.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Files/ReaderWrites.h"

namespace fab {

namespace {

// One output's stream: its descriptor (none yet for a FIFO that had no reader), the
// regular file it holds, and, for one that waits on a reader, what that reader did not
// take by the end's deadline and what a save's flush left for it (fab::SaveFlush).
struct Output
{
    int descriptor = -1;
    std::string name;
    ReaderWait waiting;
    HeldFile* hold = nullptr;
    bool paced = false;
    ReaderText text;
};

// The output writes to `descriptor`'s file, which it owns from now on: through a descriptor
// of its own where it waits on a reader (ReaderWrites.h). False, errno set, when that
// cannot be had.
bool useDescriptor(Output& output, int descriptor)
{
    if (descriptor < 0)
        return false;
    output.paced = waitsOnReader(descriptor);
    output.descriptor = output.paced ? ownWritingDescriptor(descriptor) : descriptor;
    if (output.paced) {
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
    }
    return output.descriptor >= 0;
}

bool isFifo(const std::string& name)
{
    struct stat file{};
    return ::stat(name.c_str(), &file) == 0 && S_ISFIFO(file.st_mode);
}

// A FIFO cannot be opened for writing without waiting for a reader: the stream's first
// write waits. False with errno set when that fails.
bool waitForReader(Output& output)
{
    return useDescriptor(output, openFifoForWriting(output.name, output.waiting));
}

// `size` bytes to the output's reader (fab::ReaderText). False, errno set, where a write
// failed.
bool writeToOutputsReader(Output& output, const char* bytes, size_t size)
{
    if (output.text.add(output.descriptor, bytes, size, true))
        return true;
    errno = output.text.error();
    return false;
}

// The stream's writes: all of `size`, fewer where a write wrote nothing, 0 with errno set
// where one failed. What a reader did not take at once counts as written: the stream goes
// on, and the close tells what was given up.
ssize_t writeOutput(void* cookie, const char* bytes, size_t size)
{
    Output& output = *static_cast<Output*>(cookie);
    if (output.descriptor < 0 && !waitForReader(output))
        return 0;
    if (output.paced)
        return writeToOutputsReader(output, bytes, size) ? ssize_t(size) : 0;
    const ssize_t written = transferAll(size, [&](size_t done, size_t left) {
        return ::write(output.descriptor, bytes + done, left);
    });
    return written < 0 ? 0 : written;
}

int closeOutput(void* cookie)
{
    const std::unique_ptr<Output> output(static_cast<Output*>(cookie));
    // What a save's flush left goes as the stream's last bytes.
    const bool leftWritten = !output->text.holds() || writeToOutputsReader(*output, nullptr, 0);
    const int reason = errno;
    if (output->text.untaken())
        tellReaderNotice(output->waiting, untakenText(output->text.untaken(), output->name));
    if (output->hold)
        releaseHeldFile(output->hold);
    const int closed = output->descriptor < 0 ? 0 : ::close(output->descriptor);
    if (leftWritten)
        return closed;
    errno = reason;
    return -1;
}

// The stream over `output`, which it owns from now on. Null, errno set, when it cannot be
// made; `output` is then closed.
FILE* streamOver(std::unique_ptr<Output> output)
{
    const cookie_io_functions_t functions{nullptr, writeOutput, nullptr, closeOutput};
    FILE* stream = ::fopencookie(output.get(), "w", functions);
    if (!stream) {
        const int reason = errno;
        closeOutput(output.release());
        errno = reason;
        return nullptr;
    }
    output.release();
    return stream;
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
        if (given < 0)
            writeBlocking(descriptor);
        if (!useDescriptor(*output, descriptor) ||
            (regular && given < 0 && ::ftruncate(output->descriptor, 0) != 0)) {
            result.failure = std::strerror(errno);
            closeOutput(output.release());
            return result;
        }
    }
    result.stream = streamOver(std::move(output));
    if (!result.stream)
        result.failure = std::strerror(errno);
    return result;
}

FILE* openDescriptorStream(int descriptor, const std::string& name, ReaderWait notice)
{
    auto output = std::make_unique<Output>();
    output->name = name;
    output->waiting = std::move(notice);
    if (!useDescriptor(*output, descriptor)) {
        const int reason = errno;
        closeOutput(output.release());
        errno = reason;
        return nullptr;
    }
    return streamOver(std::move(output));
}

}  // namespace fab
