#include "Quenta/Core/QuentaValue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

const char* const NotContainer = "getU64JsonDataForObjectOrArray() may only be called for Object, Array or Message.";

std::string wordsAsBytes(const uint64_t* words, size_t count)
{
    return count ? std::string(reinterpret_cast<const char*>(words), count * sizeof(uint64_t)) : std::string();
}

// Round half up into 0 to 2^64 - 1; false outside.
bool roundToU64(double d, uint64_t& out)
{
    const double rounded = std::floor(d + 0.5);
    if (!(rounded >= 0 && rounded <= 18446744073709551616.0))
        return false;
    out = rounded >= 18446744073709551616.0 ? ~uint64_t(0) : static_cast<uint64_t>(rounded);
    return true;
}

const char* skipSpace(const char* p)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

uint64_t textAsU64(const std::string& text, uint64_t otherwise)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const uint64_t integer = std::strtoull(begin, &end, 0);
    if (*end && std::strchr(".eEpP", *end)) {
        errno = 0;
        const double d = std::strtod(begin, &end);
        uint64_t rounded = 0;
        return errno == 0 && end != begin && !*skipSpace(end) && roundToU64(d, rounded) ? rounded : otherwise;
    }
    return errno == 0 && end != begin && !*skipSpace(end) ? integer : otherwise;
}

}  // namespace

QuentaValue::QuentaValue(double value) : type_(Type::NumberDouble)
{
    std::memcpy(&scalar_, &value, sizeof value);
}

QuentaValue::QuentaValue(QuentaU64JsonReader& reader)
{
    reader.persist(*this);
}

QuentaValue::QuentaValue(const QuentaU64JsonReader& reader)
{
    QuentaU64JsonReader copy(reader);
    copy.persist(*this);
}

void QuentaValue::setU64JsonDataForObjectOrArray(const uint64_t* words, size_t numWords)
{
    const uint64_t header = numWords ? words[0] : 0;
    if (msb8(header) == 0xB0)
        type_ = Type::Object;
    else if (msb8(header) == 0xA0)
        type_ = Type::Array;
    else if (msb4(header) == 0xE)
        type_ = Type::Message;
    else
        throw QuentaErrorTypeMismatch("setU64JsonDataForObjectOrArray() may only be called for Object, Array or Message.");
    scalar_ = 0;
    bytes_ = wordsAsBytes(words, numWords);
}

void QuentaValue::refuse(const char* target) const
{
    throw QuentaErrorTypeMismatch(std::string("Not implicitly converting ") + getTypeStr(type_) + " to " + target + ".");
}

bool QuentaValue::getBool() const
{
    if (type_ == Type::Boolean)
        return scalar_ != 0;
    if (type_ != Type::NumberU64 && type_ != Type::NumberS64)
        refuse("bool");
    if (scalar_ > 1)
        throw QuentaErrorTypeMismatch("Not implicitly converting non-0/1 integer to bool.");
    return scalar_ == 1;
}

uint64_t QuentaValue::getU64() const
{
    if (type_ == Type::NumberS64 && static_cast<int64_t>(scalar_) < 0)
        throw QuentaErrorTypeMismatch("Not implicitly converting negative integer to NumberU64.");
    if (type_ != Type::Boolean && type_ != Type::NumberU64 && type_ != Type::NumberS64)
        refuse("NumberU64");
    return scalar_;
}

int64_t QuentaValue::getS64() const
{
    if (type_ == Type::NumberU64 && scalar_ > uint64_t(INT64_MAX))
        throw QuentaErrorTypeMismatch("Not implicitly converting high positive integer to NumberS64.");
    if (type_ != Type::Boolean && type_ != Type::NumberU64 && type_ != Type::NumberS64)
        refuse("NumberS64");
    return static_cast<int64_t>(scalar_);
}

double QuentaValue::getDouble() const
{
    switch (type_) {
    case Type::Boolean:
    case Type::NumberS64: return static_cast<double>(static_cast<int64_t>(scalar_));
    case Type::NumberU64: return static_cast<double>(scalar_);
    case Type::NumberDouble: {
        double d = 0;
        std::memcpy(&d, &scalar_, sizeof d);
        return d;
    }
    default: refuse("NumberDouble");
    }
}

const std::string& QuentaValue::getString() const
{
    if (type_ != Type::String)
        refuse("String");
    return bytes_;
}

std::vector<uint64_t> QuentaValue::getVectorU64() const
{
    if (type_ == Type::ByteArray && bytes_.size() % 8)
        throw QuentaErrorTypeMismatch("Not implicitly converting ByteArray which is not a multiple of 8 to U64Array.");
    if (type_ != Type::ByteArray && type_ != Type::U64Array)
        refuse("U64Array");
    std::vector<uint64_t> words(bytes_.size() / 8);
    if (!words.empty())
        std::memcpy(words.data(), bytes_.data(), words.size() * 8);
    return words;
}

std::vector<uint8_t> QuentaValue::getVectorU8(size_t maxSize) const
{
    if (type_ != Type::ByteArray && type_ != Type::U64Array)
        refuse("ByteArray");
    const size_t count = std::min(maxSize, bytes_.size());
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
}

const uint64_t* QuentaValue::getU64JsonDataForObjectOrArray(size_t& numWords) const
{
    if (type_ != Type::Array && type_ != Type::Object && type_ != Type::Message)
        throw QuentaErrorTypeMismatch(NotContainer);
    numWords = bytes_.size() / 8;
    return reinterpret_cast<const uint64_t*>(bytes_.data());
}

std::vector<uint64_t> QuentaValue::getAsVectorU64() const
{
    switch (type_) {
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64:
    case Type::NumberDouble: return {scalar_};
    case Type::String:
    case Type::ByteArray:
    case Type::U64Array: {
        std::vector<uint64_t> words(wordsForBytes(bytes_.size()));
        if (!words.empty())
            std::memcpy(words.data(), bytes_.data(), bytes_.size());
        return words;
    }
    default: return {};
    }
}

uint64_t QuentaValue::getAsU64(uint64_t otherwise) const
{
    switch (type_) {
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64: return scalar_;
    case Type::NumberDouble: {
        uint64_t rounded = 0;
        return roundToU64(getDouble(), rounded) ? rounded : otherwise;
    }
    case Type::String: return textAsU64(bytes_, otherwise);
    case Type::ByteArray:
    case Type::U64Array: {
        if (bytes_.empty() || bytes_.size() > 8)
            return otherwise;
        uint64_t v = 0;
        std::memcpy(&v, bytes_.data(), bytes_.size());
        return v;
    }
    default: return otherwise;
    }
}

std::string QuentaValue::getAsString() const
{
    char text[32];
    switch (type_) {
    case Type::Null: return "null";
    case Type::Boolean: return scalar_ ? "true" : "false";
    case Type::NumberU64: return int64ToString(static_cast<int64_t>(scalar_), "0x%llx");
    case Type::NumberS64: {
        const auto v = static_cast<int64_t>(scalar_);
        return v < 0 ? "-" + int64ToString(static_cast<int64_t>(0 - scalar_), "0x%llx") : int64ToString(v, "0x%llx");
    }
    case Type::NumberDouble: std::snprintf(text, sizeof text, "%g", getDouble()); return text;
    case Type::String: return bytes_;
    case Type::ByteArray: return toHex(std::vector<uint8_t>(bytes_.begin(), bytes_.end()), " ", true);
    case Type::U64Array: return toHex(getVectorU64(), " ", true);
    case Type::Array:
    case Type::Object:
    case Type::Message: {
        std::ostringstream out;
        size_t numWords = 0;
        const uint64_t* words = getU64JsonDataForObjectOrArray(numWords);
        convertU64JsonToJson(IncorrectSingleLineFormat, words, numWords, out);
        return out.str();
    }
    }
    return std::string();
}

std::string QuentaValue::getAsJson(JsonFormat format) const
{
    QuentaU64JsonWriter writer;
    writer.persist(*this);
    return writer.size() ? messageToString(writer.getStart(), format) : std::string();
}

std::ostream& operator<<(std::ostream& out, const QuentaValue& value)
{
    return out << value.getAsJson(IncorrectSingleLineFormat);
}

QuentaValue jsonToQuentaValue(const std::string& text)
{
    QuentaU64JsonWriter writer;
    convertJsonToU64Json(text, writer);
    QuentaValue value;
    writer.copyToQuentaValue(value);
    return value;
}

namespace {

template <typename T>
QuentaValue readScalar(QuentaU64JsonReader& reader)
{
    T value{};
    reader.persist(value);
    return QuentaValue(value);
}

}  // namespace

void QuentaU64JsonReader::persist(QuentaValue& out)
{
    need(1);
    const uint64_t word = *position_;
    out = QuentaValue();
    switch (getType(word)) {
    case QuentaValueType::Null:
        if (word != c_null)
            throw QuentaErrorTypeMismatch("Got non-Null value when expecting Null.");
        ++position_;
        return;
    case QuentaValueType::Boolean: out = readScalar<bool>(*this); return;
    case QuentaValueType::NumberU64: out = readScalar<uint64_t>(*this); return;
    case QuentaValueType::NumberS64: out = readScalar<int64_t>(*this); return;
    case QuentaValueType::NumberDouble: out = readScalar<double>(*this); return;
    case QuentaValueType::String: out = readScalar<std::string>(*this); return;
    case QuentaValueType::U64Array: {
        std::vector<uint64_t> words;
        persist(words);
        QuentaU64JsonWriter::writeU64ArrayToQuentaValue(words, out);
        return;
    }
    default: break;
    }
    // Byte arrays in either form.
    if (getType(word) == QuentaValueType::ByteArray || getByteArrayObjectSize(position_, getRemaining()) >= 0) {
        std::vector<uint8_t> bytes;
        persist(bytes);
        QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(bytes.data(), bytes.size(), out);
        return;
    }
    const uint64_t size = getSizeToStep(position_);
    need(size);
    out.setU64JsonDataForObjectOrArray(position_, size);
    position_ += size;
}

void QuentaU64JsonWriter::persist(const QuentaValue& value)
{
    switch (value.type_) {
    case QuentaValueType::Null: appendWord(c_null); break;
    case QuentaValueType::Boolean: persist(value.scalar_ != 0); break;
    case QuentaValueType::NumberU64: persist(value.scalar_); break;
    case QuentaValueType::NumberS64: persist(static_cast<int64_t>(value.scalar_)); break;
    case QuentaValueType::NumberDouble: persist(value.getDouble()); break;
    case QuentaValueType::String: persist(value.bytes_); break;
    case QuentaValueType::ByteArray: persistByteArray(value.bytes_.data(), value.bytes_.size()); break;
    case QuentaValueType::U64Array: persist(value.getVectorU64()); break;
    case QuentaValueType::Array:
    case QuentaValueType::Object:
    case QuentaValueType::Message: {
        const size_t count = value.bytes_.size() / 8;
        if (count)
            std::memcpy(append(count), value.bytes_.data(), count * 8);
        break;
    }
    }
}

void QuentaU64JsonWriter::copyToQuentaValue(QuentaValue& out) const
{
    QuentaU64JsonReader reader(start_, end_);
    reader.persist(out);
}

void QuentaU64JsonWriter::writeU64ArrayToQuentaValue(const std::vector<uint64_t>& words, QuentaValue& out)
{
    out = QuentaValue();
    out.type_ = QuentaValueType::U64Array;
    out.bytes_ = wordsAsBytes(words.data(), words.size());
}

void QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(const uint8_t* data, size_t count, QuentaValue& out)
{
    out = QuentaValue();
    out.type_ = QuentaValueType::ByteArray;
    if (count)
        out.bytes_.assign(reinterpret_cast<const char*>(data), count);
}

}  // namespace r0main
}  // namespace quenta
