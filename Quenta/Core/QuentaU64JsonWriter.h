#pragma once

// Builds encoded words in a growable buffer. Containers whose length is known only at
// their end (objects, arrays, messages) are written through views that hold a
// placeholder in their header word and patch it when they close. Everything that
// refers into a writer for later keeps a word index: the buffer moves when it grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Quenta/Core/QuentaU64Json.h"

namespace quenta {
namespace r0main {

class QuentaU64JsonReader;
class QuentaValue;

class QuentaU64JsonWriter
{
public:
    class Object;
    class Array;
    class Request;
    class Response;

    QuentaU64JsonWriter() = default;
    // Starts in the caller's `words` (room for `count`), so that a short message needs no
    // heap; a longer one moves to the heap. The words outlive this writer and any writer
    // it is moved into.
    QuentaU64JsonWriter(uint64_t* words, size_t count)
        : start_(words), end_(words), capacityEnd_(words + count), borrowed_(words)
    {
    }
    QuentaU64JsonWriter(QuentaU64JsonWriter&& other) noexcept;
    QuentaU64JsonWriter& operator=(QuentaU64JsonWriter&& other) noexcept;
    QuentaU64JsonWriter(const QuentaU64JsonWriter&) = delete;
    QuentaU64JsonWriter& operator=(const QuentaU64JsonWriter&) = delete;
    ~QuentaU64JsonWriter() { releaseBuffer(); }

    const uint64_t* getStart() const { return start_; }
    const uint64_t* getEnd() const { return end_; }
    size_t size() const { return static_cast<size_t>(end_ - start_); }
    size_t getCapacity() const { return static_cast<size_t>(capacityEnd_ - start_); }
    uint64_t& operator[](size_t index) { return start_[index]; }
    uint64_t operator[](size_t index) const { return start_[index]; }
    // Empties the content; the buffer stays.
    void clear() { end_ = start_; }
    // Drops the content from word `size` on.
    void truncate(size_t size)
    {
        if (size < this->size())
            end_ = start_ + size;
    }

    // Room for at least `k` more words: a new buffer of k + twice the content + 20 words.
    void increaseCapacity(size_t k);
    // `k` more words at the end, not yet written; valid until the buffer next grows.
    uint64_t* append(size_t k);
    void appendWord(uint64_t word) { *append(1) = word; }

    void persist(uint64_t value);
    void persist(int64_t value);
    void persist(bool value);
    void persist(double value);
    void persist(const std::string& text);
    void persist(const char* text) { persist(std::string(text)); }
    void persist(const QuentaU64StringConstant& name);
    void persist(const std::vector<uint64_t>& words);
    void persist(const std::vector<uint8_t>& bytes) { persistByteArray(bytes.data(), bytes.size()); }
    // Other integer types by their sign.
    template <typename T,
              typename = std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                          !std::is_same<T, uint64_t>::value && !std::is_same<T, int64_t>::value>>
    void persist(T value)
    {
        if (std::is_signed<T>::value)
            persist(static_cast<int64_t>(value));
        else
            persist(static_cast<uint64_t>(value));
    }
    // A byte array, in the object form {"__u8a": ...} that readers of any side take.
    void persistByteArray(const void* bytes, size_t count);
    void persist(const QuentaValue& value);

    // The first value of the content.
    void copyToQuentaValue(QuentaValue& out) const;
    static void writeU64ArrayToQuentaValue(const std::vector<uint64_t>& words, QuentaValue& out);
    static void writePackedU8ArrayToQuentaValue(const uint8_t* data, size_t count, QuentaValue& out);

    // A copy of the encoded value there, which its caller checked to be whole; returns
    // where the copy starts (valid until the buffer next grows).
    const uint64_t* persistU64JsonValue(const uint64_t* value);
    // Replaces the content with a copy of the request addressed to `instId`, also in its
    // params' "instId" when that is one word; returns the copy.
    const uint64_t* copyRequestAndModifyInstId(const uint64_t* request, uint64_t instId);
    // Appends a copy of the source's value in which the member at the dotted `path` is
    // value's content: members on the path are replaced or added, non-objects on it
    // become objects.
    void setObjectMember(QuentaU64JsonReader& source, const std::string& path, const QuentaU64JsonWriter& value);
    void setObjectMemberInternal(QuentaU64JsonReader& source, const std::vector<std::string>& names, size_t depth,
                                 const QuentaU64JsonWriter& value, bool create);

private:
    // Copies the members of the source object up to `objectEnd` into the open object at
    // `headerIndex`, recursing into those named names[depth]; whether one was.
    bool copyMembersSetting(QuentaU64JsonReader& source, const uint64_t* objectEnd, Object& copy,
                            const std::vector<std::string>& names, size_t depth, const QuentaU64JsonWriter& value);

    void releaseBuffer()
    {
        if (start_ != borrowed_)
            delete[] start_;
    }

    uint64_t* start_ = nullptr;
    uint64_t* end_ = nullptr;
    uint64_t* capacityEnd_ = nullptr;
    // The caller's words the writer started in, never freed here.
    uint64_t* borrowed_ = nullptr;
};

// The members of an open object: each a name and a value appended at the writer's end
// and counted in the word after the object's header.
class QuentaU64JsonWriterMembers
{
public:
    size_t getHeaderIndex() const { return headerIndex_; }

protected:
    QuentaU64JsonWriterMembers(QuentaU64JsonWriter* writer, size_t headerIndex)
        : writer_(writer), headerIndex_(headerIndex)
    {
    }

    // Counts one more member or element.
    void count() { ++(*writer_)[headerIndex_ + 1]; }
    // A name (a constant or a string) whose value the caller appends next.
    template <typename Name>
    void key(const Name& name)
    {
        writer_->persist(name);
        count();
    }
    template <typename Name, typename T>
    void member(const Name& name, const T& value)
    {
        key(name);
        PersistPSH<QuentaU64JsonWriter, T>::persist(*writer_, value);
    }

    QuentaU64JsonWriter* writer_;
    size_t headerIndex_;
};

// An open object or array: its header patched when it closes.
template <uint64_t Tag>
class QuentaU64JsonWriterContainer : public QuentaU64JsonWriterMembers
{
public:
    explicit QuentaU64JsonWriterContainer(QuentaU64JsonWriter* writer)
        : QuentaU64JsonWriterMembers(writer, writer->size())
    {
        writer->appendWord(u64json::c_invalid);
        writer->appendWord(0);
    }
    QuentaU64JsonWriterContainer(const QuentaU64JsonWriterContainer&) = delete;
    QuentaU64JsonWriterContainer& operator=(const QuentaU64JsonWriterContainer&) = delete;
    ~QuentaU64JsonWriterContainer() { (*writer_)[headerIndex_] = Tag | (writer_->size() - headerIndex_); }
};

class QuentaU64JsonWriter::Object : public QuentaU64JsonWriterContainer<u64json::c_object>
{
public:
    using QuentaU64JsonWriterContainer::QuentaU64JsonWriterContainer;
    using QuentaU64JsonWriterMembers::key;
    using QuentaU64JsonWriterMembers::member;
};

class QuentaU64JsonWriter::Array : public QuentaU64JsonWriterContainer<u64json::c_array>
{
public:
    using QuentaU64JsonWriterContainer::QuentaU64JsonWriterContainer;

    // Counts an element that the caller appends next.
    void addElement() { count(); }
    template <typename T>
    void element(const T& value)
    {
        addElement();
        PersistPSH<QuentaU64JsonWriter, T>::persist(*writer_, value);
    }
};

// An open request or notification whose params object the caller extends; closing it
// writes both headers from the current end.
class QuentaU64JsonWriter::Request : public QuentaU64JsonWriterMembers
{
public:
    // Opens a notification to `instId` with the params member "instId".
    Request(QuentaU64JsonWriter* writer, const std::string& method, uint64_t instId);
    Request(QuentaU64JsonWriter* writer, const QuentaU64StringConstant& method, uint64_t instId);
    Request(QuentaU64JsonWriter* writer, const char* method, uint64_t instId)
        : Request(writer, std::string(method), instId)
    {
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request();

    // QuentaInternalError when the message is too long to encode.
    void makeConsistent();
    // Continues a request that other code built at the start of `writer`; a writer that
    // holds no request leaves the view with nothing to patch, and null detaches it.
    void attach(QuentaU64JsonWriter* writer);

    // Members of the params object.
    using QuentaU64JsonWriterMembers::key;
    using QuentaU64JsonWriterMembers::member;

    bool isNotification() const { return notification_; }
    // Cleared by the owner when it assigns a request id.
    void setNotification(bool notification) { notification_ = notification; }
    size_t getMessageIndex() const { return messageIndex_; }

private:
    template <typename Method>
    void open(const Method& method, uint64_t instId);
    void patchParams();

    // The members' writer and header index are those of the params object; a view with
    // nothing to patch has no writer there.
    QuentaU64JsonWriter* messageWriter_;
    size_t messageIndex_;
    bool notification_ = true;
};

// An open response to `destInstId`: id placeholder, code 0 and a null result, which its
// owner overwrites.
class QuentaU64JsonWriter::Response
{
public:
    Response(QuentaU64JsonWriter* writer, uint64_t destInstId);
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    ~Response();

    // QuentaInternalError when the message is too long to encode.
    void makeConsistent();
    size_t getHeaderIndex() const { return headerIndex_; }
    // Hands the response over: closing the view then leaves the words alone.
    void detach() { writer_ = nullptr; }

private:
    QuentaU64JsonWriter* writer_;
    size_t headerIndex_;
};

}  // namespace r0main
}  // namespace quenta
