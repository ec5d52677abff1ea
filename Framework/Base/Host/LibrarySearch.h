#pragma once

// Where the loader would look for a library named without a '/', asked for by code of this
// object: the folders of its search path in its order (the object's RPATH, LD_LIBRARY_PATH
// with an empty entry as the current folder, the object's RUNPATH, the system folders), as
// the loader itself lists them, and in each the hardware subfolders it tries before the
// folder itself (glibc-hwcaps/x86-64-v3, tls/x86_64, ...).

#include <string>

namespace fab {

// The first place named `name` in those folders that the loader would open and not pass
// over, as a path; empty where there is none. It passes over a name it cannot open (none
// there, or unreadable) and an ELF file of another class or machine, and stops at anything
// else: a library it loads, a file it fails on, or a FIFO or device it would wait on or
// read. Each is opened without blocking, so that a FIFO never holds the look. The loader's
// cache of system libraries, which it reads before the system folders, is
// left out: it lists only libraries that were regular files as it was made.
std::string firstInLibrarySearch(const std::string& name);

} // namespace fab
