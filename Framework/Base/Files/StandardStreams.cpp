#include "Framework/Base/Files/StandardStreams.h"

#include <pthread.h>
#include <stdio_ext.h>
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
#include <new>
#include <string>

#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/EndOfRun.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/LineStartThread.h"
#include "Framework/Base/Files/ReaderWrites.h"
#include "Framework/Base/Files/UntakenText.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// One standard stream.
struct StandardStream
{
    // The start of an output's line that waits for its end (or, on a terminal, for a
    // pause), and when its last byte came.
    char held[ReaderBlockBytes];
    uint32_t heldBytes;
    int64_t heldAt;
    // The file the standard descriptor had open as the writer looked last, the descriptor
    // it writes that file on (a description of its own, `own`, or where it needs none -1,
    // the standard descriptor itself) and how.
    uint32_t made;
    int32_t own;
    uint64_t device;
    uint64_t inode;
    WriteWay way;
    // Whether the last text written was an output's that ended no line.
    uint32_t inOutputsLine;
    // That it failed, and what its reader did not take, were told.
    uint32_t failureTold;
    uint32_t untakenTold;
    ReaderText text;
};

// Shared by separately built libraries: plain members of fixed size only. One lock for
// both streams, held by the thread that writes (`writing`), so that a line of one is never
// split by the other's.
struct StandardWriters
{
    std::mutex mutex;
    std::atomic<uintptr_t> writing;
    // The copies of this code that write through the record and are still loaded.
    std::atomic<uint32_t> copies;
    // Set by the last copy's flush (the process's exit, or the last unload): from then on
    // nothing is held, until a copy comes again.
    std::atomic<uint32_t> ended;
    StandardStream streams[2];
};

void flushAtExit();

// The record as this copy found or made it; null until then, so that a fork child never
// makes it.
std::atomic<StandardWriters*> foundWriters{nullptr};

// This copy counted among the record's writers, its flush registered after the record is
// made, so that it runs before what was made earlier goes: at the process's exit, or at
// this copy's unload.
bool joinWriters(StandardWriters* writers)
{
    ++writers->copies;
    writers->ended = 0;
    foundWriters.store(writers);
    return std::atexit(flushAtExit) == 0;
}

// Never let go: a thread may still write while the process exits.
StandardWriters& standardWriters()
{
    static const ProcessSingleton::Lasting<StandardWriters> handle("StandardWriters");
    static StandardWriters* const writers = handle.get();
    static const bool joined = joinWriters(writers);
    static_cast<void>(joined);
    return *writers;
}

StandardStream& streamOf(StandardWriters& writers, int standard)
{
    return writers.streams[standard == STDERR_FILENO ? 1 : 0];
}

uintptr_t thisThread()
{
    return uintptr_t(::pthread_self());
}

// `size` bytes to the descriptor `standard` as stdio would write them: for a thread that
// is inside the writer already.
bool writePlainly(int standard, const char* bytes, size_t size)
{
    const ssize_t written =
        transferAll(size, [&](size_t done, size_t left) { return ::write(standard, bytes + done, left); });
    return written == ssize_t(size);
}

// The writer's lock held by this thread while it lives, unless this thread held it already
// (reentered()).
class WriterLock
{
public:
    explicit WriterLock(StandardWriters& writers)
        : writers_(writers), reentered_(writers.writing.load(std::memory_order_relaxed) == thisThread())
    {
        if (reentered_)
            return;
        writers_.mutex.lock();
        writers_.writing.store(thisThread(), std::memory_order_relaxed);
    }
    ~WriterLock()
    {
        if (reentered_)
            return;
        writers_.writing.store(0, std::memory_order_relaxed);
        writers_.mutex.unlock();
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool reentered() const { return reentered_; }

private:
    StandardWriters& writers_;
    const bool reentered_;
};

// What the host's stdio stream on `standard` holds, written first where nobody holds that
// stream now (a try, never a wait under the writer's lock), and only until the end is asked:
// the host's own flush of a stalled pipe may wait in the kernel, which the end does not.
void flushHostStream(int standard)
{
    if (endOfRunAsked())
        return;
    for (FILE* stream : {stdout, stderr}) {
        if (::ftrylockfile(stream) != 0)
            continue;
        if (fileno_unlocked(stream) == standard && __fpending(stream) > 0)
            fflush_unlocked(stream);
        ::funlockfile(stream);
    }
}

// The descriptor `stream` writes on, made anew once the standard descriptor writes another
// file (a host redirected it).
int descriptorOf(StandardStream& stream, int standard)
{
    struct stat file{};
    if (!standardFileWritten(standard, file)) {
        stream.way = writeWayOf(standard, true);
        return standard;
    }
    if (!stream.made || uint64_t(file.st_dev) != stream.device || uint64_t(file.st_ino) != stream.inode) {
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

// Whether the platform's messages for standard output go to standard error instead: it
// failed, or was given up at the end's deadline.
bool sendsMessagesOn(const StandardStream& stream)
{
    return stream.text.error() != 0 || stream.text.givenUp();
}

bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size);

// `size` bytes of `kind` written to the reader of `standard` as they are, the writer's lock
// held; `sent` gets the count its reader took. Where a message's rest goes on elsewhere
// (`keepRest`), it does not count as untaken. False, errno set, where the stream failed.
bool emit(StandardWriters& writers, int standard, StandardText kind, const char* bytes, size_t size, size_t& sent,
          bool keepRest = false)
{
    sent = 0;
    if (size == 0)
        return true;
    StandardStream& stream = streamOf(writers, standard);
    const int descriptor = descriptorOf(stream, standard);
    const bool written = stream.text.write(descriptor, stream.way, bytes, size, &sent, keepRest);
    if (sent)
        stream.inOutputsLine = kind == StandardText::Output && bytes[sent - 1] != '\n';
    if (written)
        return true;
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

// The line start `standard` holds, written out.
void writeHeld(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    const uint32_t held = stream.heldBytes;
    stream.heldBytes = 0;
    size_t sent = 0;
    emit(writers, standard, StandardText::Output, stream.held, held, sent);
}

// Before a message onto a terminal: an output's line start there, held or written, ends
// its line first, so that the message starts a line of its own. Both streams count where
// they write one terminal.
void endOutputsLine(StandardWriters& writers, int standard)
{
    const StandardStream& target = streamOf(writers, standard);
    for (const int other : {STDOUT_FILENO, STDERR_FILENO}) {
        StandardStream& stream = streamOf(writers, other);
        if (!stream.way.terminal || stream.device != target.device || stream.inode != target.inode)
            continue;
        writeHeld(writers, other);
        size_t sent = 0;
        if (stream.inOutputsLine && emit(writers, other, StandardText::Messages, "\n", 1, sent))
            stream.inOutputsLine = 0;
    }
}

// `size` bytes of a message onto `standard`, or where standard output does not take them
// (it failed, or was given up), onto standard error, the failure said there once first.
// False, errno set, where neither took them.
bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    if (standard == STDOUT_FILENO && !sendsMessagesOn(streamOf(writers, STDOUT_FILENO))) {
        descriptorOf(streamOf(writers, STDOUT_FILENO), STDOUT_FILENO);
        endOutputsLine(writers, STDOUT_FILENO);
        size_t sent = 0;
        emit(writers, STDOUT_FILENO, StandardText::Messages, bytes, size, sent, true);
        if (sent == size)
            return true;
        bytes += sent;
        size -= sent;
    }
    descriptorOf(streamOf(writers, STDERR_FILENO), STDERR_FILENO);
    endOutputsLine(writers, STDERR_FILENO);
    size_t sent = 0;
    return emit(writers, STDERR_FILENO, StandardText::Messages, bytes, size, sent) && sent == size;
}

Clock::time_point showLineStartsDue(bool all);

// An output's `size` bytes after the line start `standard` holds, in whole lines: the held
// start goes in one write with the end of its line, and the start of a line at their end
// (up to a block) is held for its end, or on a terminal until the output pauses or is
// flushed (`now`).
void emitOutput(StandardWriters& writers, int standard, const char* bytes, size_t size, bool now)
{
    StandardStream& stream = streamOf(writers, standard);
    if (!stream.made)
        descriptorOf(stream, standard);
    const bool terminal = stream.way.terminal;
    const bool heldBefore = stream.heldBytes != 0;
    if (stream.heldBytes && size) {
        const void* end = std::memchr(bytes, '\n', size);
        const size_t through = end ? size_t(static_cast<const char*>(end) - bytes) + 1 : size;
        const size_t joined = std::min(through, size_t(ReaderBlockBytes - stream.heldBytes));
        std::memcpy(stream.held + stream.heldBytes, bytes, joined);
        stream.heldBytes += uint32_t(joined);
        bytes += joined;
        size -= joined;
        if (end || size)
            writeHeld(writers, standard);
    }
    const void* lastEnd = size ? ::memrchr(bytes, '\n', size) : nullptr;
    const size_t lines = lastEnd ? size_t(static_cast<const char*>(lastEnd) - bytes) + 1 : 0;
    const size_t rest = size - lines;
    const bool holdsRest = rest && rest <= ReaderBlockBytes && !writers.ended &&
                           !(terminal && (now || !lineStartThreadRuns(showLineStartsDue)));
    size_t sent = 0;
    emit(writers, standard, StandardText::Output, bytes, holdsRest ? lines : size, sent);
    if (holdsRest) {
        std::memcpy(stream.held, bytes + lines, rest);
        stream.heldBytes = uint32_t(rest);
    }
    if (terminal && now)
        writeHeld(writers, standard);
    if (terminal && stream.heldBytes) {
        stream.heldAt = Clock::now().time_since_epoch().count();
        // The line-start thread waits without a time only while nothing is held.
        if (!heldBefore)
            wakeLineStartThread();
    }
}

// The line-start thread's look (LineStartThread.h): a terminal's line start, held
// PauseBeforeShowing without a byte more (or any, where `all`), is written.
Clock::time_point showLineStartsDue(bool all)
{
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    Clock::time_point due = Clock::time_point::max();
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        StandardStream& stream = streamOf(writers, standard);
        if (!stream.heldBytes || !stream.way.terminal)
            continue;
        const Clock::time_point shown = Clock::time_point(Clock::duration(stream.heldAt)) + PauseBeforeShowing;
        if (shown > Clock::now() && !all) {
            due = std::min(due, shown);
            continue;
        }
        writeHeld(writers, standard);
    }
    return due;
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

// What the streams hold written out, but where `held` is false, and what their readers did
// not take told.
void flushStreams(StandardWriters& writers, bool held = true)
{
    const WriterLock lock(writers);
    if (lock.reentered())
        return;
    if (held)
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
            writeHeld(writers, standard);
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        tellUntaken(writers, standard);
}

// The last copy's flushes all: one unloaded before only tells what a reader did not take,
// as every flush does, and leaves what is held to the copies that stay.
void flushAtExit()
{
    StandardWriters& writers = standardWriters();
    const bool last = --writers.copies == 0;
    flushStreams(writers, last);
    if (!last)
        return;
    const WriterLock lock(writers);
    writers.ended = 1;
}

}  // namespace

bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now)
{
    const auto* text = static_cast<const char*>(bytes);
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    if (lock.reentered())
        return writePlainly(standard, text, size);
    flushHostStream(standard);
    if (kind == StandardText::Messages)
        return deliverMessage(writers, standard, text, size);
    const ReaderText& written = streamOf(writers, standard).text;
    if (!written.error())
        emitOutput(writers, standard, text, size, now);
    if (!written.error())
        return true;
    errno = written.error();
    return false;
}

bool endStandardOutput(int standard)
{
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    const ReaderText& written = streamOf(writers, standard).text;
    if (!lock.reentered() && !written.error())
        writeHeld(writers, standard);
    if (!written.error())
        return true;
    errno = written.error();
    return false;
}

void flushStandardStreams()
{
    flushStreams(standardWriters());
}

void resetWriterInChild()
{
    StandardWriters* const writers = foundWriters.load();
    if (!writers)
        return;
    new (&writers->mutex) std::mutex();
    writers->writing.store(0, std::memory_order_relaxed);
    for (StandardStream& stream : writers->streams)
        stream.heldBytes = 0;
}

StandardOutputState standardOutputState()
{
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, STDOUT_FILENO);
    return {stream.text.error(), stream.text.givenUp(), stream.text.untaken()};
}

}  // namespace fab
