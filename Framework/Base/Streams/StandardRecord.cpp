// The standard streams' record's life (StandardRecord.h): made once for the process, joined
// by each copy of the writer code in each process, started anew in a fork child, flushed
// at the exit of the process that joined it, and the last words before a fatal end.

#include "Framework/Base/Streams/StandardRecord.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "Framework/Base/Streams/MadeOnce.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

using namespace standard_writer;

namespace {

// How long the last words before a fatal end wait for another thread's write.
constexpr std::chrono::milliseconds LastWordsWait{1000};

MadeOnce<StandardWriters> writersMade;

// The last copy's flushes all: one unloaded before only tells what a reader did not take,
// as every flush does, and leaves what is held to the copies that stay.
void flushAtExit()
{
    StandardWriters* const writers = writersMade.found();
    if (!writers)
        return;
    flushStreams(*writers, --writers->copies == 0 ? Flush::Last : Flush::TellOnly);
}

// A copy of another build's writer would read this record in another layout, or by other
// rules: the process ends before this copy joins, saying both versions. The first copy
// sets the version; a copy of another version that comes at once finds it set.
void refuseOtherWritersVersion()
{
    static const ProcessSingleton::Lasting<WritersVersionWord> word("StandardWritersVersion");
    uint32_t found = 0;
    if (word.get()->version.compare_exchange_strong(found, WritersVersion) || found == WritersVersion)
        return;
    ProcessSingleton::sayErrorLine("Error: this library's standard-stream writer is of version " +
                                   std::to_string(WritersVersion) + ", and the one of this process, of a library of "
                                   "another build, of version " + std::to_string(found) +
                                   "; the program ends\n"
                                   "Load into one process only the model library and plug-ins of one build\n");
    // As a fatal error of the process's records: no end-of-program handler reaches for a
    // record of another layout.
    std::_Exit(1);
}

// The record, found once for the copy and never let go: a thread may still write while the
// process exits. Joined by this copy in each process that uses it: counted among its writers,
// its flush registered after the record is made, so that it runs before what was made
// earlier goes (at the process's exit, or at this copy's unload), and only there.
StandardWriters& joinedWriters()
{
    refuseOtherWritersVersion();
    static const ProcessSingleton::Lasting<StandardWriters> handle(
        ("StandardWriters_v" + std::to_string(WritersVersion)).c_str());
    static StandardWriters* const writers = handle.get();
    ++writers->copies;
    writers->ended = 0;
    atExitOfThisProcess<flushAtExit>();
    return *writers;
}

// A stream as a fork child starts it: the descriptor it writes kept, nothing of the
// parent's held, failed, given up or left to tell.
void startInChild(StandardStream& stream)
{
    for (HeldStart& held : stream.held)
        held.output = held.bytes = 0;
    stream.blockBytes = 0;
    stream.openLine = 0;
    stream.failureTold = 0;
    stream.untakenTold = 0;
    stream.text = ReaderText();
}

// A line said just before the process ends (a fatal error of the process's records): what
// the writer holds written first, then the line on standard error. Where the record is not
// made, this thread is inside the writer, or another holds it past the bound, the line goes
// straight to the descriptor. Never makes the record, which a fatal error of its making
// would come back to.
bool sayLastWords(const char* bytes, size_t size)
{
    StandardWriters* const writers = writersMade.found();
    if (!writers || lockWritersWithin(writers->holder, LastWordsWait) != WriterLocking::Taken)
        return writeAll(STDERR_FILENO, bytes, size);
    writeAllHeld(*writers);
    const bool said = deliverMessage(*writers, STDERR_FILENO, bytes, size);
    unlockWriters(writers->holder);
    return said;
}

// Set as the copy loads: constant data only.
const bool lastWordsRouted = (ProcessSingleton::routeErrorLines(sayLastWords), true);

}  // namespace

namespace standard_writer {

StandardWriters* writersUnlessMakingHere()
{
    return writersMade.get(joinedWriters);
}

StandardWriters* writersFound()
{
    return writersMade.found();
}

}  // namespace standard_writer

void makeStandardWriter()
{
    static_cast<void>(writersUnlessMakingHere());
}

void holdWriterMakingForFork()
{
    writersMade.holdForFork();
}

void releaseWriterMakingAfterFork()
{
    writersMade.releaseAfterFork();
}

void resetWriterInChild()
{
    writersMade.forkChild([](StandardWriters& writers) {
        writers.holder.store(0, std::memory_order_relaxed);
        writers.copies = 0;
        writers.ended = 0;
        writers.dueAt = 0;
        writers.late.bytes = 0;
        for (StandardStream& stream : writers.streams)
            startInChild(stream);
    });
}

}  // namespace fab
