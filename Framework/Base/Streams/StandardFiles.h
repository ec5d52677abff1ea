#pragma once

// The files that standard output and error write: what the standard streams' writer writes
// (StandardStreams.h), and what a file the user names is written through where it is one
// of them, in order with the rest of that stream's text.

#include <sys/stat.h>

namespace fab {

// The file the standard descriptor `standard` (STDOUT_FILENO, STDERR_FILENO) is open for
// writing on, in `file`; false where it writes none (closed, read-only, a path only). What
// that stream's writer writes (StandardStreams.h).
bool standardFileWritten(int standard, struct stat& file);

// The standard output or error (STDOUT_FILENO, STDERR_FILENO) whose writer writes the file
// `file`: the one open for writing on it (standardFileWritten), the same device and inode;
// -1 when neither is.
int standardDescriptorWriting(const struct stat& file);

// "standard output" or "standard error", for the descriptor `standard`.
const char* standardStreamName(int standard);

// Whether standard output or error writes the file `file` that `descriptor` was just
// opened on, by the name the user gave: if so, `descriptor` is closed and replaced by a
// copy (close-on-exec) of that standard descriptor, -1 with errno set when the copy
// failed. An output onto the shell's own file writes through that stream's writer, in
// order with the rest of its text (StandardStreams.h), as one naming /dev/stdout does,
// and never truncates or replaces it.
bool throughStandardDescriptor(int& descriptor, const struct stat& file);

}  // namespace fab
