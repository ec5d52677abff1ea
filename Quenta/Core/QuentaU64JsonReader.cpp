#include "Quenta/Core/QuentaU64JsonReader.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

const char* const OutOfData = "Out of data.";
constexpr uint64_t low60mask = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t highestBit = 0x8000000000000000ull;
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

[[noreturn]] void throwInvalid(const char* part, uint64_t word)
{
    char text[64];
    std::snprintf(text, sizeof text, "Invalid %s in uint64_t 0x%" PRIX64 ".", part, word);
    throw QuentaErrorU64JsonEncodingError(text);
}

[[noreturn]] void throwEncoding(const char* text)
{
    throw QuentaErrorU64JsonEncodingError(text);
}

// The signed value of a one-word negative number (MSB4 1).
int64_t inlineNegative(uint64_t word)
{
    return static_cast<int64_t>(word | c_msb4mask);
}

double bitsDouble(uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Truncation toward zero of a double taken as unsigned (0 to 2^64, NaN giving 0).
bool doubleToU64(double d, uint64_t& out)
{
    if (d < 0 || d > twoTo64)
        return false;
    out = std::isnan(d) ? 0 : d >= twoTo64 ? ~uint64_t(0) : static_cast<uint64_t>(d);
    return true;
}

// The same taken as signed (-2^63 up to below 2^63, NaN giving 0).
bool doubleToS64(double d, int64_t& out)
{
    if (d < -twoTo63 || d >= twoTo63)
        return false;
    out = std::isnan(d) ? 0 : static_cast<int64_t>(d);
    return true;
}

}  // namespace

QuentaValueType QuentaU64JsonReader::getType(uint64_t word)
{
    switch (msb4(word)) {
    case 0x0:
    case 0xF: return QuentaValueType::NumberU64;
    case 0x1: return QuentaValueType::NumberS64;
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: return QuentaValueType::String;
    case 0x8:
        if (msb8(word) == 0x80)
            return QuentaValueType::U64Array;
        break;
    case 0xA:
        if (msb8(word) == 0xA0)
            return QuentaValueType::Array;
        break;
    case 0xB:
        if (msb8(word) == 0xB0)
            return QuentaValueType::Object;
        break;
    case 0xC:
        switch (msb8(word)) {
        case 0xC0: return QuentaValueType::NumberU64;
        case 0xC1: return QuentaValueType::NumberS64;
        case 0xCA: return QuentaValueType::NumberDouble;
        case 0xCB: return QuentaValueType::ByteArray;
        case 0xCC: return QuentaValueType::String;
        case 0xCD: return QuentaValueType::Null;
        case 0xCE:
        case 0xCF: return QuentaValueType::Boolean;
        default: break;
        }
        break;
    case 0xE: return QuentaValueType::Message;
    default: throwInvalid("MSB4", word);
    }
    throwInvalid("MSB8", word);
}

const char* QuentaU64JsonReader::getTypeStr(uint64_t word)
{
    return quentaValueTypeName(getType(word));
}

uint64_t QuentaU64JsonReader::getSizeOfValue(const uint64_t* value)
{
    const uint64_t word = *value;
    const uint64_t n = word & c_low56mask;
    switch (msb4(word)) {
    case 0x0:
    case 0x1:
    case 0xF: return 1;
    case 0x8: return n + 1;
    case 0x9: return (n + 15) / 8;
    case 0xA:
    case 0xB: return n;
    case 0xC:
        switch (msb8(word)) {
        case 0xC0:
        case 0xC1:
        case 0xCA: return 2;
        case 0xCB:
        case 0xCC: return wordsForBytes(n) + 1;
        case 0xCD:
        case 0xCE:
        case 0xCF: return 1;
        default: throwInvalid("MSB8", word);
        }
    case 0xD: throwInvalid("MSB4", word);
    case 0xE: return word & c_msg_max;
    default: return (word & 0xFF) / 8 + 1;  // short string
    }
}

uint64_t QuentaU64JsonReader::getSizeToStep(const uint64_t* value)
{
    const uint64_t size = getSizeOfValue(value);
    if (size == 0)
        throwInvalid("length", *value);
    return size;
}

uint64_t QuentaU64JsonReader::getRequestId(const uint64_t* message)
{
    if (msb4(message[0]) != 0xE)
        throw QuentaErrorException(E_u64json_encoding_error);
    return message[1];
}

uint64_t QuentaU64JsonReader::getInstId(const uint64_t* message)
{
    if (msb4(message[0]) != 0xE)
        throw QuentaErrorException(E_u64json_encoding_error);
    return message[2];
}

int64_t QuentaU64JsonReader::getByteArrayObjectSize(const uint64_t* value, uint64_t available)
{
    if (available == 0 || msb8(value[0]) != 0xB0)
        return -1;
    const uint64_t size = value[0] & c_low56mask;
    if (size < 5 || size > available || value[1] != 1 || value[2] != c_byteArrayMemberStr ||
        value[3] != (c_arrayu64 | (size - 4)) || msb8(value[4]) != 0xCB)
        return -1;
    const uint64_t count = value[4] & c_low56mask;
    return wordsForBytes(count) + 5 == size ? static_cast<int64_t>(count) : -1;
}

void QuentaU64JsonReader::need(uint64_t words) const
{
    if (getRemaining() < words)
        throwEncoding(OutOfData);
}

void QuentaU64JsonReader::mismatch(const std::string& text) const
{
    getType(*position_);
    throw QuentaErrorTypeMismatch(text);
}

void QuentaU64JsonReader::skip()
{
    need(1);
    const uint64_t size = getSizeToStep(position_);
    if (size > getRemaining()) {
        position_ = end_;
        throwEncoding(OutOfData);
    }
    position_ += size;
}

void QuentaU64JsonReader::initToSingleValue(const QuentaU64JsonReader& other)
{
    position_ = other.position_;
    end_ = other.end_;
    need(1);
    const uint64_t size = getSizeOfValue(position_);
    if (size > getRemaining())
        throwEncoding(OutOfData);
    end_ = position_ + size;
}

const uint64_t* QuentaU64JsonReader::checkContainer(uint64_t length, const char* exceedsText,
                                                    const char* malformedText) const
{
    need(2);
    if (length > getRemaining())
        throwEncoding(exceedsText);
    if (length < 2)
        throwEncoding(malformedText);
    return position_ + length;
}

QuentaU64JsonReader::Object QuentaU64JsonReader::openObject()
{
    need(1);
    if (msb4(*position_) != 0xB)
        mismatch("Expected object.");
    const uint64_t* end =
        checkContainer(*position_ & low60mask, "Object length exceeds data length.", "Malformatted object.");
    const uint64_t count = position_[1];
    position_ += 2;
    return Object(this, count, end, position_);
}

QuentaU64JsonReader::Array QuentaU64JsonReader::openArray()
{
    need(1);
    if (msb4(*position_) != 0xA)
        mismatch("Expected array.");
    const uint64_t* end =
        checkContainer(*position_ & low60mask, "Array length exceeds data length.", "Malformatted array.");
    const uint64_t count = position_[1];
    position_ += 2;
    return Array(this, count, end);
}

QuentaU64JsonReader::Request QuentaU64JsonReader::openRequest()
{
    need(4);
    const uint64_t header = *position_;
    if ((header & c_msb7mask) != c_request)
        mismatch("Expected request.");
    if ((header & ~c_msb8mask & c_msb16mask) != c_jsonrpc2)
        throwEncoding("Unrecognised JSON-RPC version");
    const uint64_t length = header & c_msg_max;
    if (length > getRemaining())
        throwEncoding("Request length exceeds data length.");
    if (length < 4)
        throwEncoding("Malformatted request.");
    const uint64_t* messageEnd = position_ + length;
    const uint64_t* idLocation = position_ + 1;
    position_ += 3;
    std::string method;
    persist(method, false);
    Object params = openObject();
    return Request(this, std::move(method), std::move(params), messageEnd, idLocation, msb8(header) == 0xE1);
}

QuentaU64JsonReader QuentaU64JsonReader::openResponseBody(const uint64_t* response, const char* tooShortText)
{
    if (msb8(response[0]) != 0xE2)
        throw QuentaErrorTypeMismatch("Expected response.");
    if ((response[0] & ~c_msb8mask & c_msb16mask) != c_jsonrpc2)
        throwEncoding("Unrecognised JSON-RPC version");
    const uint64_t length = response[0] & c_msg_max;
    if (length < 5)
        throwEncoding(tooShortText);
    return QuentaU64JsonReader(response + 4, response + length);
}

void QuentaU64JsonReader::persist(uint64_t& out)
{
    need(1);
    const uint64_t word = *position_;
    switch (msb8(word)) {
    case 0xC0:
        need(2);
        out = position_[1];
        break;
    case 0xC1:
        need(2);
        if (position_[1] & highestBit)
            mismatch("Cannot convert negative number to NumberU64.");
        out = position_[1];
        break;
    case 0xCA:
        need(2);
        if (!doubleToU64(bitsDouble(position_[1]), out))
            mismatch("Double out of range when converting to NumberU64.");
        break;
    case 0xCE:
    case 0xCF: out = msb8(word) == 0xCF; break;
    default:
        if (msb4(word) == 0x1)
            mismatch("Cannot convert negative number to NumberU64.");
        if (msb4(word) != 0x0 && msb4(word) != 0xF)
            mismatch("Cannot convert non-numeric type to Number.");
        out = word;
    }
    position_ += getSizeOfValue(position_);
}

void QuentaU64JsonReader::persist(int64_t& out)
{
    need(1);
    const uint64_t word = *position_;
    const char* const nonNumeric = "Cannot convert non-numeric type or high positive number to NumberS64.";
    switch (msb8(word)) {
    case 0xC0:
        need(2);
        if (position_[1] & highestBit)
            mismatch("Cannot convert high positive number to NumberS64.");
        out = static_cast<int64_t>(position_[1]);
        break;
    case 0xC1:
        need(2);
        out = static_cast<int64_t>(position_[1]);
        break;
    case 0xCA:
        need(2);
        if (!doubleToS64(bitsDouble(position_[1]), out))
            mismatch("Double out of range when converting to NumberS64.");
        break;
    case 0xCE:
    case 0xCF: out = msb8(word) == 0xCF; break;
    default:
        if (msb4(word) == 0x1)
            out = inlineNegative(word);
        else if (msb4(word) == 0x0)
            out = static_cast<int64_t>(word);
        else
            mismatch(nonNumeric);
    }
    position_ += getSizeOfValue(position_);
}

void QuentaU64JsonReader::persist(double& out)
{
    need(1);
    const uint64_t word = *position_;
    switch (msb8(word)) {
    case 0xC0:
        need(2);
        out = static_cast<double>(position_[1]);
        break;
    case 0xC1:
        need(2);
        out = static_cast<double>(static_cast<int64_t>(position_[1]));
        break;
    case 0xCA:
        need(2);
        out = bitsDouble(position_[1]);
        break;
    case 0xCE:
    case 0xCF: out = msb8(word) == 0xCF ? 1.0 : 0.0; break;
    default:
        if (msb4(word) == 0x1)
            out = static_cast<double>(inlineNegative(word));
        else if (msb4(word) == 0x0 || msb4(word) == 0xF)
            out = static_cast<double>(word);
        else
            mismatch("Cannot convert non-numeric type to double.");
    }
    position_ += getSizeOfValue(position_);
}

void QuentaU64JsonReader::persist(bool& out)
{
    need(1);
    const uint64_t word = *position_;
    if (word == 0 || word == c_false)
        out = false;
    else if (word == 1 || word == c_true)
        out = true;
    else
        mismatch("Cannot convert value to bool.");
    ++position_;
}

void QuentaU64JsonReader::persist(std::string& out, bool memberName)
{
    need(1);
    const uint64_t word = *position_;
    const auto* bytes = reinterpret_cast<const char*>(position_);
    if (word >= 0x2000000000000000ull && word <= 0x7FFFFFFFFFFFFFFFull) {
        const uint64_t length = word & 0xFF;
        need(length / 8 + 1);
        out.assign(bytes + 1, length);
        position_ += length / 8 + 1;
        return;
    }
    if (msb8(word) == 0xCC) {
        const uint64_t length = word & c_low56mask;
        need((length + 15) / 8);
        out.assign(bytes + 8, length);
        position_ += (length + 15) / 8;
        return;
    }
    if (!memberName)
        mismatch("Value is not a string.");
    getType(word);
    throwEncoding("Member name is not a string.");
}

// `count` little-endian bytes packed in the words after the tag word, as whole numbers.
void QuentaU64JsonReader::readPackedWords(uint64_t count, std::vector<uint64_t>& out)
{
    if (count % 8)
        mismatch("Expecting array of uint64_t and got ByteArray with unaligned size.");
    need(count / 8 + 1);
    const uint64_t* first = position_ + 1;
    out.assign(first, first + count / 8);
}

void QuentaU64JsonReader::readWords(std::vector<uint64_t>& out)
{
    out.clear();
    need(1);
    const uint64_t word = *position_;
    const int64_t objectBytes = getByteArrayObjectSize(position_, getRemaining());
    if (msb8(word) == 0x80) {
        const uint64_t count = word & c_low56mask;
        need(count + 1);
        out.assign(position_ + 1, position_ + 1 + count);
        position_ += count + 1;
    } else if (msb8(word) == 0xA0) {
        const uint64_t* start = position_;
        const uint64_t* end = checkContainer(word & c_low56mask, OutOfData, "Malformatted array.");
        const uint64_t count = start[1];
        position_ += 2;
        try {
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t element = 0;
                persist(element);
                out.push_back(element);
            }
        } catch (const QuentaErrorTypeMismatch&) {
            position_ = start;
            throw;
        }
        position_ = end;
    } else if (msb8(word) == 0xCB) {
        const uint64_t count = word & c_low56mask;
        readPackedWords(count, out);
        position_ += wordsForBytes(count) + 1;
    } else if (objectBytes >= 0) {
        position_ += 4;
        try {
            readPackedWords(static_cast<uint64_t>(objectBytes), out);
        } catch (const QuentaErrorTypeMismatch&) {
            position_ -= 4;
            throw;
        }
        position_ += wordsForBytes(static_cast<uint64_t>(objectBytes)) + 1;
    } else {
        mismatch(std::string("Expected an array of uint64_t but got ") + getTypeStr(word) + ".");
    }
}

void QuentaU64JsonReader::persist(std::vector<uint64_t>& out)
{
    readWords(out);
}

void QuentaU64JsonReader::persist(std::vector<uint8_t>& out)
{
    need(1);
    const uint64_t word = *position_;
    const int64_t objectBytes = getByteArrayObjectSize(position_, getRemaining());
    const auto* bytes = reinterpret_cast<const uint8_t*>(position_);
    if (msb8(word) == 0xCB) {
        const uint64_t count = word & c_low56mask;
        need(wordsForBytes(count) + 1);
        out.assign(bytes + 8, bytes + 8 + count);
        position_ += wordsForBytes(count) + 1;
    } else if (objectBytes >= 0) {
        out.assign(bytes + 40, bytes + 40 + objectBytes);
        position_ += word & c_low56mask;
    } else if (msb8(word) == 0x80 || msb8(word) == 0xA0) {
        std::vector<uint64_t> words;
        readWords(words);
        out.resize(words.size() * 8);
        if (!words.empty())
            std::memcpy(out.data(), words.data(), out.size());
    } else {
        mismatch(std::string("Expected ByteArray but got ") + getTypeStr(word) + ".");
    }
}

QuentaU64JsonReader::Object::Object(Object&& other) noexcept
    : reader_(other.reader_), count_(other.count_), end_(other.end_), first_(other.first_)
{
    other.reader_ = nullptr;
}

QuentaU64JsonReader::Object::~Object()
{
    if (reader_)
        reader_->position_ = end_;
}

bool QuentaU64JsonReader::Object::find(const QuentaU64StringConstant& name)
{
    QuentaU64JsonReader& reader = *reader_;
    reader.position_ = first_;
    const uint64_t* words = name.getWords();
    const uint64_t numWords = name.getNumWords();
    while (reader.position_ < end_) {
        if (reader.getRemaining() >= numWords && std::equal(words, words + numWords, reader.position_)) {
            reader.position_ += numWords;
            return true;
        }
        reader.skip();
        if (!reader.hasData())
            throwEncoding(OutOfData);
        reader.skip();
    }
    return false;
}

QuentaU64JsonReader::Array::Array(Array&& other) noexcept
    : reader_(other.reader_), count_(other.count_), end_(other.end_)
{
    other.reader_ = nullptr;
}

QuentaU64JsonReader::Array::~Array()
{
    if (reader_)
        reader_->position_ = end_;
}

QuentaU64JsonReader::Request::Request(QuentaU64JsonReader* reader, std::string method, Object&& params,
                                      const uint64_t* messageEnd, const uint64_t* idLocation, bool notification)
    : reader_(reader), method_(std::move(method)), params_(std::move(params)), messageEnd_(messageEnd),
      idLocation_(idLocation), notification_(notification)
{
}

QuentaU64JsonReader::Request::Request(Request&& other) noexcept
    : reader_(other.reader_), method_(std::move(other.method_)), params_(std::move(other.params_)),
      messageEnd_(other.messageEnd_), idLocation_(other.idLocation_), notification_(other.notification_)
{
    other.reader_ = nullptr;
}

QuentaU64JsonReader::Request::~Request()
{
    if (reader_)
        reader_->position_ = messageEnd_;
}

uint64_t QuentaU64JsonReader::Request::getRequestId() const
{
    if (notification_)
        throw QuentaInternalError("Tried to read request id from a notification");
    return *idLocation_;
}

}  // namespace r0main
}  // namespace quenta
