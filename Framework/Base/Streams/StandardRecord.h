#pragma once

// The standard streams' writer inside (StandardStreams.h gives the path a byte takes): the
// record every copy of the writer code shares, and the steps the writer's files share.
//  - StandardRecord.cpp: the record's life: made once (MadeOnce.h), joined by each copy in
//    each process, started anew in a fork child, flushed at the exit of the process that
//    joined it, and the last words before a fatal end.
//  - StandardStreams.cpp: the path a call takes, under the lock.
//  - WriterLock.cpp: the lock every call takes, and what a handler gives while its thread
//    holds it.
//  - StandardBlocks.cpp: each output's held line start and the blocks gathered, and what is
//    due after a pause.
//  - StandardDelivery.cpp: the descriptor each stream writes, and a message delivered where
//    it can be read.
// Every step of StandardBlocks.cpp and StandardDelivery.cpp declared here runs under the
// writer's lock, which its caller holds (WriterLock, WriterLock.h); those of
// StandardRecord.cpp and StandardStreams.cpp take it themselves where they need it.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "Framework/Base/Streams/ReaderWrites.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Streams/WriterLock.h"

namespace fab {
namespace standard_writer {

using Clock = std::chrono::steady_clock;

// The outputs of one stream that hold a line start at once; a further one's goes unheld.
constexpr int HeldOutputs = 4;

// The most of the outputs' lines a stream gathers for one write.
constexpr size_t BlockBytes = ReaderBlockBytes;

inline int64_t ticksNow()
{
    return Clock::now().time_since_epoch().count();
}

inline Clock::time_point pauseEnd(int64_t ticks)
{
    return Clock::time_point(Clock::duration(ticks)) + PauseBeforeShowing;
}

constexpr int64_t PauseTicks = std::chrono::duration_cast<Clock::duration>(PauseBeforeShowing).count();

// An output's line start that waits for its line's end or for the pause after its first
// byte; free while `output` (the output's token) is 0.
struct HeldStart
{
    uintptr_t output;
    uint32_t bytes;
    int64_t at;
    char text[ReaderBlockBytes];
};

// One standard stream.
struct StandardStream
{
    HeldStart held[HeldOutputs];
    // The outputs' lines gathered for one write, and when the first came.
    char block[BlockBytes];
    uint32_t blockBytes;
    int64_t blockAt;
    // The file the standard descriptor had open as the writer looked last (at `lookedAt`),
    // the descriptor it writes that file on (a description of its own, `own`, or where it
    // needs none -1, the standard descriptor itself) and how.
    uint32_t made;
    int32_t own;
    uint64_t device;
    uint64_t inode;
    int64_t lookedAt;
    WriteWay way;
    // The token of the output whose line the last text written left open; 0 where none.
    uintptr_t openLine;
    // That it failed, and what its reader did not take, were told.
    uint32_t failureTold;
    uint32_t untakenTold;
    ReaderText text;
};

// The version of the writer's record: its layout and the way copies use it. A build that
// changes either raises it. It is in the record's name, so that copies of two versions never
// share one record, and in the version word, so that the second is refused.
constexpr uint32_t WritersVersion = 2;

// The version of the writer's record that the process's first copy set, under the name
// "StandardWritersVersion"; its name and layout stay as they are in every build. Each copy
// checks it before it joins the record.
struct WritersVersionWord
{
    std::atomic<uint32_t> version;  // 0 until the first copy sets it
};

// Shared by separately built libraries: plain members of fixed size only. One lock for
// both streams, so that a line of one is never split by the other's.
struct StandardWriters
{
    WriterLockWord holder;
    // The copies of this code that write through the record and are still loaded.
    std::atomic<uint32_t> copies;
    // Set by the last copy's flush (the process's exit, or the last unload): from then on
    // nothing is held, until a copy comes again.
    std::atomic<uint32_t> ended;
    // When the first of what waits for its pause (a held line start, a block) is due, in
    // steady-clock ticks; no later than that (0 as made: looked at once).
    int64_t dueAt;
    StandardStream streams[2];
    // What signal handlers gave while their thread held the lock, written at the unlock.
    LateText late;
};

inline StandardStream& streamOf(StandardWriters& writers, int standard)
{
    return writers.streams[standard == STDERR_FILENO ? 1 : 0];
}

// StandardDelivery.cpp.
int descriptorOf(StandardStream& stream, int standard, bool lookNow);

// How emit writes: text as given (its standard descriptor looked at no more than once a
// pause), a block (the descriptor looked at now), a piece of a message whose rest goes on
// elsewhere where the stream does not take it all (not counted as untaken).
enum class Emitting
{
    Text,
    Block,
    MessagePart
};
bool emit(StandardWriters& writers, int standard, const char* bytes, size_t size, size_t& sent,
          Emitting way = Emitting::Text);
bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size);
void tellUntaken(StandardWriters& writers, int standard);

// StandardBlocks.cpp.
void emitOutput(StandardWriters& writers, int standard, uintptr_t output, const char* bytes, size_t size, bool now);
void endOutput(StandardWriters& writers, int standard, uintptr_t output);
void writeBlocks(StandardWriters& writers);
// Every held line start and block written: for a flush, the end and the last words.
void writeAllHeld(StandardWriters& writers);
// Before a message onto `standard`: the outputs' lines that stand open on its file ended.
void endOutputsLines(StandardWriters& writers, int standard);
// The held line starts and blocks past their pause written; when the next is due,
// time_point::max() where none.
Clock::time_point writeDueText(StandardWriters& writers);
// The same where anything is past its pause, which costs a look at the clock only where
// something waits: for every call as it lets go of the lock.
void writeAnyDueText(StandardWriters& writers);

// StandardRecord.cpp.
// The record, joined by this copy in this process where it has not yet; null for a thread
// that is making it (a signal handler on that thread), which writes straight to the
// descriptor.
StandardWriters* writersUnlessMakingHere();
// The record where this copy joined it in this process; null otherwise.
StandardWriters* writersFound();

// StandardStreams.cpp.
// How much a flush does beside telling what the readers did not take: write out what the
// streams hold (Held), leave it to the copies that stay loaded (TellOnly: a copy unloaded
// before the last), or write it out and hold nothing from then on (Last: the last copy's,
// at the process's exit or the last unload).
enum class Flush
{
    TellOnly,
    Held,
    Last
};
void flushStreams(StandardWriters& writers, Flush flush);
// The line-start thread's call (LineStartThread.h), under the lock it takes: what is due
// written (all that is held, where `all`).
Clock::time_point lockAndWriteDueText(bool all);

}  // namespace standard_writer
}  // namespace fab
