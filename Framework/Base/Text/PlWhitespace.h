#pragma once

// The white space of the text parsers: blanks, tabs and line ends.

#include <cstddef>
#include <string>

namespace pl {
namespace whitespace {

inline bool is_whitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The first position from `p` that is not white space, or `end`.
inline size_t skip_whitespace(const std::string& s, size_t p, size_t end)
{
    while (p < end && is_whitespace(s[p]))
        ++p;
    return p;
}

}  // namespace whitespace
}  // namespace pl
