// The JSON dialect: the reader must accept exactly what a strict reference reader of the
// grammar accepts, with the same value, and what it accepts must read back the same
// after the checkpoint writer has written it.

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Base/Json/JSONWriter.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using fab::JSONValue;

// The grammar, each value decided by its first character; no alternative is tried after
// another has begun.
class ReferenceReader
{
public:
    explicit ReferenceReader(const std::string& text) : text_(text) {}

    // Reads one value after leading blanks and stops right behind it; the rest of the text is not
    // looked at, so "1 x" gives 1. When this returns false, the value may be half built and must
    // not be used.
    bool read(JSONValue& value)
    {
        skipBlanks();
        return readValue(value);
    }

private:
    // False at the end of the text, so callers can test for a character without checking the
    // position first.
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool atDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    // Moves on only when the character matches, which lets callers try several in a row, as with
    // 'x' and 'X'.
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++pos_;
        return true;
    }
    void skipBlanks()
    {
        while (at(' ') || at('\t') || at('\n') || at('\r'))
            ++pos_;
    }
    bool takeDigits()
    {
        if (!atDigit())
            return false;
        while (atDigit())
            ++pos_;
        return true;
    }

    // Expects blanks to be skipped already. Objects and arrays come back here for their members,
    // so the recursion is as deep as the nesting that enter() allows.
    bool readValue(JSONValue& value)
    {
        if (pos_ == text_.size())
            return false;
        switch (text_[pos_]) {
        case 'n':
            value = JSONValue();
            return readWord("null");
        case 't':
            value = JSONValue(true);
            return readWord("true");
        case 'f':
            value = JSONValue(false);
            return readWord("false");
        case '"': {
            std::string text;
            if (!readString(text))
                return false;
            value = JSONValue(text);
            return true;
        }
        case '{':
            return readObject(value);
        case '[':
            return readArray(value);
        default:
            return readNumber(value);
        }
    }

    bool readWord(const char* word)
    {
        const size_t length = std::strlen(word);
        // The comparison covers at most what is left of the text, so a cut-off "nul" is unequal
        // and nothing is read past the end.
        if (text_.compare(pos_, length, word) != 0)
            return false;
        pos_ += length;
        return true;
    }

    bool readNumber(JSONValue& value)
    {
        const size_t start = pos_;
        const bool negative = take('-');
        // A leading zero is the whole integer part: "01" is refused, while "00" ends after its
        // first zero and leaves the second to the caller.
        if (take('0')) {
            // Hexadecimal has no sign: "0x1F" is read, "-0x1F" refused.
            if (take('x') || take('X'))
                return !negative && readHex(value);
            if (atDigit() && text_[pos_] != '0')
                return false;
        } else if (!takeDigits()) {
            return false;
        }
        bool floating = false;
        if (take('.')) {
            floating = true;
            if (!takeDigits())
                return false;
        }
        if (take('e') || take('E')) {
            floating = true;
            // At most one sign is taken, so "1e+-5" fails for want of a digit after the plus.
            if (!take('+'))
                take('-');
            if (!takeDigits())
                return false;
        }
        const std::string number = text_.substr(start, pos_ - start);
        if (floating) {
            const double x = std::strtod(number.c_str(), nullptr);
            // A number too large for a double becomes the largest finite one with its sign kept:
            // "-1e999" reads as -DBL_MAX.
            value = JSONValue(std::isinf(x) ? std::copysign(DBL_MAX, x) : x);
        } else if (negative) {
            long v = 0;
            const auto result = std::from_chars(number.data(), number.data() + number.size(), v);
            // Out of range, from_chars leaves v at 0, so the error code must select the limit; the
            // minus sign means that only the lower one can be passed.
            value = JSONValue(result.ec == std::errc() ? v : std::numeric_limits<long>::min());
        } else {
            unsigned long v = 0;
            const auto result = std::from_chars(number.data(), number.data() + number.size(), v);
            value = JSONValue(result.ec == std::errc() ? v : std::numeric_limits<unsigned long>::max());
        }
        return true;
    }

    bool readHex(JSONValue& value)
    {
        unsigned long v = 0;
        const size_t start = pos_;
        // Digits build up from the left, "1F" giving 1 * 16 + 15 = 31. Excess high digits drop out
        // by unsigned wrap-around, whereas a decimal number stops at the limit.
        for (; pos_ < text_.size() && hexDigit(text_[pos_]) >= 0; ++pos_)
            v = v * 16 + unsigned(hexDigit(text_[pos_]));
        value = JSONValue(v);
        // At least one digit must follow the prefix, so a bare "0x" is refused.
        return pos_ != start;
    }

    bool readString(std::string& text)
    {
        // Steps over the opening quote, which the caller must have seen.
        ++pos_;
        for (;;) {
            if (pos_ == text_.size())
                return false;
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (!readEscape(text))
                    return false;
            } else if (c >= 0x20 && c <= 0x7E) {
                // Only printable ASCII may stand unescaped. Bytes from 0x80 up fail the range test
                // whether char is signed or not.
                text.push_back(c);
            } else {
                return false;
            }
        }
    }

    bool readEscape(std::string& text)
    {
        if (pos_ == text_.size())
            return false;
        const char c = text_[pos_++];
        static const char simple[] = "\"\\/bfnrt";
        static const char meaning[] = "\"\\/\b\f\n\r\t";
        // The two tables run in parallel: 'n' is at index 5 in the first, and index 5 of the
        // second is the line feed. The zero byte is kept out because strchr would find the table's
        // own terminator.
        if (const char* found = c != '\0' ? std::strchr(simple, c) : nullptr) {
            text.push_back(meaning[found - simple]);
            return true;
        }
        // Four characters must remain before the loop below reads them without a check of its own.
        if (c != 'u' || text_.size() - pos_ < 4)
            return false;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(text_[pos_++]);
            if (digit < 0)
                return false;
            code = code * 16 + digit;
        }
        if (code > 0xFF)
            return false;
        text.push_back(char(code));
        return true;
    }

    // Opens a container: false when it nests too deep.
    bool enter()
    {
        // The caller has seen the opening bracket. The depth is not restored on failure, since a
        // false result ends the whole reading.
        ++pos_;
        ++depth_;
        skipBlanks();
        return depth_ <= fab::JSONReader::max_nesting_depth;
    }
    bool leave(char close)
    {
        skipBlanks();
        --depth_;
        return take(close);
    }

    bool readObject(JSONValue& value)
    {
        if (!enter())
            return false;
        value = JSONValue::new_object();
        // The empty object is settled here because the loop demands a member after every comma,
        // which refuses {"a":1,}.
        if (take('}')) {
            --depth_;
            return true;
        }
        do {
            skipBlanks();
            std::string name;
            JSONValue member;
            if (!at('"') || !readString(name))
                return false;
            skipBlanks();
            if (!take(':'))
                return false;
            skipBlanks();
            if (!readValue(member))
                return false;
            // A repeated name is not refused; its later value is assigned through the same
            // subscript.
            value[name] = member;
            skipBlanks();
        } while (take(','));
        return leave('}');
    }

    bool readArray(JSONValue& value)
    {
        if (!enter())
            return false;
        value = JSONValue::new_array(0);
        if (take(']')) {
            --depth_;
            return true;
        }
        do {
            skipBlanks();
            JSONValue element;
            if (!readValue(element))
                return false;
            // After a trailing comma, as in [1,], readValue meets the bracket, takes it for a
            // number and fails.
            value.append(element);
            skipBlanks();
        } while (take(','));
        return leave(']');
    }

    const std::string& text_;
    // Only ever moves forward and never passes the end of the text, so the remaining length cannot
    // wrap.
    size_t pos_ = 0;
    unsigned depth_ = 0;
};

// Same type and same content, floating values bit for bit; never throws.
bool same(const JSONValue& a, const JSONValue& b)
{
    // The type counts as well as the value: an integer 1 and a floating 1.0 differ.
    if (a.get_type() != b.get_type())
        return false;
    switch (a.get_type()) {
    case JSONValue::type_string:
        return a.get_string() == b.get_string();
    case JSONValue::type_unsigned:
        return a.get_uint64() == b.get_uint64();
    case JSONValue::type_negative:
        return a.get_int64() == b.get_int64();
    case JSONValue::type_floating: {
        const double x = a.get_double(), y = b.get_double();
        // Comparing bytes tells -0.0 from 0.0, which == would call equal.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case JSONValue::type_object: {
        if (a.obj_size() != b.obj_size())
            return false;
        // Only the first iterator is tested against its end, so the sizes must have been found
        // equal before.
        for (auto i = a.obj_begin(), j = b.obj_begin(); i != a.obj_end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second))
                return false;
        return true;
    }
    case JSONValue::type_array: {
        if (a.arr_size() != b.arr_size())
            return false;
        for (auto i = a.arr_begin(), j = b.arr_begin(); i != a.arr_end(); ++i, ++j)
            if (!same(*i, *j))
                return false;
        return true;
    }
    default:
        // Types without a case above are compared by type alone.
        return true;
    }
}

// Member names are written as they are, so only plain ones can be read back.
bool writable(const JSONValue& value)
{
    // String values are not examined, only names, at every depth.
    if (value.get_type() == JSONValue::type_object) {
        for (auto i = value.obj_begin(); i != value.obj_end(); ++i) {
            for (const char c : i->first)
                if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
                    return false;
            if (!writable(i->second))
                return false;
        }
    } else if (value.get_type() == JSONValue::type_array) {
        for (auto i = value.arr_begin(); i != value.arr_end(); ++i)
            if (!writable(*i))
                return false;
    }
    return true;
}

}  // namespace

void checkJsonReader(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    fab::JSONStreamReader reader(in);
    // Starts as true, so that the null demanded after a refusal must come from the reader.
    JSONValue value(true);
    const bool accepted = reader.read(value, false);

    JSONValue expected;
    const bool valid = ReferenceReader(text).read(expected);
    require(accepted == valid, accepted ? "accepted text that is not JSON" : "refused valid JSON");
    if (!accepted) {
        require(value.get_type() == JSONValue::type_null, "a refused text left a value");
        require(!reader.error_text().empty(), "refused without a report");
        return;
    }
    // Compared only once both have accepted, as the reference's value means nothing after a
    // refusal.
    require(same(value, expected), "read a value other than the text's");

    // Skips just the writing and reading back; the comparison with the reference has already been
    // made.
    if (!writable(value))
        return;
    std::ostringstream out;
    out.precision(17);  // every double written reads back as itself
    fab::JSONCheckpointWriter(false, true).write(out, value);
    std::istringstream back(out.str());
    fab::JSONStreamReader again(back);
    JSONValue reread;
    // Types must survive too: a floating 1.0 written as a plain 1 would fail here.
    require(again.read(reread, false) && same(reread, value), "written text reads back differently: " + out.str());
}

}  // namespace halvane_fuzz
