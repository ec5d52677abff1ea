#pragma once

// Libraries of two builds in one process: each build's process-wide records carry their
// versions in their names, so a library of another build makes its own rather than use one
// of another layout or rule. It is refused all the same, with the process's end, status 1,
// and the line "Load into one process only the model library and plug-ins of one build":
// - before it is loaded, where it exports a build (LibraryBuild.h) other than this one's;
// - once it is loaded, or as a library of this build loads beside it, where the process
//   holds a record of a build before the records' versions: the singleton registry under
//   its name without a version, which every such build publishes as it loads.

#include <cstdint>
#include <string>

#include "Framework/Base/Export.h"

// This build as its libraries export it: raised with any record that the libraries of one
// process share (a version in a record's name, a layout, a rule).
extern "C" HALVANE_EXPORT const uint32_t halvane_build;

namespace fab {

// Ends the process where the library the loader would open for `path` (a path, or a name
// looked for as the loader does) exports another build. Nothing of the library runs.
void refuseOtherBuildBeforeLoading(const std::string& path);
// Ends the process where the library `handle`, loaded for `path`, exports another build, or
// where a library of an older build is in the process now.
void refuseOtherBuildLoaded(const std::string& path, void* handle);
// As a copy of this code loads: ends the process at once where a library of an older build
// is in it already (no end-of-program handler runs: the older build's reach for records it
// does not share).
void refuseOlderBuildAtLoad();

} // namespace fab
