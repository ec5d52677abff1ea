#include "Framework/Base/Files/OutputStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Streams/StandardFiles.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Files/OutputClaims.h"
#include "Framework/Base/Streams/ReaderWrites.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Streams/UntakenText.h"

namespace fab {

namespace {

// One output's stream: its descriptor (none yet for a FIFO that had no reader), the
// regular file it holds, the standard stream whose file it writes, for one that waits on a
// reader what that reader did not take by the end's deadline, and for a regular file named
// by a path how far it is written.
struct Output
{
    int descriptor = -1;
    std::string name;
    ReaderWait waiting;
    HeldFile* hold = nullptr;
    int standard = -1;
    bool paced = false;
    WriteWay way{};
    ReaderText text;
    // Of a regular file named by a path; `resumable` tells. Such a file is among the run's
    // outputs, through `record`, from its open to its close (its `written` set till then),
    // for `owner`.
    WrittenFile file;
    bool resumable = false;
    std::string owner;
    RunOutput::Record record{};
};

// The output writes to `descriptor`'s file, which it owns from now on: through the
// writer of standard output or error where that writes the same file, in order with all
// that stream's other text (StandardStreams.h); else through a descriptor of its own where
// it waits on a reader (ReaderWrites.h). False, errno set, when that cannot be had.
bool useDescriptor(Output& output, int descriptor)
{
    if (descriptor < 0)
        return false;
    struct stat file{};
    output.standard = ::fstat(descriptor, &file) == 0 ? standardDescriptorWriting(file) : -1;
    if (output.standard >= 0) {
        output.descriptor = descriptor;
        beginStandardOutput(output.standard);
        return true;
    }
    output.paced = waitsOnReader(descriptor);
    bool shared = false;
    output.descriptor = output.paced ? ownWritingDescriptor(descriptor, shared) : descriptor;
    if (output.descriptor >= 0)
        output.way = writeWayOf(output.descriptor, shared);
    if (output.paced) {
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
    }
    return output.descriptor >= 0;
}

// Writes to `descriptor` go to its file's end; false, errno set, when they cannot.
bool appendToEnd(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_APPEND) == 0;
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
    if (output.text.write(output.descriptor, output.way, bytes, size))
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
    if (output.standard >= 0) {
        return writeStandard(output.standard, StandardText::Output, bytes, size, true, &output) ? ssize_t(size) : 0;
    }
    if (output.paced)
        return writeToOutputsReader(output, bytes, size) ? ssize_t(size) : 0;
    const ssize_t written = transferAll(size, [&](size_t done, size_t left) {
        return output.resumable ? writeAtEnd(output.record, bytes + done, left)
                                : ::write(output.descriptor, bytes + done, left);
    });
    return written > 0 ? written : 0;
}

int closeOutput(void* cookie)
{
    const std::unique_ptr<Output> output(static_cast<Output*>(cookie));
    // The line it left open on a standard stream ends with it.
    const bool ended = output->standard < 0 || endStandardOutput(output->standard, output.get());
    if (output->text.untaken())
        tellReaderNotice(output->waiting, untakenText(output->text.untaken(), output->name));
    if (output->record.written)
        unregisterRunOutput(output->record);
    releaseHeldFile(output->hold);
    const int closed = output->descriptor < 0 ? 0 : ::close(output->descriptor);
    return ended ? closed : -1;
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

// The hold of the regular file `file` that `output` opened, in place of the one its name
// took: false, with `result` telling why, when the file is refused after all (a link made
// between the claim and the open). A file the open made is then removed again, where its
// name still names it.
bool holdOpened(Output& output, const struct stat& file, bool made, const std::string& owner, OutputStream& result)
{
    HeldFile* opened = holdOpenedFile(file, output.name, owner, result.failure);
    releaseHeldFile(std::exchange(output.hold, opened));
    if (opened)
        return true;
    result.held = true;
    struct stat named{};
    if (made && ::lstat(output.name.c_str(), &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino)
        ::unlink(output.name.c_str());
    return false;
}

// `name` opened for writing as `>` opens it, but without truncating it, and without waiting
// for a FIFO's reader; `made` tells whether the open made the file. A name that is a link to
// a file not there yet makes that file, not counted as made.
int openNamed(const std::string& name, bool& made)
{
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    made = false;
    int descriptor = aboveStandard(::open(name.c_str(), flags));
    if (descriptor >= 0 || errno != ENOENT)
        return descriptor;
    descriptor = aboveStandard(::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666));
    if (descriptor >= 0 || errno != EEXIST) {
        made = descriptor >= 0;
        return descriptor;
    }
    return aboveStandard(::open(name.c_str(), flags | O_CREAT, 0666));
}

// The descriptor `output` writes through: the caller's own for a name of one, the standard
// output or error that writes the file, or the file opened anew and truncated once held,
// so that a file that another output holds keeps its content. False, with `result`
// telling why, when there is none; true without one for a FIFO that has no reader yet.
bool openDescriptor(Output& output, const std::string& owner, OutputStream& result)
{
    const int given = descriptorNamed(output.name);
    errno = 0;
    bool made = false;
    int descriptor = given >= 0 ? duplicateCallerDescriptor(given) : openNamed(output.name, made);
    struct stat file{};
    if (descriptor < 0 && given < 0 && errno == ENXIO && isFifo(output.name))
        return true;
    if (descriptor < 0 || ::fstat(descriptor, &file) != 0) {
        result.failure = fab::errorText(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    // A descriptor written where it stands keeps the caller's flags, and nothing is cut.
    const bool inPlace = given >= 0 || throughStandardDescriptor(descriptor, file);
    const bool regular = S_ISREG(file.st_mode);
    if (descriptor >= 0 && regular && standardDescriptorWriting(file) < 0 &&
        !holdOpened(output, file, made, owner, result)) {
        ::close(descriptor);
        return false;
    }
    if (descriptor >= 0 && !inPlace)
        writeBlocking(descriptor);
    if (!useDescriptor(output, descriptor)) {
        result.failure = fab::errorText(errno);
        return false;
    }
    if (inPlace)
        return true;
    // A file named by its path is resumable: while a restore is coming it keeps what it
    // holds, which the restore's end keeps or cuts.
    output.resumable = regular;
    output.file.descriptor = output.descriptor;
    output.file.awaitingRestore = regular && runOutputsAwaitRestore();
    if (regular && !output.file.awaitingRestore && ::ftruncate(output.descriptor, 0) != 0) {
        result.failure = fab::errorText(errno);
        return false;
    }
    // Written at its end from now on, wherever another program cuts it (a log's rotation):
    // no hole is left where the cut bytes were, and the write finds the cut.
    if (regular && !appendToEnd(output.descriptor)) {
        result.failure = fab::errorText(errno);
        return false;
    }
    if (regular) {
        output.owner = owner;
        output.record = RunOutput::Record{output.owner.c_str(), output.name.c_str(), &output.file, nullptr, nullptr,
                                          nullptr, nullptr, nullptr};
        registerRunOutput(output.record);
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
    if (result.held || !openDescriptor(*output, owner, result)) {
        closeOutput(output.release());
        return result;
    }
    WrittenFile* written = output->resumable ? &output->file : nullptr;
    result.stream = streamOver(std::move(output));
    if (!result.stream)
        result.failure = fab::errorText(errno);
    else
        result.written = written;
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
