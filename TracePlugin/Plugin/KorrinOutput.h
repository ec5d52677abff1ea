#pragma once

// Where the trace lines go: a counted reference to an open, checked file (or a standard
// stream), shared by the instance and the bindings that write to it. The instance closes
// the streams it gives up, and tells a failure of a write, flush or close; the last
// holder's release only frees what is left.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Framework/Base/Files/CheckedFile.h"
#include "Framework/Base/Files/RunOutputs.h"

namespace korrin {

using Output = std::shared_ptr<fab::CheckedFile>;

// Where an output's failure is reported: the instance's error reports.
using ReportError = std::function<void(const std::string& text)>;

// Standard output or error (`standard`: STDOUT_FILENO or STDERR_FILENO) under the name the
// user gave for it, written through the stream's one writer (fab::writeStandard), which
// tells what its reader did not take.
Output standardOutput(int standard, const std::string& name);

// (stem, extension) of a file name; a name ending in '/' or '\' is a directory, in which
// the last element of `defaultName` is used; an empty name takes `defaultName`.
std::pair<std::string, std::string> splitFileName(const std::string& name, const std::string& defaultName);

// Opens `name` for writing as `owner`'s output (fab::openOutputStream), `written` set to
// what that gave of the file (null for one that is not regular); on failure reports the
// error "Failed to open trace-file '<name>'<suffix>: <cause>" and gives an empty reference.
// A write that waits for a FIFO's reader says so through `reportWaiting`, on the writing
// thread, and the close tells there what a reader did not take.
Output openFile(const std::string& name, const std::string& owner, const ReportError& reportError,
                const ReportError& reportWaiting, fab::WrittenFile*& written, const char* suffix = "");

// "Failed to write trace-file '<name>': <cause>" for a file whose write, flush or close failed.
std::string writeFailure(const fab::CheckedFile& file);

}  // namespace korrin
