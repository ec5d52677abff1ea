#pragma once

// The process's limits as a line tells them: a descriptor limit (ulimit -n) or the file-size
// limit (ulimit -f) reached is named with the way past it, never a bare system error. Every
// line at such a limit takes its words from here, so that each says it alike.

#include <cstdint>
#include <string>

namespace fab {

// Whether `error` (an open's errno) says that no descriptor was to be had.
bool descriptorsRanOut(int error);

// The descriptor limit reached with `error` (EMFILE: the process's, ENFILE: the system's)
// and the way past it.
std::string descriptorLimitCause(int error);

// Why a file of `size` bytes cannot be made here: the file-size limit is below it, and the
// limit that lets it be made. Empty where the limit allows it. A file made past the limit
// would end the process by SIGXFSZ, or fail with EFBIG where that signal is ignored.
std::string fileSizeLimitCause(uint64_t size);

// The system's `error` for a line: its text, and for a limit reached (EMFILE, ENFILE, or
// EFBIG under a file-size limit) that limit and the way past it.
std::string errorText(int error);

}  // namespace fab
