#pragma once

// Files of the build and of the sources that a test or benchmark uses, found when it runs:
// its folder's build writes them to test-paths.txt beside the executable (one NAME=path a
// line, halvane_test_paths() in cmake/Halvane.cmake), so no object carries a path of the
// clone.

#include <string>

namespace halvane_test {

// The path the build named `name`. Ends the process with a message naming what is missing
// when the list or the name is not there: nothing that needs the file could run.
const std::string& buildPath(const std::string& name);

}  // namespace halvane_test
