// The standard streams' writer: the path a call takes under the lock (StandardStreams.h,
// StandardRecord.h).

#include "Framework/Base/Streams/StandardStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Streams/StandardRecord.h"

namespace fab {

using namespace standard_writer;

namespace {

// The token of an output given without one.
constexpr uintptr_t UnnamedOutput = 1;

// What signal handlers gave while their thread held the lock, written as messages.
void writeLateText(StandardWriters& writers)
{
    // Static: the holder alone takes it, under the lock, and a stack may be small.
    static char text[LateTextBytes];
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        if (const size_t size = takeLateText(streamOf(writers, standard).late, text))
            deliverMessage(writers, standard, text, size);
}

bool lateTextWaits(StandardWriters& writers)
{
    for (const StandardStream& stream : writers.streams)
        if (stream.late.bytes.load(std::memory_order_relaxed))
            return true;
    return false;
}

// The writer's lock held by this thread while it lives, unless this thread held it already
// (reentered()). As it lets go, what a handler gave meanwhile is written; a handler that
// comes once the lock is free takes it itself.
class WriterLock
{
public:
    explicit WriterLock(StandardWriters& writers)
        : writers_(writers), reentered_(lockWriters(writers.holder) == WriterLocking::Reentered)
    {
    }
    ~WriterLock()
    {
        if (reentered_)
            return;
        for (;;) {
            unlockWriters(writers_.holder);
            if (!lateTextWaits(writers_))
                return;
            lockWriters(writers_.holder);
            writeLateText(writers_);
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool reentered() const { return reentered_; }

private:
    StandardWriters& writers_;
    const bool reentered_;
};

// `size` bytes from a thread that holds the lock already (a signal handler that prints, a
// failure told from inside a write): gathered for the unlock, or where they do not fit
// written straight to the descriptor, as stdio would.
bool writeLate(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    if (gatherLateText(streamOf(writers, standard).late, bytes, size))
        return true;
    return writeAll(standard, bytes, size);
}

uintptr_t tokenOf(const void* output)
{
    return output ? uintptr_t(output) : UnnamedOutput;
}

// `work` done on the record under the writer's lock; not by a thread inside the writer
// already (a handler that prints), nor before the record is made on it.
template <typename Work>
void underWritersLock(Work work)
{
    StandardWriters* const here = writersHere();
    if (!here)
        return;
    const WriterLock lock(*here);
    if (!lock.reentered())
        work(*here);
}

}  // namespace

namespace standard_writer {

void flushStreams(StandardWriters& writers, Flush flush)
{
    const WriterLock lock(writers);
    if (!lock.reentered()) {
        if (flush != Flush::TellOnly)
            writeAllHeld(writers);
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
            tellUntaken(writers, standard);
    }
    if (flush == Flush::Last)
        writers.ended = 1;
}

Clock::time_point writeDueNow(bool all)
{
    StandardWriters& writers = *writersFound();
    const WriterLock lock(writers);
    if (!all)
        return writeDue(writers);
    writeAllHeld(writers);
    return Clock::time_point::max();
}

}  // namespace standard_writer

bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now, const void* output)
{
    const auto* text = static_cast<const char*>(bytes);
    StandardWriters* const here = writersHere();
    if (!here)
        return writeAll(standard, text, size);
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    if (lock.reentered())
        return writeLate(writers, standard, text, size);
    if (kind == StandardText::Messages)
        return deliverMessage(writers, standard, text, size);
    const ReaderText& written = streamOf(writers, standard).text;
    if (!written.error())
        emitOutput(writers, standard, tokenOf(output), text, size, now);
    if (!written.error())
        return true;
    errno = written.error();
    return false;
}

bool endStandardOutput(int standard, const void* output)
{
    StandardWriters* const here = writersHere();
    if (!here)
        return true;
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, standard);
    if (!lock.reentered() && !stream.text.error())
        endOutput(writers, standard, tokenOf(output));
    if (!stream.text.error())
        return true;
    errno = stream.text.error();
    return false;
}

void beginStandardOutput(int standard)
{
    underWritersLock([standard](StandardWriters& writers) {
        streamOf(writers, standard).lookedAt = std::numeric_limits<int64_t>::min() / 2;
    });
}

void writeStandardBlocks()
{
    underWritersLock(writeBlocks);
}

void flushStandardStreams()
{
    if (StandardWriters* const here = writersHere())
        flushStreams(*here, Flush::Held);
}

StandardOutputState standardOutputState()
{
    StandardWriters* const here = writersHere();
    if (!here)
        return {};
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, STDOUT_FILENO);
    return {stream.text.error(), stream.text.givenUp(), stream.text.untaken()};
}

}  // namespace fab
