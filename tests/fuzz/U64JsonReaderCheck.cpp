// The word reader of the debug server on arbitrary words (the input's bytes, eight to a
// word): sizing, stepping, opening and reading from every start may fail only with the
// server's own exceptions, stay within the words, and a value read whole ends where
// sizing says it does.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace halvane_fuzz {

namespace {

using quenta::r0main::QuentaErrorException;
using quenta::r0main::QuentaU64JsonReader;
using quenta::r0main::QuentaU64JsonWriter;
using quenta::r0main::QuentaValueType;

class WordsCheck
{
public:
    explicit WordsCheck(const std::vector<uint64_t>& words) : begin_(words.data()), end_(words.data() + words.size())
    {
    }

    void fromEveryStart()
    {
        for (const uint64_t* start = begin_; start < end_ && start < begin_ + MaxStarts; ++start)
            fromStart(start);
    }

private:
    static constexpr size_t MaxStarts = 64;
    static constexpr int MaxDepth = 16;

    // Whether `step` returned; only the family may be thrown.
    bool returns(const std::function<void()>& step, const char* what) const
    {
        try {
            step();
            return true;
        } catch (const QuentaErrorException&) {
            return false;
        } catch (const std::exception& error) {
            throw CheckFailed(std::string(what) + " threw outside the family: " + error.what());
        }
    }

    void requireWithin(const QuentaU64JsonReader& reader, const char* what) const
    {
        require(reader.getPosition() >= begin_ && reader.getPosition() <= end_,
                std::string(what) + " left the reader outside the words");
    }

    // Reads the value at `start` with `read`; a read that returns ends where sizing says.
    void readWhole(const uint64_t* start, const char* what, const std::function<void(QuentaU64JsonReader&)>& read)
    {
        QuentaU64JsonReader reader(start, end_);
        const bool read_ = returns([&] { read(reader); }, what);
        requireWithin(reader, what);
        if (!read_)
            return;
        uint64_t size = 0;
        require(returns([&] { size = QuentaU64JsonReader::getSizeOfValue(start); }, "sizing"),
                std::string(what) + " read a value that cannot be sized");
        require(reader.getPosition() == start + size, std::string(what) + " did not end where sizing says");
    }

    template <typename T>
    void readAs(const uint64_t* start, const char* what)
    {
        readWhole(start, what, [](QuentaU64JsonReader& reader) {
            T value{};
            reader.persist(value);
        });
    }

    // Descends into containers, stepping over everything else.
    void walk(QuentaU64JsonReader& reader, int depth)
    {
        if (depth > MaxDepth || !reader.hasData()) {
            reader.skip();
            return;
        }
        const QuentaValueType type = QuentaU64JsonReader::getType(*reader.getPosition());
        if (type == QuentaValueType::Object) {
            QuentaU64JsonReader::Object object = reader.openObject();
            for (uint64_t i = 0; i < object.getNumMembers() && reader.getPosition() < object.getEnd(); ++i) {
                std::string name;
                reader.persist(name, true);
                walk(reader, depth + 1);
            }
        } else if (type == QuentaValueType::Array) {
            QuentaU64JsonReader::Array array = reader.openArray();
            for (uint64_t i = 0; i < array.getNumElements() && reader.getPosition() < array.getEnd(); ++i)
                walk(reader, depth + 1);
        } else if (type == QuentaValueType::Message && ((*reader.getPosition() >> 56) & 0xFE) == 0xE0) {
            const uint64_t* message = reader.getPosition();
            {
                QuentaU64JsonReader::Request request = reader.openRequest();
                uint64_t instId = 0;
                request.getParams().memberOptional("instId", instId);
                std::string path;
                request.getParams().memberOptional("path", path);
                if (!request.isNotification())
                    request.getRequestId();
            }
            // A closed request leaves the reader at its params' end, which only a
            // well-formed request has at the message's end.
            reader.setPosition(message + QuentaU64JsonReader::getSizeOfValue(message));
        } else {
            reader.skip();
        }
    }

    void fromStart(const uint64_t* start)
    {
        returns([&] { QuentaU64JsonReader::getTypeStr(*start); }, "classifying");
        readWhole(start, "skip", [](QuentaU64JsonReader& reader) { reader.skip(); });
        readAs<uint64_t>(start, "reading unsigned");
        readAs<int64_t>(start, "reading signed");
        readAs<bool>(start, "reading bool");
        readAs<double>(start, "reading double");
        readAs<std::string>(start, "reading string");
        readAs<std::vector<uint64_t>>(start, "reading words");
        readAs<std::vector<uint8_t>>(start, "reading bytes");
        readWhole(start, "walking", [this](QuentaU64JsonReader& reader) { walk(reader, 0); });

        QuentaU64JsonReader whole(start, end_);
        QuentaU64JsonReader single;
        if (returns([&] { single.initToSingleValue(whole); }, "single value")) {
            QuentaU64JsonWriter copy;
            copy.persistU64JsonValue(start);
            require(start + copy.size() == single.getEnd() &&
                        (copy.size() == 0 || std::memcmp(copy.getStart(), start, copy.size() * 8) == 0),
                    "the copy of a value differs from it");
            if ((*start >> 60) == 0xE && copy.size() >= 3) {
                QuentaU64JsonWriter request;
                returns([&] { request.copyRequestAndModifyInstId(start, 3); }, "copying a request");
            }
        }
        QuentaU64JsonWriter value;
        value.persist(uint64_t(42));
        QuentaU64JsonWriter set;
        QuentaU64JsonReader source(start, end_);
        returns([&] { set.setObjectMember(source, "a.instId", value); }, "setting a member");
        requireWithin(source, "setting a member");
    }

    const uint64_t* begin_;
    const uint64_t* end_;
};

}  // namespace

void checkU64JsonReader(const uint8_t* data, size_t size)
{
    // Exactly as many words as the input fills, so that a read beyond them is caught.
    std::vector<uint64_t> words(size / 8);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 8);
    words.shrink_to_fit();
    WordsCheck(words).fromEveryStart();
}

}  // namespace halvane_fuzz
