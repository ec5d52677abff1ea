#pragma once

// The transport log of the remote debug server: one process-wide level, whole lines
// under one mutex, and unique names for the transport's synchronisation objects.
//
// Error lines go to the standard error stream with the error number and its text; trace
// lines go to the standard output and are written only from level 2 on.

#include <string>

namespace vadedi {

// The level the lines are filtered by: 0 at start, levels above 2 act as 2.
void initLogging(int level);
int logLevel();

// An error line written when the level is at least `minLevel` (0: always). The text is
// printf-formatted and cut to 499 characters.
void logError(int minLevel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A trace line, written from level 2 on.
void logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `base`, the low 32 bits of the microseconds since the epoch as a signed number, "_"
// and the process id.
std::string makeUniqueName(const char* base);
// The signed decimal text of `value`; `base` is ignored.
void UnixItoa(int value, char* buffer, int base);

extern const char* const STR_NULL;

}  // namespace vadedi
