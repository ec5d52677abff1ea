/*
 * Checks the pl helpers for function-like forms and comma-separated options, by the values they
 * return and the exact text they print. The parser is tried in two ways: as a flat list of items
 * whose arguments stay text, and as a tree of linked nodes that the caller hands to free_tree. The
 * options tests depend on the order of calls: each group's parse claims words from the text given
 * at construction, and the report afterwards names the words left over, with help for the groups
 * asked so far.
 */
#include "Framework/Base/Text/PlFunctionLikeParser.h"
#include "Framework/Base/Text/PlSymbolicOptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// As a position, npos comes back on success and on failure alike, so the bool beside it has to be
// read too.
constexpr size_t npos = std::string::npos;
using Parser = pl::FunctionLikeParser;
using Result = std::pair<bool, size_t>;

// Closes each item with ';', the last one too, so an empty list gives an empty string and a lone
// f(a) gives "f(a);".
std::string printed_items(const std::vector<Parser::item_t>& items)
{
    std::ostringstream os;
    for (const Parser::item_t& item : items) {
        item.print(os);
        os << ';';
    }
    return os.str();
}

TEST(PlSimpleForms, ReadsNamesAndArgumentsOrReportsWhereTheyGoWrong)
{
    const struct
    {
        std::string text;
        Result result;
        // Items read before a failure stay in the list: "f(a) g(b)" fails at 5, yet f(a) is kept.
        std::string items;
        // The caret counts from the echoed text: 14 characters of message and 5 of text put it
        // under the g of "f(a) g(b)". For "(a)" it points at the first byte, although the position
        // returned is npos.
        std::string report;
    } cases[] = {
        {"f(a, g(b, c)), h()", {true, npos}, "f(a, g(b, c));h();", ""},
        {" f ( x ) ", {true, npos}, "f(x);", ""},
        {"tool(a,,b)", {true, npos}, "tool(a, , b);", ""},
        {"  \t", {true, npos}, "", ""},
        {"f(a) g(b)", {false, 5}, "f(a);", "Expected ',': f(a) g(b)\n                   ^--- HERE\n"},
        {"(a)", {false, npos}, "", "Expected to find name : (a)\n                        ^--- HERE\n"},
        {"f", {false, npos}, "", "Expected to find '(' : f\n                        ^--- HERE\n"},
        {"f(a, (b)", {false, npos}, "", "Expected ')': f(a, (b)\n                      ^--- HERE\n"},
        {"f(a),", {false, npos}, "f(a);", "Expected more after ',': f(a),\n                              ^--- HERE\n"},
    };
    for (const auto& c : cases) {
        std::vector<Parser::item_t> items;
        std::ostringstream report;
        EXPECT_EQ(Parser::parse_as_simple_form(c.text, items, &report), c.result) << c.text;
        EXPECT_EQ(printed_items(items), c.items) << c.text;
        EXPECT_EQ(report.str(), c.report) << c.text;

        // A null stream drops the message only; the result has to stay the same.
        std::vector<Parser::item_t> quiet;
        EXPECT_EQ(Parser::parse_as_simple_form(c.text, quiet, nullptr), c.result) << c.text;
    }
}

TEST(PlSimpleForms, KeepsPositionsOfNamesAndArguments)
{
    std::vector<Parser::item_t> items;
    ASSERT_EQ(Parser::parse_as_simple_form("f(a, g(b, c)), h( )", items, nullptr), Result(true, npos));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::make_pair(items[0].name_start, items[0].name_end), std::make_pair(size_t{0}, size_t{1}));
    ASSERT_EQ(items[0].arguments.size(), 2u);
    EXPECT_EQ(items[0].arguments[1].text, "g(b, c)");
    // Ends are exclusive: g(b, c) fills bytes 5 to 11, so its end is 12, and the blank at 4
    // belongs to no argument.
    EXPECT_EQ(std::make_pair(items[0].arguments[1].start, items[0].arguments[1].end),
              std::make_pair(size_t{5}, size_t{12}));
    EXPECT_EQ(items[1].name, "h");
    // Parentheses around a mere blank give one empty argument, not an empty list.
    ASSERT_EQ(items[1].arguments.size(), 1u);
    EXPECT_EQ(items[1].arguments[0].text, "");

    std::vector<Parser::item_t> ranged;
    std::ostringstream report;
    // The range 3 to 7 is exactly "f(a)", and success then returns the range's end, 7, instead of
    // npos.
    EXPECT_EQ(Parser::parse_as_simple_form("xx f(a) yy", ranged, &report, 3, 7), Result(true, 7));
    EXPECT_EQ(printed_items(ranged), "f(a);");
    // One blank and a y more: the position 8 counts from the start of the whole text, while the
    // report echoes only the range, so its caret stands 8 - 3 = 5 bytes in.
    EXPECT_EQ(Parser::parse_as_simple_form("xx f(a) yy", ranged, &report, 3, 9), Result(false, 8));
    EXPECT_EQ(report.str(), "Expected ',': f(a) y\n                   ^--- HERE\n");
}

struct TreeCase
{
    std::string text;
    // With a parenthesis left open this is the innermost node reached, not the root: "f(g(a)" ends
    // at g.
    std::string ended_at;  // the name of the node returned
    // npos if the text ran out, else where parsing stopped. That can be the blank before the stray
    // text, as 4 in "f(a) x", or the stray text itself, as 7 in "f(g(a) x)".
    size_t position;
    std::string tree;  // the whole tree printed from its root
};

TEST(PlNestingTrees, ParsesNestedFormsAndStopsWhereTheTextGoesWrong)
{
    const TreeCase cases[] = {
        {"f(a, g(b, c))", "f", npos, "f(a, g(b, c))"},
        {" top ( x ,y ) ", "top", npos, "top(x, y)"},
        {"plain", "plain", npos, "plain"},
        {"f(a", "a", npos, "f(a)"},
        {"f(g(a)", "g", npos, "f(g(a))"},
        {"f(a) x", "f", 4, "f(a)"},
        {"a, b", "a", 1, "a"},
        {"a)", "a", 1, "a"},
        {"f(g(a) x)", "g", 7, "f(g(a))"},
        {"f(g(a) x, y)", "g", 6, "f(g(a))"},
        {"f(g(a)(b))", "g", 6, "f(g(a))"},
    };
    for (const TreeCase& c : cases) {
        const std::pair<Parser::Node*, size_t> parsed = Parser::parse(c.text);
        ASSERT_NE(parsed.first, nullptr) << c.text;
        EXPECT_EQ(parsed.first->name, c.ended_at) << c.text;
        EXPECT_EQ(parsed.second, c.position) << c.text;
        // The node returned may lie deep in the tree, so the root is reached through the parents,
        // and printed before the tree is freed.
        const Parser::Node* root = parsed.first;
        while (root->parent != nullptr)
            root = root->parent;
        std::ostringstream tree;
        root->print(tree);
        EXPECT_EQ(tree.str(), c.tree) << c.text;
        Parser::free_tree(parsed.first);
    }
}

TEST(PlNestingTrees, RecordsWhereEachNodeStartsAndCloses)
{
    const std::pair<Parser::Node*, size_t> parsed = Parser::parse("f(a, b)");
    // A reference into the tree, valid only until free_tree below.
    const Parser::Node& root = *parsed.first;
    ASSERT_EQ(root.children.size(), 2u);
    // No comma or parenthesis ends the outermost node, so its closing stays npos.
    EXPECT_EQ(std::make_pair(root.start, root.closing), std::make_pair(size_t{0}, npos));
    EXPECT_EQ(std::make_pair(root.children[0]->start, root.children[0]->closing), std::make_pair(size_t{2}, size_t{3}));
    // The start is the byte after the comma, blank included: b itself is at 5, and the ')' that
    // closes it at 6.
    EXPECT_EQ(std::make_pair(root.children[1]->start, root.children[1]->closing), std::make_pair(size_t{4}, size_t{6}));
    EXPECT_EQ(root.children[1]->parent, &root);
    Parser::free_tree(parsed.first);

    // An opening parenthesis makes a child before any text for it is seen; that child is the node
    // returned, with no positions of its own yet.
    const std::pair<Parser::Node*, size_t> open = Parser::parse("f(");
    EXPECT_EQ(open.first->start, npos);
    EXPECT_EQ(open.first->closing, npos);
    EXPECT_EQ(open.first->parent->name, "f");
    Parser::free_tree(open.first);

    // Blank text makes no node, so there is nothing to free.
    for (const char* blank : {"", "  \t\n"})
        EXPECT_EQ(Parser::parse(blank), std::make_pair(static_cast<Parser::Node*>(nullptr), npos));
}

// A word's index in its table is the value a group returns; the table's length is passed
// separately.
const char* const Speeds[] = {"fast", "slow"};
const char* const Levels[] = {"low", "mid", "high"};

TEST(PlSymbolicOptions, ReportsWordsThatNoGroupClaims)
{
    pl::symbolic_options_t options("fast, verbose");
    std::ostringstream os;
    EXPECT_EQ(options.parse_one_symbol_of(os, "Bad options:", "speed", Speeds, 2, 1), std::make_pair(0u, true));
    EXPECT_EQ(os.str(), "");
    EXPECT_FALSE(options.report_unfound_symbols_return_if_all_found(os, "Unknown options:"));
    // The carets mark "verbose", 6 bytes into the text and 4 more for the indent. The word fast
    // was claimed by the call above and is not marked.
    EXPECT_EQ(os.str(),
              "Unknown options:\n"
              "    fast, verbose\n"
              "          ^^^^^^^\n"
              "    speed fast and slow.\n");
    EXPECT_EQ(options.error_count(), 1u);
}

TEST(PlSymbolicOptions, ReportsConflictsWithinAGroup)
{
    const struct
    {
        std::string text;
        // Caret lines follow the order of the table, not of the text: in "slow, x,fast" fast is
        // marked first. A repeated word gets a line for each place, and the foreign x none.
        std::string report;
    } cases[] = {
        {"fast,slow", "Bad options:\n    fast,slow\n    ^^^^\n         ^^^^\n"},
        {"slow, x,fast", "Bad options:\n    slow, x,fast\n            ^^^^\n    ^^^^\n"},
        {"fast,fast,slow", "Bad options:\n    fast,fast,slow\n    ^^^^\n         ^^^^\n              ^^^^\n"},
    };
    for (const auto& c : cases) {
        pl::symbolic_options_t options(c.text);
        std::ostringstream os;
        // On a conflict the index is 0, not the default 1, and the whole group counts as one error
        // however many words clash.
        EXPECT_EQ(options.parse_one_symbol_of(os, "Bad options:", "speed", Speeds, 2, 1), std::make_pair(0u, false))
            << c.text;
        EXPECT_EQ(os.str(), c.report) << c.text;
        EXPECT_EQ(options.error_count(), 1u) << c.text;
    }
}

TEST(PlSymbolicOptions, GroupsPickTheirWordOrTheDefault)
{
    pl::symbolic_options_t options(" high ,slow");
    std::ostringstream os;
    EXPECT_EQ(options.parse_one_symbol_of(os, "h", "speed", Speeds, 2, 0), std::make_pair(1u, true));
    EXPECT_EQ(options.parse_one_symbol_of(os, "h", "level", Levels, 3, 0), std::make_pair(2u, true));
    const char* const modes[] = {"on"};
    // The default is handed back as it is, even 7 for a table of one word.
    EXPECT_EQ(options.parse_one_symbol_of(os, "h", "mode", modes, 1, 7), std::make_pair(7u, true));
    EXPECT_TRUE(options.report_unfound_symbols_return_if_all_found(os, "h"));
    EXPECT_EQ(os.str(), "");
    // The help lists the groups in the order they were asked.
    EXPECT_EQ(options.help_text(), "    speed fast and slow.\n    level low, mid and high.\n    mode on.\n");

    // Empty text holds no pieces, so it is no error, unlike an empty piece between commas.
    pl::symbolic_options_t none("");
    EXPECT_EQ(none.parse_one_symbol_of(os, "h", "speed", Speeds, 2, 1), std::make_pair(1u, true));
    EXPECT_TRUE(none.report_unfound_symbols_return_if_all_found(os, "h"));
    EXPECT_EQ(os.str(), "");
}

TEST(PlSymbolicOptions, EmptyAndBlankPiecesAreReported)
{
    // The piece between the first two commas is empty and is marked at the comma that ends it,
    // byte 5; the blank piece is marked at its blank, byte 6.
    pl::symbolic_options_t options("fast,, ,slow");
    std::ostringstream os;
    // Separate groups, so that fast and slow do not conflict and only the empty pieces are left to
    // report.
    const char* const fast[] = {"fast"};
    const char* const slow[] = {"slow"};
    options.parse_one_symbol_of(os, "h", "a", fast, 1, 0);
    options.parse_one_symbol_of(os, "h", "b", slow, 1, 0);
    EXPECT_FALSE(options.report_unfound_symbols_return_if_all_found(os, "Unknown:"));
    EXPECT_EQ(os.str(),
              "Unknown:\n"
              "    fast,, ,slow\n"
              "         ^\n"
              "          ^\n"
              "    a fast.\n"
              "    b slow.\n");
}

TEST(PlSymbolicOptions, DebugPrintShowsEveryToken)
{
    pl::symbolic_options_t options("a,  bb");
    std::ostringstream os;
    const char* const values[] = {"a"};
    options.parse_one_symbol_of(os, "h", "g", values, 1, 0);
    // No report has run yet, so the unclaimed bb is shown but the error count is still 0.
    options.dbg_print(os);
    EXPECT_EQ(os.str(),
              "a,  bb\n"
              "^FOUND:a\n"
              "    ^^bb\n"
              "Number of errors: 0\n"
              "    g a.\n");
}

}  // namespace
