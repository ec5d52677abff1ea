#include "Framework/Base/Files/StandardStreams.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/ReaderWrites.h"
#include "Framework/Base/Files/StandardStreamRouting.h"
#include "Framework/Base/Files/UntakenText.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// One standard stream's writer.
struct StandardWriter
{
    // Held by the thread that writes (`writing`): a thread that comes back while it holds
    // it (a signal handler that prints, a report from inside a write) writes without it.
    std::mutex mutex;
    std::atomic<uintptr_t> writing;
    // The start of an output's line that waits for its end while messages go past it.
    char held[ReaderBlockBytes];
    uint32_t heldBytes;
    // The file the standard descriptor had open as the writer looked last, and the
    // descriptor it writes that file on: the process's own description (`own`), or, where
    // it needs none, the standard descriptor itself (`own` -1).
    uint32_t made;
    int32_t own;
    uint32_t terminal;
    uint64_t device;
    uint64_t inode;
    // Whether the last text written was an output's that ended no line.
    uint32_t inOutputsLine;
    // That it failed, and what its reader did not take, were told.
    uint32_t failureTold;
    uint32_t untakenTold;
    // Bytes of messages that neither stream took.
    std::atomic<uint64_t> messagesLost;
    // Whether standard output's messages go to standard error (sendsMessagesOn), for the
    // writer of standard error to look at, and the stream's failure (text.error()), for
    // writers that do not hold it.
    std::atomic<uint32_t> sendingOn;
    std::atomic<int32_t> failure;
    ReaderText text;

    // The stdio stream routed to this writer (routeStandardStreams), and, under that
    // stream's lock, what kind each byte it holds is.
    std::atomic<FILE*> routed;
    RoutedKinds kinds;
};

// Shared by separately built libraries: plain members of fixed size only. A stream's text
// is written by whichever library's code comes next, so no code of one library is called
// from another's (the routed streams' writes are stdio's, through the library that routed
// them).
struct StandardWriters
{
    StandardWriter streams[2];
};

// Set as the handle goes, at the library's unload or the process's exit: from then on
// this library's writes go straight to the descriptor, as stdio's would.
std::atomic<bool> standardWritersGone{false};

StandardWriters& standardWriters()
{
    static ProcessSingleton::Named<StandardWriters> handle("StandardWriters", &standardWritersGone);
    // What the streams still hold as the process ends goes out as what stdio holds does:
    // registered after the handle is made, so that it runs before the handle goes.
    static const bool flushedAtExit = std::atexit(flushStandardStreams) == 0;
    static_cast<void>(flushedAtExit);
    return *handle;
}

StandardWriter& writerOf(StandardWriters& writers, int standard)
{
    return writers.streams[standard == STDERR_FILENO ? 1 : 0];
}

uintptr_t thisThread()
{
    return uintptr_t(::pthread_self());
}

// `size` bytes to the descriptor `standard` as stdio would write them: for a writer
// already busy on this thread, and once the writers are gone.
bool writePlainly(int standard, const char* bytes, size_t size)
{
    const ssize_t written =
        transferAll(size, [&](size_t done, size_t left) { return ::write(standard, bytes + done, left); });
    return written == ssize_t(size);
}

// A stream's writer held by this thread while it lives, unless this thread held it already
// (reentered()).
class WriterLock
{
public:
    explicit WriterLock(StandardWriter& writer)
        : writer_(writer), reentered_(writer.writing.load(std::memory_order_relaxed) == thisThread())
    {
        if (reentered_)
            return;
        writer_.mutex.lock();
        writer_.writing.store(thisThread(), std::memory_order_relaxed);
    }
    ~WriterLock()
    {
        if (reentered_)
            return;
        writer_.writing.store(0, std::memory_order_relaxed);
        writer_.mutex.unlock();
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool reentered() const { return reentered_; }

private:
    StandardWriter& writer_;
    const bool reentered_;
};

// The descriptor `writer` writes on, made anew once the standard descriptor writes another
// file (standardFileWritten; a host redirected it): looked at as each block or part of one
// is written, not at each call of stdio.
int descriptorOf(StandardWriter& writer, int standard)
{
    struct stat file{};
    if (!standardFileWritten(standard, file))
        return standard;
    if (!writer.made || uint64_t(file.st_dev) != writer.device || uint64_t(file.st_ino) != writer.inode) {
        if (writer.made && writer.own >= 0)
            ::close(writer.own);
        writer.own = waitsOnReader(standard) ? ownWritingDescriptor(standard) : -1;
        writer.terminal = ::isatty(standard) == 1;
        writer.device = uint64_t(file.st_dev);
        writer.inode = uint64_t(file.st_ino);
        writer.made = 1;
    }
    return writer.own >= 0 ? writer.own : standard;
}

// Whether the platform's messages for standard output go to standard error instead: it
// failed, or was given up at the end's deadline.
bool sendsMessagesOn(const StandardWriter& writer)
{
    return writer.text.error() != 0 || writer.text.givenUp();
}

bool emit(StandardWriters& writers, int standard, StandardText kind, const char* bytes, size_t size);

// `size` bytes of messages to standard error, its writer taken here.
bool emitToStandardError(StandardWriters& writers, const char* bytes, size_t size)
{
    StandardWriter& writer = writerOf(writers, STDERR_FILENO);
    const WriterLock lock(writer);
    if (lock.reentered())
        return writePlainly(STDERR_FILENO, bytes, size);
    return emit(writers, STDERR_FILENO, StandardText::Messages, bytes, size);
}

// That standard output failed, said once on standard error.
void tellFailure(StandardWriters& writers)
{
    StandardWriter& writer = writerOf(writers, STDOUT_FILENO);
    if (writer.failureTold)
        return;
    writer.failureTold = 1;
    const std::string notice = std::string("Warning: standard output failed (") +
                               std::strerror(writer.text.error()) +
                               "); its lines go to standard error from here on\n";
    emitToStandardError(writers, notice.data(), notice.size());
}

// `size` bytes of `kind` written to the stream `standard`'s reader, its writer held by the
// caller. What standard output does not take of a message goes on to standard error.
// False, errno set, where they were lost.
bool emit(StandardWriters& writers, int standard, StandardText kind, const char* bytes, size_t size)
{
    if (size == 0)
        return true;
    StandardWriter& writer = writerOf(writers, standard);
    const bool movesOn = standard == STDOUT_FILENO && kind == StandardText::Messages;
    if (movesOn && sendsMessagesOn(writer))
        return emitToStandardError(writers, bytes, size);
    const int descriptor = descriptorOf(writer, standard);
    // On a terminal a message after the start of an output's line (a prompt) starts a line
    // of its own.
    if (kind == StandardText::Messages && writer.terminal && writer.inOutputsLine)
        writer.text.write(descriptor, "\n", 1);
    size_t sent = 0;
    const bool written = writer.text.write(descriptor, bytes, size, &sent, movesOn);
    if (sent)
        writer.inOutputsLine = kind == StandardText::Output && bytes[sent - 1] != '\n';
    if (!written && standard == STDOUT_FILENO)
        tellFailure(writers);
    writer.sendingOn = standard == STDOUT_FILENO && sendsMessagesOn(writer);
    writer.failure = writer.text.error();
    if (written && sent == size)
        return true;
    if (movesOn)
        return emitToStandardError(writers, bytes + sent, size - sent);
    errno = writer.text.error();
    return written;
}

// A message's bytes that neither stream took, counted for writeStandard's callers.
bool emitMessages(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    if (emit(writers, standard, StandardText::Messages, bytes, size))
        return true;
    writerOf(writers, standard).messagesLost += size;
    return false;
}

// The start of an output's line that `standard` holds, written out.
bool writeHeldLineStart(StandardWriters& writers, int standard)
{
    StandardWriter& writer = writerOf(writers, standard);
    const uint32_t held = writer.heldBytes;
    writer.heldBytes = 0;
    return emit(writers, standard, StandardText::Output, writer.held, held);
}

// An output's `size` bytes after the line start `standard` holds, which goes out in one
// write with the end of its line (standard error's writer may write the same file between
// two writes). Where the reader is no terminal, the start of a line at their end is held
// for its end (up to a block), so that a message written before that end does not split
// the line; on a terminal it shows now.
void emitOutput(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    if (size == 0)
        return;
    StandardWriter& writer = writerOf(writers, standard);
    if (!writer.made)
        descriptorOf(writer, standard);
    if (writer.heldBytes) {
        const void* end = std::memchr(bytes, '\n', size);
        const size_t through = end ? size_t(static_cast<const char*>(end) - bytes) + 1 : size;
        const size_t joined = std::min(through, size_t(ReaderBlockBytes - writer.heldBytes));
        std::memcpy(writer.held + writer.heldBytes, bytes, joined);
        writer.heldBytes += uint32_t(joined);
        bytes += joined;
        size -= joined;
        if (!end && size == 0 && !writer.terminal)
            return;
        writeHeldLineStart(writers, standard);
    }
    const void* lastEnd = ::memrchr(bytes, '\n', size);
    const size_t lines = lastEnd ? size_t(static_cast<const char*>(lastEnd) - bytes) + 1 : 0;
    const size_t rest = size - lines;
    const bool holdsRest = !writer.terminal && rest && rest <= ReaderBlockBytes;
    emit(writers, standard, StandardText::Output, bytes, holdsRest ? lines : size);
    if (holdsRest) {
        std::memcpy(writer.held, bytes + lines, rest);
        writer.heldBytes = uint32_t(rest);
    }
}

// The block stdio hands to the writer of `standard`, each run of it written as its kind.
// False where a message was lost.
bool writeBlock(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    StandardWriter& writer = writerOf(writers, standard);
    HandedBlock block(writer.kinds, size);
    const WriterLock lock(writer);
    bool taken = true;
    size_t offset = 0;
    size_t length = 0;
    StandardText kind = StandardText::Messages;
    while (block.next(offset, length, kind)) {
        const char* piece = bytes + offset;
        if (lock.reentered())
            taken = writePlainly(standard, piece, length) && taken;
        else if (kind == StandardText::Output)
            emitOutput(writers, standard, piece, length);
        else
            taken = emitMessages(writers, standard, piece, length) && taken;
    }
    return taken;
}

// Whether standard output and error write one file (2>&1).
bool oneFileForBoth()
{
    struct stat error{};
    return standardFileWritten(STDERR_FILENO, error) && standardDescriptorWriting(error) == STDOUT_FILENO;
}

// Before a message to standard error: where both streams write one file, or standard
// output's messages go to standard error, what stdio holds for standard output goes first
// (the start of an output's line kept for its end; on a terminal, the message starts a
// line of its own). Not where this thread is writing standard output already, nor where
// another holds stdio's standard output: that stream is not waited for.
void beforeStandardError(StandardWriters& writers)
{
    StandardWriter& output = writerOf(writers, STDOUT_FILENO);
    FILE* stream = output.routed.load();
    if (!stream || output.writing.load(std::memory_order_relaxed) == thisThread() ||
        (!output.sendingOn && !oneFileForBoth()))
        return;
    if (::ftrylockfile(stream) != 0)
        return;
    fflush_unlocked(stream);
    {
        const WriterLock lock(output);
        if (output.terminal && output.inOutputsLine && output.text.write(descriptorOf(output, STDOUT_FILENO), "\n", 1))
            output.inOutputsLine = 0;
    }
    ::funlockfile(stream);
}

// What the reader of `standard` did not take, told once on the other stream.
void tellUntaken(StandardWriters& writers, int standard)
{
    StandardWriter& writer = writerOf(writers, standard);
    std::string notice;
    {
        const WriterLock lock(writer);
        if (lock.reentered() || writer.untakenTold || writer.text.untaken() == 0)
            return;
        writer.untakenTold = 1;
        notice = "Warning: " + untakenText(writer.text.untaken(), standardStreamName(standard)) + "\n";
    }
    const int other = standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
    const WriterLock lock(writerOf(writers, other));
    if (!lock.reentered())
        emitMessages(writers, other, notice.data(), notice.size());
}

}  // namespace

bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now)
{
    const auto* text = static_cast<const char*>(bytes);
    if (standardWritersGone)
        return writePlainly(standard, text, size);
    StandardWriters& writers = standardWriters();
    StandardWriter& writer = writerOf(writers, standard);
    const bool output = kind == StandardText::Output;
    if (output && writer.failure) {
        errno = writer.failure;
        return false;
    }
    const uint64_t lostBefore = writer.messagesLost;
    FILE* stream = writer.routed.load();
    if (stream && writer.writing.load(std::memory_order_relaxed) != thisThread()) {
        writeThroughRouted(writer.kinds, stream, kind, bytes, size, now);
    } else {
        if (standard == STDERR_FILENO)
            beforeStandardError(writers);
        const WriterLock lock(writer);
        if (lock.reentered())
            return writePlainly(standard, text, size);
        if (output)
            emitOutput(writers, standard, text, size);
        else
            emitMessages(writers, standard, text, size);
    }
    // An output's flush writes the start of its line too; a message's leaves it for its end.
    if (now && output) {
        const WriterLock lock(writer);
        if (!lock.reentered())
            writeHeldLineStart(writers, standard);
    }
    if (output && writer.failure) {
        errno = writer.failure;
        return false;
    }
    return writer.messagesLost == lostBefore;
}

void flushStandardStreams()
{
    if (standardWritersGone)
        return;
    StandardWriters& writers = standardWriters();
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        StandardWriter& writer = writerOf(writers, standard);
        if (FILE* stream = writer.routed.load(); stream && writer.writing.load() != thisThread())
            std::fflush(stream);
        const WriterLock lock(writer);
        if (!lock.reentered())
            writeHeldLineStart(writers, standard);
    }
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        tellUntaken(writers, standard);
}

bool writeHandedBlock(int standard, const char* bytes, size_t size)
{
    if (standardWritersGone)
        return writePlainly(standard, bytes, size);
    StandardWriters& writers = standardWriters();
    if (standard == STDERR_FILENO)
        beforeStandardError(writers);
    return writeBlock(writers, standard, bytes, size);
}

void routeWriter(int standard, FILE* stream)
{
    writerOf(standardWriters(), standard).routed = stream;
}

StandardOutputState standardOutputState()
{
    StandardWriter& writer = writerOf(standardWriters(), STDOUT_FILENO);
    const WriterLock lock(writer);
    return {writer.text.error(), writer.text.givenUp(), writer.text.untaken()};
}

}  // namespace fab
