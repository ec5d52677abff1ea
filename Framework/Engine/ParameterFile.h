#pragma once

// The reading of a parameter file (`-f`): "name=value" lines, blank lines and "#"
// comments outside a pair of quotes; space around names and values is dropped, and a
// value written between a pair of the same quote loses the pair. Read apart from the
// engine that applies the settings, so any text can be read without a platform.

#include <istream>
#include <string>
#include <vector>

namespace zav {

struct ParameterFileLine
{
    unsigned number = 0;  // from 1
    std::string name;     // with `value`, when `error` is null
    std::string value;
    const char* error = nullptr;  // what is wrong with the line
};

// The setting and faulty lines of `in`, in order; a line holding binary data is the last.
std::vector<ParameterFileLine> readParameterFile(std::istream& in);

}  // namespace zav
