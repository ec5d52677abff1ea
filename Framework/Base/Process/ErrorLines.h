#pragma once

// The lines the process's records say on standard error (their fatal errors among them,
// after which the process ends at once). The records lie beneath the standard streams'
// writer, which the library's copies load above them: each copy of the writer routes the
// lines through itself as it loads, so that what it gathered is written before them and
// they come after the console text given before them. Without a writer they go straight
// onto descriptor 2; the host's stderr FILE is the host's.

#include <cstddef>
#include <string_view>

namespace ProcessSingleton {

// Writes `size` bytes of one line, whole, on standard error; false where they were lost.
using ErrorLineWriter = bool (*)(const char* bytes, size_t size);

// The writer of every later line. Constant data only: safe as a library loads.
void routeErrorLines(ErrorLineWriter writer);

// `text` on standard error, through the writer where one is routed; errno kept.
void sayErrorLine(std::string_view text);

} // namespace ProcessSingleton
