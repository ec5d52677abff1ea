#pragma once

// Recursive-descent reader of the system's JSON dialect: integers may be hexadecimal
// ("0x"/"0X"), strings hold bytes ("\u0000" to "\u00FF"), only printable ASCII stands
// unescaped inside strings. An alternative that does not start a value of its kind is
// left for the next one without a report; one that fails after consuming characters
// fails the whole value. A read reports through report_error once, at its first fault:
// what was wrong or expected there (at the end of the text, that the text ends there).

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

#include "Framework/Base/Json/JSONValue.h"

namespace fab {

// 0 to 15 for 0-9, a-f and A-F; false for any other character.
bool hex_char_to_int(char c, uint64_t& value);

class JSONReader
{
public:
    // Objects and arrays nested deeper than this fail with a report instead of
    // exhausting the stack: the files read are handed in by users, and the reader may
    // run on a simulation thread with a small stack (about 1 KiB per level).
    static constexpr unsigned max_nesting_depth = 100;

    virtual ~JSONReader() = default;

    // Parses one value; on failure value is null and the result false. Unless
    // stop_after_value is set, text after the value is reported but accepted.
    bool read(JSONValue& value, bool stop_after_value);

    virtual char peek() = 0;
    virtual void next() = 0;
    virtual char pop();
    virtual bool is_end() = 0;
    virtual void report_error(const char* message) = 0;
    virtual bool is_pair(std::string& name, JSONValue& value);
    virtual bool is_string(std::string& text);

    // Token operations: true and input consumed only on a match (is_match(const char*)
    // keeps the characters matched before a mismatch consumed).
    bool is_match(char c);
    bool is_match(char c, char& out);
    bool is_match(const char* s);
    bool is_any(const char* set);
    bool is_any(const char* set, char& out);
    bool is_whitespace();
    bool cw();  // skips white space; always true
    bool is_digit(char& out);
    bool is_digit1_9(char& out);
    bool is_hex_digit(char& out);
    bool is_digits(uint64_t& value);      // decimal, starting with 1-9
    bool is_hex_digits(uint64_t& value);  // modulo 2^64
    bool is_true();
    bool is_false();
    bool is_null();
    bool is_char(char& out);
    bool is_chars(std::string& text);

private:
    // Reports `message` unless this read has reported already.
    void fail(const char* message);
    // Reports that `what` was expected at the next character, or where the text ends.
    void fail_expected(const std::string& what);
    void advance();           // next(), counted in consumed_
    bool next_char(char& c);  // peeks; false at the end of input
    template <typename Accept>
    bool is_match_if(Accept accept, char& out);
    bool is_hex_value(uint64_t& digit);  // one hexadecimal digit and its value
    bool is_word(char first, const char* rest);
    bool is_escape(char& out);
    bool is_value(JSONValue& value);
    bool is_null_value(JSONValue& value);
    bool is_true_value(JSONValue& value);
    bool is_false_value(JSONValue& value);
    bool is_number(JSONValue& value);
    bool is_string_value(JSONValue& value);
    bool is_object(JSONValue& value);
    bool is_array(JSONValue& value);
    // An object or array between `open` and `close`, its items read by is_items.
    bool is_container(char open, char close, JSONValue empty, bool (JSONReader::*is_items)(JSONValue&),
                      JSONValue& value);
    bool is_members(JSONValue& object);
    bool is_elements(JSONValue& array);

    unsigned depth_ = 0;     // open objects and arrays
    uint64_t consumed_ = 0;  // characters the parse has taken
    bool reported_ = false;  // this read has made its report
};

// Reads from a stream it does not own; reports go to an error log, one line each, with the
// line and column (both from 0) at which they were made.
class JSONStreamReader : public JSONReader
{
public:
    explicit JSONStreamReader(std::istream& in) : in_(in) {}

    char peek() override;
    void next() override;
    char pop() override;
    bool is_end() override;
    void report_error(const char* message) override;

    std::string error_text() const { return errors_.str(); }

private:
    // One character from the stream's buffer; at the end of input the stream's
    // end-of-file state is set.
    template <typename Read>
    int take(Read read);

    std::istream& in_;
    uint32_t line_ = 0;
    uint32_t column_ = 0;
    std::stringstream errors_;
};

}  // namespace fab
