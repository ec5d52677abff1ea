#include "Quenta/Core/QuentaUtils.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/GlobStyleMatch.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Quenta/Core/QuentaErrorException.h"

namespace quenta {
namespace r0main {

namespace {

char lowerByte(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool sameIgnoringCase(char a, char b)
{
    return lowerByte(a) == lowerByte(b);
}

bool isStrippedSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v';
}

// Whether the whole non-empty text reads as a number through `read`, which sets the end.
template <typename Read>
bool readsWhole(const std::string& text, Read read)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    read(begin, &end);
    return end != begin && *end == 0;
}

}  // namespace

bool stringStartsWith(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool caseInsensitiveStringStartsWith(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), sameIgnoringCase);
}

bool stringContains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

bool caseInsensitiveEqual(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameIgnoringCase);
}

std::string stripSpaces(const std::string& s)
{
    const auto first = std::find_if_not(s.begin(), s.end(), isStrippedSpace);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), isStrippedSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string stringToLower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), lowerByte);
    return s;
}

void replaceString(std::string& s, const std::string& from, const std::string& to)
{
    ::replaceString(s, from, to);
}

std::string nameToCname(const std::string& name)
{
    std::string cname = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) ? "_" : "";
    for (char c : name)
        cname += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return cname;
}

bool isPrefixOfHierarchicalPath(const std::string& path, const std::string& prefix)
{
    if (prefix.empty() || path == prefix)
        return true;
    return path.size() > prefix.size() && stringStartsWith(path, prefix) && path[prefix.size()] == '.';
}

bool looksLikeFloatingPoint(const std::string& s)
{
    if (s.find_first_of(".pP") != std::string::npos)
        return true;
    const auto isX = [&s](size_t i) { return i < s.size() && (s[i] == 'x' || s[i] == 'X'); };
    return s.size() >= 2 && !isX(1) && !isX(2) && s.find_first_of("eE") != std::string::npos;
}

bool wildcardMatch(const std::string& pattern, const std::string& s)
{
    return GlobStyleMatchOrFalse(pattern.c_str(), s.c_str());
}

bool stringToBool(const std::string& s, bool& error)
{
    error = false;
    const std::string t = stringToLower(stripSpaces(s));
    for (const char* yes : {"true", "t", "yes", "y", "enable", "enabled"}) {
        if (t == yes)
            return true;
    }
    for (const char* no : {"false", "f", "no", "n", "disable", "disabled"}) {
        if (t == no)
            return false;
    }
    long integer = 0;
    if (readsWhole(t, [&integer](const char* b, char** e) { integer = std::strtol(b, e, 0); }))
        return integer != 0;
    double real = 0;
    if (readsWhole(t, [&real](const char* b, char** e) { real = std::strtod(b, e); }))
        return real < 0 || real > 0;
    error = true;
    return false;
}

uint64_t stringToUintAllowingPowerOfTwoUnit(const std::string& s, bool& error)
{
    error = false;
    const char* begin = s.c_str();
    char* end = nullptr;
    uint64_t value = std::strtoull(begin, &end, 0);
    if (end == begin) {
        error = true;
        return 0;
    }
    static const char units[] = "kMGTPE";
    if (*end) {
        const char* unit = std::strchr(units, *end);
        if (unit)
            value <<= 10 * (unit - units + 1);
        end += unit != nullptr;
    }
    if (*end || end != begin + s.size()) {
        error = true;
        return 0;
    }
    return value;
}

uint64_t getEnvU64(const char* name, uint64_t defaultValue)
{
    std::string text;
    return fab::get_env_as_string(name, text, true) ? std::strtoull(text.c_str(), nullptr, 0) : defaultValue;
}

bool getEnvFlag(const char* name)
{
    std::string text;
    bool error = false;
    return fab::get_env_as_string(name, text, true) && ::string2bool(text, &error) && !error;
}

std::string int64ToString(int64_t value, const char* format)
{
    char text[80];
    std::snprintf(text, sizeof text, format, static_cast<long long>(value));
    return text;
}

std::string stringvprintf(const char* format, va_list args)
{
    std::vector<char> buffer(1024);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (needed < 0)
            throw QuentaInternalError("stringvprintf() return error code");
        if (static_cast<size_t>(needed) < buffer.size())
            return buffer.data();
        buffer.resize(static_cast<size_t>(needed) + 1);
    }
}

std::string kMG(double value, int precision, bool base1024, bool plainWhenNoUnit)
{
    static const char* const units[] = {"y", "z", "a", "f", "p", "n", "u", "m", "",
                                        "k", "M", "G", "T", "P", "E", "Z", "Y"};
    const double base = base1024 ? 1024 : 1000;
    int index = 8;
    if (value >= base) {
        value /= base;
        index = 9;
        while (value >= base && index < 16) {
            value /= base;
            ++index;
        }
    } else if (value < 0.999999 && !base1024) {
        for (int step = 0; step < 8 && value < 0.999999; ++step) {
            value *= 1000;
            --index;
        }
    }
    const bool plain = plainWhenNoUnit && index == 8;
    char text[80];
    std::snprintf(text, sizeof text, "%*.*f %.1s", plain ? 4 : precision + 4, plain ? 0 : precision, value,
                  units[index]);
    return text;
}

std::string to_hexstring(uint64_t value, int width, bool withPrefix, bool lowercase)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, lowercase ? "%*llx" : "%*llX", width, static_cast<unsigned long long>(value));
    return (withPrefix ? "0x" : "") + std::string(digits);
}

namespace {

template <typename T>
std::string hexElements(const std::vector<T>& elements, const std::string& separator, bool padded)
{
    std::ostringstream out;
    out << std::uppercase << std::hex << std::setfill('0');
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i)
            out << separator;
        out << std::setw(padded ? 2 * sizeof(T) : 0) << uint64_t(elements[i]);
    }
    return out.str();
}

// The length of the valid UTF-8 sequence that starts the bytes, 0 when none does.
size_t utf8SequenceLength(const char* bytes, size_t available)
{
    // Per lead byte: its payload bits, the continuation count and the smallest code
    // point the sequence may encode.
    struct Lead
    {
        unsigned char first, last, payload;
        size_t continuations;
        uint32_t minimum;
    };
    static const Lead leads[] = {
        {0x00, 0x7F, 0x7F, 0, 0}, {0xC0, 0xDF, 0x1F, 1, 0x80}, {0xE0, 0xEF, 0x0F, 2, 0x800}, {0xF0, 0xF7, 0x07, 3, 0x10000}};
    const auto byte = static_cast<unsigned char>(bytes[0]);
    const Lead* lead = std::find_if(std::begin(leads), std::end(leads),
                                    [byte](const Lead& l) { return byte >= l.first && byte <= l.last; });
    if (lead == std::end(leads) || available <= lead->continuations)
        return 0;
    uint32_t codePoint = byte & lead->payload;
    for (size_t k = 1; k <= lead->continuations; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    if (codePoint < lead->minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return lead->continuations + 1;
}

const char* shortEscape(unsigned char byte)
{
    switch (byte) {
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

}  // namespace

std::string toHex(const std::vector<uint8_t>& bytes, const std::string& separator, bool padded)
{
    return hexElements(bytes, separator, padded);
}

std::string toHex(const std::vector<uint64_t>& words, const std::string& separator, bool padded)
{
    return hexElements(words, separator, padded);
}

std::ostream& quoteStringToJson(std::ostream& stream, const char* data, size_t length, bool withQuotes)
{
    if (withQuotes)
        stream << '"';
    size_t run = 0;  // start of the bytes not yet written
    for (size_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const char* escape = shortEscape(byte);
        if (!escape && byte >= 0x20 && byte < 0x7F) {
            ++i;
            continue;
        }
        // A whole UTF-8 sequence passes unchanged, so text keeps its characters.
        const size_t sequence = byte >= 0x80 ? utf8SequenceLength(data + i, length - i) : 0;
        if (sequence) {
            i += sequence;
            continue;
        }
        stream.write(data + run, static_cast<std::streamsize>(i - run));
        run = ++i;
        if (escape)
            stream << escape;
        else
            stream << "\\u" << std::setfill('0') << std::setw(4) << std::hex << unsigned(byte) << std::dec;
    }
    stream.write(data + run, static_cast<std::streamsize>(length - run));
    if (withQuotes)
        stream << '"';
    return stream;
}

std::string quoteStringToJson(const std::string& s, bool withQuotes)
{
    std::ostringstream out;
    quoteStringToJson(out, s.data(), s.size(), withQuotes);
    return out.str();
}

std::ostream& operator<<(std::ostream& stream, const std::vector<std::string>& strings)
{
    stream << '[';
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i)
            stream << ", ";
        quoteStringToJson(stream, strings[i].data(), strings[i].size(), true);
    }
    return stream << ']';
}

std::ostream& operator<<(std::ostream& stream, const std::vector<uint64_t>& words)
{
    if (words.empty())
        return stream << "[]";
    return stream << "[0x" << toHex(words, ", 0x", false) << ']';
}

bool isValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t sequence = utf8SequenceLength(s.data() + i, s.size() - i);
        if (!sequence)
            return false;
        i += sequence;
    }
    return true;
}

std::vector<std::string> splitString(const std::string& s, char separator, int maxSplits, bool strip, bool skipEmpty)
{
    std::vector<std::string> parts;
    if (s.empty())
        return parts;
    size_t position = 0;
    for (int counter = 0;; ++counter) {
        const size_t found = s.find(separator, position);
        const bool split = found != std::string::npos && (maxSplits < 1 || counter < maxSplits);
        std::string part = s.substr(position, split ? found - position : std::string::npos);
        if (strip)
            part = stripSpaces(part);
        if (!(skipEmpty && part.empty()))
            parts.push_back(part);
        if (!split)
            return parts;
        position = found + 1;
    }
}

uint64_t getPid()
{
    return static_cast<uint64_t>(::getpid());
}

void setCurrentThreadName(const std::string& name)
{
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace r0main
}  // namespace quenta
