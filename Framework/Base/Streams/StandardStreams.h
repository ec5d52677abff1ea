#pragma once

// The one writer of the library's own text to standard output and standard error, for the
// whole process: every library built with a copy of this code (the trace plug-in) shares
// its record, which holds no code of any of them. A host's stdio is the host's: the writer
// neither replaces nor routes it, and a host's printf onto a stalled pipe waits as it
// would without the library.
//
// The writer never touches a host's stdio streams: a host that wants its own lines before
// the library's flushes its stream, as with any library that writes its descriptor.
//
// The one path a byte takes, from a call to the descriptor (StandardRecord.h says which file
// holds each step); no byte waits longer than PauseBeforeShowing after its first byte, on a
// loaded machine until the next thread of the writer's runs, but for the write itself:
//  1. writeStandard takes the writer's one lock, for both streams (WriterLock.h); a thread
//     that comes back into it while it holds it (a signal handler that prints, a failure
//     told from inside a write) gathers its text for the lock's unlock, which writes it
//     after the line under way, both streams' in the order given. Who holds the lock is the
//     lock's own word, so that there is no instant at which a handler could wait for its
//     thread.
//  2. An output's text goes on in whole lines (emitOutput): the start of a line is held for
//     its end, each output's apart from another's, so that a message or another output's
//     line written meanwhile goes before the line rather than inside it; it is written once
//     the output ends (endStandardOutput), PauseBeforeShowing after its first byte (a
//     prompt), and on a terminal at a flush. A line start goes into the block with the time
//     of its first byte. A message or another output's text after a line start so written
//     starts a line of its own.
//  3. The outputs' lines, onto a terminal as anywhere else, are gathered into a block
//     (gatherInBlock), written once full, PauseBeforeShowing after its first byte, at an
//     output's flush or close, before any message, at a save (writeStandardBlocks), before
//     a fatal error's line of the process's records (ErrorLines.h) and at the end. What is
//     due after a pause is written by the first thread to come: the process's one
//     line-start thread (LineStartThread.h), woken for it, or any call into the writer
//     (the simulation thread's next write) as it lets go of the lock. A process killed
//     loses at most the last pause's text.
//  4. A message goes where it can be read (deliverMessage): what standard output does not
//     take, because it failed or was given up, goes to standard error, the failure said
//     there once first.
//  5. The descriptor is the standard one, or a description of the writer's own onto the
//     same file (descriptorOf), its write way looked up once the file it writes changed;
//     the standard descriptor is looked at for each message, block and flush and an
//     output's first text, and for text that goes past the blocks (a line longer than a
//     block, text once the end's flush was made) at most once a PauseBeforeShowing.
//  6. The bytes reach the reader as every paced write does (ReaderWrites.h): as it takes
//     them, until the end's deadline; what it did not take is told once at the last flush.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fab {

// The most of an output's line a standard stream holds for its end.
constexpr size_t ReaderBlockBytes = 4096;

// The longest an output's line start, or the lines gathered for a block, wait for more
// after their first byte before they are written.
constexpr std::chrono::milliseconds PauseBeforeShowing{20};

// Who writes to a standard stream: an output the user named onto it (a UART's "-", a
// trace's STDOUT, a file named /dev/stdout), whose text is lost where the stream failed,
// or the platform's messages (the reports, the end's lines, listings), which standard
// error takes once standard output failed or was given up.
enum class StandardText
{
    Output,
    Messages
};

// `size` bytes of `kind` to standard output or error (`standard`: STDOUT_FILENO or
// STDERR_FILENO) after every byte given before. An output is known by `output`, the address
// of a record of its own that lives while it writes (null: one output without a name);
// where `now`, what it gave is written out: its gathered lines, onto a terminal with its
// line start. False, errno set, where they were lost: the stream (for messages,
// standard error too) failed; for an output, also where the stream failed before.
bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now,
                   const void* output = nullptr);

// An output opens onto `standard`: its first text goes where the standard descriptor is
// then.
void beginStandardOutput(int standard);

// The output `output` onto `standard` ends (it closes): the start of a line it holds for
// that line's end, and the lines gathered, are written now. False, errno set, where the
// stream failed.
bool endStandardOutput(int standard, const void* output);

// The outputs' lines gathered for a block, written now: for a save.
void writeStandardBlocks();

// What the streams hold, written out, and what their readers did not take told: for the
// end's last steps and the process's exit.
void flushStandardStreams();

// Where given, called under the writer's lock as standard output is found to have lost its
// reader (EPIPE), before the failure is said: a run that only lists ends there
// (ListingFile.h). Where it returns, the failure is said as ever. One for each copy of this
// code; null takes it back.
void setStandardOutputReaderGone(void (*handler)());

// The writer's record made now where this copy has not made it yet: as a library's entry is
// first called, so that no signal handler of the platform's, and no fork, finds it half made.
void makeStandardWriter();

// Around a fork: the record's making waited for where another thread makes it, and none
// begun until the fork is made, so that the child finds it whole or not made at all; a fork
// from a signal handler on the making thread waits for nothing (MadeOnce.h).
void holdWriterMakingForFork();
void releaseWriterMakingAfterFork();

// In the child of a fork, before anything else runs there: the writer's lock as new, and
// nothing of the parent's held or to tell (line starts, gathered lines, a failure, what a
// reader did not take), which are the parent's. The child joins the record at its first
// write, its exit's flush registered there; the parent's runs only in the parent.
void resetWriterInChild();

// Whether standard output stopped taking what is written to it: the errno it failed with
// (`error`), or given up at the end's deadline (`givenUp`), with what its reader did not
// take (`untaken`, bytes).
struct StandardOutputState
{
    int error;
    bool givenUp;
    uint64_t untaken;
};
StandardOutputState standardOutputState();

}  // namespace fab
