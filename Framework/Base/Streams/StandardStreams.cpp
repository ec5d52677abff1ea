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

// Never gives 0, which marks a free HeldStart and a stream with no open line.
uintptr_t tokenOf(const void* output)
{
    return output ? uintptr_t(output) : UnnamedOutput;
}

// `work` done on the record under the writer's lock; not by a thread inside the writer
// already (a handler that prints), nor before the record is made on it.
template <typename Work>
void underWritersLock(Work work)
{
    StandardWriters* const here = writersUnlessMakingHere();
    if (!here)
        return;
    const WriterLock lock(*here);
    if (!lock.reentered())
        work(*here);
}

}  // namespace

namespace standard_writer {

// The held text goes out before the untaken bytes are told, so that the telling covers this write
// too. A call that comes back in on the thread holding the lock writes and tells nothing, yet a
// Last flush still sets `ended`.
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

// Relies on this copy having joined the record already: writersFound() is dereferenced without a
// test. With `all`, nothing is left waiting, hence time_point::max().
Clock::time_point lockAndWriteDueText(bool all)
{
    StandardWriters& writers = *writersFound();
    const WriterLock lock(writers);
    if (!all)
        return writeDueText(writers);
    writeAllHeld(writers);
    return Clock::time_point::max();
}

}  // namespace standard_writer

// Takes one of four ways: straight to the descriptor while this thread is making the record, to
// the late text while it holds the lock, to deliverMessage for messages, or to emitOutput for an
// output. `now` and `output` matter only in the last.
bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now, const void* output)
{
    const auto* text = static_cast<const char*>(bytes);
    StandardWriters* const here = writersUnlessMakingHere();
    if (!here)
        return writeAll(standard, text, size);
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    if (lock.reentered())
        return writeLate(writers, standard, text, size);
    if (kind == StandardText::Messages)
        return deliverMessage(writers, standard, text, size);
    const ReaderText& written = streamOf(writers, standard).text;
    // `written` refers to the live stream state, so the second test also sees a failure that
    // emitOutput has just met. Once an error stands, later output is dropped and each call reports
    // that same errno.
    if (!written.error())
        emitOutput(writers, standard, tokenOf(output), text, size, now);
    if (!written.error())
        return true;
    errno = written.error();
    return false;
}

bool endStandardOutput(int standard, const void* output)
{
    StandardWriters* const here = writersUnlessMakingHere();
    if (!here)
        return true;
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, standard);
    // A reentered call leaves the output's line as it is, since the interrupted call may be
    // halfway through the same stream; it still reports an error already recorded.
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
        // A time so far back that the last look at the descriptor counts as older than any pause.
        // Half the minimum is used because subtracting the minimum itself from a clock value of 0
        // or more would overflow int64_t.
        streamOf(writers, standard).lookedAt = std::numeric_limits<int64_t>::min() / 2;
    });
}

void writeStandardBlocks()
{
    underWritersLock(writeBlocks);
}

void flushStandardStreams()
{
    // Held, unlike Last, leaves `ended` alone, so line starts can be held again after this flush.
    if (StandardWriters* const here = writersUnlessMakingHere())
        flushStreams(*here, Flush::Held);
}

StandardOutputState standardOutputState()
{
    StandardWriters* const here = writersUnlessMakingHere();
    if (!here)
        return {};
    StandardWriters& writers = *here;
    // Under the lock the three values belong to one moment. While this thread is still making the
    // record, the empty state above reports no error, not given up and 0 bytes untaken.
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, STDOUT_FILENO);
    return {stream.text.error(), stream.text.givenUp(), stream.text.untaken()};
}

}  // namespace fab
