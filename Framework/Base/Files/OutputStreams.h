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
// - A regular file is written by one output at a time (OutputClaims.h): held from the
//   open, before it is truncated, until the stream is closed.

#include <cstdio>
#include <string>

#include "Framework/Base/Files/FifoOutput.h"

namespace fab {

struct OutputStream
{
    // Null when the file could not be opened.
    FILE* stream = nullptr;
    // Why not, as the system says it ("Is a directory"), or the output that holds the file.
    std::string failure;
    // Refused because another output holds the file.
    bool held = false;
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
