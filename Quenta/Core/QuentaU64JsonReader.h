#pragma once

// A cursor over encoded words that someone else owns: classifies and sizes values, steps
// over them, opens objects, arrays and requests as views, finds members by pre-encoded
// name and converts values to native types, accepting every encoding that can stand for
// the wanted type. It throws, never returns a status, and reads no word at or past its
// end.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaU64Json.h"

namespace quenta {
namespace r0main {

class QuentaValue;

class QuentaU64JsonReader
{
public:
    class Object;
    class Array;
    class Request;

    QuentaU64JsonReader() = default;
    QuentaU64JsonReader(const uint64_t* position, const uint64_t* end) : position_(position), end_(end) {}

    // The type of a tag word; invalid tags throw QuentaErrorU64JsonEncodingError.
    static QuentaValueType getType(uint64_t word);
    static const char* getTypeStr(uint64_t word);
    // The words the value there occupies, tag word included, from its tag word alone.
    static uint64_t getSizeOfValue(const uint64_t* value);
    // The same for stepping over the value: a size that does not even cover the tag
    // word (a container or message of length 0) throws instead of stalling the step.
    static uint64_t getSizeToStep(const uint64_t* value);
    // Words 1 and 2 of a message.
    static uint64_t getRequestId(const uint64_t* message);
    static uint64_t getInstId(const uint64_t* message);
    // The byte count of a byte array in object form ({"__u8a": ...}) lying within
    // `available` words, or -1 when the words are not one.
    static int64_t getByteArrayObjectSize(const uint64_t* value, uint64_t available);

    const uint64_t* getPosition() const { return position_; }
    const uint64_t* getEnd() const { return end_; }
    void setPosition(const uint64_t* position) { position_ = position; }
    bool hasData() const { return position_ < end_; }
    uint64_t getRemaining() const { return hasData() ? uint64_t(end_ - position_) : 0; }

    void skip();
    // Covers exactly the one value at other's position.
    void initToSingleValue(const QuentaU64JsonReader& other);

    Object openObject();
    Array openArray();
    Request openRequest();
    // The words from word 4 of the response there: its type, version and a length of five
    // words at least (else the encoding error `tooShortText`) checked.
    static QuentaU64JsonReader openResponseBody(const uint64_t* response, const char* tooShortText);

    // One value at the position into the target; the position then lies after it. A
    // type mismatch leaves the position at the value.
    void persist(uint64_t& out);
    void persist(int64_t& out);
    void persist(bool& out);
    void persist(double& out);
    // A member name that is not a string is an encoding error, a value a type mismatch.
    void persist(std::string& out, bool memberName = false);
    void persist(std::vector<uint64_t>& out);
    void persist(std::vector<uint8_t>& out);
    // A value of any type, as the encoding gives it.
    void persist(QuentaValue& out);

private:
    // Throws "Out of data." unless `words` words are left.
    void need(uint64_t words) const;
    // Classifies the value at the position (so invalid tags report themselves), then
    // throws the type mismatch `text`.
    [[noreturn]] void mismatch(const std::string& text) const;
    // The container at the position, checked against the data: its end.
    const uint64_t* checkContainer(uint64_t length, const char* exceedsText, const char* malformedText) const;
    void readWords(std::vector<uint64_t>& out);
    void readPackedWords(uint64_t count, std::vector<uint64_t>& out);

    const uint64_t* position_ = nullptr;
    const uint64_t* end_ = nullptr;
};

// An open object; closing it puts the reader at the object's end.
class QuentaU64JsonReader::Object
{
public:
    Object(Object&& other) noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    uint64_t getNumMembers() const { return count_; }
    const uint64_t* getEnd() const { return end_; }

    // Whether a member has that name (the first one wins); the reader is then at its value.
    bool find(const QuentaU64StringConstant& name);

    template <typename T>
    void member(const QuentaU64StringConstant& name, T& out)
    {
        if (!find(name))
            throw QuentaErrorUnknownMember(name);
        readNamed(name, out);
    }
    template <typename T>
    bool memberOptional(const QuentaU64StringConstant& name, T& out)
    {
        if (!find(name))
            return false;
        readNamed(name, out);
        return true;
    }
    template <typename T, typename D>
    void memberOptionalWithDefault(const QuentaU64StringConstant& name, T& out, bool& present, const D& defaultValue)
    {
        present = find(name);
        if (present)
            readNamed(name, out);
        else
            out = defaultValue;
    }

private:
    friend class QuentaU64JsonReader;
    Object(QuentaU64JsonReader* reader, uint64_t count, const uint64_t* end, const uint64_t* first)
        : reader_(reader), count_(count), end_(end), first_(first)
    {
    }
    // A type mismatch names the member; the outermost name read wins.
    template <typename T>
    void readNamed(const QuentaU64StringConstant& name, T& out)
    {
        try {
            PersistPSH<QuentaU64JsonReader, T>::persist(*reader_, out);
        } catch (QuentaErrorTypeMismatch& mismatch) {
            mismatch.setName(name);
            throw;
        }
    }

    QuentaU64JsonReader* reader_;
    uint64_t count_;
    const uint64_t* end_;
    const uint64_t* first_;
};

// An open array; its elements are read one by one through the reader.
class QuentaU64JsonReader::Array
{
public:
    Array(Array&& other) noexcept;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array();

    uint64_t getNumElements() const { return count_; }
    const uint64_t* getEnd() const { return end_; }

private:
    friend class QuentaU64JsonReader;
    Array(QuentaU64JsonReader* reader, uint64_t count, const uint64_t* end) : reader_(reader), count_(count), end_(end)
    {
    }

    QuentaU64JsonReader* reader_;
    uint64_t count_;
    const uint64_t* end_;
};

// An open request or notification: its method, and its params object open. Closing it
// puts the reader at the end of the message.
class QuentaU64JsonReader::Request
{
public:
    Request(Request&& other) noexcept;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

    const std::string& getMethod() const { return method_; }
    Object& getParams() { return params_; }
    bool isNotification() const { return notification_; }
    // Word 1; a notification has none.
    uint64_t getRequestId() const;

private:
    friend class QuentaU64JsonReader;
    Request(QuentaU64JsonReader* reader, std::string method, Object&& params, const uint64_t* messageEnd,
            const uint64_t* idLocation, bool notification);

    QuentaU64JsonReader* reader_;
    std::string method_;
    Object params_;
    const uint64_t* messageEnd_;
    const uint64_t* idLocation_;
    bool notification_;
};

}  // namespace r0main
}  // namespace quenta
