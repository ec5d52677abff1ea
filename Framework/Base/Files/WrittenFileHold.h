#pragma once

// A file that a run writes in place for as long as it runs (an image), held against the
// runs of other processes: an open-file-description lock on the whole file, which the
// kernel releases as the last descriptor of that open file closes, at the process's end
// or crash too, so nothing is left to remove by hand. Within one process the outputs'
// claims (OutputClaims.h) keep a second output off the file before it is opened.

#include <sys/stat.h>

namespace fab {

// Holds the file open for writing as `descriptor` while that open file stays open. False
// with errno EAGAIN when another open file holds it (another run), or with errno set when
// it cannot be held (a file system without such locks).
bool holdWrittenFile(int descriptor);

// The process that holds the file `file` (holdWrittenFile), found among the locks of this
// user's processes' open files as /proc tells them, without looking at the files
// themselves (a dead network or FUSE mount would hold the search); 0 when none is found.
long holderOfWrittenFile(const struct stat& file);

}  // namespace fab
