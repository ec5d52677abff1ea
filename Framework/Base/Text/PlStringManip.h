#pragma once

// Parsing and checking of short texts typed by people or written by tools: tokens and
// numbers, lists of numbers and ranges, name=value fields, bit specifications of the form
// name[msb:lsb], identifiers and C quoting.
//
// Positions are byte offsets. A range [from, to) is cut down to the text's size, and
// to = npos means the end. Parsers return where the caller continues or where parsing
// stopped; where the whole range was consumed they return the caller's own `to`, so
// comparing the result with `to` tells whether everything was read. The parsers do not
// throw (except std::out_of_range for a position beyond the text where a part of it is
// cut out); the reporting ones print their diagnostics on the stream they are given.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pl {

constexpr size_t npos = std::string::npos;

namespace bitops {

unsigned bitcount(uint8_t value);
unsigned bitcount(uint16_t value);
unsigned bitcount(uint32_t value);
unsigned bitcount(uint64_t value);

}  // namespace bitops

// Removes leading and trailing blanks, tabs and line feeds.
void chomp(std::string& s);
// Replaces every occurrence of a non-empty `from`, left to right; returns the count.
unsigned replace_return_count(std::string& s, const std::string& from, const std::string& to);
bool starts_with(const std::string& s, const std::string& prefix);
bool ends_with(const std::string& s, const std::string& suffix);
void set_to_common_prefix(std::string* a, const std::string& b);
// Cuts s at every byte that is one of separators; out is cleared first unless append.
void split_into_vector_with_separator_list(const std::string& s, const std::string& separators, bool skip_empty,
                                           std::vector<std::string>& out, bool append = false);

bool is_a_C_identifier(const std::string& s);
// One or more identifiers joined by "::".
std::pair<bool, size_t> parse_as_a_scoped_C_identifier(const std::string& s, size_t from = 0, size_t to = npos);
// A scoped identifier, ".", and one identifier, such as fab::Port.name.
std::pair<bool, size_t> parse_as_a_scoped_C_identifier_and_then_dot_c_identifier(const std::string& s,
                                                                                  size_t from = 0,
                                                                                  size_t to = npos);
std::string convert_to_C_identifier(const std::string& s);
// s as a C string literal with its quotes; split_lines continues the literal on a new
// line after every line feed.
std::string quote_to_C(const std::string& s, bool split_lines = false);

struct get_token_result_t
{
    size_t start = 0;
    size_t length = 0;
    size_t next = 0;  // the first non-whitespace byte after the token, or the caller's to
    bool separated = false;  // the token ended at whitespace rather than at the range's end
};

struct get_uint64_result_t : get_token_result_t
{
    uint64_t value = 0;
    bool ok = false;
    bool out_of_range = false;
};

// The first run of bytes other than blank, tab and line feed.
get_token_result_t get_token(const std::string& s, size_t from = 0, size_t to = npos);
// The first token read as an unsigned number: "0x" hexadecimal, leading "0" octal, else
// decimal; a leading "-" negates modulo 2^64. With allow_trailing, the number may be
// followed by other bytes of its token, and next is the first of them.
get_uint64_result_t get_uint64(const std::string& s, size_t from = 0, size_t to = npos, bool allow_trailing = false);

// Comma-separated lists; whitespace may stand around the items.
size_t parse_into_list_of_values(const std::string& s, std::vector<uint64_t>& out, size_t from = 0,
                                 size_t to = npos);
// Items v or a-b, stored as (v, v) and (a, b).
size_t parse_into_list_of_ranges(const std::string& s, std::vector<std::pair<uint64_t, uint64_t>>& out,
                                 size_t from = 0, size_t to = npos);
// Items a or a<separator>b, stored as (a, (false, 0)) and (a, (true, b)).
size_t parse_into_list_of_separated_pairs(const std::string& s, char separator,
                                          std::vector<std::pair<uint64_t, std::pair<bool, uint64_t>>>& out,
                                          size_t from = 0, size_t to = npos);
// Sets the entries of *bits named by a list of ranges of at most max; with report_max, a
// larger number is an error, otherwise ranges are cut at max. Errors are reported on os
// naming `what`, and leave *bits empty.
std::pair<bool, size_t> parse_as_ranges_to_vector_of_bool_and_report_errors(std::vector<bool>* bits, std::ostream& os,
                                                                             const std::string& what,
                                                                             const std::string& s, unsigned max,
                                                                             bool report_max, size_t from = 0,
                                                                             size_t to = npos);

// Prints the set bits of mask as descending ranges, such as 63-60, 5, 0.
void report_set_bits_as_ranges(std::ostream& os, uint64_t mask);

// The same printing fed one bit at a time, from the highest of bit_count bits down.
struct report_set_bits_as_ranges_t
{
    static constexpr int32_t NoOpenRange = INT32_MIN;

    report_set_bits_as_ranges_t(std::ostream& os, int32_t bit_count) : os(&os), bit_counter(bit_count) {}
    void accumulate_bit(bool bit);

    std::ostream* os;
    int32_t bit_counter;  // bits still to come
    int32_t open_range_start = NoOpenRange;
    const char* separator = "";

private:
    void close_range(int32_t lowest);
};

struct parse_field_result_t
{
    char terminator = 0;
    bool has_name = false;
    bool has_equals = false;
    size_t name_start = 0;
    size_t name_length = 0;
    size_t value_start = 0;
    size_t value_length = 0;
    size_t next = 0;  // npos after a terminator that was the text's last byte

    void print(std::ostream& os, const std::string& s) const;
};

// One field: a name, or name=value with or without blanks around "="; with terminators,
// the field ends at the first of them.
parse_field_result_t parse_field(const std::string& s, const char* terminators, size_t from = 0, size_t to = npos);

struct parse_as_bitspec_result_t
{
    bool is_bitspec = false;  // a complete bracket part was read
    bool mismatched = false;  // "[" without its "]"
    bool has_name = false;
    bool has_msb = false;
    bool has_lsb = false;
    size_t name_start = 0;
    size_t name_length = 0;
    size_t msb_start = 0;
    size_t msb_length = 0;
    size_t lsb_start = 0;
    size_t lsb_length = 0;
    bool msb_is_number = false;
    bool lsb_is_number = false;
    uint64_t msb_value = 0;
    uint64_t lsb_value = 0;
    size_t next = 0;

    void print(std::ostream& os, const std::string& s) const;
};

// name, name[bit] or name[msb:lsb].
parse_as_bitspec_result_t parse_as_bitspec(const std::string& s, size_t from = 0, size_t to = npos);

namespace parsed_forms {

struct symbol_t
{
    symbol_t() = default;
    // A present symbol over s[start, start + length); a number when its first token is
    // one whole number.
    symbol_t(const std::string& s, size_t start, size_t length);
    void print(std::ostream& os, const std::string& s) const;

    bool present = false;
    size_t start = 0;
    size_t length = 0;
    uint64_t value = 0;
    bool is_number = false;
};

struct expr_t
{
    void print(std::ostream& os, const std::string& s) const;

    symbol_t name;
    symbol_t msb;
    symbol_t lsb;
};

struct assignment_t
{
    void print(std::ostream& os, const std::string& s) const;

    expr_t left;
    expr_t right;
};

struct assignments_t : std::vector<assignment_t>
{
    void print(std::ostream& os, const std::string& s) const;
};

std::pair<bool, size_t> parse_as_bitspec_into_expr(std::ostream& os, const std::string& s, expr_t* e,
                                                   size_t from = 0, size_t to = npos);
// Two specifications joined by "=".
std::pair<bool, size_t> parse_as_expr_into_assignment(std::ostream& os, const std::string& s, assignment_t* a,
                                                      size_t from = 0, size_t to = npos);
// A comma-separated list of assignments, appended to *set.
std::pair<bool, size_t> parse_as_assignment_into_set_of_assignments(std::ostream& os, const std::string& s,
                                                                    assignments_t* set, size_t from = 0,
                                                                    size_t to = npos);

}  // namespace parsed_forms
}  // namespace pl
