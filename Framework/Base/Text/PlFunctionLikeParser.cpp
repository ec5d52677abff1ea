#include "Framework/Base/Text/PlFunctionLikeParser.h"

#include <algorithm>
#include <cstring>

#include "Framework/Base/Text/PlStringManip.h"
#include "Framework/Base/Text/PlWhitespace.h"

namespace pl {
namespace {

using whitespace::is_whitespace;
using whitespace::skip_whitespace;

constexpr const char* Whitespace = " \t\n";

size_t back_over_whitespace(const std::string& s, size_t begin, size_t end)
{
    while (end > begin && is_whitespace(s[end - 1]))
        --end;
    return end;
}

// The first non-whitespace byte of s[begin, end), or npos.
size_t first_non_whitespace(const std::string& s, size_t begin, size_t end)
{
    const size_t p = skip_whitespace(s, begin, end);
    return p < end ? p : npos;
}

class SimpleFormParser
{
public:
    SimpleFormParser(const std::string& s, std::vector<FunctionLikeParser::item_t>& items, std::ostream* os,
                     size_t from, size_t to)
        : s_(s), items_(items), os_(os), from_(from), to_(to), end_(std::min(to, s.size()))
    {}

    std::pair<bool, size_t> run()
    {
        size_t p = skip_whitespace(s_, from_, end_);
        if (p == end_)
            return {true, to_};
        for (;;) {
            size_t open = p;
            while (open < end_ && s_[open] != '(')
                ++open;
            if (open == end_)
                return fail("Expected to find '(' : ", end_);
            const size_t name_end = back_over_whitespace(s_, p, open);
            if (name_end == p)
                return fail("Expected to find name : ", open);
            items_.push_back({s_.substr(p, name_end - p), p, name_end, {}});
            const size_t close = read_arguments(skip_whitespace(s_, open + 1, end_));
            if (close == end_) {
                items_.pop_back();
                return fail("Expected ')': ", end_);
            }
            p = skip_whitespace(s_, close + 1, end_);
            if (p == end_)
                return {true, to_};
            if (s_[p] != ',')
                return fail("Expected ',': ", p, p);
            p = skip_whitespace(s_, p + 1, end_);
            if (p == end_)
                return fail("Expected more after ',': ", end_);
        }
    }

private:
    // Stores the arguments up to the matching ")"; returns its position, or end_.
    size_t read_arguments(size_t p)
    {
        std::vector<FunctionLikeParser::item_t::string_and_pos_t>& arguments = items_.back().arguments;
        unsigned depth = 0;
        for (size_t argument = p; p < end_; ++p) {
            const char c = s_[p];
            if (c == '(') {
                ++depth;
            } else if (c == ')' && depth > 0) {
                --depth;
            } else if ((c == ')' || c == ',') && depth == 0) {
                const size_t start = skip_whitespace(s_, argument, p);
                const size_t end = back_over_whitespace(s_, start, p);
                arguments.push_back({s_.substr(start, end - start), start, end});
                if (c == ')')
                    return p;
                argument = p + 1;
            }
        }
        return end_;
    }

    std::pair<bool, size_t> fail(const char* message, size_t position, size_t result = npos)
    {
        if (os_ != nullptr) {
            *os_ << message << s_.substr(from_, to_ == npos ? npos : to_ - from_) << '\n'
                 << std::string(std::strlen(message) + position - from_, ' ') << "^--- HERE\n";
        }
        return {false, result == npos ? to_ : result};
    }

    const std::string& s_;
    std::vector<FunctionLikeParser::item_t>& items_;
    std::ostream* os_;
    const size_t from_;
    const size_t to_;
    const size_t end_;
};

}  // namespace

void FunctionLikeParser::item_t::print(std::ostream& os) const
{
    os << name << '(';
    const char* separator = "";
    for (const string_and_pos_t& argument : arguments) {
        os << separator << argument.text;
        separator = ", ";
    }
    os << ')';
}

FunctionLikeParser::Node::~Node()
{
    for (Node* child : children)
        delete child;
}

void FunctionLikeParser::Node::print(std::ostream& os) const
{
    os << name;
    if (children.empty())
        return;
    os << '(';
    const char* separator = "";
    for (const Node* child : children) {
        os << separator;
        child->print(os);
        separator = ", ";
    }
    os << ')';
}

std::pair<bool, size_t> FunctionLikeParser::parse_as_simple_form(const std::string& s, std::vector<item_t>& items,
                                                                 std::ostream* os, size_t from, size_t to)
{
    return SimpleFormParser(s, items, os, from, to).run();
}

std::pair<FunctionLikeParser::Node*, size_t> FunctionLikeParser::parse(const std::string& s)
{
    if (s.find_first_not_of(Whitespace) == npos)
        return {nullptr, npos};
    Node* const root = new Node(nullptr, 0);
    Node* current = root;
    bool after_close = false;  // the current node's argument list has been closed
    const auto start_after = [&](size_t p) { return p + 1 == s.size() ? npos : p + 1; };
    for (size_t piece = 0;;) {
        const size_t stop = s.find_first_of("(,)", piece);
        const size_t piece_end = stop == npos ? s.size() : stop;
        const size_t text = first_non_whitespace(s, piece, piece_end);
        if (after_close && text != npos)  // something between a ")" and what follows it
            return {current, stop != npos && s[stop] == ',' ? piece : text};
        if (!after_close)
            current->name = text == npos ? std::string() : s.substr(text, back_over_whitespace(s, text, piece_end) - text);
        if (stop == npos)
            return {current, npos};
        if (s[stop] == '(') {
            if (after_close)  // a second argument list
                return {current, stop};
            current->children.push_back(new Node(current, start_after(stop)));
            current = current->children.back();
            after_close = false;
        } else {
            current->closing = stop;
            if (current->parent == nullptr)
                return {current, stop};
            if (s[stop] == ',') {
                current->parent->children.push_back(new Node(current->parent, start_after(stop)));
                current = current->parent->children.back();
                after_close = false;
            } else {
                current = current->parent;
                after_close = true;
                if (current == root)
                    return {root, first_non_whitespace(s, stop + 1, s.size()) == npos ? npos : stop + 1};
            }
        }
        piece = stop + 1;
    }
}

void FunctionLikeParser::free_tree(Node* node)
{
    if (node == nullptr)
        return;
    while (node->parent != nullptr)
        node = node->parent;
    delete node;
}

}  // namespace pl
