#pragma once

// Conversions between numbers, truth values and text; escaping in C syntax; quoting,
// splitting, joining, trimming and comparing strings. Characters are bytes, classified
// as in the "C" locale.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A width of NoFormatWidth gives the format the value alone; any other width is passed
// before the value, for formats with a "*" width.
constexpr int NoFormatWidth = INT_MAX;

std::string int2string(int value, const char* format = "%d", int width = NoFormatWidth);
std::string long2string(int64_t value, const char* format = "%ld", int width = NoFormatWidth);
std::string uint64_t2string(uint64_t value, const char* format = "%lu", int width = NoFormatWidth);
std::string size_t2string(size_t value, const char* format = "%zu", int width = NoFormatWidth);
std::string double2string(double value, const char* format = "%g", int width = NoFormatWidth);

std::string bool2string(bool value);  // "true" or "false"
// Case-insensitive, untrimmed: "1", "t", "y", "yes", "on", "true" and "0", "f", "n",
// "no", "off", "false". Anything else gives false and sets *error.
bool string2bool(const std::string& text, bool* error = nullptr);

// Reads an unsigned 64-bit number, wrapping on overflow: leading white space, an
// optional sign ("-" negates), for base 0 a "0x"/"0b"/"0" prefix chooses 16/2/8, and
// in base 10 a size suffix k, m, g, t or p (either case, powers of 1024). `end`
// receives the position after what was read. Never fails; text without digits is 0.
uint64_t ConstCharPtr2DnU64(const char* text, const char** end = nullptr, int base = 0);

// The C escape of one character followed by `next`; `guard` also escapes "@" and the
// first "?" of "??".
std::string makeValidChar(char c, char next, bool guard);
std::string expandUnprintable(const std::string& text, bool guard = false);
std::string makeCharConst(char c, char quote = '\'');
std::string makeStringConst(const std::string& text, char quote = '"');
// Replaces C escape sequences by the characters they stand for.
std::string compileCString(const std::string& text);
std::string unExpandUnprintable(const std::string& text);

// Doubles backslashes, escapes double quotes and encloses the text in double quotes.
std::string quoteString(const std::string& text);
// Removes one pair of matching enclosing double quotes, apostrophes or backquotes.
std::string unquote(const std::string& text);
bool isValidCIdentifier(const char* text);
std::string quoteNonCIndentifier(const std::string& text);

// Replaces every occurrence of `pattern` in the original text, left to right and
// without overlap; returns the number of replacements.
uint32_t replaceString(std::string& text, const std::string& pattern, const std::string& replacement);
void convertWin32Path(std::string& path);
// The folder holding `path`: "." for a plain name, "/" for a name in the root.
std::string folderOf(const std::string& path);
void cropSpace(std::string& text);
std::string strtolower(const std::string& text);
std::string strtoupper(const std::string& text);
bool hasPrefix(const char* text, const char* prefix);
bool hasSuffix(const char* text, const char* suffix);
std::string getCommonPrefix(const std::string& a, const std::string& b);
std::string getCommonSuffix(const std::string& a, const std::string& b);

// With `quote` set, elements that are not C identifiers are quoted with quoteString.
std::string joinString(const std::vector<std::string>& parts, const std::string& separator, bool quote = false);
// Splits at `separator` outside quoted runs ('...' or "..." with backslash escapes);
// each part is trimmed when `crop` is set, then unquoted when `unquoteParts` is set.
std::vector<std::string> splitString(const std::string& text, char separator, bool crop = false,
                                     bool unquoteParts = false);

// The one copy of `text` for the whole process, kept past the static objects'
// destruction: for names and descriptions that many objects repeat. They come from
// the code and the platform's tables, so the set stays small.
const std::string& sharedText(const std::string& text);

bool fileExists(const char* path);
// The part after the last "/", or after the last backslash when there is no "/".
const char* extractFileName(const char* path);
