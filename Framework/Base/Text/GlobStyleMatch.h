#pragma once

// Whole-text matching of names against glob patterns: "*" any sequence, "?" any one
// character, "[...]" a set ("!" first negates, "a-z" ranges, "]" or "-" first are
// literal), "\" takes the next character literally. Throws std::runtime_error for a
// malformed pattern, as far as matching reaches into it. Meant for short names.

#include <string>

bool GlobStyleMatch(const std::string& pattern, const std::string& text);
// The same language where a malformed pattern, as far as matching reaches into it, does
// not match instead of throwing.
bool GlobStyleMatchOrFalse(const std::string& pattern, const std::string& text);
// The grammar version of GlobStyleMatch.
int GlobStyleMatchVersion();
