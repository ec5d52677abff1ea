#include "Framework/Base/Text/PlTextLayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pl {
namespace {

bool is_blank_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

void trim_blanks_at_end(std::string& s, size_t keep)
{
    while (s.size() > keep && is_blank_or_tab(s.back()))
        s.pop_back();
}

// Letters, digits and the bytes of multi-byte characters make words.
bool is_word_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || byte >= 0x80;
}

// One of these directly after a word stays with it.
bool is_trailing_punctuation(char c)
{
    return c != '\0' && std::strchr("!\"%'),-.:;]_}", c) != nullptr;
}

class reflow_text_t
{
public:
    reflow_text_t(const char* begin, const char* end, const reflow_text_config_t& config, std::string* out)
        : width_(std::max<uint32_t>(config.width, 2)),
          max_gap_(std::min(config.max_gap, width_ - 2)),
          indent_(std::min(config.initial_indent, width_ - 2)),
          current_(begin),
          end_(end),
          out_(*out),
          own_start_(out->size())
    {}

    void run()
    {
        while (current_ < end_) {
            if (at_paragraph_start_)
                start_paragraph();
            const char c = *current_;
            if (is_blank_or_tab(c))
                whitespace_run();
            else if (c == '\n')
                line_feed();
            else if (is_word_byte(c))
                word();
            else
                single_byte();
        }
        trim_line_end();
    }

private:
    size_t longest_line() const { return width_ - 1; }
    size_t capped_indent(size_t indent) const { return std::min<size_t>(indent, width_ - 2); }

    // Only what this call appended is trimmed.
    void trim_line_end() { trim_blanks_at_end(out_, own_start_); }

    void line_break()
    {
        trim_line_end();
        out_ += '\n';
        out_.append(indent_, ' ');
        column_ = indent_;
    }

    void start_paragraph()
    {
        at_paragraph_start_ = false;
        const char* p = current_;
        while (p < end_ && is_blank_or_tab(*p))
            ++p;
        if (p > current_)
            indent_ = capped_indent(static_cast<size_t>(p - current_));
        const char* stars = p;
        while (p < end_ && *p == '*')
            ++p;
        const bool bullet = p > stars && end_ - p >= 3 && p[0] == ' ' && p[1] != ' ';
        if (bullet)
            indent_ = capped_indent(indent_ + static_cast<size_t>(p - stars) + 1);
    }

    void whitespace_run()
    {
        const char* p = current_;
        while (p < end_ && is_blank_or_tab(*p))
            ++p;
        const auto length = static_cast<size_t>(p - current_);
        const bool ends_line = p == end_ || *p == '\n';
        if (!ends_line) {
            if (column_ + length <= longest_line()) {
                out_.append(current_, length);
                column_ += length;
            } else {
                line_break();
            }
        }
        current_ = p;
    }

    void line_feed()
    {
        trim_line_end();
        out_ += '\n';
        indent_ = column_ = 0;
        at_paragraph_start_ = true;
        ++current_;
    }

    void word()
    {
        const char* p = current_;
        while (p < end_ && is_word_byte(*p))
            ++p;
        if (p < end_ && is_trailing_punctuation(*p))
            ++p;
        const char* rest = current_;
        auto length = static_cast<size_t>(p - current_);
        while (column_ + length > longest_line()) {
            if (width_ - column_ > max_gap_ || indent_ + length > longest_line()) {
                const size_t piece = width_ - column_ - 1;
                out_.append(rest, piece);
                rest += piece;
                length -= piece;
            }
            line_break();
        }
        out_.append(rest, length);
        column_ += length;
        current_ = p;
    }

    void single_byte()
    {
        if (column_ >= longest_line())
            line_break();
        out_ += *current_++;
        ++column_;
    }

    const uint32_t width_;
    const uint32_t max_gap_;
    size_t indent_;
    const char* current_;
    const char* end_;
    std::string& out_;
    const size_t own_start_;
    size_t column_ = 0;
    bool at_paragraph_start_ = true;
};

class print_tree_diagram_t
{
public:
    using LabelOf = std::function<std::string(const void*)>;
    using ChildOf = std::function<std::pair<const void*, bool>(const void*, unsigned)>;

    print_tree_diagram_t(LabelOf label_of, ChildOf child_of, unsigned gap)
        : label_of_(std::move(label_of)), child_of_(std::move(child_of)), gap_(gap)
    {
        rows_.reserve(64);
    }

    void draw_and_print(std::ostream& os, const void* root, unsigned left_column)
    {
        draw(root, 0, left_column);
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row)
            os << *row << '\n';
    }

private:
    void make_row(size_t r)
    {
        while (rows_.size() <= r)
            rows_.emplace_back(rows_.empty() ? 0 : rows_.back().size(), ' ');
    }

    static void pad(std::string& row, size_t columns, char filler)
    {
        if (row.size() < columns)
            row.append(columns - row.size(), filler);
    }

    // Draws node at row r from column c; returns the width of its drawing.
    size_t draw(const void* node, size_t r, size_t c)
    {
        make_row(r);
        std::pair<const void*, bool> child = child_of_(node, 0);
        if (child.first != nullptr)
            make_row(r + 2);
        for (size_t i = r; i < rows_.size(); ++i)
            rows_[i].resize(c, ' ');
        rows_[r] += label_of_(node);
        if (child.first == nullptr)
            return rows_[r].size();
        for (unsigned i = 1;; ++i) {
            rows_[r + 2] += '|';
            rows_[r + 1] += '+';
            const size_t width = draw(child.first, r + 3, rows_[r + 2].size() - 1);
            if (!child.second)
                return std::max(rows_[r].size(), width);
            pad(rows_[r + 2], gap_ + width + 1, ' ');
            pad(rows_[r + 1], gap_ + width + 1, '-');
            child = child_of_(node, i);
        }
    }

    LabelOf label_of_;
    ChildOf child_of_;
    unsigned gap_;
    std::vector<std::string> rows_;
};

}  // namespace

void reflow_text(const char* begin, const char* end, const reflow_text_config_t& config, std::string* out)
{
    out->reserve(out->size() + static_cast<size_t>(end - begin) * 3 / 2);
    reflow_text_t(begin, end, config, out).run();
}

std::string reflow_text(const char* begin, const char* end, const reflow_text_config_t& config)
{
    std::string out;
    reflow_text(begin, end, config, &out);
    return out;
}

namespace details {

void print_tree_diagram_helper(std::ostream& os, unsigned left_column,
                               std::function<std::string(const void*)> label_of,
                               std::function<std::pair<const void*, bool>(const void*, unsigned)> child_of,
                               const void* root, unsigned gap)
{
    print_tree_diagram_t(std::move(label_of), std::move(child_of), gap).draw_and_print(os, root, left_column);
}

}  // namespace details

void print_indented(std::ostream& os, const std::string& text, const std::string& indent, bool trim_end)
{
    std::string block = indent + text;
    if (trim_end) {
        while (block.size() > indent.size() && (block.back() == ' ' || block.back() == '\n'))
            block.pop_back();
    }
    std::string indented;
    indented.reserve(block.size());
    for (char c : block) {
        indented += c;
        if (c == '\n')
            indented += indent;
    }
    os << indented << '\n';
}

void underlining(std::ostream& os, const std::string& line, size_t start, size_t end, bool trim,
                 const std::string& prefix)
{
    end = std::min(end, line.size());
    size_t count = end > start ? end - start : 1;
    if (trim && end > start) {
        size_t first = start;
        while (first < end && line[first] == ' ')
            ++first;
        if (first < end) {
            size_t last = end;
            while (line[last - 1] == ' ')
                --last;
            start = first;
            count = last - first;
        }
    }
    os << prefix << line << '\n' << prefix << std::string(start, ' ') << std::string(count, '^') << "--- HERE\n";
}

void trim_whitespace_at_end_of_lines(std::string& s)
{
    std::string trimmed;
    trimmed.reserve(s.size());
    for (char c : s) {
        if (c == '\n')
            trim_blanks_at_end(trimmed, 0);
        trimmed += c;
    }
    trim_blanks_at_end(trimmed, 0);
    s.swap(trimmed);
}

}  // namespace pl
