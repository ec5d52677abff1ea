#pragma once

// Text and number helpers shared by the whole debug server. Strings are byte strings;
// character classes are those of the C library's current locale. Stateless, callable
// from any thread.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quenta {
namespace r0main {

bool stringStartsWith(const std::string& s, const std::string& prefix);
bool caseInsensitiveStringStartsWith(const std::string& s, const std::string& prefix);
bool stringContains(const std::string& s, const std::string& part);
bool caseInsensitiveEqual(const std::string& a, const std::string& b);
// Without leading and trailing blanks, tabs, line ends and vertical tabs; form feeds stay.
std::string stripSpaces(const std::string& s);
std::string stringToLower(std::string s);
// Every occurrence of `from`, left to right; inserted text is not searched again.
void replaceString(std::string& s, const std::string& from, const std::string& to);
// Every byte that is not alphanumeric becomes "_"; a leading digit gets a "_" in front.
std::string nameToCname(const std::string& name);
// Whether `prefix` is empty, equals `path` or is followed in it by ".".
bool isPrefixOfHierarchicalPath(const std::string& path, const std::string& prefix);
// Whether the text holds ".", "p" or "P", or an "e"/"E" that is not a hexadecimal digit.
bool looksLikeFloatingPoint(const std::string& s);
// Whole-text glob matching ("*", "?", "[...]" with "!" and ranges, "\" escapes) of the
// texts up to their first NUL; a malformed pattern matches nothing.
bool wildcardMatch(const std::string& pattern, const std::string& s);

// "true", "t", "yes", "y", "enable", "enabled" and their opposites, any case and blanks
// around; otherwise a whole integer or double, true when not 0. `error` is set when
// nothing fits (the result is then false) and cleared otherwise.
bool stringToBool(const std::string& s, bool& error);
// A number read as strtoull does in base 0, optionally followed by one of the units
// k, M, G, T, P, E (powers of 1024); anything else sets `error` and gives 0.
uint64_t stringToUintAllowingPowerOfTwoUnit(const std::string& s, bool& error);
// The variable read as strtoull does in base 0; `defaultValue` when it is not set.
uint64_t getEnvU64(const char* name, uint64_t defaultValue);
// Whether the variable reads true by string2bool; unset or unreadable is false.
bool getEnvFlag(const char* name);

// `value` through the printf `format`; at most 79 characters.
std::string int64ToString(int64_t value, const char* format);
// printf-style formatting of any length; QuentaInternalError when formatting fails.
std::string stringvprintf(const char* format, va_list args);
// The value scaled to a unit prefix (steps of 1000, or of 1024 upwards), "  1.50 k".
std::string kMG(double value, int precision, bool base1024, bool plainWhenNoUnit);
// "0x" when asked, then the value right-aligned in `width` (0: no filling).
std::string to_hexstring(uint64_t value, int width, bool withPrefix, bool lowercase);
// Upper-case hexadecimal elements between separators; `padded` gives each its full width.
std::string toHex(const std::vector<uint8_t>& bytes, const std::string& separator, bool padded);
std::string toHex(const std::vector<uint64_t>& words, const std::string& separator, bool padded);
// The bytes as the inside of a JSON string, in double quotes when asked: control bytes
// (0x7F among them), the quote and the backslash are escaped, and so is every byte from
// 0x80 up that is not part of a valid UTF-8 sequence; such sequences pass unchanged.
std::ostream& quoteStringToJson(std::ostream& stream, const char* data, size_t length, bool withQuotes);
std::string quoteStringToJson(const std::string& s, bool withQuotes);
// ["a", "b"] with the elements quoted; [0x1, 0xFF] for words.
std::ostream& operator<<(std::ostream& stream, const std::vector<std::string>& strings);
std::ostream& operator<<(std::ostream& stream, const std::vector<uint64_t>& words);
bool isValidUtf8(const std::string& s);

// The parts between single-character separators; `maxSplits` above 0 limits how many
// separators split; parts are stripped when `strip` and left out when empty and
// `skipEmpty`. An empty text has no parts.
std::vector<std::string> splitString(const std::string& s, char separator, int maxSplits, bool strip, bool skipEmpty);

uint64_t getPid();
// The system keeps at most 15 bytes of a thread name; a failure is ignored.
void setCurrentThreadName(const std::string& name);

}  // namespace r0main
}  // namespace quenta
