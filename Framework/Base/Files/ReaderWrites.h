#pragma once

// Writes to an output whose reader sets the pace: a pipe, a FIFO, a socket or a terminal.
// Until the run is asked to end (fab::askEndOfRun) such a write waits for its reader as
// long as it takes, as a write to a pipe should: a slow reader slows the run. Once it is
// asked, the write waits only until fab::endOfRunDeadline(), one deadline for every output,
// and then gives the rest up; the output counts what its reader did not take and tells it
// once, as it closes (untakenText). The waits are polls of a short period that look at the
// ask, on a descriptor of the output's own that does not block, so that a write waiting
// when the ask comes gives up too: none waits in the kernel.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fab {

// How often a wait for a reader looks at the ask.
constexpr std::chrono::milliseconds ReaderPollPeriod{20};

// Whether writes to `fd` wait for a reader: a pipe, a FIFO, a socket or a terminal.
bool waitsOnReader(int fd);

// A descriptor of its own (close-on-exec) for writing to what `fd` writes to: for one that
// waits on a reader, a new open file description of the same pipe, FIFO or terminal that
// does not block, so that no other holder of `fd`'s description (the shell) sees its flags
// change; for anything else, or where no new description can be opened (a socket), a
// duplicate of `fd`. -1, errno set, when neither can be had.
int ownWritingDescriptor(int fd);

// Writes `size` bytes to `fd`, one that waits on a reader, as said above; a descriptor that
// blocks is polled before each write of at most PIPE_BUF bytes. The count written: short
// of `size` only where the wait was given up (past the end's deadline); -1, errno set,
// where a write failed (EPIPE: the reader went away).
ssize_t writeToReader(int fd, const void* bytes, size_t size);

// One output's text on its way to its reader: what waits to be written (held for a
// standard stream), what the end's deadline gave up, and the first failure. Nothing more is written after a failure.
class ReaderText
{
public:
    // `size` bytes after those held, all written to `fd` where `now`, or once they make a
    // block. False, with error() set, where a write failed.
    bool add(int fd, const void* bytes, size_t size, bool now);
    // What is held, written to `fd`.
    bool flush(int fd) { return add(fd, nullptr, 0, true); }
    // Whether add() of `size` bytes writes.
    bool due(size_t size, bool now) const;
    bool holds() const { return !held_.empty(); }
    uint64_t untaken() const { return untaken_; }
    // The first failure's errno; 0 while nothing failed. Another writer of the same
    // standard stream may write this text out, so it is read apart from its writes.
    int error() const { return error_; }

private:
    std::string held_;
    uint64_t untaken_ = 0;
    std::atomic<int> error_{0};
};

// The standard stream `stream` (stdout or stderr), one whose descriptor waits on a reader,
// takes `text`'s next bytes (ReaderText::add) in the order its writers give them, whichever
// library of the process they are in: what the writer before held goes first, then what
// stdio holds for the stream, and `text` is then the stream's last writer. The bytes go
// past stdio, on a descriptor of the process's own. ReaderText::add's result.
bool addToStandardStream(FILE* stream, ReaderText& text, const void* bytes, size_t size, bool now);
// `text`'s held bytes written out, and `text` no longer the stream's writer: for its close.
bool leaveStandardStream(FILE* stream, ReaderText& text);
// `size` bytes to the standard stream `stream` by a writer that holds nothing (a report),
// as addToStandardStream writes them; true when the reader took them whole.
bool writeStandardStream(FILE* stream, const void* bytes, size_t size);
// What the standard streams' last writers hold, written out: for the process's last flush.
void flushStandardStreams();

// From now on standard output and error, where they wait on a reader, are descriptions of
// the process's own that do not block (the shell's stay as they are), so that no line
// printed there through stdio (a message) holds the run's end: one that finds no room is
// lost. For fab::askEndOfRun.
void releaseStandardStreams();

// "48 KiB not taken by the reader of NAME": what an output tells once, at its close, of
// the `bytes` its reader did not take; `name` as the user gave it.
std::string untakenText(uint64_t bytes, const std::string& name);

}  // namespace fab
