// The descriptor each standard stream writes, and a message delivered where it can be read
// (StandardRecord.h).

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Framework/Base/Streams/StandardFiles.h"
#include "Framework/Base/Streams/StandardRecord.h"
#include "Framework/Base/Streams/UntakenText.h"

namespace fab {
namespace standard_writer {

namespace {

// Whether the platform's messages for standard output go to standard error instead: it
// failed, or was given up at the end's deadline.
bool sendsMessagesOn(const StandardStream& stream)
{
    return stream.text.error() != 0 || stream.text.givenUp();
}

// setStandardOutputReaderGone's handler, this copy's.
std::atomic<void (*)()> standardOutputReaderGone{nullptr};

}  // namespace

// The descriptor `stream` writes on, made anew once the standard descriptor writes another
// file (a host redirected it). The writer looks at the standard descriptor (an fstat) for a
// message, a block, a flush and an output's first text; for text that goes past the
// blocks at most once a PauseBeforeShowing, so that such a write costs no other call.
int descriptorOf(StandardStream& stream, int standard, bool lookNow)
{
    const int64_t now = ticksNow();
    if (stream.made && !lookNow && Clock::time_point(Clock::duration(now)) < pauseEnd(stream.lookedAt))
        return stream.own >= 0 ? stream.own : standard;
    struct stat file{};
    const bool same = stream.made && ::fstat(standard, &file) == 0 && uint64_t(file.st_dev) == stream.device &&
                      uint64_t(file.st_ino) == stream.inode;
    if (!same && !standardFileWritten(standard, file)) {
        stream.way = writeWayOf(standard, true);
        return standard;
    }
    stream.lookedAt = now;
    if (!same) {
        if (stream.made && stream.own >= 0)
            ::close(stream.own);
        bool shared = true;
        stream.own = waitsOnReader(standard) ? ownWritingDescriptor(standard, shared) : -1;
        stream.way = writeWayOf(stream.own >= 0 ? stream.own : standard, shared);
        stream.device = uint64_t(file.st_dev);
        stream.inode = uint64_t(file.st_ino);
        stream.made = 1;
    }
    return stream.own >= 0 ? stream.own : standard;
}

// `size` bytes onto `standard`'s descriptor, `sent` set to what its reader took. False,
// errno set, where the stream failed; standard output's failure is said once on standard
// error.
bool emit(StandardWriters& writers, int standard, const char* bytes, size_t size, size_t& sent, Emitting way)
{
    sent = 0;
    if (size == 0)
        return true;
    StandardStream& stream = streamOf(writers, standard);
    const int descriptor = descriptorOf(stream, standard, way == Emitting::Block);
    const bool written = stream.text.write(descriptor, stream.way, bytes, size, &sent, way == Emitting::MessagePart);
    if (written)
        return true;
    if (standard == STDOUT_FILENO && stream.text.error() == EPIPE)
        if (void (*const handler)() = standardOutputReaderGone.load())
            handler();
    if (standard == STDOUT_FILENO && !stream.failureTold) {
        stream.failureTold = 1;
        const std::string notice = std::string("Warning: standard output failed (") +
                                   std::strerror(stream.text.error()) +
                                   "); its lines go to standard error from here on\n";
        deliverMessage(writers, STDERR_FILENO, notice.data(), notice.size());
    }
    errno = stream.text.error();
    return false;
}

// `size` bytes of a message onto `standard`, after every output's lines given before, or
// where standard output does not take them (it failed, or was given up), onto standard
// error, the failure said there once first. False, errno set, where neither took them.
bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    writeBlocks(writers);
    if (standard == STDOUT_FILENO && !sendsMessagesOn(streamOf(writers, STDOUT_FILENO))) {
        descriptorOf(streamOf(writers, STDOUT_FILENO), STDOUT_FILENO, true);
        endOutputsLines(writers, STDOUT_FILENO);
        size_t sent = 0;
        emit(writers, STDOUT_FILENO, bytes, size, sent, Emitting::MessagePart);
        if (sent == size)
            return true;
        bytes += sent;
        size -= sent;
    }
    descriptorOf(streamOf(writers, STDERR_FILENO), STDERR_FILENO, true);
    endOutputsLines(writers, STDERR_FILENO);
    size_t sent = 0;
    return emit(writers, STDERR_FILENO, bytes, size, sent) && sent == size;
}

// What the reader of `standard` did not take, told once on the other stream.
void tellUntaken(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    if (stream.untakenTold || stream.text.untaken() == 0)
        return;
    stream.untakenTold = 1;
    const std::string notice = "Warning: " + untakenText(stream.text.untaken(), standardStreamName(standard)) + "\n";
    deliverMessage(writers, standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO, notice.data(), notice.size());
}

}  // namespace standard_writer

void setStandardOutputReaderGone(void (*handler)())
{
    standard_writer::standardOutputReaderGone.store(handler);
}

}  // namespace fab
