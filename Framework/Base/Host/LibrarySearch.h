#pragma once

// Where the loader would look for a library named without a '/', asked for by code of this
// object: the folders of its search path in its order (the object's RPATH, LD_LIBRARY_PATH
// with an empty entry as the current folder, the object's RUNPATH, the system folders), as
// the loader itself lists them.

#include <string>

namespace fab {

// The first file of any kind named `name` in those folders, as a path; empty where there is
// none. The loader's cache of system libraries, which it reads before the system folders,
// is left out: it lists only libraries that were regular files as it was made.
std::string firstInLibrarySearch(const std::string& name);

} // namespace fab
