#pragma once

// Libraries of two builds in one process: each build's process-wide records carry their
// versions in their names, so a library of another build makes its own rather than use one
// of another layout or rule. It is refused all the same, with the process's end, status 1,
// and the line "Load into one process only the model library and plug-ins of one build":
// - before it is loaded, where its file carries a build note (LibraryBuild.h) of another
//   build; or as it is loaded, where a library of that name in the process already does;
// - once it is loaded, or as a library of this build loads beside it, where the process
//   holds a record of a build before the records' versions: the singleton registry under
//   its name without a version, which every such build publishes as it loads.

#include <cstdint>
#include <string>

namespace fab {

// A library opened as DynOpen opens it with a check (DynLib.h): the file opened once, the
// process ended where it is of another build before anything of it runs, and that same file
// loaded; then refuseOtherBuildLoaded. Null where the loader fails, its error in DynError.
void* openLibraryOfThisBuild(const std::string& path, bool baseNamespace = false);
// The check of a library file open at `descriptor`: ends the process where the file carries
// another build's note.
void refuseOtherBuildOf(const std::string& file, int descriptor);
// Ends the process where the library `handle`, loaded for `path`, carries another build's
// note, or where a library of an older build is in the process now.
void refuseOtherBuildLoaded(const std::string& path, void* handle);
// As a copy of this code loads: ends the process at once where a library of an older build
// is in it already (no end-of-program handler runs: the older build's reach for records it
// does not share).
void refuseOlderBuildAtLoad();

} // namespace fab
