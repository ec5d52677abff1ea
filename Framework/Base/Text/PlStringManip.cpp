#include "Framework/Base/Text/PlStringManip.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Framework/Base/Text/PlHexOutput.h"
#include "Framework/Base/Text/PlWhitespace.h"
#include "Framework/Base/Text/StringUtils.h"

namespace pl {
namespace {

using whitespace::is_whitespace;
using whitespace::skip_whitespace;

using Hex64 = details::Ox_t<unsigned long, true>;

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool starts_identifier(char c)
{
    return is_letter(c) || c == '_';
}

bool continues_identifier(char c)
{
    return starts_identifier(c) || is_digit(c);
}

size_t range_end(const std::string& s, size_t to)
{
    return std::min(to, s.size());
}

// The position after an identifier starting at p, or p when none starts there.
size_t skip_identifier(const std::string& s, size_t p, size_t end)
{
    if (p >= end || !starts_identifier(s[p]))
        return p;
    do
        ++p;
    while (p < end && continues_identifier(s[p]));
    return p;
}

// ---- numbers ----

constexpr size_t LongestNumberToken = 63;

int digit_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class NumberRead { NoDigits, OutOfRange, Read };

// Reads s[begin, end) as strtoull with base 0 does, without its locale and with the
// three classic bases only; *stop receives the position after the digits.
NumberRead read_number(const std::string& s, size_t begin, size_t end, uint64_t* value, size_t* stop)
{
    size_t p = begin;
    const bool negative = p < end && s[p] == '-';
    if (p < end && (s[p] == '-' || s[p] == '+'))
        ++p;
    int base = 10;
    if (p < end && s[p] == '0') {
        base = 8;
        if (p + 2 < end && (s[p + 1] == 'x' || s[p + 1] == 'X') && digit_value(s[p + 2]) >= 0) {
            base = 16;
            p += 2;
        }
    }
    const size_t digits = p;
    uint64_t result = 0;
    bool overflow = false;
    for (int d; p < end && (d = digit_value(s[p])) >= 0 && d < base; ++p) {
        const auto digit = static_cast<uint64_t>(d);
        if (result > (UINT64_MAX - digit) / static_cast<uint64_t>(base))
            overflow = true;
        else
            result = result * static_cast<uint64_t>(base) + digit;
    }
    if (p == digits)
        return NumberRead::NoDigits;
    *stop = p;
    if (overflow)
        return NumberRead::OutOfRange;
    *value = negative ? 0 - result : result;
    return NumberRead::Read;
}

// True when s[start, start + length) begins with a token that is one whole number.
bool read_whole_number(const std::string& s, size_t start, size_t length, uint64_t* value)
{
    const get_uint64_result_t number = get_uint64(s, start, start + length, false);
    if (number.ok)
        *value = number.value;
    return number.ok;
}

// ---- lists ----

enum class ListKind { Values, SeparatedPairs };

template <typename Store>
size_t parse_list(const std::string& s, ListKind kind, char separator, size_t from, size_t to, Store store)
{
    const size_t end = range_end(s, to);
    const auto number_at = [&](size_t p) { return get_uint64(s, p, to, true); };
    get_uint64_result_t item = number_at(from);
    if (!item.ok)
        return item.length == 0 ? to : item.start;
    for (;;) {
        size_t p = item.next;
        if (p >= end) {
            store(item.value, false, 0);
            return to;
        }
        if (kind == ListKind::SeparatedPairs && s[p] == separator) {
            const get_uint64_result_t second = number_at(p + 1);
            if (!second.ok) {
                store(item.value, false, 0);
                return p;
            }
            store(item.value, true, second.value);
            p = second.next;
            if (p >= end)
                return to;
            if (s[p] != ',')
                return p;
        } else {
            store(item.value, false, 0);
            if (s[p] != ',')
                return p;
        }
        if (p + 1 == end)
            return p;  // the list ends in a comma
        item = number_at(p + 1);
        if (!item.ok) {
            if (kind == ListKind::Values)
                return p;
            return item.length == 0 ? to : item.start;
        }
    }
}

void report_range_header(std::ostream& os, const std::string& what, const std::string& text)
{
    os << "Failed to parse " << what << ":-\n     " << text << '\n';
}

// ---- bit specifications ----

bool ends_bitspec_name(char c)
{
    return c == '[' || c == ',' || c == '=' || c == ']' || is_whitespace(c);
}

// The first of stops at bracket depth 0 at or after p, or end.
size_t find_at_bracket_depth_zero(const std::string& s, size_t p, size_t end, const char* stops)
{
    unsigned depth = 0;
    for (; p < end; ++p) {
        const char c = s[p];
        if (depth == 0 && c != '\0' && std::strchr(stops, c) != nullptr)
            return p;
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
    }
    return end;
}

size_t length_without_trailing_whitespace(const std::string& s, size_t start, size_t end)
{
    while (end > start && is_whitespace(s[end - 1]))
        --end;
    return end - start;
}

void print_bitspec_part(std::ostream& os, const char* label, const std::string& s, size_t start, size_t length,
                        bool is_number, uint64_t value)
{
    os << label;
    if (length == 0) {
        os << "(null)";
        return;
    }
    os << s.substr(start, length);
    if (is_number)
        os << '(' << Hex64(value) << ')';
}

std::pair<bool, size_t> report_parse_error(std::ostream& os, const std::string& s, const char* message, size_t position,
                                           size_t to)
{
    os << message << ":-\n    " << s << "\n    " << std::string(std::min(position, s.size()), ' ') << "^-- HERE\n";
    if (position >= s.size())
        return {false, to};
    return {false, position};
}

constexpr std::array<uint8_t, 256> make_byte_bit_counts()
{
    std::array<uint8_t, 256> counts{};
    for (unsigned i = 1; i < 256; ++i)
        counts[i] = static_cast<uint8_t>((i & 1) + counts[i / 2]);
    return counts;
}

constexpr std::array<uint8_t, 256> ByteBitCounts = make_byte_bit_counts();

template <typename T>
unsigned count_bits_by_bytes(T value)
{
    unsigned count = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        count += ByteBitCounts[static_cast<uint8_t>(value >> (8 * i))];
    return count;
}

}  // namespace

// ---- bit counting ----

namespace bitops {

unsigned bitcount(uint8_t value)
{
    return ByteBitCounts[value];
}

unsigned bitcount(uint16_t value)
{
    return count_bits_by_bytes(value);
}

unsigned bitcount(uint32_t value)
{
    return count_bits_by_bytes(value);
}

unsigned bitcount(uint64_t value)
{
    return count_bits_by_bytes(value);
}

}  // namespace bitops

// ---- small edits ----

void chomp(std::string& s)
{
    const auto last = std::find_if_not(s.rbegin(), s.rend(), is_whitespace).base();
    s.erase(last, s.end());
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), is_whitespace));
}

unsigned replace_return_count(std::string& s, const std::string& from, const std::string& to)
{
    return replaceString(s, from, to);
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void set_to_common_prefix(std::string* a, const std::string& b)
{
    *a = getCommonPrefix(*a, b);
}

void split_into_vector_with_separator_list(const std::string& s, const std::string& separators, bool skip_empty,
                                           std::vector<std::string>& out, bool append)
{
    if (!append)
        out.clear();
    if (s.empty())
        return;
    for (size_t start = 0;;) {
        const size_t separator = s.find_first_of(separators, start);
        std::string piece = s.substr(start, separator == npos ? npos : separator - start);
        if (!(skip_empty && piece.empty()))
            out.push_back(std::move(piece));
        if (separator == npos)
            return;
        start = separator + 1;
    }
}

// ---- identifiers and quoting ----

bool is_a_C_identifier(const std::string& s)
{
    return !s.empty() && skip_identifier(s, 0, s.size()) == s.size();
}

std::pair<bool, size_t> parse_as_a_scoped_C_identifier(const std::string& s, size_t from, size_t to)
{
    const size_t end = range_end(s, to);
    if (from >= end)
        return {false, to};
    for (size_t p = from;;) {
        const size_t after = skip_identifier(s, p, end);
        if (after == p)
            return {false, p};
        p = after;
        if (p == end)
            return {true, to};
        if (!(s[p] == ':' && p + 1 < end && s[p + 1] == ':'))
            return {false, p};
        p += 2;
        if (p == end)
            return {false, to};
    }
}

std::pair<bool, size_t> parse_as_a_scoped_C_identifier_and_then_dot_c_identifier(const std::string& s, size_t from,
                                                                                  size_t to)
{
    const std::pair<bool, size_t> scope = parse_as_a_scoped_C_identifier(s, from, to);
    if (scope.first || scope.second == to)
        return {false, to};
    size_t p = scope.second;
    if (s[p] != '.' || p == from || s[p - 1] == ':')
        return {false, p};
    const size_t end = range_end(s, to);
    if (++p == end)
        return {false, to};
    const size_t after = skip_identifier(s, p, end);
    if (after == p)
        return {false, p};
    if (after == end)
        return {true, to};
    return {false, after};
}

std::string convert_to_C_identifier(const std::string& s)
{
    if (s.empty())
        return "_";
    std::string identifier = is_digit(s[0]) ? "_" : "";
    for (char c : s)
        identifier += continues_identifier(c) ? c : '_';
    return identifier;
}

std::string quote_to_C(const std::string& s, bool split_lines)
{
    static const char ControlLetters[] = "abtnvfr";  // the bytes 7 to 13
    std::string quoted = "\"";
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' && split_lines) {
            quoted += "\\n\"\n\"";
        } else if (byte >= 7 && byte <= 13) {
            quoted += '\\';
            quoted += ControlLetters[byte - 7];
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte >= 0x20 && byte <= 0x7E) {
            quoted += c;
        } else {
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7))};
            quoted.append(octal, sizeof octal);
        }
    }
    return quoted + '"';
}

// ---- tokens and numbers ----

get_token_result_t get_token(const std::string& s, size_t from, size_t to)
{
    get_token_result_t token;
    const size_t end = range_end(s, to);
    if (from >= end) {
        token.start = token.next = to;
        return token;
    }
    size_t p = skip_whitespace(s, from, end);
    if (p == end) {
        token.start = from;
        token.next = to;
        return token;
    }
    token.start = p;
    while (p < end && !is_whitespace(s[p]))
        ++p;
    token.length = p - token.start;
    token.separated = p < end;
    p = skip_whitespace(s, p, end);
    token.next = p == end ? to : p;
    return token;
}

get_uint64_result_t get_uint64(const std::string& s, size_t from, size_t to, bool allow_trailing)
{
    get_uint64_result_t number;
    static_cast<get_token_result_t&>(number) = get_token(s, from, to);
    if (number.length == 0)
        return number;
    if (number.length > LongestNumberToken && !allow_trailing) {
        number.next = number.start;
        return number;
    }
    const size_t token_end = number.start + number.length;
    const size_t read_end = number.start + std::min(number.length, LongestNumberToken);
    uint64_t value = 0;
    size_t stop = 0;
    const NumberRead read = read_number(s, number.start, read_end, &value, &stop);
    if (read != NumberRead::Read || (stop < token_end && !allow_trailing)) {
        number.out_of_range = read == NumberRead::OutOfRange;
        number.next = number.start;
        return number;
    }
    if (stop < token_end)
        number.next = stop;
    number.value = value;
    number.ok = true;
    return number;
}

size_t parse_into_list_of_values(const std::string& s, std::vector<uint64_t>& out, size_t from, size_t to)
{
    return parse_list(s, ListKind::Values, ',', from, to,
                      [&](uint64_t value, bool, uint64_t) { out.push_back(value); });
}

size_t parse_into_list_of_ranges(const std::string& s, std::vector<std::pair<uint64_t, uint64_t>>& out, size_t from,
                                 size_t to)
{
    return parse_list(s, ListKind::SeparatedPairs, '-', from, to, [&](uint64_t low, bool has_high, uint64_t high) {
        out.emplace_back(low, has_high ? high : low);
    });
}

size_t parse_into_list_of_separated_pairs(const std::string& s, char separator,
                                          std::vector<std::pair<uint64_t, std::pair<bool, uint64_t>>>& out,
                                          size_t from, size_t to)
{
    return parse_list(s, ListKind::SeparatedPairs, separator, from, to,
                      [&](uint64_t first, bool has_second, uint64_t second) {
                          out.emplace_back(first, std::make_pair(has_second, second));
                      });
}

std::pair<bool, size_t> parse_as_ranges_to_vector_of_bool_and_report_errors(std::vector<bool>* bits, std::ostream& os,
                                                                             const std::string& what,
                                                                             const std::string& s, unsigned max,
                                                                             bool report_max, size_t from, size_t to)
{
    bits->clear();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    const size_t stop = parse_into_list_of_ranges(s, ranges, from, to);
    const std::string text = s.substr(from, to == npos ? npos : to - from);
    if (stop != to) {
        report_range_header(os, what, text);
        os << "     " << std::string(stop - from, ' ') << "^\nExpecting a list of numbers like:-\n     1-10, 15, 22-23\n";
        return {false, stop};
    }
    bool ok = true;
    for (std::pair<uint64_t, uint64_t> range : ranges) {
        uint64_t low = range.first;
        uint64_t high = range.second;
        if (high < low) {
            report_range_header(os, what, text);
            os << "The range " << low << '-' << high << " is not an ascending range.\n";
            ok = false;
            continue;
        }
        if (high > max && report_max) {
            report_range_header(os, what, text);
            os << "The range " << low;
            if (low != high)
                os << '-' << high;
            os << " specifies a maximum greater than " << max << ".\n";
            ok = false;
            continue;
        }
        if (high > max) {
            low = std::min<uint64_t>(low, max);
            high = max;
        }
        if (!ok)
            continue;
        if (bits->size() < high + 1)
            bits->resize(high + 1, false);
        std::fill(bits->begin() + static_cast<std::ptrdiff_t>(low), bits->begin() + static_cast<std::ptrdiff_t>(high + 1),
                  true);
    }
    if (!ok)
        bits->clear();
    return {ok, stop};
}

// ---- printing set bits ----

void report_set_bits_as_ranges_t::close_range(int32_t lowest)
{
    *os << separator << open_range_start;
    if (lowest != open_range_start)
        *os << '-' << lowest;
    separator = ", ";
    open_range_start = NoOpenRange;
}

void report_set_bits_as_ranges_t::accumulate_bit(bool bit)
{
    --bit_counter;
    if (bit) {
        if (open_range_start == NoOpenRange)
            open_range_start = bit_counter;
        if (bit_counter == 0)
            close_range(0);
    } else if (open_range_start != NoOpenRange) {
        close_range(bit_counter + 1);
    }
}

void report_set_bits_as_ranges(std::ostream& os, uint64_t mask)
{
    report_set_bits_as_ranges_t report(os, 64);
    for (int bit = 63; bit >= 0; --bit)
        report.accumulate_bit(((mask >> bit) & 1) != 0);
}

// ---- fields ----

parse_field_result_t parse_field(const std::string& s, const char* terminators, size_t from, size_t to)
{
    const size_t end = range_end(s, to);
    parse_field_result_t field;
    if (terminators != nullptr && *terminators != '\0') {
        if (from >= end) {
            field.next = to;
            return field;
        }
        size_t t = from;
        while (t < end && (s[t] == '\0' || std::strchr(terminators, s[t]) == nullptr))
            ++t;
        if (t < end) {
            field = parse_field(s, nullptr, from, t);
            if (field.next == t) {
                field.terminator = s[t];
                field.next = t + 1 == s.size() ? npos : t + 1;
            }
            return field;
        }
    }
    size_t p = skip_whitespace(s, from, end);
    if (p >= end) {
        field.next = to;
        return field;
    }
    field.has_name = true;
    field.name_start = p;
    while (p < end && !is_whitespace(s[p]) && s[p] != '=')
        ++p;
    field.name_length = p - field.name_start;
    p = skip_whitespace(s, p, end);
    field.value_start = p;
    if (p == end || s[p] != '=') {
        field.next = p == end ? to : p;
        return field;
    }
    field.has_equals = true;
    p = skip_whitespace(s, p + 1, end);
    field.value_start = p;
    while (p < end && !is_whitespace(s[p]))
        ++p;
    field.value_length = p - field.value_start;
    p = skip_whitespace(s, p, end);
    field.next = p == end ? to : p;
    return field;
}

void parse_field_result_t::print(std::ostream& os, const std::string& s) const
{
    const auto part = [&](size_t start, size_t length) { return length == 0 ? "<null>" : s.substr(start, length); };
    if (has_name)
        os << '(' << part(name_start, name_length) << ')';
    if (has_equals)
        os << "=(" << part(value_start, value_length) << ')';
    if (terminator != 0)
        os << "+[" << terminator << ']';
    if (next == npos)
        os << "+end-of-string";
    else
        os << "+'" << s.substr(next) << '\'';
}

// ---- bit specifications ----

parse_as_bitspec_result_t parse_as_bitspec(const std::string& s, size_t from, size_t to)
{
    parse_as_bitspec_result_t spec;
    const size_t end = range_end(s, to);
    size_t p = skip_whitespace(s, from, end);
    spec.name_start = p;
    if (p >= end) {
        spec.next = to;
        return spec;
    }
    spec.has_name = true;
    while (p < end && !ends_bitspec_name(s[p]))
        ++p;
    spec.name_length = p - spec.name_start;
    p = skip_whitespace(s, p, end);
    if (p == end || s[p] != '[') {
        spec.next = p == end ? to : p;
        return spec;
    }
    spec.mismatched = true;
    spec.has_msb = true;
    spec.msb_start = p = skip_whitespace(s, p + 1, end);
    size_t close = find_at_bracket_depth_zero(s, p, end, ":]");
    spec.msb_length = length_without_trailing_whitespace(s, spec.msb_start, close);
    if (close == end) {
        spec.next = to;
        return spec;
    }
    spec.msb_is_number = read_whole_number(s, spec.msb_start, spec.msb_length, &spec.msb_value);
    if (s[close] == ']') {
        spec.lsb_start = close;
    } else {
        spec.has_lsb = true;
        spec.lsb_start = p = skip_whitespace(s, close + 1, end);
        close = find_at_bracket_depth_zero(s, p, end, "]");
        spec.lsb_length = length_without_trailing_whitespace(s, spec.lsb_start, close);
        if (close == end) {
            spec.next = to;
            return spec;
        }
        spec.lsb_is_number = read_whole_number(s, spec.lsb_start, spec.lsb_length, &spec.lsb_value);
    }
    spec.is_bitspec = true;
    spec.mismatched = false;
    p = skip_whitespace(s, close + 1, end);
    spec.next = p == end ? to : p;
    return spec;
}

void parse_as_bitspec_result_t::print(std::ostream& os, const std::string& s) const
{
    if (is_bitspec)
        os << "bitspec: ";
    if (mismatched)
        os << "mismatched: ";
    if (has_name)
        os << "field:" << (name_length == 0 ? std::string("(null)") : s.substr(name_start, name_length));
    if (has_msb)
        print_bitspec_part(os, " msb:", s, msb_start, msb_length, msb_is_number, msb_value);
    if (has_lsb)
        print_bitspec_part(os, " lsb:", s, lsb_start, lsb_length, lsb_is_number, lsb_value);
    if (next != npos && next != s.size())
        os << " trailing:" << s.substr(next);
}

// ---- parsed forms ----

namespace parsed_forms {

symbol_t::symbol_t(const std::string& s, size_t from, size_t count) : present(true), start(from), length(count)
{
    is_number = read_whole_number(s, start, length, &value);
}

void symbol_t::print(std::ostream& os, const std::string& s) const
{
    if (!present)
        return;
    if (is_number)
        os << Hex64(value);
    else
        os << s.substr(start, length);
}

void expr_t::print(std::ostream& os, const std::string& s) const
{
    name.print(os, s);
    if (!msb.present)
        return;
    os << '[';
    msb.print(os, s);
    if (lsb.present) {
        os << ':';
        lsb.print(os, s);
    }
    os << ']';
}

void assignment_t::print(std::ostream& os, const std::string& s) const
{
    const bool partial = !left.name.present || !right.name.present;
    if (partial)
        os << "partial:[";
    left.print(os, s);
    os << '=';
    right.print(os, s);
    if (partial)
        os << ']';
}

void assignments_t::print(std::ostream& os, const std::string& s) const
{
    const char* separator = "";
    for (const assignment_t& assignment : *this) {
        os << separator;
        assignment.print(os, s);
        separator = ", ";
    }
}

std::pair<bool, size_t> parse_as_bitspec_into_expr(std::ostream& os, const std::string& s, expr_t* e, size_t from,
                                                   size_t to)
{
    const parse_as_bitspec_result_t spec = parse_as_bitspec(s, from, to);
    if (spec.mismatched)
        return report_parse_error(os, s, "Expected ']'", spec.next, to);
    if (spec.name_length == 0)
        return report_parse_error(os, s, "Expected a field name", spec.name_start, to);
    if (spec.has_msb && spec.msb_length == 0)
        return report_parse_error(os, s, "Field's MSB expression should be non-zero in length", spec.msb_start, to);
    if (spec.has_lsb && spec.lsb_length == 0)
        return report_parse_error(os, s, "Field's LSB expression should be non-zero in length", spec.lsb_start, to);
    e->name = symbol_t(s, spec.name_start, spec.name_length);
    e->msb = spec.has_msb ? symbol_t(s, spec.msb_start, spec.msb_length) : symbol_t();
    e->lsb = spec.has_lsb ? symbol_t(s, spec.lsb_start, spec.lsb_length) : symbol_t();
    return {true, spec.next};
}

std::pair<bool, size_t> parse_as_expr_into_assignment(std::ostream& os, const std::string& s, assignment_t* a,
                                                      size_t from, size_t to)
{
    const std::pair<bool, size_t> left = parse_as_bitspec_into_expr(os, s, &a->left, from, to);
    if (!left.first)
        return left;
    const size_t end = range_end(s, to);
    if (left.second >= end)
        return report_parse_error(os, s, "Expected '=' but found end of string!", end, to);
    if (s[left.second] != '=')
        return report_parse_error(os, s, "Expected '='", left.second, to);
    return parse_as_bitspec_into_expr(os, s, &a->right, left.second + 1, to);
}

std::pair<bool, size_t> parse_as_assignment_into_set_of_assignments(std::ostream& os, const std::string& s,
                                                                    assignments_t* set, size_t from, size_t to)
{
    const size_t end = range_end(s, to);
    for (size_t p = from;;) {
        assignment_t assignment;
        const std::pair<bool, size_t> result = parse_as_expr_into_assignment(os, s, &assignment, p, to);
        if (!result.first)
            return result;
        set->push_back(assignment);
        if (result.second >= end || s[result.second] != ',')
            return result;
        p = result.second + 1;
    }
}

}  // namespace parsed_forms
}  // namespace pl
