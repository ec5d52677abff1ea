#pragma once

// Names that stand for something else: symbolic links, followed to the file they name,
// the names of this process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N), which a file the user names is written through rather than
// opened anew, and the path of the file that standard output or error writes, which is
// written through that descriptor likewise.

#include <sys/stat.h>

#include <string>

namespace fab {

// `path` with every symbolic link at its end followed (those of /dev/fd and /proc/self/fd
// too); a link that names nothing gives the name it would create. With `descriptor`, the
// walk stops at a name for one of this process's descriptors and gives its number there
// (-1 when there is none). False, with errno set, when the links cannot be read.
bool followedName(const std::string& path, std::string& followed, int* descriptor = nullptr);

// The descriptor of this process that `path` names, its links followed, whether it is open
// or not. -1 when it names none.
int descriptorNamed(const std::string& path);

// Whether a file the user named is refused as a name for a descriptor the caller did not
// give open for writing (EBADF); told without opening anything, for a file written only
// later.
bool isRefusedDescriptorName(const std::string& path);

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
