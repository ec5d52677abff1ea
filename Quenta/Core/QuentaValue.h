#pragma once

// One protocol value of any type, self-contained: scalars and strings natively, arrays,
// objects and messages as their encoded words, so a value of any depth is one copy to
// read and one to write. Strict getters refuse conversions with a type mismatch; getAsU64
// converts leniently and never fails.

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaU64Json.h"

namespace quenta {
namespace r0main {

class QuentaU64JsonReader;

class QuentaValue
{
public:
    using Type = QuentaValueType;

    QuentaValue() = default;
    explicit QuentaValue(bool value) : type_(Type::Boolean), scalar_(value) {}
    explicit QuentaValue(uint64_t value) : type_(Type::NumberU64), scalar_(value) {}
    explicit QuentaValue(int64_t value) : type_(Type::NumberS64), scalar_(static_cast<uint64_t>(value)) {}
    explicit QuentaValue(double value);
    explicit QuentaValue(const std::string& text) : type_(Type::String), bytes_(text) {}
    explicit QuentaValue(const char* text) : QuentaValue(std::string(text)) {}
    // Reads one value and leaves the reader behind it.
    explicit QuentaValue(QuentaU64JsonReader& reader);
    // Reads the value at the reader's position, leaving the reader where it is.
    explicit QuentaValue(const QuentaU64JsonReader& reader);

    // The name of the type; "(invalid type)" for any other number.
    static const char* getTypeStr(Type type) { return quentaValueTypeName(type); }
    Type getType() const { return type_; }

    // The encoded words of one array, object or message.
    void setU64JsonDataForObjectOrArray(const uint64_t* words, size_t numWords);

    bool getBool() const;
    uint64_t getU64() const;
    int64_t getS64() const;
    double getDouble() const;
    const std::string& getString() const;
    std::vector<uint64_t> getVectorU64() const;
    // At most the first `maxSize` bytes of a byte or U64 array.
    std::vector<uint8_t> getVectorU8(size_t maxSize) const;
    const uint64_t* getU64JsonDataForObjectOrArray(size_t& numWords) const;
    // The stored 64 bits or bytes as words; empty for null and containers. Never throws.
    std::vector<uint64_t> getAsVectorU64() const;
    // The value as a number where a rule converts it, else `otherwise`. Never throws.
    uint64_t getAsU64(uint64_t otherwise) const;
    // Printable text of any value: numbers in hexadecimal, containers as JSON text.
    std::string getAsString() const;
    std::string getAsJson(JsonFormat format) const;

    bool operator==(const QuentaValue& other) const
    {
        return type_ == other.type_ && scalar_ == other.scalar_ && bytes_ == other.bytes_;
    }
    bool operator!=(const QuentaValue& other) const { return !(*this == other); }

private:
    friend class QuentaU64JsonReader;
    friend class QuentaU64JsonWriter;
    [[noreturn]] void refuse(const char* target) const;

    Type type_ = Type::Null;
    uint64_t scalar_ = 0;
    std::string bytes_;
};

// As getAsJson in IncorrectSingleLineFormat.
std::ostream& operator<<(std::ostream& out, const QuentaValue& value);

// JSON text parsed into a value; QuentaErrorJsonParseError when it does not parse.
QuentaValue jsonToQuentaValue(const std::string& text);

using QuentaValueMap = std::map<std::string, QuentaValue>;

}  // namespace r0main
}  // namespace quenta
