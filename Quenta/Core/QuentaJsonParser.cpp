#include "Quenta/Core/QuentaJsonParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Framework/Base/Text/HexDigit.h"
#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaValue.h"

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

// Text from a network client must not recurse without bound.
constexpr int MaxNesting = 512;

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

[[noreturn]] void syntaxError(const std::string& text)
{
    throw QuentaErrorJsonParseError(text);
}

void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

class Parser
{
public:
    Parser(const char* cursor, QuentaU64JsonWriter& writer, int nesting)
        : cursor_(cursor), writer_(writer), nesting_(nesting)
    {
    }

    // The "id" of the JSON-RPC call the text starts with, reading only the top level's
    // member names; false for a response or when no id reads as an unsigned number.
    bool callId(uint64_t& id)
    {
        skipSpace();
        if (*cursor_ != '{')
            return false;
        const char* p = cursor_ + 1;
        bool haveId = false;
        for (;;) {
            std::string name;
            skipSpace(p);
            if (!memberHead(p, name))
                return haveId;
            if (name == "result" || name == "error")
                return false;
            // The last "id" counts, as in a conversion.
            if (name == "id") {
                const char* value = p;
                haveId = readId(p, id);
                if (!haveId)
                    p = value;
            }
            if (!skipValue(p) || *p != ',')
                return haveId;
            ++p;
        }
    }

    // One value with the blanks around it; returns the cursor behind them.
    const char* parse()
    {
        skipSpace();
        const char c = *cursor_;
        if (c == 0)
            syntaxError("unexpected end of string or missing JSON value");
        if (c == '"' || c == '\'')
            writer_.persist(parseQuotedString());
        else if (c == '+' || c == '-' || std::isdigit(static_cast<unsigned char>(c)))
            number();
        else if (c == 't' || c == 'f' || c == 'n')
            literal();
        else if (c == '[')
            nested(&Parser::array);
        else if (c == '{')
            nested(&Parser::object);
        else
            syntaxError("syntax error at '" + rest() + "', expected JSON value");
        skipSpace();
        return cursor_;
    }

private:
    std::string rest() const { return cursor_; }
    void skipSpace()
    {
        while (isSpace(*cursor_))
            ++cursor_;
    }

    void nested(void (Parser::*container)())
    {
        if (nesting_ >= MaxNesting)
            syntaxError("JSON text nested deeper than 512 arrays or objects at '" + rest() + "'");
        ++nesting_;
        (this->*container)();
        --nesting_;
    }

    std::string parseQuotedString()
    {
        const char quote = *cursor_++;
        std::string text;
        for (;;) {
            const char* run = cursor_;
            while (*cursor_ && *cursor_ != quote && *cursor_ != '\\')
                ++cursor_;
            text.append(run, cursor_);
            if (*cursor_ == 0)
                syntaxError("syntax error in string: missing closing quote (unexpected end of string)");
            if (*cursor_++ == quote)
                return text;
            escape(text);
        }
    }

    void escape(std::string& text)
    {
        const char c = *cursor_++;
        static const char simple[] = "\"\"''//\\\\b\bf\fn\nr\rt\tv\v";
        for (size_t i = 0; simple[i]; i += 2) {
            if (simple[i] == c) {
                text += simple[i + 1];
                return;
            }
        }
        if (c != 'u')
            syntaxError(std::string("syntax error in string: unknown escape sequence '\\") + c + "'");
        uint32_t unit = codeUnit();
        // A surrogate pair, as clients send characters above U+FFFF, is one character.
        if (unit >= 0xD800 && unit <= 0xDBFF && cursor_[0] == '\\' && cursor_[1] == 'u') {
            const char* second = cursor_;
            cursor_ += 2;
            const uint32_t low = codeUnit();
            if (low >= 0xDC00 && low <= 0xDFFF)
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            else
                cursor_ = second;
        }
        appendUtf8(text, unit);
    }

    // The four hexadecimal digits after "\u".
    uint32_t codeUnit()
    {
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (cursor_[i] == 0)
                syntaxError("syntax error in string: unexpected end of string in \\u espace");
        }
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(cursor_[i]);
            if (digit < 0)
                syntaxError("syntax error in string: syntax error in \\u espace '" + std::string(cursor_, 4) + "'");
            unit = unit << 4 | static_cast<uint32_t>(digit);
        }
        cursor_ += 4;
        return unit;
    }

    void number()
    {
        const char* start = cursor_;
        char* end = nullptr;
        errno = 0;
        const uint64_t integer = std::strtoull(start, &end, 0);
        if (*end && std::strchr(".eEpP", *end)) {
            errno = 0;
            const double real = std::strtod(start, &end);
            if (end == start)
                syntaxError("syntax error at '" + rest() + "' in floating point value");
            if (errno == ERANGE)
                syntaxError("floating point value out of range at '" + rest() +
                            "' (must be representable as double)");
            writer_.persist(real);
            cursor_ = end;
            return;
        }
        if (end == start)
            syntaxError("syntax error at '" + rest() + "' in integer");
        const bool negative = *start == '-';
        if (errno == ERANGE || (negative && 0 - integer > (uint64_t(1) << 63)))
            syntaxError("integer value out of range at '" + rest() +
                        "' (must be representable as uint64_t or int64_t)");
        if (negative)
            writer_.persist(static_cast<int64_t>(integer));
        else
            writer_.persist(integer);
        cursor_ = end;
    }

    void literal()
    {
        static const struct
        {
            const char* text;
            uint64_t word;
        } literals[] = {{"true", c_true}, {"false", c_false}, {"null", c_null}};
        for (const auto& l : literals) {
            const size_t length = std::strlen(l.text);
            if (std::strncmp(cursor_, l.text, length) == 0) {
                writer_.appendWord(l.word);
                cursor_ += length;
                return;
            }
        }
        syntaxError("syntax error at '" + rest() + "', expected JSON value");
    }

    void array()
    {
        if (u64Array())
            return;
        ++cursor_;
        QuentaU64JsonWriter::Array array(&writer_);
        skipSpace();
        if (*cursor_ == ']') {
            ++cursor_;
            return;
        }
        for (;;) {
            array.addElement();
            parse();
            if (*cursor_ == ',') {
                ++cursor_;
                if (*cursor_ == ']') {
                    ++cursor_;
                    return;
                }
            } else if (*cursor_ == ']') {
                ++cursor_;
                return;
            } else {
                syntaxError("syntax error in array: expected , or ] after value at '" + rest() + "'");
            }
        }
    }

    // The array as plain non-negative integers up to the first "]", when it is one.
    bool u64Array()
    {
        const char* close = std::strchr(cursor_ + 1, ']');
        if (!close)
            return false;
        std::vector<uint64_t> values;
        for (const char* piece = cursor_ + 1; piece < close;) {
            const char* pieceEnd = std::find(piece, close, ',');
            while (piece < pieceEnd && isSpace(*piece))
                ++piece;
            if (piece == pieceEnd || *piece == '-')
                return false;
            char* end = nullptr;
            errno = 0;
            const uint64_t value = std::strtoull(piece, &end, 0);
            if (end != pieceEnd || errno == ERANGE)
                return false;
            values.push_back(value);
            // A comma right before the "]" ends the list.
            piece = pieceEnd + (pieceEnd < close);
        }
        if (values.empty())
            return false;
        writer_.persist(values);
        cursor_ = close + 1;
        return true;
    }

    // A member name: double-quoted or an identifier; empty `name` and false when none.
    bool memberName(const char*& p, std::string& name)
    {
        if (*p == '"') {
            const char* saved = cursor_;
            cursor_ = p;
            name = parseQuotedString();
            p = cursor_;
            cursor_ = saved;
            return true;
        }
        if (!isIdentifierStart(*p))
            return false;
        const char* start = p;
        while (isIdentifierChar(*p))
            ++p;
        name.assign(start, p);
        return true;
    }

    // A member name and its ":", with the spaces around it; false when not there.
    bool memberHead(const char*& p, std::string& name)
    {
        if (!memberName(p, name))
            return false;
        skipSpace(p);
        if (*p++ != ':')
            return false;
        skipSpace(p);
        return true;
    }

    static void skipSpace(const char*& p)
    {
        while (isSpace(*p))
            ++p;
    }

    // Over the rest of a member's value, without recursion, to the "," or closing
    // bracket behind it; false at the end of the text.
    static bool skipValue(const char*& p)
    {
        for (int depth = 0;;) {
            const char c = *p;
            if (c == 0)
                return false;
            if (depth == 0 && (c == ',' || c == '}' || c == ']'))
                return true;
            if (c == '"' || c == '\'') {
                for (++p; *p && *p != c; ++p)
                    p += *p == '\\' && p[1];
                if (*p == 0)
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
            ++p;
        }
    }

    // After a member: a "," or the closing "}"; true at the "}", behind it.
    static bool memberEnd(const char*& p, bool& closed, bool commaMayClose)
    {
        skipSpace(p);
        if (*p == '}') {
            ++p;
            closed = true;
            return true;
        }
        if (*p != ',')
            return false;
        ++p;
        skipSpace(p);
        if (commaMayClose && *p == '}') {
            ++p;
            closed = true;
        }
        return true;
    }

    void object()
    {
        ++cursor_;
        skipSpace();
        bool isSigned = false;
        uint64_t integer = 0;
        if (tryDecodeIntegerObject(isSigned, integer)) {
            if (isSigned)
                writer_.persist(static_cast<int64_t>(integer));
            else
                writer_.persist(integer);
            return;
        }
        if (tryDecodeMessage())
            return;
        QuentaU64JsonWriter::Object object(&writer_);
        if (*cursor_ == '}') {
            ++cursor_;
            return;
        }
        for (;;) {
            std::string name;
            const char* p = cursor_;
            if (!memberName(p, name))
                syntaxError("unexpected char in object at '" + rest() + "', expected member name");
            cursor_ = p;
            object.key(name);
            skipSpace();
            if (*cursor_ != ':')
                syntaxError("syntax error in object: expected colon after member name at '" + rest() + "'");
            ++cursor_;
            parse();
            bool closed = false;
            p = cursor_;
            if (!memberEnd(p, closed, true))
                syntaxError("syntax error in object: expected , or } after value at '" + rest() + "'");
            cursor_ = p;
            if (closed)
                return;
        }
    }

    // A decimal half of at most 32 bits at p.
    static bool readHalf(const char*& p, uint64_t& half)
    {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        char* end = nullptr;
        errno = 0;
        half = std::strtoull(p, &end, 10);
        p = end;
        return errno == 0 && half <= 0xFFFFFFFFu;
    }

    // At the first member of an object: the integer object there, the cursor then behind it.
    bool tryDecodeIntegerObject(bool& isSigned, uint64_t& value)
    {
        const char* p = cursor_;
        if (*p == '}')
            return false;
        bool haveHigh = false, haveLow = false;
        uint64_t high = 0, low = 0;
        for (bool closed = false; !closed;) {
            std::string name;
            uint64_t half = 0;
            if (!memberHead(p, name))
                return false;
            if (!readHalf(p, half))
                return false;
            if (name == "__QuentaU64H" || name == "__QuentaS64H") {
                if (haveHigh)
                    return false;
                haveHigh = true;
                isSigned = name == "__QuentaS64H";
                high = half;
            } else if (name == "__Quenta64L") {
                if (haveLow)
                    return false;
                haveLow = true;
                low = half;
            }
            if (!memberEnd(p, closed, true))
                return false;
        }
        if (!haveHigh || !haveLow)
            return false;
        value = high << 32 | low;
        cursor_ = p;
        return true;
    }

    enum class Kind
    {
        None,
        Request,
        Response,
        ErrorResponse
    };

    // The members of a message-shaped object, as read.
    struct MessageParts
    {
        bool haveJsonrpc = false;
        bool haveId = false;
        uint64_t id = 0;
        bool haveMethod = false;
        std::string method;
        Kind kind = Kind::None;
        QuentaU64JsonWriter values;  // of params, result and error, in text order
    };

    bool readId(const char*& p, uint64_t& id)
    {
        if (*p == '{') {
            const char* saved = cursor_;
            cursor_ = p + 1;
            skipSpace();
            bool isSigned = false;
            const bool read = tryDecodeIntegerObject(isSigned, id) && !isSigned;
            p = cursor_;
            cursor_ = saved;
            return read;
        }
        char* end = nullptr;
        errno = 0;
        id = std::strtoull(p, &end, 0);
        if (end == p || errno == ERANGE || (*end && std::strchr(".eEpP", *end)))
            return false;
        p = end;
        return true;
    }

    bool messageMember(const char*& p, const std::string& name, MessageParts& parts)
    {
        if (name == "jsonrpc" || name == "method") {
            if (*p != '"' && *p != '\'')
                return false;
            const char* saved = cursor_;
            cursor_ = p;
            const std::string text = parseQuotedString();
            p = cursor_;
            cursor_ = saved;
            if (name == "method") {
                parts.haveMethod = true;
                parts.method = text;
                parts.kind = Kind::Request;
                return true;
            }
            parts.haveJsonrpc = true;
            return text == "2.0";
        }
        if (name == "id") {
            parts.haveId = true;
            return readId(p, parts.id);
        }
        const Kind kind = name == "params" ? Kind::Request : name == "result" ? Kind::Response
                        : name == "error"  ? Kind::ErrorResponse
                                           : Kind::None;
        if (kind == Kind::None)
            return false;
        parts.kind = kind;
        p = Parser(p, parts.values, nesting_).parse();
        return true;
    }

    bool tryDecodeMessage()
    {
        const char* p = cursor_;
        if (*p == '}')
            return false;
        MessageParts parts;
        for (bool closed = false; !closed;) {
            std::string name;
            if (!memberHead(p, name))
                return false;
            if (!messageMember(p, name, parts) || !memberEnd(p, closed, false))
                return false;
        }
        if (!parts.haveJsonrpc || parts.kind == Kind::None || (parts.kind == Kind::Request && !parts.haveMethod) ||
            (parts.kind != Kind::Request && !parts.haveId))
            return false;
        if (parts.kind == Kind::Request)
            writeRequest(parts);
        else if (!writeResponse(parts))
            return false;
        cursor_ = p;
        return true;
    }

    void writeRequest(const MessageParts& parts)
    {
        QuentaU64JsonReader values(parts.values.getStart(), parts.values.getEnd());
        const bool haveParams = values.hasData();
        uint64_t instId = 0;
        if (haveParams) {
            QuentaU64JsonReader::Object params = values.openObject();
            params.memberOptional("instId", instId);
        }
        QuentaU64JsonWriter::Request request(&writer_, parts.method, instId);
        writer_[request.getMessageIndex() + 1] = parts.haveId ? parts.id : 0;
        request.setNotification(!parts.haveId);
        if (haveParams) {
            QuentaU64JsonReader members(parts.values.getStart(), parts.values.getEnd());
            QuentaU64JsonReader::Object params = members.openObject();
            while (members.getPosition() < params.getEnd()) {
                std::string name;
                members.persist(name, true);
                request.member(name, QuentaValue(members));
            }
        }
        request.makeConsistent();
    }

    // False, with nothing written, for an error of code 0 with data: its words would read
    // as a result response followed by a value too many.
    bool writeResponse(const MessageParts& parts)
    {
        QuentaU64JsonReader values(parts.values.getStart(), parts.values.getEnd());
        int32_t code = 0;
        std::string message;
        bool haveData = false;
        if (parts.kind == Kind::ErrorResponse) {
            QuentaU64JsonReader::Object error = values.openObject();
            int64_t given = 0;
            error.member("code", given);
            error.member("message", message);
            code = static_cast<int32_t>(given);
            haveData = error.find("data");
            if (code == 0 && haveData)
                return false;
        }
        QuentaU64JsonWriter::Response response(&writer_, parts.id >> 32);
        const size_t header = response.getHeaderIndex();
        writer_[header + 1] = parts.id;
        writer_.truncate(header + 4);
        if (parts.kind == Kind::Response) {
            writer_.persist(QuentaValue(values));
        } else {
            writer_[header + 3] = static_cast<uint64_t>(int64_t(code));
            writer_.persist(message);
            if (haveData)
                writer_.persist(QuentaValue(values));
        }
        response.makeConsistent();
        return true;
    }

    const char* cursor_;
    QuentaU64JsonWriter& writer_;
    int nesting_;
};

}  // namespace

bool readJsonRpcCallId(const std::string& text, uint64_t& id)
{
    QuentaU64JsonWriter unused;
    try {
        return Parser(text.c_str(), unused, 0).callId(id);
    } catch (const QuentaErrorException&) {
        return false;
    }
}

void convertJsonToU64Json(const std::string& text, QuentaU64JsonWriter& writer)
{
    const char* end = Parser(text.c_str(), writer, 0).parse();
    if (end != text.c_str() + text.size())
        throw QuentaErrorJsonParseError("unexpected text after end of JSON value ('" + std::string(end) + "')");
}

}  // namespace r0main
}  // namespace quenta
