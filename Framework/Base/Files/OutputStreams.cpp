#include "Framework/Base/Files/OutputStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "Framework/Base/Files/CallerDescriptors.h"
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
    if (output.resumable)
        output.file.length += uint64_t(written);
    return written;
}

int closeOutput(void* cookie)
{
    const std::unique_ptr<Output> output(static_cast<Output*>(cookie));
    releaseHeldFile(output->hold);
    return output->descriptor < 0 ? 0 : ::close(output->descriptor);
}

// The hold of the regular file `file` that `output` opened, in place of the one its name
// took: false, with `result` telling why, when another output holds the file after all
// (a link made between the claim and the open).
bool holdOpened(Output& output, const struct stat& file, const std::string& owner, OutputStream& result)
{
    std::string holder;
    HeldFile* opened = holdOpenedFile(file, output.name, owner, holder);
    releaseHeldFile(std::exchange(output.hold, opened));
    if (opened)
        return true;
    result.failure = writtenBy(holder);
    result.held = true;
    return false;
}

// The descriptor `output` writes through: the caller's own for a name of one, the standard
// output or error that writes the file, or the file opened anew and truncated once held,
// so that a file that another output holds keeps its content. False, with `result`
// telling why, when there is none; true without one for a FIFO that has no reader yet.
bool openDescriptor(Output& output, const std::string& owner, OutputStream& result)
{
    const int given = descriptorNamed(output.name);
    errno = 0;
    output.descriptor = given >= 0 ? duplicateCallerDescriptor(given)
                                   : ::open(output.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat file{};
    if (output.descriptor < 0 && given < 0 && errno == ENXIO && isFifo(output.name))
        return true;
    if (output.descriptor < 0 || ::fstat(output.descriptor, &file) != 0) {
        result.failure = std::strerror(errno);
        return false;
    }
    // A descriptor written where it stands keeps the caller's flags, and nothing is cut.
    const bool inPlace = given >= 0 || throughStandardDescriptor(output.descriptor, file);
    if (output.descriptor < 0) {
        result.failure = std::strerror(errno);
        return false;
    }
    const bool regular = S_ISREG(file.st_mode);
    if (regular && standardDescriptorWriting(file) < 0 && !holdOpened(output, file, owner, result))
        return false;
    if (inPlace)
        return true;
    writeBlocking(output.descriptor);
    // A file named by its path is resumable: while a restore is coming it keeps what it
    // holds, which the restore's end keeps or cuts.
    output.resumable = regular;
    output.file.descriptor = output.descriptor;
    output.file.awaitingRestore = regular && runOutputsAwaitRestore();
    if (regular && !output.file.awaitingRestore && ::ftruncate(output.descriptor, 0) != 0) {
        result.failure = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

OutputStream openOutputStream(const std::string& name, const std::string& owner, ReaderWait waiting)
{
    OutputStream result;
    auto output = std::make_unique<Output>();
    output->name = name;
    output->waiting = std::move(waiting);
    // Claimed before anything is opened: a refused output makes no file and cuts none.
    output->hold = holdNamedFile(name, owner, result.failure);
    result.held = !result.failure.empty();
    if (!result.held && openDescriptor(*output, owner, result)) {
        const cookie_io_functions_t functions{nullptr, writeOutput, nullptr, closeOutput};
        result.stream = ::fopencookie(output.get(), "w", functions);
        if (!result.stream)
            result.failure = std::strerror(errno);
    }
    if (!result.stream) {
        closeOutput(output.release());
        return result;
    }
    if (output->resumable)
        result.written = &output->file;
    output.release();
    return result;
}

}  // namespace fab
