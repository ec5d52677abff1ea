#pragma once

// The descriptors the library opens for itself keep clear of the standard numbers, which
// are the host's. Below the files' code, so that the process's records use it too.

namespace fab {

// `descriptor` (open, or -1), moved above the standard descriptors where it took the number
// of one the host closed: the host's next open gets that number back, as without the
// library, and the platform's use of a standard descriptor never reaches one of its own.
// The moved copy is close-on-exec; -1, errno set, where it cannot be made.
int aboveStandard(int descriptor);

// pipe2(2) with both ends above the standard descriptors (aboveStandard).
int pipeAboveStandard(int ends[2], int flags);

}  // namespace fab
