#pragma once

// Opening a file the user named for an output that writes it from the start, as the
// shell's `>` does, with the rules the shell does not need:
// - A FIFO without a reader does not hold the run: the stream opens at once, and its first
//   write waits for a reader (fab::openFifoForWriting), until the run is asked to end,
//   when the write fails as a pipe without a reader does ("Broken pipe").
// - A pipe, FIFO or terminal is written as its reader takes the bytes, until the run is
//   asked to end and its deadline passes (ReaderWrites.h); what the reader did not take
//   is told once, at the close, through `waiting` (fab::tellReaderNotice).
// - A name for a descriptor (/dev/stdout, /dev/fd/N) writes through that descriptor where
//   it stands, when the caller gave it open for writing (fab::duplicateCallerDescriptor),
//   and is refused with "Bad file descriptor" otherwise.
// - The file that standard output or error writes, named by its path, is written through
//   that descriptor where it stands (fab::throughStandardDescriptor), as /dev/stdout is.
// - A regular file is written by one output at a time (OutputClaims.h): claimed before
//   it is opened, so that a refused output makes no file (one refused as it opens, the
//   file found another's after all, removes the file its open made), and held until the
//   stream is closed.
// - A regular file named by a path is one of the run's resumable outputs (RunOutputs.h),
//   registered as it opens and until it closes, whatever the output: the stream keeps how
//   far it has written it, and opened while a restore is coming it keeps what it holds
//   until the restore's end cuts it. It is written at its end (O_APPEND), so that a
//   cut by another program (a log's rotation) leaves no hole, and is told as the next
//   write finds it (fab::writeAtEnd).

#include <cstdio>
#include <string>

#include "Framework/Base/Files/FifoOutput.h"
#include "Framework/Base/Files/RunOutputs.h"

namespace fab {

struct OutputStream
{
    // Null when the file could not be opened.
    FILE* stream = nullptr;
    // Why not, as the system says it ("Is a directory"), or the output that holds the file.
    std::string failure;
    // Refused because another output holds the file (or a run's folder holds it).
    bool held = false;
    // Of a regular file named by a path: what the stream has written of it, while it is
    // open; null for any other file.
    WrittenFile* written = nullptr;
};

// `owner` names the output in another output's refusal ("TRACE.libKorrinTrace",
// "IoT_Halvane_2400.se.uart0"); `waiting` is called, at most once, when a write begins
// to wait for a FIFO's reader.
OutputStream openOutputStream(const std::string& name, const std::string& owner, ReaderWait waiting);

// A stream that writes to `descriptor`, which it owns and closes, as the streams above
// write, telling at the close through `notice` (fab::tellReaderNotice) what a reader did
// not take; `name` is the file as the user named it. Null, errno set, when it cannot be
// made; `descriptor` is then closed.
FILE* openDescriptorStream(int descriptor, const std::string& name, ReaderWait notice);

}  // namespace fab
