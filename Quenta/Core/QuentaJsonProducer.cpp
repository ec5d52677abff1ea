#include "Quenta/Core/QuentaJsonProducer.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "Quenta/Core/QuentaU64Json.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaUtils.h"

namespace quenta {
namespace r0main {

namespace {

using namespace u64json;

// As deep as the parser lets text nest: deeper words come only from elsewhere.
constexpr int MaxDepth = 512;

std::string hexComment(uint64_t value, const char* format)
{
    return " /*" + int64ToString(static_cast<int64_t>(value), format) + "*/";
}

std::string invalidTagText(const char* part, uint64_t word)
{
    char text[80];
    std::snprintf(text, sizeof text, "(encoding error: unknown %s in uint64_t 0x%" PRIX64 ")", part, word);
    return text;
}

class Renderer
{
public:
    Renderer(JsonFormat format, const uint64_t*& cursor, const uint64_t* end, std::ostream& out)
        : format_(format), cursor_(cursor), end_(end), out_(out)
    {
    }

    // One value at the cursor, which then lies behind it; false after an error text.
    bool value(int depth, bool quote)
    {
        if (cursor_ >= end_)
            return fail("(encoding error: no JSON data)");
        if (depth > MaxDepth)
            return fail("(encoding error: nesting too deep)");
        const uint64_t word = *cursor_;
        switch (msb4(word)) {
        case 0x0:
        case 0xF: return unsignedNumber(word, 1);
        case 0x1: return signedNumber(static_cast<int64_t>(word | c_msb4mask), 1);
        case 0x8: return msb8(word) == 0x80 ? u64Array(depth) : reserved(depth, '[', ']', (word & c_low56mask) + 1,
                                                                        "(encoding error: array/0x8x-encoding too long)");
        case 0x9: return reserved(depth, '[', ']', ((word & c_low56mask) + 15) / 8,
                                  "(encoding error: missing data for 0x9x-encoding)");
        case 0xA: return msb8(word) == 0xA0 ? array(depth) : reserved(depth, '[', ']', word & c_low56mask,
                                                                       "(encoding error: array/0xax-encoding too long)");
        case 0xB: return msb8(word) == 0xB0 ? object(depth) : reserved(depth, '{', '}', word & c_low56mask,
                                                                        "(encoding error: object/0xbx-encoding too long)");
        case 0xC: return tagged(depth, quote);
        case 0xD: return fail(invalidTagText("MSB4", word));
        case 0xE: return message(depth);
        default: return string(quote);
        }
    }

private:
    bool json() const { return format_ <= ReadableFormat; }
    bool wire() const { return format_ <= NoSpacingFormatIntegerObjects; }
    bool readable() const { return format_ == ReadableFormat || format_ == IncorrectReadableFormat; }
    bool annotated() const { return format_ >= IncorrectSingleLineFormat; }
    bool integerObjects() const { return format_ == NoSpacingFormatIntegerObjects; }
    uint64_t remaining() const { return cursor_ < end_ ? uint64_t(end_ - cursor_) : 0; }

    bool fail(const std::string& text)
    {
        out_ << text;
        cursor_ = end_;
        return false;
    }

    void indent(int depth) { out_ << std::string(4 * static_cast<size_t>(depth), ' '); }

    // Before each element or member: the separator of the style and, when readable, the indentation.
    void separate(bool first, int depth)
    {
        if (!first)
            out_ << (readable() ? ",\n" : annotated() ? ", " : ",");
        if (readable())
            indent(depth);
    }
    void open(char bracket)
    {
        out_ << bracket;
        if (readable())
            out_ << '\n';
    }
    void close(char bracket, bool empty, int depth)
    {
        if (readable()) {
            if (!empty)
                out_ << '\n';
            indent(depth);
        }
        out_ << bracket;
    }
    void name(const char* text)
    {
        out_ << (json() ? "\"" : "") << text << (json() ? "\"" : "") << (readable() ? ": " : ":");
    }

    void integerObject(const char* high, uint64_t bits)
    {
        out_ << "{\"" << high << "\":" << (bits >> 32) << ",\"__Quenta64L\":" << (bits & 0xFFFFFFFFu) << '}';
    }
    // Without the stream's number formatting, which long arrays would spend most time in.
    void writeDecimal(uint64_t v)
    {
        char digits[20];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, v);
        out_.write(digits, end.ptr - digits);
    }
    void writeUnsigned(uint64_t v)
    {
        if (integerObjects() && v > 0xFFFFFFFFu)
            return integerObject("__QuentaU64H", v);
        out_ << v;
        if (annotated() && v >= 10)
            out_ << hexComment(v, "%#llxu");
    }
    void writeSigned(int64_t v)
    {
        if (integerObjects() && (v < -2147483647 || v > 2147483647))
            return integerObject("__QuentaS64H", static_cast<uint64_t>(v));
        out_ << v;
        if (annotated() && (v < 0 || v >= 10))
            out_ << hexComment(static_cast<uint64_t>(v), "%#llx");
    }
    // The number at the cursor taking `words` words.
    bool unsignedNumber(uint64_t v, uint64_t words)
    {
        cursor_ += words;
        writeUnsigned(v);
        return true;
    }
    bool signedNumber(int64_t v, uint64_t words)
    {
        cursor_ += words;
        writeSigned(v);
        return true;
    }
    bool number(double d)
    {
        cursor_ += 2;
        if (!wire()) {
            out_ << d;
            return true;
        }
        if (!std::isfinite(d)) {
            out_ << "null";
            return true;
        }
        // Enough digits to read back to the same bits, and always the form of a double.
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", d);
        out_ << text << (std::strpbrk(text, ".e") ? "" : ".0");
        return true;
    }

    bool tagged(int depth, bool quote)
    {
        const uint64_t word = *cursor_;
        switch (msb8(word)) {
        case 0xC0:
            if (remaining() < 2)
                return fail("(encoding error: missing data for U64)");
            return unsignedNumber(cursor_[1], 2);
        case 0xC1:
            if (remaining() < 2)
                return fail("(encoding error: missing data for S64)");
            return signedNumber(static_cast<int64_t>(cursor_[1]), 2);
        case 0xCA: {
            if (remaining() < 2)
                return fail("(encoding error: missing data for double)");
            double d = 0;
            std::memcpy(&d, cursor_ + 1, sizeof d);
            return number(d);
        }
        case 0xCB: return byteArray(depth);
        case 0xCC: return string(quote);
        case 0xCD: return literal("null");
        case 0xCE: return literal("false");
        case 0xCF: return literal("true");
        default: return fail(invalidTagText("MSB8", word));
        }
    }
    bool literal(const char* text)
    {
        ++cursor_;
        out_ << text;
        return true;
    }

    bool string(bool quote)
    {
        const uint64_t word = *cursor_;
        const bool shortForm = msb8(word) != 0xCC;
        const uint64_t length = shortForm ? word & 0xFF : word & c_low56mask;
        const uint64_t words = shortForm ? length / 8 + 1 : wordsForBytes(length) + 1;
        if (words > remaining())
            return fail(shortForm ? "(encoding error: string too long)" : "(encoding error: missing data for string)");
        const char* bytes = reinterpret_cast<const char*>(cursor_) + (shortForm ? 1 : 8);
        cursor_ += words;
        quoteStringToJson(out_, bytes, length, quote);
        return true;
    }

    bool u64Array(int depth)
    {
        const uint64_t count = *cursor_ & c_low56mask;
        if (count + 1 > remaining())
            return fail("(encoding error: array/0x8x-encoding too long)");
        const uint64_t* numbers = cursor_ + 1;
        cursor_ += count + 1;
        open('[');
        for (uint64_t i = 0; i < count; ++i) {
            separate(i == 0, depth + 1);
            if (annotated())
                out_ << int64ToString(static_cast<int64_t>(numbers[i]), "%#llx");
            else if (integerObjects())
                writeUnsigned(numbers[i]);
            else
                writeDecimal(numbers[i]);
        }
        close(']', count == 0, depth);
        return true;
    }

    // A byte array in the plain form: the object {"__u8a": [tag word, data words]}.
    bool byteArray(int depth)
    {
        const uint64_t count = *cursor_ & c_low56mask;
        const uint64_t words = wordsForBytes(count) + 1;
        if (words > remaining())
            return fail("(encoding error: missing data for ByteArray)");
        const uint64_t* first = cursor_;
        cursor_ += words;
        if (annotated()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(first + 1);
            out_ << "/*ByteArray[" << toHex(std::vector<uint8_t>(bytes, bytes + count), " ", true) << "]*/";
        }
        open('{');
        if (readable())
            indent(depth + 1);
        name("__u8a");
        open('[');
        for (uint64_t i = 0; i < words; ++i) {
            separate(i == 0, depth + 2);
            if (annotated())
                out_ << int64ToString(static_cast<int64_t>(first[i]), "%#llx");
            else
                writeUnsigned(first[i]);
        }
        close(']', false, depth + 1);
        close('}', false, depth);
        return true;
    }

    // A form no reader takes, stepped over by the length its header gives.
    bool reserved(int depth, char openBracket, char closeBracket, uint64_t words, const char* tooLong)
    {
        const uint64_t tag = msb8(*cursor_);
        if (words > remaining())
            return fail(tooLong);
        cursor_ += words ? words : 1;
        open(openBracket);
        if (annotated())
            out_ << "/*Reserved " << to_hexstring(tag, 0, true, true) << " enconding*/";
        close(closeBracket, true, depth);
        return true;
    }

    bool array(int depth)
    {
        if ((*cursor_ & c_low56mask) > remaining())
            return fail("(encoding error: array/0xax-encoding too long)");
        if (remaining() < 2)
            return fail("(encoding error: no JSON data)");
        const uint64_t count = cursor_[1];
        cursor_ += 2;
        open('[');
        for (uint64_t i = 0; i < count; ++i) {
            separate(i == 0, depth + 1);
            if (!value(depth + 1, true))
                return false;
        }
        close(']', count == 0, depth);
        return true;
    }

    bool object(int depth)
    {
        if ((*cursor_ & c_low56mask) > remaining())
            return fail("(encoding error: object/0xbx-encoding too long)");
        if (remaining() < 2)
            return fail("(encoding error: no JSON data)");
        const uint64_t count = cursor_[1];
        cursor_ += 2;
        open('{');
        for (uint64_t i = 0; i < count; ++i) {
            separate(i == 0, depth + 1);
            if (!value(depth + 1, json()))
                return false;
            out_ << (readable() ? ": " : ":");
            if (!value(depth + 1, true))
                return false;
        }
        close('}', count == 0, depth);
        return true;
    }

    // One member of a message: its name, then the value at the cursor at `valueDepth`.
    bool messageMember(bool first, int depth, const char* memberName, int valueDepth)
    {
        separate(first, depth);
        name(memberName);
        return value(valueDepth, true);
    }

    bool message(int depth)
    {
        const uint64_t* header = cursor_;
        const uint64_t length = *header & c_msg_max;
        const uint64_t kind = *header & c_msb8mask;
        open('{');
        if (length > remaining())
            return fail("(encoding error: message too long)");
        if ((*header & ~c_msb8mask & c_msb16mask) != c_jsonrpc2)
            return fail("(encoding error: invalid jsonrpc version)");
        const uint64_t* messageEnd = header + length;
        const auto has = [&](uint64_t word) { return header + word < messageEnd; };
        separate(true, depth + 1);
        name("jsonrpc");
        out_ << "\"2.0\"";
        if (kind != c_notification) {
            if (!has(1))
                return fail("(encoding error: message too long)");
            separate(false, depth + 1);
            name("id");
            writeUnsigned(header[1]);
        }
        if (kind == c_request || kind == c_notification) {
            if (!has(3))
                return fail("(encoding error: message too long)");
            cursor_ = header + 3;
            if (!messageMember(false, depth + 1, "method", depth + 1) ||
                !messageMember(false, depth + 1, "params", depth + 1))
                return false;
        } else if (kind == c_response) {
            if (!has(3))
                return fail("(encoding error: message too long)");
            cursor_ = header + 4;
            if (!(header[3] ? errorObject(header, messageEnd, depth + 1)
                                          : messageMember(false, depth + 1, "result", depth + 1)))
                return false;
        } else {
            return fail("(encoding error: invalid message type)");
        }
        if (cursor_ != messageEnd)
            return fail("(encoding error: incorrect message size)");
        close('}', false, depth);
        return true;
    }

    bool errorObject(const uint64_t* header, const uint64_t* messageEnd, int depth)
    {
        const auto code = static_cast<int32_t>(header[3] & 0xFFFFFFFFu);
        separate(false, depth);
        name("error");
        open('{');
        separate(true, depth + 1);
        name("code");
        if (annotated())
            out_ << code << " /*" << quentaErrorCodeString(static_cast<QuentaErrorCode>(code)) << "*/";
        else if (integerObjects() && code < -2147483647)
            integerObject("__QuentaS64H", static_cast<uint64_t>(int64_t(code)));
        else
            out_ << code;
        if (!messageMember(false, depth + 1, "message", depth))
            return false;
        if (cursor_ < messageEnd && !messageMember(false, depth + 1, "data", depth + 1))
            return false;
        close('}', false, depth);
        return true;
    }

    JsonFormat format_;
    const uint64_t*& cursor_;
    const uint64_t* end_;
    std::ostream& out_;
};

}  // namespace

QuentaErrorCode convertU64JsonToJson(JsonFormat format, const uint64_t* words, size_t numWords, std::ostream& out)
{
    out << std::dec;
    out.width(0);
    if (format < NoSpacingFormat || format > IncorrectReadableFormat) {
        out << "(encoding error: invalid JSON format)";
        return E_u64json_encoding_error;
    }
    const uint64_t* cursor = words;
    const uint64_t* end = words + numWords;
    if (!Renderer(format, cursor, end, out).value(0, true))
        return E_u64json_encoding_error;
    if (cursor != end) {
        out << "(encoding error: not all data consumed)";
        return E_u64json_encoding_error;
    }
    return E_ok;
}

QuentaErrorCode convertU64JsonToJson(JsonFormat format, const uint64_t* words, std::ostream& out)
{
    return convertU64JsonToJson(format, words, QuentaU64JsonReader::getSizeOfValue(words), out);
}

std::string messageToString(const uint64_t* words, JsonFormat format)
{
    if (!words)
        return "(null)";
    std::ostringstream out;
    convertU64JsonToJson(format, words, out);
    return out.str();
}

std::ostream& debugDumpHexU64(std::ostream& out, const uint64_t* words, size_t numWords)
{
    if (!words)
        return out << "(nullptr)";
    out << std::hex;
    for (size_t i = 0; i < numWords; ++i)
        out << (i ? ", 0x" : "0x") << words[i];
    return out << std::dec;
}

std::ostream& debugDumpU64Json(const std::string& prefix, std::ostream& out, const uint64_t* words)
{
    out << prefix << "U64JSON: ";
    if (!words)
        out << "(null)";
    else {
        const uint64_t size = QuentaU64JsonReader::getSizeOfValue(words);
        out << "size=" << size << ", data=";
        debugDumpHexU64(out, words, size);
    }
    return out << '\n';
}

std::ostream& debugDumpMultiLine(const std::string& prefix, std::ostream& out, const uint64_t* words, bool withWords)
{
    out << prefix << "QuentaMessage: ";
    if (!words)
        return out << "(null)\n";
    convertU64JsonToJson(IncorrectReadableFormat, words, out);
    out << '\n';
    if (withWords)
        debugDumpU64Json(prefix, out, words);
    return out;
}

}  // namespace r0main
}  // namespace quenta
