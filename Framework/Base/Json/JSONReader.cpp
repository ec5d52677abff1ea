/*
 * Parses one JSON value from a character source that subclasses supply, building a JSONValue tree
 * by recursive descent. read() goes through is_value, which tries each kind in turn; objects and
 * arrays come back to is_value for their items. The token functions take characters through
 * advance(), whose count in consumed_ tells a kind that never began from one that broke midway.
 * Faults pass through fail(), which lets the first of a read reach report_error, so outer levels
 * may report again without effect. The stream reader takes characters straight from the stream's
 * buffer and tracks line and column for its reports.
 */
#include "Framework/Base/Json/JSONReader.h"

#include <locale.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fab {

namespace {

const char short_u_escape[] = "\\u must be followed by 4 hex digits in the range 0000-00FF";
const char u_escape_out_of_range[] = "\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range";

// Counts one open object or array for as long as it is being parsed.
class NestingGuard
{
public:
    explicit NestingGuard(unsigned& depth) : depth_(depth) { ++depth_; }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

    // The level just opened is counted already: with a maximum of 100, the 100th level passes and
    // the 101st is too deep.
    bool too_deep() const { return depth_ > JSONReader::max_nesting_depth; }

private:
    unsigned& depth_;
};

// Numbers read the same whatever locale the process runs in.
double classic_strtod(const char* text)
{
    // Made once, on the first call, and kept for the life of the process. Under a locale with a
    // decimal comma, plain strtod would stop at the point and read 1.5 as 1.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    const double x = strtod_l(text, nullptr, classic);
    // Overflow saturates to the largest finite double instead of an infinity.
    return std::isinf(x) ? std::copysign(DBL_MAX, x) : x;
}

// Gives `saturated` where the type cannot hold the number: 18446744073709551616 as a 64-bit
// unsigned long becomes 18446744073709551615. from_chars leaves value untouched on overflow, hence
// the explicit choice.
template <typename Integer>
Integer saturating_from_chars(const std::string& text, Integer saturated)
{
    Integer value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc::result_out_of_range ? saturated : value;
}

bool is_printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

bool hex_char_to_int(char c, uint64_t& value)
{
    if (c >= '0' && c <= '9')
        value = static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<uint64_t>(c - 'A' + 10);
    else
        return false;
    return true;
}

// Serves a subclass whose next() stands on its own. One that builds next() on pop(), as
// JSONStreamReader does, must override pop() too, or the two would call each other without end.
char JSONReader::pop()
{
    const char c = peek();
    next();
    return c;
}

// The token functions take their characters here. One taken by next() alone would not show in
// consumed_, and is_value could mistake a broken value for one that never began.
void JSONReader::advance()
{
    next();
    ++consumed_;
}

bool JSONReader::next_char(char& c)
{
    // The peek comes first because it is what makes a stream notice its end; is_end() asked before
    // it could still say no.
    c = peek();
    return !is_end();
}

// Base of the single-character tests: input is taken and out written only if `accept` holds, so a
// failed test leaves both as they were.
template <typename Accept>
bool JSONReader::is_match_if(Accept accept, char& out)
{
    char c;
    if (!next_char(c) || !accept(c))
        return false;
    advance();
    out = c;
    return true;
}

bool JSONReader::is_match(char c)
{
    char out;
    return is_match(c, out);
}

bool JSONReader::is_match(char c, char& out)
{
    return is_match_if([c](char next) { return next == c; }, out);
}

bool JSONReader::is_match(const char* s)
{
    for (; *s; ++s)
        if (!is_match(*s))
            return false;
    return true;
}

bool JSONReader::is_any(const char* set)
{
    char out;
    return is_any(set, out);
}

bool JSONReader::is_any(const char* set, char& out)
{
    // strchr also finds the terminating zero of the set, so a zero byte in the input is ruled out
    // first.
    return is_match_if([set](char next) { return next != '\0' && std::strchr(set, next) != nullptr; }, out);
}

bool JSONReader::is_whitespace()
{
    char out;
    return is_match_if([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }, out);
}

bool JSONReader::cw()
{
    while (is_whitespace()) {
    }
    return true;
}

bool JSONReader::is_digit(char& out)
{
    return is_match_if([](char c) { return c >= '0' && c <= '9'; }, out);
}

bool JSONReader::is_digit1_9(char& out)
{
    return is_match_if([](char c) { return c >= '1' && c <= '9'; }, out);
}

bool JSONReader::is_hex_digit(char& out)
{
    uint64_t ignored;
    return is_match_if([&ignored](char c) { return hex_char_to_int(c, ignored); }, out);
}

bool JSONReader::is_digits(uint64_t& value)
{
    char c;
    if (!is_digit1_9(c))
        return false;
    value = static_cast<uint64_t>(c - '0');
    while (is_digit(c))
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return true;
}

bool JSONReader::is_hex_value(uint64_t& digit)
{
    char c;
    return is_hex_digit(c) && hex_char_to_int(c, digit);
}

bool JSONReader::is_hex_digits(uint64_t& value)
{
    uint64_t digit = 0;
    if (!is_hex_value(digit))
        return false;
    value = digit;
    while (is_hex_value(digit))
        value = value * 16 + digit;
    return true;
}

// The first letter decides. With a different one nothing is taken or reported, and the next kind
// is tried; after a match the word must be completed, so `trap` is reported as an invalid value.
bool JSONReader::is_word(char first, const char* rest)
{
    if (!is_match(first))
        return false;
    if (is_match(rest))
        return true;
    fail("Invalid value");
    return false;
}

bool JSONReader::is_true()
{
    return is_word('t', "rue");
}

bool JSONReader::is_false()
{
    return is_word('f', "alse");
}

bool JSONReader::is_null()
{
    return is_word('n', "ull");
}

bool JSONReader::is_escape(char& out)
{
    // The two arrays run in parallel: a letter's position in `simple` picks its meaning, as 'n' at
    // index 5 gives a newline. An entry added to one needs its partner at the same place in the
    // other.
    static const char simple[] = "\"\\/bfnrt";
    static const char meaning[] = "\"\\/\b\f\n\r\t";
    char c;
    if (is_any(simple, c)) {
        out = meaning[std::strchr(simple, c) - simple];
        return true;
    }
    if (!is_match('u'))
        return false;
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t digit = 0;
        if (!is_hex_value(digit)) {
            fail(short_u_escape);
            return false;
        }
        value = value * 16 + digit;
    }
    if (value > 0xFF) {
        fail(u_escape_out_of_range);
        return false;
    }
    out = static_cast<char>(value);
    return true;
}

// False with nothing taken means the run is over: at the closing quote, the end of input or a byte
// that may not stand unescaped. False after the backslash was taken means a broken escape;
// is_chars tells the two apart by consumed_.
bool JSONReader::is_char(char& out)
{
    char c;
    if (!next_char(c) || c == '"')
        return false;
    if (c == '\\') {
        advance();
        return is_escape(out);
    }
    return is_match_if(is_printable, out);
}

bool JSONReader::is_chars(std::string& text)
{
    const size_t before = text.size();
    for (;;) {
        const uint64_t start = consumed_;
        char c;
        if (!is_char(c))
            // A broken escape does not end the run: it breaks the string.
            return consumed_ == start && text.size() > before;
        text.push_back(c);
    }
}

// Adds to `text` without clearing it, so callers pass an empty string. The empty literal is
// matched before is_chars, which fails unless it adds at least one character.
bool JSONReader::is_string(std::string& text)
{
    if (!is_match('"')) {
        fail("Invalid string");
        return false;
    }
    if (is_match('"'))
        return true;
    if (is_chars(text) && is_match('"'))
        return true;
    fail("Invalid string");
    return false;
}

bool JSONReader::is_pair(std::string& name, JSONValue& value)
{
    if (!is_string(name))
        return false;
    cw();
    if (!is_match(':')) {
        fail_expected("':'");
        return false;
    }
    cw();
    return is_value(value);
}

void JSONReader::fail(const char* message)
{
    if (reported_)
        return;
    reported_ = true;
    report_error(message);
}

void JSONReader::fail_expected(const std::string& what)
{
    char c;
    const std::string message = next_char(c) ? what + " was expected" : "the text ends where " + what + " was expected";
    fail(message.c_str());
}

bool JSONReader::read(JSONValue& value, bool stop_after_value)
{
    // consumed_ is not reset, since only differences between two of its values are used.
    depth_ = 0;
    reported_ = false;
    cw();
    if (!is_value(value)) {
        value = JSONValue();
        return false;
    }
    if (!stop_after_value) {
        char c;
        cw();
        if (next_char(c))
            fail("Non-whitespace characters found after object");
    }
    return true;
}

bool JSONReader::is_value(JSONValue& value)
{
    static constexpr bool (JSONReader::*alternatives[])(JSONValue&) = {
        &JSONReader::is_null_value, &JSONReader::is_true_value,  &JSONReader::is_false_value,
        &JSONReader::is_number,     &JSONReader::is_string_value, &JSONReader::is_object,
        &JSONReader::is_array,
    };
    // An alternative that failed after taking characters has seen the start of a value of
    // its own kind: what follows is the rest of that broken value, not a value of the
    // next kind.
    const uint64_t start = consumed_;
    for (const auto alternative : alternatives) {
        if ((this->*alternative)(value))
            return true;
        if (consumed_ != start)
            return false;
    }
    fail_expected("a value");
    return false;
}

bool JSONReader::is_null_value(JSONValue& value)
{
    if (!is_null())
        return false;
    value = JSONValue();
    return true;
}

bool JSONReader::is_true_value(JSONValue& value)
{
    if (!is_true())
        return false;
    value = JSONValue(true);
    return true;
}

bool JSONReader::is_false_value(JSONValue& value)
{
    if (!is_false())
        return false;
    value = JSONValue(false);
    return true;
}

bool JSONReader::is_string_value(JSONValue& value)
{
    // Not a string at all: the next alternative is tried.
    char c;
    // is_string would report a missing quote, so the quote is looked for here before it is called.
    if (!next_char(c) || c != '"')
        return false;
    std::string text;
    if (!is_string(text))
        return false;
    value = JSONValue(std::move(text));
    return true;
}

bool JSONReader::is_object(JSONValue& value)
{
    return is_container('{', '}', JSONValue::new_object(), &JSONReader::is_members, value);
}

bool JSONReader::is_array(JSONValue& value)
{
    return is_container('[', ']', JSONValue::new_array(0), &JSONReader::is_elements, value);
}

// Gathers the spelling in text and picks the type at the end: a fraction or exponent goes through
// double, otherwise a minus sign through long and the rest through unsigned long. The JSONValue
// constructor turns a whole double into an integer, so 1.0 and 1 read the same.
bool JSONReader::is_number(JSONValue& value)
{
    std::string text;
    char c;
    const bool negative = is_match('-', c);
    if (negative)
        text.push_back(c);
    if (is_match('0', c)) {
        text.push_back(c);
        if (is_any("xX")) {
            if (negative) {
                fail("Negative hexadecimal number");
                return false;
            }
            uint64_t hex;
            if (!is_hex_digits(hex)) {
                fail("Hexadecimal number has no digits");
                return false;
            }
            value = JSONValue(hex);
            return true;
        }
        // Refuses 012 rather than reading it as 12 or as octal.
        if (is_digit1_9(c)) {
            fail("Invalid non-zero number with leading zero");
            return false;
        }
    } else {
        if (!is_digit(c)) {
            // Without a sign it is no number, and the next alternative is tried.
            if (negative)
                fail("Number has no integral part");
            return false;
        }
        do
            text.push_back(c);
        while (is_digit(c));
    }
    bool floating = false;
    if (is_match('.', c)) {
        floating = true;
        text.push_back(c);
        if (!is_digit(c)) {
            fail("Number has a decimal point but no fractional digits");
            return false;
        }
        do
            text.push_back(c);
        while (is_digit(c));
    }
    if (is_any("eE", c)) {
        floating = true;
        text.push_back(c);
        if (is_any("+-", c))
            text.push_back(c);
        if (!is_digit(c)) {
            fail("Number has exponent with no digits");
            return false;
        }
        do
            text.push_back(c);
        while (is_digit(c));
    }
    if (floating)
        value = JSONValue(classic_strtod(text.c_str()));
    else if (negative)
        value = JSONValue(saturating_from_chars<long>(text, std::numeric_limits<long>::min()));
    else
        value = JSONValue(saturating_from_chars<unsigned long>(text, std::numeric_limits<unsigned long>::max()));
    return true;
}

bool JSONReader::is_container(char open, char close, JSONValue empty, bool (JSONReader::*is_items)(JSONValue&),
                              JSONValue& value)
{
    if (!is_match(open))
        return false;
    NestingGuard nesting(depth_);
    if (nesting.too_deep()) {
        static const std::string message =
            "Objects and arrays nested deeper than " + std::to_string(max_nesting_depth) + " levels";
        fail(message.c_str());
        return false;
    }
    cw();
    // The empty container goes into value first and is_items fills it in place. After a later
    // failure it is left partly filled, which is why read() resets its result to null.
    value = std::move(empty);
    if (is_match(close))
        return true;
    if (!(this->*is_items)(value))
        return false;
    cw();
    if (is_match(close))
        return true;
    fail_expected("',' or '" + std::string(1, close) + "'");
    return false;
}

bool JSONReader::is_members(JSONValue& object)
{
    for (bool after_comma = false;; after_comma = true) {
        std::string name;
        JSONValue member;
        char c;
        // Checked here so that a trailing comma, as in {"a":1,}, is named as such; is_string would
        // report an invalid string instead.
        if (after_comma && (!next_char(c) || c != '"')) {
            fail("Invalid object, expecting another member after ','");
            return false;
        }
        if (!is_pair(name, member))
            return false;
        // A name that occurs twice keeps its last value: {"a":1,"a":2} gives 2.
        object[name] = std::move(member);
        cw();
        if (!is_match(','))
            return true;
        cw();
    }
}

// A comma commits to another element: in [1,] is_value meets the bracket and reports that a value
// was expected.
bool JSONReader::is_elements(JSONValue& array)
{
    for (;;) {
        JSONValue element;
        if (!is_value(element))
            return false;
        array.append(std::move(element));
        cw();
        if (!is_match(','))
            return true;
        cw();
    }
}

// The stream buffer is used directly: the stream's own peek and get build a sentry
// for every character, which costs more than the parse itself.
char JSONStreamReader::peek()
{
    // At the end this yields eof cast to char, which looks like a 0xFF byte; is_end() tells them
    // apart.
    return static_cast<char>(take([](std::streambuf& buffer) { return buffer.sgetc(); }));
}

void JSONStreamReader::next()
{
    pop();
}

char JSONStreamReader::pop()
{
    // line_ and column_ give the place of the next unread character: after `ab`, a newline and `c`
    // they are 1 and 1.
    const int c = take([](std::streambuf& buffer) { return buffer.sbumpc(); });
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else if (c != std::char_traits<char>::eof()) {
        ++column_;
    }
    return static_cast<char>(c);
}

template <typename Read>
int JSONStreamReader::take(Read read)
{
    const int eof = std::char_traits<char>::eof();
    // The int keeps eof apart from a 0xFF byte. Once a state bit is set good() is false, so later
    // calls give eof without touching the buffer.
    const int c = in_.good() ? read(*in_.rdbuf()) : eof;
    if (c == eof)
        in_.setstate(std::ios_base::eofbit);
    return c;
}

bool JSONStreamReader::is_end()
{
    // A stream that failed for another reason has no more input either.
    return !in_.good();
}

void JSONStreamReader::report_error(const char* message)
{
    errors_ << "Error: " << message << " at line " << line_ << " column " << column_ << '\n';
    errors_.flush();
}

}  // namespace fab
