#pragma once

// The one writer of standard output and the one of standard error for the whole process:
// every line the run writes there, from any thread or library (the model, the plug-ins,
// the launcher), goes through it in the order written. Its record is one per process,
// shared by every library built with a copy of this code (the trace plug-in), and holds no
// code of any of them.
//
// - stdio holds what goes to a stream as it would without the writer (standard output on
//   a terminal a line, otherwise a block; standard error nothing; a buffer a host gives it
//   with setvbuf), the outputs' text among the rest, and hands it over a block at a time;
//   fflush(stdout), a host's exit and the process's last flush write it out. The writer
//   keeps apart what is a message and what an output's, and holds nothing but the start of
//   an output's line that a message would otherwise split: the message goes first, the
//   line once it ends. On a terminal an output's text shows as it comes, and a message
//   after the start of an output's line starts a line of its own.
// - Where standard output and error are one file (2>&1), what standard output holds is
//   written before a message to standard error.
// - No write waits for the writer it comes from: a thread that writes again while it
//   writes (a signal handler that prints, a failure told from inside a write) writes
//   straight to the descriptor. The writers' record lives until the process's last
//   flush; what comes later (stdio's flush at exit) goes straight to the descriptor.
// - The shell's descriptors 1 and 2 are never replaced, reopened or changed: a pipe, FIFO
//   or terminal is written on a description of the process's own opened beside the
//   shell's, a socket or a pty master on the shell's own without waiting in the kernel
//   (ReaderWrites.h), so a child started at any time inherits them as the shell gave them.
// - The writes are bounded as every write to a reader is (ReaderWrites.h): once the run was
//   asked to end and its deadline passed, a stream whose reader took nothing more is given
//   up, and what its reader did not take is told once, on the other stream, at the last
//   flush.
// - Standard output that fails for any cause (a terminal hung up, a full disk, its reader
//   gone) is said to have failed, once, on standard error, which takes the platform's
//   messages from then on, as it does once standard output was given up; an output onto
//   it fails as any output does, and says so.
// - With routeStandardStreams() (StandardStreamRouting.h), stdio's stdout and stderr and
//   the iostreams' cout, cerr and clog (through stdio, as they write without the writer)
//   write through these writers too.

#include <cstddef>
#include <cstdint>

namespace fab {

// The most of an output's line a standard stream holds for its end.
constexpr size_t ReaderBlockBytes = 4096;

// Who writes to a standard stream: an output the user named onto it (a UART's "-", a
// trace's STDOUT, a file named /dev/stdout), whose text is lost where the stream failed,
// or the platform's messages (stdio, iostreams, the reports), which standard error takes
// once standard output failed or was given up.
enum class StandardText
{
    Output,
    Messages
};

// `size` bytes of `kind` to standard output or error (`standard`: STDOUT_FILENO or
// STDERR_FILENO) after every byte given before, written out with what is held where
// `now`. False, errno set, where they were lost: the stream (for messages, standard error
// too) failed; for an output, also where the stream failed before.
bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now);

// What the standard streams hold, written out, and what their readers did not take told:
// for the process's last flush. Anything written later is written as before.
void flushStandardStreams();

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
