#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// Character classes of the "C" locale, whatever locale the process runs in.
bool isSpaceByte(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isPrintableByte(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}
bool isDigitByte(unsigned char c)
{
    return c >= '0' && c <= '9';
}
bool isAlphaByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexDigitByte(unsigned char c)
{
    return isDigitByte(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isOctalDigitByte(unsigned char c)
{
    return c >= '0' && c <= '7';
}
unsigned char lowerByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}
unsigned char upperByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}
// The value of a digit in bases up to 36; 36 for anything that is no digit.
int digitValue(unsigned char c)
{
    if (isDigitByte(c))
        return c - '0';
    if (isAlphaByte(c))
        return lowerByte(c) - 'a' + 10;
    return 36;
}

bool isIdentifierStart(unsigned char c)
{
    return isAlphaByte(c) || c == '_';
}
bool isIdentifierChar(unsigned char c)
{
    return isIdentifierStart(c) || isDigitByte(c);
}

// Formats one value; the text is not cut short however long it turns out.
template <typename Value>
std::string formatValue(const char* format, int width, Value value)
{
    if (format == nullptr)
        return std::string();
    const auto print = [&](char* buffer, size_t size) {
        return width == NoFormatWidth ? std::snprintf(buffer, size, format, value)
                                      : std::snprintf(buffer, size, format, width, value);
    };
    char buffer[80];
    const int length = print(buffer, sizeof(buffer));
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(buffer))
        return std::string(buffer, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    print(&text[0], text.size());
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string transformBytes(const std::string& text, unsigned char (*transform)(unsigned char))
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(transform(static_cast<unsigned char>(c)));
    return result;
}

std::string numericEscape(unsigned char c, char next)
{
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), isHexDigitByte(static_cast<unsigned char>(next)) ? "\\%03o" : "\\x%02x",
                  static_cast<unsigned>(c));
    return buffer;
}

// Reads up to `maxDigits` digits of a class from text[i...], advancing i.
unsigned readEscapeDigits(const std::string& text, size_t& i, unsigned maxDigits, unsigned base,
                          bool (*isDigitOfBase)(unsigned char))
{
    unsigned value = 0;
    for (unsigned n = 0; n < maxDigits && i < text.size() && isDigitOfBase(static_cast<unsigned char>(text[i])); ++n, ++i)
        value = value * base + static_cast<unsigned>(digitValue(static_cast<unsigned char>(text[i])));
    return value;
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

std::string int2string(int value, const char* format, int width)
{
    return formatValue(format, width, value);
}

std::string long2string(int64_t value, const char* format, int width)
{
    return formatValue(format, width, value);
}

std::string uint64_t2string(uint64_t value, const char* format, int width)
{
    return formatValue(format, width, value);
}

std::string size_t2string(size_t value, const char* format, int width)
{
    return formatValue(format, width, value);
}

std::string double2string(double value, const char* format, int width)
{
    return formatValue(format, width, value);
}

std::string bool2string(bool value)
{
    return value ? "true" : "false";
}

bool string2bool(const std::string& text, bool* error)
{
    static const struct
    {
        const char* word;
        bool value;
    } words[] = {
        {"1", true},  {"t", true},  {"y", true},  {"yes", true}, {"on", true},   {"true", true},
        {"0", false}, {"f", false}, {"n", false}, {"no", false}, {"off", false}, {"false", false},
    };
    const std::string lower = strtolower(text);
    for (const auto& entry : words) {
        if (lower == entry.word) {
            if (error)
                *error = false;
            return entry.value;
        }
    }
    if (error)
        *error = true;
    return false;
}

uint64_t ConstCharPtr2DnU64(const char* text, const char** end, int base)
{
    if (text == nullptr) {
        if (end)
            *end = text;
        return 0;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isSpaceByte(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const auto prefixed = [&p](char letter) { return p[0] == '0' && lowerByte(p[1]) == letter; };
    if (base == 0) {
        if (prefixed('x')) {
            base = 16;
            p += 2;
        } else if (prefixed('b')) {
            base = 2;
            p += 2;
        } else {
            base = (p[0] == '0') ? 8 : 10;
        }
    } else if ((base == 16 && prefixed('x')) || (base == 2 && prefixed('b'))) {
        p += 2;
    }
    uint64_t value = 0;
    bool anyDigit = false;
    if (base >= 2 && base <= 36) {
        for (int digit; (digit = digitValue(*p)) < base; ++p, anyDigit = true)
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (base == 10 && anyDigit) {
        static const char suffixes[] = "kmgtp";
        if (const char* suffix = *p ? std::strchr(suffixes, lowerByte(*p)) : nullptr) {
            value <<= 10 * (suffix - suffixes + 1);
            ++p;
        }
    }
    if (negative)
        value = 0 - value;
    if (end)
        *end = reinterpret_cast<const char*>(p);
    return value;
}

std::string makeValidChar(char c, char next, bool guard)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    if (isPrintableByte(byte)) {
        if (guard && (byte == '@' || (byte == '?' && next == '?')))
            return numericEscape(byte, next);
        switch (byte) {
        case '\'': return "\\'";
        case '\\': return "\\\\";
        case '"': return "\\042";
        default: return std::string(1, c);
        }
    }
    switch (byte) {
    case 7: return "\\a";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 11: return "\\v";
    case 13: return "\\r";
    default: return numericEscape(byte, next);
    }
}

std::string expandUnprintable(const std::string& text, bool guard)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        result += makeValidChar(text[i], i + 1 < text.size() ? text[i + 1] : '\0', guard);
    return result;
}

std::string makeCharConst(char c, char quote)
{
    return quote + makeValidChar(c, '\0', false) + quote;
}

std::string makeStringConst(const std::string& text, char quote)
{
    return quote + expandUnprintable(text, false) + quote;
}

std::string compileCString(const std::string& text)
{
    static const char letters[] = "abfnrtv";
    static const char codes[] = {7, 8, 12, 10, 13, 9, 11};
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '\\') {
            result += c;
            continue;
        }
        if (i == text.size())
            break;
        const char escaped = text[i];
        if (const char* letter = escaped ? std::strchr(letters, escaped) : nullptr) {
            result += codes[letter - letters];
            ++i;
        } else if (isOctalDigitByte(static_cast<unsigned char>(escaped))) {
            result += static_cast<char>(readEscapeDigits(text, i, 3, 8, isOctalDigitByte) & 0xFF);
        } else if (escaped == 'x') {
            ++i;
            result += static_cast<char>(readEscapeDigits(text, i, 2, 16, isHexDigitByte));
        } else {
            result += escaped;
            ++i;
        }
    }
    return result;
}

std::string unExpandUnprintable(const std::string& text)
{
    return compileCString(text);
}

std::string quoteString(const std::string& text)
{
    std::string result = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + '"';
}

std::string unquote(const std::string& text)
{
    if (text.size() >= 2 && text.front() == text.back() &&
        (text.front() == '"' || text.front() == '\'' || text.front() == '`'))
        return text.substr(1, text.size() - 2);
    return text;
}

bool isValidCIdentifier(const char* text)
{
    if (text == nullptr || !isIdentifierStart(static_cast<unsigned char>(*text)))
        return false;
    for (const char* p = text + 1; *p; ++p)
        if (!isIdentifierChar(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

std::string quoteNonCIndentifier(const std::string& text)
{
    // The length check keeps a text with an embedded NUL from passing as its prefix.
    const bool identifier = std::strlen(text.c_str()) == text.size() && isValidCIdentifier(text.c_str());
    return identifier ? text : quoteString(text);
}

uint32_t replaceString(std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return 0;
    std::string result;
    uint32_t count = 0;
    size_t position = 0;
    for (size_t found; (found = text.find(pattern, position)) != std::string::npos; position = found + pattern.size()) {
        result.append(text, position, found - position);
        result += replacement;
        ++count;
    }
    if (count == 0)
        return 0;
    result.append(text, position, std::string::npos);
    text.swap(result);
    return count;
}

void convertWin32Path(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void cropSpace(std::string& text)
{
    const auto isSpace = [](char c) { return isSpaceByte(static_cast<unsigned char>(c)); };
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    text.erase(last, text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
}

std::string strtolower(const std::string& text)
{
    return transformBytes(text, lowerByte);
}

std::string strtoupper(const std::string& text)
{
    return transformBytes(text, upperByte);
}

bool hasPrefix(const char* text, const char* prefix)
{
    text = orEmpty(text);
    prefix = orEmpty(prefix);
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool hasSuffix(const char* text, const char* suffix)
{
    text = orEmpty(text);
    suffix = orEmpty(suffix);
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return textLength >= suffixLength && std::strcmp(text + textLength - suffixLength, suffix) == 0;
}

std::string getCommonPrefix(const std::string& a, const std::string& b)
{
    const auto limit = a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    return std::string(a.begin(), std::mismatch(a.begin(), limit, b.begin()).first);
}

std::string getCommonSuffix(const std::string& a, const std::string& b)
{
    const auto limit = a.rbegin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    return std::string(std::mismatch(a.rbegin(), limit, b.rbegin()).first.base(), a.end());
}

std::string joinString(const std::vector<std::string>& parts, const std::string& separator, bool quote)
{
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += quote ? quoteNonCIndentifier(parts[i]) : parts[i];
    }
    return result;
}

std::vector<std::string> splitString(const std::string& text, char separator, bool crop, bool unquoteParts)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    const size_t size = text.size();
    for (size_t start = 0;;) {
        size_t i = start;
        while (i < size && text[i] != separator) {
            const char quote = text[i++];
            if (quote != '\'' && quote != '"')
                continue;
            while (i < size && text[i] != quote)
                i += (text[i] == '\\' && i + 1 < size) ? 2 : 1;
            if (i < size)
                ++i;  // the closing quote
        }
        std::string part = text.substr(start, i - start);
        if (crop)
            cropSpace(part);
        parts.push_back(unquoteParts ? unquote(part) : part);
        if (i >= size)
            return parts;
        start = i + 1;
    }
}

namespace {

// The texts shared, made at the first call under their lock, not by a first use's guard,
// which a fork child could find held by a thread it lacks, and never destroyed. Both are
// constant-initialised: a static constructor of another file may share a text before
// this file's own run.
fab::ForkSafeMutex sharedTextsLock;
std::unordered_set<std::string>* sharedTexts = nullptr;

}  // namespace

const std::string& sharedText(const std::string& text)
{
    const std::lock_guard<fab::ForkSafeMutex> lock(sharedTextsLock);
    if (!sharedTexts)
        sharedTexts = new std::unordered_set<std::string>;
    return *sharedTexts->insert(text).first;
}

bool fileExists(const char* path)
{
    struct stat status;
    return path != nullptr && ::stat(path, &status) == 0;
}

const char* extractFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}
