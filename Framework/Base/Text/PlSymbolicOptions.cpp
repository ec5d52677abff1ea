#include "Framework/Base/Text/PlSymbolicOptions.h"

#include <algorithm>

namespace pl {
namespace {

constexpr const char* FourBlanks = "    ";
constexpr unsigned UnderlineIndent = 4;
constexpr size_t HelpTextReserve = 8000;

}  // namespace

symbolic_options_t::position_and_string_t::position_and_string_t(size_t offset, std::string&& piece)
    : position(offset), length(piece.size())
{
    const size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos)
        return;  // a piece of blanks only: an empty word spanning the piece
    const size_t last = piece.find_last_not_of(' ');
    position = offset + first;
    text = piece.substr(first, last + 1 - first);
    length = text.size();
}

void symbolic_options_t::position_and_string_t::underline(std::ostream& os, unsigned extra_indent, bool newline) const
{
    os << std::string(position + extra_indent, ' ') << std::string(std::max<size_t>(length, 1), '^');
    if (newline)
        os << '\n';
}

symbolic_options_t::symbolic_options_t(const std::string& options) : options_(options)
{
    help_.reserve(HelpTextReserve);
    if (options.empty())
        return;  // no options given, rather than one empty word
    for (size_t start = 0;;) {
        const size_t comma = options.find(',', start);
        const size_t end = comma == std::string::npos ? options.size() : comma;
        tokens_.emplace_back(start, options.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

void symbolic_options_t::add_help_line(const std::string& name, const char* const* values, size_t count)
{
    help_ += FourBlanks;
    help_ += name;
    for (size_t i = 0; i < count; ++i) {
        help_ += i == 0 ? " " : i + 1 == count ? " and " : ", ";
        help_ += values[i];
    }
    help_ += ".\n";
}

void symbolic_options_t::print_heading(std::ostream& os, const std::string& header) const
{
    os << header << '\n' << FourBlanks << options_ << '\n';
}

std::pair<unsigned, bool> symbolic_options_t::parse_one_symbol_of(std::ostream& os, const std::string& header,
                                                                  const std::string& name, const char* const* values,
                                                                  size_t count, unsigned default_index)
{
    add_help_line(name, values, count);
    const position_and_string_t* first_match = nullptr;
    unsigned matched_index = default_index;
    bool conflict = false;
    for (size_t v = 0; v < count; ++v) {
        for (position_and_string_t& token : tokens_) {
            if (token.text != values[v])
                continue;
            token.found = true;
            if (first_match == nullptr) {
                first_match = &token;
                matched_index = static_cast<unsigned>(v);
                continue;
            }
            if (!conflict) {
                conflict = true;
                print_heading(os, header);
                first_match->underline(os, UnderlineIndent, true);
            }
            token.underline(os, UnderlineIndent, true);
        }
    }
    if (conflict) {
        ++errors_;
        return {0, false};
    }
    return {matched_index, true};
}

bool symbolic_options_t::report_unfound_symbols_return_if_all_found(std::ostream& os, const std::string& header)
{
    bool any_unfound = false;
    for (const position_and_string_t& token : tokens_) {
        if (token.found)
            continue;
        if (!any_unfound)
            print_heading(os, header);
        any_unfound = true;
        token.underline(os, UnderlineIndent, true);
    }
    if (!any_unfound)
        return true;
    ++errors_;
    os << help_;
    return false;
}

void symbolic_options_t::dbg_print(std::ostream& os) const
{
    os << options_ << '\n';
    for (const position_and_string_t& token : tokens_) {
        token.underline(os, 0, false);
        if (token.found)
            os << "FOUND:";
        os << token.text << '\n';
    }
    os << "Number of errors: " << errors_ << '\n' << help_;
}

}  // namespace pl
