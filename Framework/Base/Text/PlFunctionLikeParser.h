#pragma once

// Reads comma-separated function-like forms such as name(arg, arg), and nesting trees
// of such forms. Positions are byte offsets; the error reports print a marker under the
// offending byte.

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pl {

class FunctionLikeParser
{
public:
    struct item_t
    {
        struct string_and_pos_t
        {
            std::string text;
            size_t start;
            size_t end;  // one past the last byte
        };

        void print(std::ostream& os) const;

        std::string name;
        size_t name_start;
        size_t name_end;  // one past the last byte
        std::vector<string_and_pos_t> arguments;
    };

    // A node of a nesting tree; it owns its children.
    struct Node
    {
        Node(Node* parent_node, size_t start_position) : parent(parent_node), start(start_position) {}
        ~Node();
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        void print(std::ostream& os) const;

        Node* parent;
        size_t start;                        // after the "(" or "," that began the node; npos at the text's end
        size_t closing = std::string::npos;  // the ")" or "," that ended the node
        std::string name;
        std::vector<Node*> children;
    };

    // Appends one item per form of s[from, to), each a name and arguments in parentheses
    // (nested parentheses stay inside an argument). Errors are printed on *os when os is
    // given; items read before an error stay.
    static std::pair<bool, size_t> parse_as_simple_form(const std::string& s, std::vector<item_t>& items,
                                                        std::ostream* os, size_t from = 0,
                                                        size_t to = std::string::npos);

    // The nesting tree of s: the node at which parsing ended (the root once it closed) and
    // where it stopped (npos at the end of the text). Null for a blank text. Release the
    // tree with free_tree.
    static std::pair<Node*, size_t> parse(const std::string& s);
    // Deletes the whole tree that node belongs to.
    static void free_tree(Node* node);
};

}  // namespace pl
