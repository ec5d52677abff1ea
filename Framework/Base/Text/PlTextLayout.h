#pragma once

// Laying text out for people: word wrapping with hanging indentation, tree drawings,
// indented blocks and marker lines. One byte is one column.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace pl {

struct reflow_text_config_t
{
    uint32_t width;           // lines hold at most width - 1 characters; at least 2
    uint32_t max_gap;         // a word that does not fit moves down whole while width - column <= max_gap
    uint32_t initial_indent;  // wrapped lines of a first paragraph that has no leading blanks
};

// Wraps paragraphs (separated by line feeds) to the configured width. A paragraph's
// leading blanks set the indentation of its wrapped lines; "* " bullets add their own
// width, so wrapped lines line up with the item's text. Lines never end in blanks.
std::string reflow_text(const char* begin, const char* end, const reflow_text_config_t& config);
// The same, appended to *out.
void reflow_text(const char* begin, const char* end, const reflow_text_config_t& config, std::string* out);

namespace details {

// Draws the tree below root with the root at the bottom, its label starting at
// left_column; children stand three lines above their parent, gap columns apart.
// child_of(node, i) gives child i and whether another follows; a node without
// children gives a null child for i = 0.
void print_tree_diagram_helper(std::ostream& os, unsigned left_column,
                               std::function<std::string(const void*)> label_of,
                               std::function<std::pair<const void*, bool>(const void*, unsigned)> child_of,
                               const void* root, unsigned gap);

}  // namespace details

// Prints indent + text with indent after every line feed, then a line feed; trim_end
// first drops blanks and line feeds at the end of the text.
void print_indented(std::ostream& os, const std::string& text, const std::string& indent, bool trim_end);
// Prints prefix and line, then under line[start, end) a row of carets and "--- HERE";
// trim leaves blanks at both ends of the part unmarked.
void underlining(std::ostream& os, const std::string& line, size_t start, size_t end, bool trim,
                 const std::string& prefix);
// Removes blanks and tabs at the end of every line and of the text.
void trim_whitespace_at_end_of_lines(std::string& s);

}  // namespace pl
