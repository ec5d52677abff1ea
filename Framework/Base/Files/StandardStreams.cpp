// The standard streams' writer: the record's life across copies and forks, and the path a
// call takes under the lock (StandardStreams.h, StandardRecord.h, WriterLock.h).

#include "Framework/Base/Files/StandardStreams.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Files/StandardRecord.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

using namespace standard_writer;

namespace {

// The token of an output given without one.
constexpr uintptr_t UnnamedOutput = 1;

// How long the last words before a fatal end wait for another thread's write.
constexpr std::chrono::milliseconds LastWordsWait{1000};

void flushAtExit();

// This copy's handle on the record once made (null until then, so that a fork child never
// makes it), the thread that makes it while it does, and the making's lock, which a fork
// holds so that its child never finds the record half made.
std::atomic<StandardWriters*> madeWriters{nullptr};
std::atomic<uintptr_t> writersMaker{0};
std::mutex writersMaking;

// This copy counted among the record's writers, its flush registered after the record is
// made, so that it runs before what was made earlier goes: at the process's exit, or at
// this copy's unload.
bool joinWriters(StandardWriters* writers)
{
    ++writers->copies;
    writers->ended = 0;
    madeWriters.store(writers, std::memory_order_release);
    return std::atexit(flushAtExit) == 0;
}

// Never let go: a thread may still write while the process exits. Reached through
// writersUnlessMakingHere until made, so that a handler on the making thread never waits
// for itself.
StandardWriters& standardWriters()
{
    static const ProcessSingleton::Lasting<StandardWriters> handle("StandardWriters");
    static StandardWriters* const writers = handle.get();
    static const bool joined = joinWriters(writers);
    static_cast<void>(joined);
    return *writers;
}

// The record; null for a signal handler that comes while its own thread makes the handle,
// which is then this thread's to wait for: it writes straight to the descriptor.
StandardWriters* writersUnlessMakingHere()
{
    if (StandardWriters* const made = madeWriters.load(std::memory_order_acquire))
        return made;
    uintptr_t maker = 0;
    const bool making = writersMaker.compare_exchange_strong(maker, thisThread());
    if (!making && maker == thisThread())
        return nullptr;
    std::unique_lock<std::mutex> madeOnce(writersMaking);
    StandardWriters& writers = standardWriters();
    madeOnce.unlock();
    if (making)
        writersMaker.store(0);
    return &writers;
}

// What the streams hold written out, but where `held` is false, and what their readers did
// not take told.
void flushStreams(StandardWriters& writers, bool held = true)
{
    const WriterLock lock(writers);
    if (lock.reentered())
        return;
    if (held)
        writeAllHeld(writers);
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

// A line said just before the process ends (a fatal error of the process's records): what
// the writer holds written first, then the line on standard error. Where the record is not
// made, this thread is inside the writer, or another holds it past the bound, the line goes
// straight to the descriptor. Never makes the record, which a fatal error of its making
// would come back to.
bool sayLastWords(const char* bytes, size_t size)
{
    StandardWriters* const writers = madeWriters.load(std::memory_order_acquire);
    if (!writers || lockWritersWithin(writers->holder, LastWordsWait) != WriterLocking::Taken)
        return writeAll(STDERR_FILENO, bytes, size);
    writeAllHeld(*writers);
    const bool said = deliverMessage(*writers, STDERR_FILENO, bytes, size);
    unlockWriters(writers->holder);
    return said;
}

// Set as the copy loads: constant data only.
const bool lastWordsRouted = (ProcessSingleton::routeErrorLines(sayLastWords), true);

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

Clock::time_point lockAndWriteDueText(bool all)
{
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    if (!all)
        return writeDueText(writers);
    writeAllHeld(writers);
    return Clock::time_point::max();
}

}  // namespace standard_writer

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
    if (StandardWriters* const here = writersUnlessMakingHere())
        flushStreams(*here);
}

void makeStandardWriter()
{
    static_cast<void>(writersUnlessMakingHere());
}

void holdWriterMakingForFork()
{
    writersMaking.lock();
}

void releaseWriterMakingAfterFork()
{
    writersMaking.unlock();
}

void resetWriterInChild()
{
    writersMaker.store(0);
    StandardWriters* const writers = madeWriters.load();
    if (!writers)
        return;
    writers->holder.store(0, std::memory_order_relaxed);
    forgetHeld(*writers);
}

StandardOutputState standardOutputState()
{
    StandardWriters* const here = writersUnlessMakingHere();
    if (!here)
        return {};
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, STDOUT_FILENO);
    return {stream.text.error(), stream.text.givenUp(), stream.text.untaken()};
}

}  // namespace fab
