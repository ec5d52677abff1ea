#pragma once

// Names that stand for something else: symbolic links, followed to the file they name,
// the names of this process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N), which a file the user names is written through rather than
// opened anew. The path of the file that standard output or error writes is written
// through that descriptor likewise (StandardFiles.h).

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

}  // namespace fab
