/*
 * Looks up build paths by name in a list read from beside the executable, and exits the process
 * with status 1 when the list or the name is missing.
 */
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "Framework/Base/Host/DynLib.h"

namespace halvane_test {

namespace {

using PathList = std::map<std::string, std::string>;

[[noreturn]] void missing(const std::string& what)
{
    std::fprintf(stderr, "test paths: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

PathList readPathList()
{
    std::string folder;
    if (int error = fab::GetExecutableDir(folder))
        missing("the executable's folder cannot be found (errno " + std::to_string(error) + ")");
    const std::string file = folder + "/test-paths.txt";
    std::ifstream in(file);
    if (!in)
        missing(file + " cannot be read");
    PathList paths;
    for (std::string line; std::getline(in, line);) {
        // Only the first '=' splits, so "A=/x=y" gives A the path "/x=y"; a line without one is
        // skipped, and a repeated name keeps its last path.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            paths[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return paths;
}

}  // namespace

const std::string& buildPath(const std::string& name)
{
    // Read on the first call and never changed afterwards, so the returned references stay valid
    // between calls.
    static const PathList paths = readPathList();
    const auto found = paths.find(name);
    if (found == paths.end())
        missing("test-paths.txt beside the executable names no " + name);
    return found->second;
}

}  // namespace halvane_test
