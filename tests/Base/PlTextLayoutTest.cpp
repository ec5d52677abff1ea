#include "Framework/Base/Text/PlTextLayout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string reflow(const std::string& text, uint32_t width, uint32_t max_gap, uint32_t initial_indent = 0)
{
    const pl::reflow_text_config_t config{width, max_gap, initial_indent};
    return pl::reflow_text(text.data(), text.data() + text.size(), config);
}

TEST(PlReflowText, WrapsWordsWithHangingIndentation)
{
    const struct
    {
        const char* what;
        std::string text;
        uint32_t width, max_gap, initial_indent;
        std::string wrapped;
    } cases[] = {
        {"bullet lines up after its star", "  * The quick brown fox jumps over the lazy dog again and again.", 40, 10,
         0, "  * The quick brown fox jumps over the\n    lazy dog again and again."},
        {"long word fills the line, then whole lines", "ab abcdefghijklmnopqrstuvwxyz", 10, 0, 0,
         "ab abcdef\nghijklmno\npqrstuvwx\nyz"},
        {"long word is split even with a large gap", "ab abcdefghijklmnopqrstuvwxyz", 10, 8, 0,
         "ab abcdef\nghijklmno\npqrstuvwx\nyz"},
        {"split pieces respect the indentation", "  ab abcdefghijklmnopqrstuvwxyz", 10, 0, 0,
         "  ab abcd\n  efghijk\n  lmnopqr\n  stuvwxy\n  z"},
        {"no gap: split at the line's end", "aaaa bbbbbbbb", 12, 0, 0, "aaaa bbbbbb\nbb"},
        {"large gap: moved down whole", "aaaa bbbbbbbb", 12, 100, 0, "aaaa\nbbbbbbbb"},
        {"empty lines kept, line ends trimmed", "one  \n\ntwo \t\nthree   ", 80, 10, 0, "one\n\ntwo\nthree"},
        {"punctuation travels with its word", "abc defgh, (ijk)", 10, 8, 0, "abc\ndefgh, (\nijk)"},
        {"width 0 works as 2", "ab c", 0, 0, 0, "a\nb\nc"},
        {"width 1 works as 2", "ab c", 1, 50, 0, "a\nb\nc"},
        {"initial indent for the first paragraph only", "alpha beta gamma\nalpha beta gamma", 12, 4, 2,
         "alpha beta\n  gamma\nalpha beta\ngamma"},
        {"double-star bullet", "** item text here", 14, 4, 0, "** item text\n   here"},
        {"single-star bullet", "* x y z w v", 6, 4, 0, "* x y\n  z w\n  v"},
        {"star and two blanks is no bullet", "*  x y z w v", 6, 4, 0, "*  x\ny z w\nv"},
        {"blank run that does not fit becomes a break", "abcd          efgh", 10, 4, 0, "abcd\nefgh"},
        {"multi-byte characters are word bytes", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9", 8, 4, 0,
         "\xC3\xA9t\xC3\xA9\ncaf\xC3\xA9"},
        {"empty input", "", 40, 10, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reflow(c.text, c.width, c.max_gap, c.initial_indent), c.wrapped) << c.what;
}

TEST(PlReflowText, AppendsWithoutTouchingEarlierText)
{
    std::string out = "label: ";
    const std::string text = "a b";
    const pl::reflow_text_config_t config{40, 10, 0};
    pl::reflow_text(text.data(), text.data() + text.size(), config, &out);
    EXPECT_EQ(out, "label: a b");
    const std::string blank = "   ";
    pl::reflow_text(blank.data(), blank.data() + blank.size(), config, &out);
    EXPECT_EQ(out, "label: a b");
}

TEST(PlReflowText, NoLineExceedsTheWidth)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += std::string(static_cast<size_t>(i % 13 + 1), static_cast<char>('a' + i % 26)) + (i % 7 ? " " : ", ");
    for (uint32_t width : {2u, 3u, 8u, 20u, 79u}) {
        for (uint32_t gap : {0u, 4u, 100u}) {
            std::istringstream lines(reflow("   * " + text, width, gap));
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), width - 1) << width << "/" << gap << ": " << line;
                EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
            }
        }
    }
}

struct TreeNode
{
    std::string label;
    std::vector<const TreeNode*> children;
};

std::string draw(const TreeNode& root, unsigned left_column, unsigned gap)
{
    std::ostringstream os;
    pl::details::print_tree_diagram_helper(
        os, left_column, [](const void* node) { return static_cast<const TreeNode*>(node)->label; },
        [](const void* node, unsigned i) -> std::pair<const void*, bool> {
            const auto& children = static_cast<const TreeNode*>(node)->children;
            if (children.empty())
                return {nullptr, false};
            return {children[i], i + 1 < children.size()};
        },
        &root, gap);
    return os.str();
}

TEST(PlTreeDiagram, DrawsTheRootAtTheBottom)
{
    const TreeNode a{"A", {}};
    const TreeNode b{"B", {}};
    const TreeNode x{"X", {}};
    const TreeNode y{"Y", {}};
    const TreeNode a_with_children{"A", {&x, &y}};
    const TreeNode wide{"wide", {}};

    EXPECT_EQ(draw(TreeNode{"R", {}}, 3, 1), "   R\n");
    EXPECT_EQ(draw(TreeNode{"R", {&a, &b}}, 0, 1),
              "A  B\n"
              "|  |\n"
              "+--+\n"
              "R\n");
    EXPECT_EQ(draw(TreeNode{"R", {&a_with_children, &b}}, 0, 1),
              "X  Y  \n"
              "|  |  \n"
              "+--+  \n"
              "A     B\n"
              "|     |\n"
              "+-----+\n"
              "R\n");
    EXPECT_EQ(draw(TreeNode{"top", {&wide, &b}}, 2, 2),
              "  wide   B\n"
              "  |      |\n"
              "  +------+\n"
              "  top\n");
}

TEST(PlTextLayout, PrintIndented)
{
    const struct
    {
        std::string text;
        bool trim_end;
        std::string printed;
    } cases[] = {
        {"a\nb", false, "  a\n  b\n"},
        {"a \n\n", true, "  a\n"},
        {"a\n", false, "  a\n  \n"},
        {"", true, "  \n"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        pl::print_indented(os, c.text, "  ", c.trim_end);
        EXPECT_EQ(os.str(), c.printed) << c.text;
    }
}

TEST(PlTextLayout, UnderliningMarksPartOfALine)
{
    const struct
    {
        std::string line;
        size_t start, end;
        bool trim;
        std::string prefix;
        std::string printed;
    } cases[] = {
        {"abc def", 3, 7, true, "", "abc def\n    ^^^--- HERE\n"},
        {"abc def", 3, 7, false, "> ", "> abc def\n>    ^^^^--- HERE\n"},
        {"abc def", 2, 2, false, "", "abc def\n  ^--- HERE\n"},
        {"abc def", 5, 100, false, "", "abc def\n     ^^--- HERE\n"},
        {"a   b", 1, 4, true, "", "a   b\n ^^^--- HERE\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        pl::underlining(os, c.line, c.start, c.end, c.trim, c.prefix);
        EXPECT_EQ(os.str(), c.printed) << c.line << " " << c.start << "-" << c.end;
    }
}

TEST(PlTextLayout, TrimsBlanksAtTheEndOfEveryLine)
{
    const struct
    {
        std::string text, trimmed;
    } cases[] = {
        {"a \t\nb ", "a\nb"}, {"", ""}, {"  \n  ", "\n"}, {"x\t\n\n y  \n", "x\n\n y\n"}, {"keep", "keep"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        pl::trim_whitespace_at_end_of_lines(text);
        EXPECT_EQ(text, c.trimmed);
    }
}

}  // namespace
