#pragma once

// Where the trace lines go: a counted reference to an open stream, shared by the instance
// and the bindings that write to it. The last holder's release flushes the stream and
// closes it, unless it is standard output or standard error, which are only flushed.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace korrin {

using Output = std::shared_ptr<FILE>;

// A reference that closes `stream` with closeTraceFile; empty for a null stream.
Output makeOutput(FILE* stream);
void closeTraceFile(FILE* stream);
bool isStandardStream(FILE* stream);

// (stem, extension) of a file name; a name ending in '/' or '\' is a directory, in which
// the last element of `defaultName` is used; an empty name takes `defaultName`.
std::pair<std::string, std::string> splitFileName(const std::string& name, const std::string& defaultName);

// Opens `name` for writing; on failure writes
// "Error: Failed to open trace-file '<name>'<suffix>" and gives an empty reference.
Output openFile(const std::string& name, const char* suffix = "");

}  // namespace korrin
