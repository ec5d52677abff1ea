#include "Quenta/Core/QuentaU64JsonWriter.h"

#include <algorithm>
#include <cstring>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

const QuentaU64StringConstant instIdName("instId");

// The header of a message of `length` words.
uint64_t messageHeader(uint64_t kind, size_t length)
{
    if (length > c_msg_max)
        throw QuentaInternalError("U64JSON encoding error: message too large");
    return kind | c_jsonrpc2 | length;
}

}  // namespace

QuentaU64JsonWriter::QuentaU64JsonWriter(QuentaU64JsonWriter&& other) noexcept
    : start_(other.start_), end_(other.end_), capacityEnd_(other.capacityEnd_), borrowed_(other.borrowed_)
{
    other.start_ = other.end_ = other.capacityEnd_ = other.borrowed_ = nullptr;
}

QuentaU64JsonWriter& QuentaU64JsonWriter::operator=(QuentaU64JsonWriter&& other) noexcept
{
    std::swap(start_, other.start_);
    std::swap(end_, other.end_);
    std::swap(capacityEnd_, other.capacityEnd_);
    std::swap(borrowed_, other.borrowed_);
    return *this;
}

void QuentaU64JsonWriter::increaseCapacity(size_t k)
{
    const size_t used = size();
    uint64_t* words = new uint64_t[k + 2 * used + 20];
    std::copy(start_, end_, words);
    releaseBuffer();
    start_ = words;
    end_ = words + used;
    capacityEnd_ = words + k + 2 * used + 20;
}

uint64_t* QuentaU64JsonWriter::append(size_t k)
{
    if (static_cast<size_t>(capacityEnd_ - end_) < k)
        increaseCapacity(k);
    uint64_t* first = end_;
    end_ += k;
    return first;
}

void QuentaU64JsonWriter::persist(uint64_t value)
{
    if (value < c_inlineLimit || value >= c_msb4mask) {
        appendWord(value);
        return;
    }
    uint64_t* words = append(2);
    words[0] = c_u64;
    words[1] = value;
}

void QuentaU64JsonWriter::persist(int64_t value)
{
    constexpr int64_t lowestInline = -(int64_t(1) << 60);
    if (value >= 0 && uint64_t(value) < c_inlineLimit) {
        appendWord(uint64_t(value));
    } else if (value < 0 && value >= lowestInline) {
        appendWord(uint64_t(value) & 0x1FFFFFFFFFFFFFFFull);
    } else {
        uint64_t* words = append(2);
        words[0] = c_s64;
        words[1] = uint64_t(value);
    }
}

void QuentaU64JsonWriter::persist(bool value)
{
    appendWord(value ? c_true : c_false);
}

void QuentaU64JsonWriter::persist(double value)
{
    uint64_t* words = append(2);
    words[0] = c_double;
    std::memcpy(&words[1], &value, sizeof value);
}

void QuentaU64JsonWriter::persist(const std::string& text)
{
    const size_t length = text.size();
    // The seventh byte lands in the tag word's top byte, where it must make a string tag.
    const bool shortForm = length <= 6 || (length <= 255 && static_cast<signed char>(text[6]) > 0x1F);
    if (shortForm) {
        const size_t count = length / 8 + 1;
        uint64_t* words = append(count);
        words[count - 1] = 0;
        words[0] = length | 0x2000000000000000ull;
        std::memcpy(reinterpret_cast<char*>(words) + 1, text.data(), length);
        return;
    }
    const size_t count = wordsForBytes(length) + 1;
    uint64_t* words = append(count);
    words[0] = c_string | length;
    words[count - 1] = 0;
    std::memcpy(words + 1, text.data(), length);
}

void QuentaU64JsonWriter::persist(const QuentaU64StringConstant& name)
{
    const uint64_t* words = name.getWords();
    std::copy(words, words + name.getNumWords(), append(name.getNumWords()));
}

void QuentaU64JsonWriter::persist(const std::vector<uint64_t>& values)
{
    uint64_t* words = append(values.size() + 1);
    words[0] = c_arrayu64 | values.size();
    std::copy(values.begin(), values.end(), words + 1);
}

void QuentaU64JsonWriter::persistByteArray(const void* bytes, size_t count)
{
    const size_t data = wordsForBytes(count);
    uint64_t* words = append(data + 5);
    words[0] = c_object | (data + 5);
    words[1] = 1;
    words[2] = c_byteArrayMemberStr;
    words[3] = c_arrayu64 | (data + 1);
    words[4] = c_bytearray | count;
    if (data) {
        words[4 + data] = 0;
        std::memcpy(words + 5, bytes, count);
    }
}

const uint64_t* QuentaU64JsonWriter::persistU64JsonValue(const uint64_t* value)
{
    const uint64_t size = QuentaU64JsonReader::getSizeOfValue(value);
    uint64_t* copy = append(size);
    std::copy(value, value + size, copy);
    return copy;
}

const uint64_t* QuentaU64JsonWriter::copyRequestAndModifyInstId(const uint64_t* request, uint64_t instId)
{
    const size_t length = request[0] & c_msg_max;
    clear();
    if (getCapacity() < length) {
        releaseBuffer();
        start_ = end_ = new uint64_t[length + 20];
        capacityEnd_ = start_ + length + 20;
    }
    std::copy(request, request + length, start_);
    end_ = start_ + length;
    if (length > 2)
        start_[2] = instId;
    // Every step stays within the copy: a method or params that run past it end the scan.
    size_t params = 3;
    if (params < length)
        params += QuentaU64JsonReader::getSizeToStep(start_ + params);
    if (params >= length)
        return start_;
    const size_t paramsEnd = std::min<uint64_t>(params + QuentaU64JsonReader::getSizeToStep(start_ + params), length);
    for (size_t member = params + 2; member < paramsEnd;) {
        if (start_[member] == instIdName.getWords()[0]) {
            if (member + 1 < length && QuentaU64JsonReader::getSizeOfValue(start_ + member + 1) == 1)
                start_[member + 1] = instId;
            break;
        }
        member += QuentaU64JsonReader::getSizeToStep(start_ + member);
        if (member >= length)
            break;
        member += QuentaU64JsonReader::getSizeToStep(start_ + member);
    }
    return start_;
}

void QuentaU64JsonWriter::setObjectMember(QuentaU64JsonReader& source, const std::string& path,
                                          const QuentaU64JsonWriter& value)
{
    setObjectMemberInternal(source, splitString(path, '.', 0, false, false), 0, value, false);
}

void QuentaU64JsonWriter::setObjectMemberInternal(QuentaU64JsonReader& source, const std::vector<std::string>& names,
                                                  size_t depth, const QuentaU64JsonWriter& value, bool create)
{
    const bool fromSource = !create && source.hasData();
    if (depth == names.size()) {
        if (fromSource)
            source.skip();
        std::copy(value.getStart(), value.getEnd(), append(value.size()));
        return;
    }
    if (fromSource) {
        const uint64_t* position = source.getPosition();
        const bool object = msb8(*position) == 0xB0 &&
                            QuentaU64JsonReader::getByteArrayObjectSize(position, source.getRemaining()) < 0;
        if (!object) {
            source.skip();
        } else {
            if (source.getRemaining() < 2)
                throw QuentaErrorU64JsonEncodingError("Out of data.");
            const uint64_t length = *position & c_low56mask;
            if (length > source.getRemaining())
                throw QuentaErrorU64JsonEncodingError("Object length exceeds data length.");
            if (length < 2)
                throw QuentaErrorU64JsonEncodingError("Malformatted object.");
            const uint64_t* objectEnd = position + length;
            source.setPosition(position + 2);
            Object copy(this);
            try {
                if (!copyMembersSetting(source, objectEnd, copy, names, depth, value)) {
                    copy.key(names[depth]);
                    setObjectMemberInternal(source, names, depth + 1, value, true);
                }
            } catch (...) {
                source.setPosition(objectEnd);
                throw;
            }
            source.setPosition(objectEnd);
            return;
        }
    }
    Object created(this);
    created.key(names[depth]);
    setObjectMemberInternal(source, names, depth + 1, value, true);
}

bool QuentaU64JsonWriter::copyMembersSetting(QuentaU64JsonReader& source, const uint64_t* objectEnd, Object& copy,
                                             const std::vector<std::string>& names, size_t depth,
                                             const QuentaU64JsonWriter& value)
{
    bool matched = false;
    while (source.getPosition() < objectEnd) {
        std::string name;
        source.persist(name, true);
        copy.key(name);
        if (name == names[depth]) {
            setObjectMemberInternal(source, names, depth + 1, value, false);
            matched = true;
            continue;
        }
        const uint64_t* member = source.getPosition();
        if (!source.hasData() || QuentaU64JsonReader::getSizeToStep(member) > source.getRemaining())
            throw QuentaErrorU64JsonEncodingError("Out of data.");
        persistU64JsonValue(member);
        source.skip();
    }
    return matched;
}

template <typename Method>
void QuentaU64JsonWriter::Request::open(const Method& method, uint64_t instId)
{
    QuentaU64JsonWriter& writer = *messageWriter_;
    uint64_t* words = writer.append(3);
    words[0] = c_invalid;
    words[1] = 0;
    words[2] = instId;
    writer.persist(method);
    headerIndex_ = writer.size();
    words = writer.append(2);
    words[0] = c_object | 2;
    words[1] = 0;
    member(instIdName, instId);
}

QuentaU64JsonWriter::Request::Request(QuentaU64JsonWriter* writer, const std::string& method, uint64_t instId)
    : QuentaU64JsonWriterMembers(writer, 0), messageWriter_(writer), messageIndex_(writer->size())
{
    open(method, instId);
}

QuentaU64JsonWriter::Request::Request(QuentaU64JsonWriter* writer, const QuentaU64StringConstant& method,
                                      uint64_t instId)
    : QuentaU64JsonWriterMembers(writer, 0), messageWriter_(writer), messageIndex_(writer->size())
{
    open(method, instId);
}

QuentaU64JsonWriter::Request::~Request()
{
    if (messageWriter_) {
        try {
            makeConsistent();
        } catch (const QuentaInternalError&) {
            // Too long to encode: the header keeps its placeholder.
        }
    }
    patchParams();
}

void QuentaU64JsonWriter::Request::patchParams()
{
    if (writer_)
        (*writer_)[headerIndex_] = c_object | (writer_->size() - headerIndex_);
}

void QuentaU64JsonWriter::Request::makeConsistent()
{
    if (!messageWriter_ || !writer_)
        return;
    patchParams();
    QuentaU64JsonWriter& writer = *messageWriter_;
    writer[messageIndex_] = messageHeader(notification_ ? c_notification : c_request, writer.size() - messageIndex_);
}

void QuentaU64JsonWriter::Request::attach(QuentaU64JsonWriter* writer)
{
    messageWriter_ = writer;
    messageIndex_ = 0;
    writer_ = nullptr;
    headerIndex_ = 0;
    notification_ = true;
    if (!writer || writer->size() < 6 || ((*writer)[0] & c_msb7mask) != c_request)
        return;
    const size_t params = 3 + QuentaU64JsonReader::getSizeOfValue(writer->getStart() + 3);
    // Only a params object inside the content can be patched.
    if (params + 2 > writer->size())
        return;
    writer_ = writer;
    headerIndex_ = params;
    notification_ = msb8((*writer)[0]) == 0xE1;
}

QuentaU64JsonWriter::Response::Response(QuentaU64JsonWriter* writer, uint64_t destInstId)
    : writer_(writer), headerIndex_(writer->size())
{
    uint64_t* words = writer->append(5);
    words[0] = c_invalid;
    words[1] = ~uint64_t(0);
    words[2] = destInstId;
    words[3] = 0;
    words[4] = c_null;
}

QuentaU64JsonWriter::Response::~Response()
{
    try {
        if (writer_)
            makeConsistent();
    } catch (const QuentaInternalError&) {
        // Too long to encode: the header keeps its placeholder.
    }
}

void QuentaU64JsonWriter::Response::makeConsistent()
{
    (*writer_)[headerIndex_] = messageHeader(c_response, writer_->size() - headerIndex_);
}

}  // namespace r0main
}  // namespace quenta
