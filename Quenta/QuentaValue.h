#pragma once

// The debug server's typed value, as far as the component framework reads it until the
// server core is built.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quenta {
namespace r0main {

class QuentaValue
{
public:
    enum Kind
    {
        Null,
        Bool,
        NumberU64,
        NumberS64,
        NumberDouble,
        String,
        ByteArray,
        U64Array,
        U64Json  // an array, object or message held in the word encoding
    };

    QuentaValue() = default;
    static QuentaValue fromBool(bool b) { return QuentaValue(Bool, b ? 1 : 0); }
    static QuentaValue fromU64(uint64_t v) { return QuentaValue(NumberU64, v); }
    static QuentaValue fromS64(int64_t v) { return QuentaValue(NumberS64, static_cast<uint64_t>(v)); }
    static QuentaValue fromDouble(double x)
    {
        QuentaValue value(NumberDouble, 0);
        value.double_ = x;
        return value;
    }
    static QuentaValue fromString(const std::string& s)
    {
        QuentaValue value(String, 0);
        value.text_ = s;
        return value;
    }
    static QuentaValue fromBytes(const std::vector<uint8_t>& bytes)
    {
        QuentaValue value(ByteArray, 0);
        value.text_.assign(bytes.begin(), bytes.end());
        return value;
    }
    static QuentaValue fromWords(Kind kind, const std::vector<uint64_t>& words)
    {
        QuentaValue value(kind, 0);
        value.words_ = words;
        return value;
    }

    Kind getKind() const { return kind_; }
    bool getBool() const { return number_ != 0; }
    uint64_t getU64() const { return number_; }
    int64_t getS64() const { return static_cast<int64_t>(number_); }
    double getDouble() const { return double_; }
    const std::string& getString() const { return text_; }
    const std::vector<uint64_t>& getWords() const { return words_; }

    // The printable text: a string unchanged, a flag as "true" or "false", a number in
    // decimal; empty for the other kinds.
    std::string getAsString() const
    {
        switch (kind_) {
        case String: return text_;
        case Bool: return number_ ? "true" : "false";
        case NumberU64: return std::to_string(number_);
        case NumberS64: return std::to_string(static_cast<int64_t>(number_));
        case NumberDouble: return std::to_string(double_);
        default: return std::string();
        }
    }

    // Integers give their value; a double floor(x + 0.5) when that lies in 0 to 2^64; a
    // string read whole in base 0 (as a double when it stops at ".eEpP"); a byte array of
    // 1 to 8 bytes little-endian; anything else the default.
    uint64_t getAsU64(uint64_t defaultValue) const
    {
        switch (kind_) {
        case Bool:
        case NumberU64:
        case NumberS64: return number_;
        case NumberDouble: return roundedDouble(double_, defaultValue);
        case String: return stringAsU64(defaultValue);
        case ByteArray: {
            if (text_.empty() || text_.size() > 8)
                return defaultValue;
            uint64_t v = 0;
            std::memcpy(&v, text_.data(), text_.size());
            return v;
        }
        default: return defaultValue;
        }
    }

private:
    QuentaValue(Kind kind, uint64_t number) : kind_(kind), number_(number) {}

    static uint64_t roundedDouble(double x, uint64_t defaultValue)
    {
        const double rounded = std::floor(x + 0.5);
        return rounded >= 0 && rounded < 18446744073709551616.0 ? static_cast<uint64_t>(rounded) : defaultValue;
    }
    static bool onlySpaceFrom(const char* p)
    {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        return *p == 0;
    }
    uint64_t stringAsU64(uint64_t defaultValue) const
    {
        const char* text = text_.c_str();
        char* end = nullptr;
        errno = 0;
        const uint64_t v = std::strtoull(text, &end, 0);
        if (end != text && errno == 0 && onlySpaceFrom(end))
            return v;
        if (end && *end && std::strchr(".eEpP", *end)) {
            const double x = std::strtod(text, &end);
            if (end != text && onlySpaceFrom(end))
                return roundedDouble(x, defaultValue);
        }
        return defaultValue;
    }

    Kind kind_ = Null;
    uint64_t number_ = 0;
    double double_ = 0;
    std::string text_;
    std::vector<uint64_t> words_;
};

}  // namespace r0main
}  // namespace quenta
