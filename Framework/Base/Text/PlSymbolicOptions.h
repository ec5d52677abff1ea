#pragma once

// Checks a comma-separated list of option words against groups of allowed words: each
// group may be named at most once, and every word must belong to some group. Problems
// are reported with a marker under the words concerned.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pl {

class symbolic_options_t
{
public:
    struct position_and_string_t
    {
        // The word of a piece of the option text that began at offset, without blanks.
        position_and_string_t(size_t offset, std::string&& piece);
        void underline(std::ostream& os, unsigned extra_indent, bool newline) const;

        size_t position;
        size_t length;
        std::string text;
        bool found = false;
    };

    explicit symbolic_options_t(const std::string& options);

    // Which of values[0, count) the option text names: (its index, valid), default_index
    // when it names none, or (0, invalid) after reporting two of them.
    std::pair<unsigned, bool> parse_one_symbol_of(std::ostream& os, const std::string& header, const std::string& name,
                                                  const char* const* values, size_t count, unsigned default_index);
    // Reports the words that no group claimed, with the help lines of all groups asked.
    bool report_unfound_symbols_return_if_all_found(std::ostream& os, const std::string& header);
    void dbg_print(std::ostream& os) const;

    unsigned error_count() const { return errors_; }
    const std::string& help_text() const { return help_; }

private:
    void add_help_line(const std::string& name, const char* const* values, size_t count);
    void print_heading(std::ostream& os, const std::string& header) const;

    std::string options_;
    std::vector<position_and_string_t> tokens_;
    std::string help_;
    uint32_t errors_ = 0;
};

}  // namespace pl
